/*
 * Loads a small test module through the library, looks up a function and a variable in it, and
 * unloads it again, checking the error text that each failure leaves. A handle travels from
 * ZAN_LoadObject through ZAN_LoadFunction to ZAN_UnloadObject and is refused from then on. The
 * fixture clears the stored message around each test, so a text that is found belongs to that
 * test.
 */
#include "zan/loadso.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zan/error.h"

namespace {

class LoadObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ZAN_ClearError(); }
  void TearDown() override { ZAN_ClearError(); }
};

TEST_F(LoadObjectTest, LoadsLooksUpAndUnloads) {
  void* object = ZAN_LoadObject(ZAN_TEST_MODULE_PATH);
  ASSERT_NE(object, nullptr) << ZAN_GetError();

  auto answer = reinterpret_cast<int (*)()>(ZAN_LoadFunction(object, "zan_test_module_answer"));
  ASSERT_NE(answer, nullptr) << ZAN_GetError();
  EXPECT_EQ(answer(), 42);
  // The same lookup serves data as well as functions; only the cast differs.
  auto value = static_cast<int*>(ZAN_LoadFunction(object, "zan_test_module_value"));
  ASSERT_NE(value, nullptr) << ZAN_GetError();
  EXPECT_EQ(*value, 7);

  EXPECT_EQ(ZAN_LoadFunction(object, "nope"), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "Failed loading nope: Symbol not found");

  ZAN_UnloadObject(object);
  // Unloaded, the handle is no longer one the kernel knows.
  EXPECT_EQ(ZAN_LoadFunction(object, "zan_test_module_answer"), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "Failed loading zan_test_module_answer: Invalid module handle");
}

TEST_F(LoadObjectTest, HandlesThatAreNotLoaded) {
  void* object = ZAN_LoadObject(ZAN_TEST_MODULE_PATH);
  ASSERT_NE(object, nullptr) << ZAN_GetError();
  // The module stays loaded during the loop, so the last handle differs from a live one only in
  // its upper half.
  void* const handles[] = {
      nullptr,
      reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFF0u}),
      // Cut to 32 bits, this would be the handle just loaded.
      reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(object) | (std::uintptr_t{1} << 32)),
  };
  for (void* handle : handles) {
    // Without this, the message of the previous handle would satisfy the check below.
    ZAN_ClearError();
    EXPECT_EQ(ZAN_LoadFunction(handle, "x"), nullptr) << handle;
    EXPECT_STREQ(ZAN_GetError(), "Failed loading x: Invalid module handle") << handle;
  }
  ZAN_UnloadObject(object);
}

TEST_F(LoadObjectTest, MissingModuleIsNamed) {
  const std::string name = "/nonexistent/libzan_nope.so";
  EXPECT_EQ(ZAN_LoadObject(name.c_str()), nullptr);
  // Only the beginning is compared: rfind with position 0 matches at the very start or not at all,
  // which leaves the kernel's further wording open.
  std::string error = ZAN_GetError();
  // The prefix names the module asked for; the kernel's text after it names the
  // module that failed, which here is the same one.
  EXPECT_EQ(error.rfind("Failed loading " + name + ": " + name, 0), 0u) << error;
}

TEST_F(LoadObjectTest, UnloadingNullDoesNothing) {
  void* object = ZAN_LoadObject(ZAN_TEST_MODULE_PATH);
  ASSERT_NE(object, nullptr) << ZAN_GetError();
  // A known message is stored first, so an error raised by the null call would overwrite it.
  ZAN_SetError("kept");
  ZAN_UnloadObject(nullptr);
  EXPECT_STREQ(ZAN_GetError(), "kept");
  EXPECT_NE(ZAN_LoadFunction(object, "zan_test_module_answer"), nullptr) << ZAN_GetError();
  ZAN_UnloadObject(object);
}

}  // namespace
