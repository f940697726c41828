// BMP files written by the library for the program suites.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "zan/zan.h"

namespace zan_test {

// Writes a w x h picture of zeros at `depth` bits (8: with the default
// palette); w or h 0 gives a file without pixels.
inline void WriteBmp(const std::string& path, int w, int h, int depth) {
  ZAN_Surface* s = ZAN_CreateRGBSurface(ZAN_SWSURFACE, w, h, depth, 0, 0, 0, 0);
  ASSERT_NE(s, nullptr) << ZAN_GetError();
  EXPECT_EQ(ZAN_SaveBMP_RW(s, ZAN_RWFromFile(path.c_str(), "wb"), 1), 0) << ZAN_GetError();
  ZAN_FreeSurface(s);
}

}  // namespace zan_test
