// Run-length encoded sprites outliving the screen they were encoded for: a
// mode change frees that screen, and the sprite must neither look at it
// again (the next unlock encodes anew) nor draw wrongly onto the new one.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_video_driver.h"
#include "tests/support/surfaces.h"
#include "video/blit.h"
#include "video/rle.h"
#include "video/rle_alpha.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

using zan_test::Error;
using zan_test::fake_config;

class EncodedAcrossModeChange : public zan_test::FakeVideoTest {};

struct Sprite {
  const char* name;
  int depth;
  Uint32 r, g, b, a;
  Uint32 opaque, clear;  // an opaque red pixel and one that is not drawn
  void (*encode)(ZAN_Surface* sprite);
  BlitOp encoded_blit;
};

const Sprite kSprites[] = {
    {"per_pixel_alpha", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0xFFFF0000, 0x00FFFFFF,
     [](ZAN_Surface* s) { ZAN_SetAlpha(s, ZAN_SRCALPHA | ZAN_RLEACCEL, 255); }, RLEAlphaBlit},
    {"colour_key", 16, 0xF800, 0x07E0, 0x001F, 0, 0xF800, 0x001F,
     [](ZAN_Surface* s) { ZAN_SetColorKey(s, ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0x001F); }, RLEBlit},
};

void Put(ZAN_Surface* s, int x, int y, Uint32 v) {
  if (s->format->bytes_per_pixel == 2) {
    zan_test::SetPixel16(s, x, y, static_cast<Uint16>(v));
  } else {
    zan_test::SetPixel32(s, x, y, v);
  }
}

TEST_F(EncodedAcrossModeChange, TheNextUnlockAndBlitNeverTouchTheFreedScreen) {
  for (const Sprite& sprite : kSprites) {
    SCOPED_TRACE(sprite.name);
    fake_config.modes = {{16, {{0, 0, 640, 480}}}, {32, {{0, 0, 800, 600}}}};
    ZAN_Surface* screen16 = Start(640, 480, 16);
    ASSERT_NE(screen16, nullptr);
    ASSERT_EQ(screen16->format->bits_per_pixel, 16);
    ZAN_ShowCursor(0);

    ZAN_Surface* s = zan_test::Create(4, 2, sprite.depth, sprite.r, sprite.g, sprite.b, sprite.a);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) Put(s, x, y, x % 2 == 0 ? sprite.opaque : sprite.clear);
    }
    sprite.encode(s);
    ASSERT_EQ(ZAN_UpperBlit(s, nullptr, screen16, nullptr), 0) << Error();
    ASSERT_NE(s->flags & ZAN_RLEACCEL, 0u);
    ASSERT_EQ(s->map->blit, sprite.encoded_blit);

    ZAN_Surface* screen32 = ZAN_SetVideoMode(800, 600, 32, 0);
    ASSERT_NE(screen32, nullptr) << Error();
    ASSERT_EQ(screen32->format->bits_per_pixel, 32);

    ASSERT_EQ(ZAN_LockSurface(s), 0) << Error();
    ZAN_UnlockSurface(s);
    ASSERT_EQ(ZAN_FillRect(screen32, nullptr, 0x00123456), 0);
    ZAN_Rect at{10, 20, 0, 0};
    ASSERT_EQ(ZAN_UpperBlit(s, nullptr, screen32, &at), 0) << Error();
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Red at 5-6-5 precision, widened by shift: 0xF8.
        const Uint32 want = x % 2 == 0 ? 0xF80000u : 0x123456u;
        EXPECT_EQ(zan_test::Pixel32(screen32, 10 + x, 20 + y) & 0x00FFFFFF, want) << x << "," << y;
      }
    }
    ZAN_FreeSurface(s);
    ZAN_VideoQuit();
  }
}

}  // namespace
