/* Paints a grey gradient on a 640x480 display and stamps a small one-bit
 * picture wherever a mouse button goes down; any key or closing the window
 * ends it.
 *
 *   stippledemo [-bpp N] [-warp] [-hw] [-fullscreen]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zan/zan.h"

enum { kScreenWidth = 640, kScreenHeight = 480, kPictureSize = 32 };

/* A framed scroll, 32x32 at one bit per pixel, four bytes per row, in the X
 * bitmap bit order: the leftmost pixel of each byte is its lowest bit. */
static const Uint8 kPicture[kPictureSize * kPictureSize / 8] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x80, 0x01, 0x18, 0x64, 0x6f, 0xf6, 0x26,
    0x0a, 0x00, 0x00, 0x50, 0xf2, 0xff, 0xff, 0x4f, 0x14, 0x04, 0x00, 0x28, 0x14, 0x0e, 0x00, 0x28,
    0x10, 0x32, 0x00, 0x08, 0x94, 0x03, 0x00, 0x08, 0xf4, 0x04, 0x00, 0x08, 0xb0, 0x08, 0x00, 0x08,
    0x34, 0x01, 0x00, 0x28, 0x34, 0x01, 0x00, 0x28, 0x12, 0x00, 0x40, 0x48, 0x12, 0x20, 0xa6, 0x48,
    0x14, 0x50, 0x11, 0x29, 0x14, 0x50, 0x48, 0x2a, 0x10, 0x27, 0xac, 0x0e, 0xd4, 0x71, 0xe8, 0x0a,
    0x74, 0x20, 0xa8, 0x0a, 0x14, 0x20, 0x00, 0x08, 0x10, 0x50, 0x00, 0x08, 0x14, 0x00, 0x00, 0x28,
    0x14, 0x00, 0x00, 0x28, 0xf2, 0xff, 0xff, 0x4f, 0x0a, 0x00, 0x00, 0x50, 0x64, 0x6f, 0xf6, 0x26,
    0x18, 0x80, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

/* The surface bitmaps keep their leftmost pixel in the top bit. */
static Uint8 ReverseBits(Uint8 byte) {
  Uint8 reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    reversed = (Uint8)(reversed << 1 | (byte & 1));
    byte >>= 1;
  }
  return reversed;
}

/* A w x h bitmap surface from rows of (w + 7) / 8 bytes in the X bitmap bit
 * order, with the default white-and-black palette and no colour key. */
static ZAN_Surface* MakeBitmap(int w, int h, const Uint8* bits) {
  ZAN_Surface* bitmap = ZAN_CreateRGBSurface(ZAN_SWSURFACE, w, h, 1, 0, 0, 0, 0);
  if (bitmap == NULL) {
    fprintf(stderr, "Couldn't allocate bitmap: %s\n", ZAN_GetError());
    return NULL;
  }
  const int row_bytes = (w + 7) / 8;
  Uint8* dst = (Uint8*)bitmap->pixels;
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < row_bytes; ++i) dst[i] = ReverseBits(bits[i]);
    dst += bitmap->pitch;
    bits += row_bytes;
  }
  return bitmap;
}

/* Row i of h is grey i * 255 / h: mapped per pixel at two bytes per pixel,
 * otherwise every byte of the row takes that value. */
static void PaintGradient(ZAN_Surface* screen) {
  Uint8* row = (Uint8*)screen->pixels;
  for (int i = 0; i < screen->height; ++i, row += screen->pitch) {
    const Uint8 grey = (Uint8)(i * 255 / screen->height);
    if (screen->format->bytes_per_pixel == 2) {
      const Uint16 pixel = (Uint16)ZAN_MapRGB(screen->format, grey, grey, grey);
      Uint16* pixels = (Uint16*)row;
      for (int x = 0; x < screen->width; ++x) pixels[x] = pixel;
    } else {
      memset(row, grey, screen->pitch);
    }
  }
}

static void Usage(const char* program) {
  fprintf(stderr, "Usage: %s [-bpp N] [-warp] [-hw] [-fullscreen]\n", program);
  exit(1);
}

int main(int argc, char* argv[]) {
  if (ZAN_Init(ZAN_INIT_VIDEO) < 0) {
    fprintf(stderr, "Couldn't initialize ZAN: %s\n", ZAN_GetError());
    return 1;
  }
  atexit(ZAN_Quit);

  /* Options are taken from the last one backwards. */
  Uint8 video_bpp = 0; /* the display's own depth */
  Uint32 video_flags = 0;
  while (argc > 1) {
    --argc;
    if (strcmp(argv[argc - 1], "-bpp") == 0) {
      video_bpp = (Uint8)strtol(argv[argc], NULL, 10);
      --argc;
    } else if (strcmp(argv[argc], "-warp") == 0) {
      video_flags |= ZAN_HWPALETTE;
    } else if (strcmp(argv[argc], "-hw") == 0) {
      video_flags |= ZAN_HWSURFACE;
    } else if (strcmp(argv[argc], "-fullscreen") == 0) {
      video_flags |= ZAN_FULLSCREEN;
    } else {
      Usage(argv[0]);
    }
  }

  ZAN_Surface* screen = ZAN_SetVideoMode(kScreenWidth, kScreenHeight, video_bpp, video_flags);
  if (screen == NULL) {
    fprintf(stderr, "Couldn't set %dx%dx%d video mode: %s\n", kScreenWidth, kScreenHeight, video_bpp,
            ZAN_GetError());
    exit(2);
  }

  /* At 8 bits the palette runs from white down to black. */
  if (video_bpp == 8) {
    ZAN_Color palette[256];
    for (int i = 0; i < 256; ++i) {
      palette[i].r = palette[i].g = palette[i].b = (Uint8)(255 - i);
      palette[i].unused = 0;
    }
    ZAN_SetColors(screen, palette, 0, 256);
  }

  if (ZAN_LockSurface(screen) < 0) {
    fprintf(stderr, "Couldn't lock the display surface: %s\n", ZAN_GetError());
    exit(2);
  }
  PaintGradient(screen);
  ZAN_UnlockSurface(screen);
  ZAN_UpdateRect(screen, 0, 0, 0, 0);

  ZAN_Surface* picture = MakeBitmap(kPictureSize, kPictureSize, kPicture);
  if (picture == NULL) exit(1);

  /* Poll without waiting; stop once the queue is empty after a key or a quit. */
  int done = 0;
  for (;;) {
    ZAN_Event event;
    if (!ZAN_PollEvent(&event)) {
      if (done) break;
      continue;
    }
    switch (event.type) {
      case ZAN_MOUSEBUTTONDOWN: {
        ZAN_Rect place;
        place.x = (Sint16)(event.button.x - picture->width / 2);
        place.y = (Sint16)(event.button.y - picture->height / 2);
        place.w = (Uint16)picture->width;
        place.h = (Uint16)picture->height;
        /* The blit leaves the rectangle clipped to the screen. */
        ZAN_UpperBlit(picture, NULL, screen, &place);
        ZAN_UpdateRects(screen, 1, &place);
        break;
      }
      case ZAN_KEYDOWN:
      case ZAN_QUIT:
        done = 1;
        break;
      default:
        break;
    }
  }

  ZAN_FreeSurface(picture);
  return 0;
}
