// Calls that take a surface, a format or a place to store an answer refuse a
// null one with a message instead of following it.
#include <gtest/gtest.h>

#include <string>

#include "zan/zan.h"

namespace {

TEST(NullArguments, SurfaceCallsRefuseANullSurfaceOrFormat) {
  ZAN_Surface* surface = ZAN_CreateRGBSurface(ZAN_SWSURFACE, 4, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  ASSERT_NE(surface, nullptr) << ZAN_GetError();

  ZAN_ClearError();
  EXPECT_EQ(ZAN_LockSurface(nullptr), -1);
  EXPECT_EQ(std::string(ZAN_GetError()), "ZAN_LockSurface: passed a NULL surface");
  ZAN_UnlockSurface(nullptr);

  struct Case {
    const char* what;
    ZAN_Surface* surface;
    ZAN_PixelFormat* format;
  };
  const Case cases[] = {
      {"null surface", nullptr, surface->format},
      {"null format", surface, nullptr},
      {"both null", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ZAN_ClearError();
    EXPECT_EQ(ZAN_ConvertSurface(c.surface, c.format, ZAN_SWSURFACE), nullptr) << c.what;
    EXPECT_EQ(std::string(ZAN_GetError()), "ZAN_ConvertSurface: passed a NULL surface or format") << c.what;
  }

  // The surface itself is untouched by the refusals and still works.
  EXPECT_EQ(ZAN_LockSurface(surface), 0);
  EXPECT_EQ(surface->locked, 1u);
  ZAN_UnlockSurface(surface);
  EXPECT_EQ(surface->locked, 0u);
  ZAN_FreeSurface(surface);
}

TEST(NullArguments, GlGetAttributeRefusesANullPlaceWithOrWithoutADisplay) {
  ZAN_ClearError();
  EXPECT_EQ(ZAN_GL_GetAttribute(ZAN_GL_RED_SIZE, nullptr), -1);
  EXPECT_EQ(std::string(ZAN_GetError()), "ZAN_GL_GetAttribute: passed a NULL value");

  int value = 7;
  EXPECT_EQ(ZAN_GL_GetAttribute(ZAN_GL_RED_SIZE, &value), -1);
  EXPECT_EQ(value, 0);
}

}  // namespace
