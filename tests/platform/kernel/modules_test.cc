/*
 * Exercises DosLoadModule, DosQueryProcAddr and DosFreeModule on the shared object at
 * ZAN_TEST_MODULE_PATH and compares what they answer with the dynamic loader's own view. A handle
 * from a load goes into lookups and is then freed as often as it was loaded. That balance matters
 * across tests: they share one process, and several assert that the module is gone, so a leaked
 * load would fail a later test. The failure tests preset their out parameters to recognisable
 * values, to tell a result that was written from one left alone.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/os2kernel.h"

namespace {

// Asks the dynamic loader itself, without loading it, whether the test module
// is in the process.
int NotAnEntry() { return -1; }

// With RTLD_NOLOAD a successful dlopen still adds a reference. The dlclose gives it back; without
// it the probe itself would keep the module resident.
bool TestModuleResident() {
  void* object = dlopen(ZAN_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (object == nullptr) return false;
  dlclose(object);
  return true;
}

TEST(DosModulesTest, LoadLookUpCallAndFree) {
  // Printed if the load fails; "untouched" then shows that the call wrote no text.
  char failed[64] = "untouched";
  HMODULE module = 0;
  ASSERT_EQ(DosLoadModule(failed, sizeof failed, ZAN_TEST_MODULE_PATH, &module), NO_ERROR) << failed;
  EXPECT_NE(module, 0u);

  PFN answer = nullptr;
  ASSERT_EQ(DosQueryProcAddr(module, 0, "zan_test_module_answer", &answer), NO_ERROR);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  PFN value = nullptr;
  ASSERT_EQ(DosQueryProcAddr(module, 0, "zan_test_module_value", &value), NO_ERROR);
  // Data symbols come back through the same function pointer type, so the address is cast before
  // the int is read.
  EXPECT_EQ(*reinterpret_cast<int*>(value), 7);

  EXPECT_EQ(DosFreeModule(module), NO_ERROR);
  // One load, one free: the module must have left the process, and `answer` and `value` point
  // nowhere from here on.
  EXPECT_FALSE(TestModuleResident());
}

TEST(DosModulesTest, LookupFailures) {
  HMODULE module = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, ZAN_TEST_MODULE_PATH, &module), NO_ERROR);
  // Each row spoils one argument of an otherwise good lookup, so the expected code can be put down
  // to that argument.
  const struct {
    const char* name;
    HMODULE module;
    ULONG ordinal;
    const char* symbol;
    APIRET expected;
  } cases[] = {
      {"absent name", module, 0, "zan_test_module_absent", ERROR_INVALID_NAME},
      {"ordinal", module, 1, "zan_test_module_answer", ERROR_INVALID_ORDINAL},
      {"handle 0", 0, 0, "zan_test_module_answer", ERROR_INVALID_HANDLE},
      {"made-up handle", module + 1000, 0, "zan_test_module_answer", ERROR_INVALID_HANDLE},
      {"null name", module, 0, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Starts non-null so that the null check below proves a failed lookup clears the output.
    PFN entry = NotAnEntry;
    EXPECT_EQ(DosQueryProcAddr(c.module, c.ordinal, c.symbol, &entry), c.expected) << c.name;
    EXPECT_EQ(entry, nullptr) << c.name;
  }
  EXPECT_EQ(DosQueryProcAddr(module, 0, "zan_test_module_answer", nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosFreeModule(module), NO_ERROR);
}

// Supplies a file that exists and can be read but is no shared object, to set beside a path that
// does not exist.
class DosLoadFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // real name.
    char path[] = "/tmp/zan_not_elf_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "this is no shared object\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    not_elf_ = path;
  }
  void TearDown() override {
    if (!not_elf_.empty()) unlink(not_elf_.c_str());
  }
  std::string not_elf_;
};

TEST_F(DosLoadFailureTest, BufferNamesTheModuleAndHandleStaysZero) {
  for (const std::string& name : {std::string("/nonexistent/libzan_nope.so"), not_elf_}) {
    char failed[512];
    std::memset(failed, '#', sizeof failed);
    // A nonzero start shows that the failing call itself writes 0.
    HMODULE module = 0xDEAD;
    EXPECT_EQ(DosLoadModule(failed, sizeof failed, name.c_str(), &module), ERROR_MOD_NOT_FOUND) << name;
    EXPECT_EQ(module, 0u) << name;
    // rfind with position 0 can match at the start only, so this is a "starts with" test; whatever
    // follows the name is left open.
    EXPECT_EQ(std::string(failed).rfind(name, 0), 0u) << failed;
  }
}

TEST(DosLoadModuleTest, FailureTextIsCutToTheBuffer) {
  const char* name = "/nonexistent/libzan_nope.so";
  const struct {
    ULONG size;
    // The size includes the terminator: 8 leaves seven characters, "/nonexi", and 1 leaves just
    // the NUL. With 0 nothing may be written, so the buffer holds no string to compare.
    const char* expected;
  } cases[] = {{8, "/nonexi"}, {1, ""}, {0, nullptr}};
  for (const auto& c : cases) {
    char failed[16];
    std::memset(failed, '#', sizeof failed);
    HMODULE module = 0;
    EXPECT_EQ(DosLoadModule(failed, c.size, name, &module), ERROR_MOD_NOT_FOUND);
    if (c.expected) {
      EXPECT_STREQ(failed, c.expected) << "size " << c.size;
    }
    // For size 8 this checks bytes 8 to 15, for size 0 all 16.
    for (std::size_t i = c.size; i < sizeof failed; ++i) {
      ASSERT_EQ(failed[i], '#') << "byte " << i << " written past a buffer of " << c.size;
    }
  }
}

TEST(DosLoadModuleTest, NullArguments) {
  char failed[32];
  HMODULE module = 0xDEAD;
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, ZAN_TEST_MODULE_PATH, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, nullptr, &module), ERROR_INVALID_PARAMETER);
  // The refused call with a null name has still cleared the handle from 0xDEAD.
  EXPECT_EQ(module, 0u);
  // A null buffer is refused because its size is not 0; other tests pass null with size 0 and load
  // normally.
  EXPECT_EQ(DosLoadModule(nullptr, sizeof failed, ZAN_TEST_MODULE_PATH, &module), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(TestModuleResident());
}

// A second load shares the first one's handle, and the module stays until the
// last of its loads is freed.
TEST(DosModulesTest, LoadsAreCounted) {
  HMODULE first = 0, second = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, ZAN_TEST_MODULE_PATH, &first), NO_ERROR);
  ASSERT_EQ(DosLoadModule(nullptr, 0, ZAN_TEST_MODULE_PATH, &second), NO_ERROR);
  EXPECT_EQ(first, second);

  PFN entry = nullptr;
  EXPECT_EQ(DosFreeModule(first), NO_ERROR);
  EXPECT_TRUE(TestModuleResident());
  EXPECT_EQ(DosQueryProcAddr(second, 0, "zan_test_module_answer", &entry), NO_ERROR);
  EXPECT_EQ(DosFreeModule(second), NO_ERROR);
  EXPECT_FALSE(TestModuleResident());
  EXPECT_EQ(DosQueryProcAddr(second, 0, "zan_test_module_answer", &entry), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFreeModule(second), ERROR_INVALID_HANDLE);

  // A new load is a new handle: the freed one stays invalid.
  HMODULE third = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, ZAN_TEST_MODULE_PATH, &third), NO_ERROR);
  EXPECT_NE(third, first);
  // Tried while `third` is live, so a stale handle is shown not to free the newer load.
  EXPECT_EQ(DosFreeModule(first), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFreeModule(third), NO_ERROR);
}

TEST(DosModulesTest, FreeingUnknownHandles) {
  EXPECT_EQ(DosFreeModule(0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFreeModule(0xFFFFFFF0u), ERROR_INVALID_HANDLE);
}

TEST(DosModulesTest, ThreadsShareOneHandle) {
  // Held for the whole test so that the load count cannot reach zero between rounds. Without it a
  // thread could unload the module, and the next load would get a new handle that differs from
  // `held`.
  HMODULE held = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, ZAN_TEST_MODULE_PATH, &held), NO_ERROR);
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // One element per thread, read after the joins, so the counters need no lock.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        HMODULE mine = 0;
        PFN answer = nullptr;
        // The order matters: `answer` is called only once the lookup has filled it, and before
        // this thread gives its load back.
        if (DosLoadModule(nullptr, 0, ZAN_TEST_MODULE_PATH, &mine) != NO_ERROR || mine != held ||
            DosQueryProcAddr(mine, 0, "zan_test_module_answer", &answer) != NO_ERROR || answer() != 42 ||
            DosFreeModule(mine) != NO_ERROR) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  EXPECT_TRUE(TestModuleResident());
  EXPECT_EQ(DosFreeModule(held), NO_ERROR);
  EXPECT_FALSE(TestModuleResident());
}

}  // namespace
