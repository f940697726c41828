/*
 * modebench: what the display offers and, on request, how fast it draws.
 *
 *   modebench [-benchmark]
 *
 * Prints the video driver's name, the display's depth and masks, its
 * full-screen modes and capability flags. With -benchmark it walks a series
 * of modes until one can be set with the flags asked for, then times colour
 * fills with full-screen updates and blits of "sample.bmp" (read from the
 * working directory) in four variants. A key press ends the benchmark.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zan/zan.h"

enum { kFillLevels = 256, kBlitFrames = 500, kBlitsPerFrame = 10, kFlagTextSize = 96 };

static const char kSample[] = "sample.bmp";

/* The display-mode bits the benchmark asks for and compares. */
static const Uint32 kModeBits = 0xC0000001u;

/* The flag text of the mode lines, in kFlagTextSize bytes of `text`. Each line
 * goes out in one piece so that the driver's log lines cannot split it. */
static const char* FlagText(Uint32 flags, char* text) {
  snprintf(text, kFlagTextSize, "0x%8.8x%s%s%s%s%s", flags & kModeBits,
           flags & ZAN_HWSURFACE ? " ZAN_HWSURFACE" : " ZAN_SWSURFACE",
           flags & ZAN_FULLSCREEN ? " | ZAN_FULLSCREEN" : "", flags & ZAN_DOUBLEBUF ? " | ZAN_DOUBLEBUF" : "",
           flags & ZAN_SRCCOLORKEY ? " | ZAN_SRCCOLORKEY" : "",
           flags & ZAN_RLEACCEL ? " | ZAN_RLEACCEL" : "");
  return text;
}

static void PrintInfo(void) {
  char driver[128];
  if (ZAN_VideoDriverName(driver, sizeof(driver)) != NULL) printf("Video driver: %s\n", driver);

  const ZAN_VideoInfo* info = ZAN_GetVideoInfo();
  const ZAN_PixelFormat* format = info->display_format;
  printf("Current display: %d bits-per-pixel\n", format->bits_per_pixel);
  if (format->palette == NULL) {
    printf("\tRed Mask = 0x%.8x\n", format->r_mask);
    printf("\tGreen Mask = 0x%.8x\n", format->g_mask);
    printf("\tBlue Mask = 0x%.8x\n", format->b_mask);
  }

  ZAN_Rect** modes = ZAN_ListModes(NULL, ZAN_FULLSCREEN);
  if (modes == NULL) {
    printf("No available fullscreen video modes\n");
  } else if (modes == (ZAN_Rect**)-1) {
    printf("No special fullscreen video modes\n");
  } else {
    printf("Fullscreen video modes:\n");
    for (int i = 0; modes[i] != NULL; ++i) {
      printf("\t%dx%dx%d\n", modes[i]->w, modes[i]->h, format->bits_per_pixel);
    }
  }

  if (info->window_manager) printf("A window manager is available\n");
  if (info->hw_surfaces)
    printf("Hardware surfaces are available (%dK video memory)\n", (int)info->video_memory);
  if (info->accel_hw_copy) printf("Copy blits between hardware surfaces are accelerated\n");
  if (info->accel_hw_colorkey) printf("Colorkey blits between hardware surfaces are accelerated\n");
  if (info->accel_hw_alpha) printf("Alpha blits between hardware surfaces are accelerated\n");
  if (info->accel_sw_copy) printf("Copy blits from software surfaces to hardware surfaces are accelerated\n");
  if (info->accel_sw_colorkey) {
    printf("Colorkey blits from software surfaces to hardware surfaces are accelerated\n");
  }
  if (info->accel_sw_alpha)
    printf("Alpha blits from software surfaces to hardware surfaces are accelerated\n");
  if (info->accel_fill) printf("Color fills on hardware surfaces are accelerated\n");
}

/* Takes every pending event; nonzero when one of them was a key press. */
static int KeyPressed(void) {
  ZAN_Event event;
  while (ZAN_PollEvent(&event)) {
    if (event.type == ZAN_KEYDOWN) return 1;
  }
  return 0;
}

static float Seconds(Uint32 start) { return (float)(ZAN_GetTicks() - start) * 0.001f; }

/* A random coordinate at which `size` still fits into `room`, or 0. */
static Sint16 RandomPlace(int room, int size) {
  const int range = room - size + 1;
  return range != 0 ? (Sint16)(rand() % range) : 0;
}

/* Answers the number of screen updates made. */
static int RunBlitTest(ZAN_Surface* screen, ZAN_Surface* bitmap, int blits_per_frame) {
  for (int frame = 0; frame < kBlitFrames; ++frame) {
    for (int i = 0; i < blits_per_frame; ++i) {
      ZAN_Rect place;
      place.x = RandomPlace(screen->width, bitmap->width);
      place.y = RandomPlace(screen->height, bitmap->height);
      place.w = (Uint16)bitmap->width;
      place.h = (Uint16)bitmap->height;
      ZAN_UpperBlit(bitmap, NULL, screen, &place);
    }
    ZAN_Flip(screen);
  }
  return kBlitFrames;
}

static void PrintBlitResult(int updates, float seconds, int colour_keyed) {
  const char* kind = colour_keyed ? "cc blits" : "blits";
  if (seconds > 0.0f) {
    printf("%d %s / %d updates in %2.2f seconds, %2.2f FPS\n", updates * kBlitsPerFrame, kind, updates,
           seconds, updates / seconds);
  } else {
    printf("%d %s / %d updates in zero seconds!\n", updates * kBlitsPerFrame, kind, updates);
  }
}

/* The bitmap as the blit tests take it, or null after the error line. */
static ZAN_Surface* LoadSample(void) {
  ZAN_Surface* bitmap = ZAN_LoadBMP_RW(ZAN_RWFromFile(kSample, "rb"), 1);
  if (bitmap == NULL) printf("Couldn't load %s: %s\n", kSample, ZAN_GetError());
  return bitmap;
}

static ZAN_Surface* ConvertSample(ZAN_Surface* bitmap) {
  ZAN_Surface* converted = ZAN_DisplayFormat(bitmap);
  ZAN_FreeSurface(bitmap);
  if (converted == NULL) printf("Couldn't convert %s: %s\n", kSample, ZAN_GetError());
  return converted;
}

static void BlitTest(ZAN_Surface* screen, const char* test, ZAN_Surface* bitmap, int colour_keyed) {
  char flags[kFlagTextSize];
  printf("Running %s blit test: %dx%d at %d bpp, flags: %s\n", test, bitmap->width, bitmap->height,
         bitmap->format->bits_per_pixel, FlagText(bitmap->flags, flags));
  const Uint32 start = ZAN_GetTicks();
  const int updates = RunBlitTest(screen, bitmap, kBlitsPerFrame);
  PrintBlitResult(updates, Seconds(start), colour_keyed);
}

static void Benchmark(ZAN_Surface* screen) {
  if (KeyPressed()) return;

  printf("Running color fill and fullscreen update test\n");
  const Uint32 start = ZAN_GetTicks();
  int frames = 0;
  for (int channel = 0; channel < 3; ++channel) {
    for (int i = 0; i < kFillLevels; ++i) {
      const Uint8 level = (Uint8)i;
      const Uint32 colour = ZAN_MapRGB(screen->format, channel == 0 ? level : 0, channel == 1 ? level : 0,
                                       channel == 2 ? level : 0);
      ZAN_FillRect(screen, NULL, colour);
      ZAN_Flip(screen);
      ++frames;
    }
  }
  const float seconds = Seconds(start);
  if (seconds > 0.0f) {
    printf("%d fills and flips in %2.2f seconds, %2.2f FPS\n", frames, seconds, frames / seconds);
  } else {
    printf("%d fills and flips in zero seconds!n", frames);
  }

  if (KeyPressed()) return;

  ZAN_Surface* plain = LoadSample();
  if (plain == NULL) return;
  BlitTest(screen, "freshly loaded", plain, 0);

  ZAN_Surface* keyed = LoadSample();
  if (keyed == NULL) {
    ZAN_FreeSurface(plain);
    return;
  }
  /* A BMP file may describe no pixels at all; its key is then 0. */
  const Uint32 key = keyed->pixels != NULL ? *(const Uint8*)keyed->pixels : 0;
  ZAN_SetColorKey(keyed, ZAN_SRCCOLORKEY | ZAN_RLEACCEL, key);
  BlitTest(screen, "freshly loaded cc", keyed, 1);

  plain = ConvertSample(plain);
  if (plain == NULL) {
    ZAN_FreeSurface(keyed);
    return;
  }
  BlitTest(screen, "display format", plain, 0);

  keyed = ConvertSample(keyed);
  if (keyed == NULL) {
    ZAN_FreeSurface(plain);
    return;
  }
  BlitTest(screen, "display format cc", keyed, 1);

  ZAN_FreeSurface(plain);
  ZAN_FreeSurface(keyed);
  KeyPressed();
}

static void RunModeSeries(void) {
  static const int kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
  static const int kDepths[] = {8, 16, 32};
  static const Uint32 kFlagSets[] = {0, ZAN_FULLSCREEN, ZAN_FULLSCREEN | ZAN_HWSURFACE,
                                     ZAN_FULLSCREEN | ZAN_HWSURFACE | ZAN_DOUBLEBUF};

  ZAN_WM_SetCaption("ZAN Video Benchmark", "modeshow");
  ZAN_ShowCursor(0);
  for (size_t size = 0; size < sizeof(kSizes) / sizeof(kSizes[0]); ++size) {
    for (size_t depth = 0; depth < sizeof(kDepths) / sizeof(kDepths[0]); ++depth) {
      for (size_t set = 0; set < sizeof(kFlagSets) / sizeof(kFlagSets[0]); ++set) {
        const int w = kSizes[size][0], h = kSizes[size][1], bpp = kDepths[depth];
        const Uint32 flags = kFlagSets[set];
        char text[kFlagTextSize];
        printf("===================================\n");
        printf("Setting video mode: %dx%d at %d bpp, flags: %s\n", w, h, bpp, FlagText(flags, text));
        ZAN_Surface* screen = ZAN_SetVideoMode(w, h, bpp, flags);
        if (screen == NULL) {
          printf("Setting video mode failed: %s\n", ZAN_GetError());
          continue;
        }
        if ((screen->flags & kModeBits) != flags) {
          printf("Flags didn't match: %s\n", FlagText(screen->flags, text));
          continue;
        }
        Benchmark(screen);
        return;
      }
    }
  }
}

int main(int argc, char* argv[]) {
  if (ZAN_Init(ZAN_INIT_VIDEO) < 0) {
    fprintf(stderr, "Couldn't initialize ZAN: %s\n", ZAN_GetError());
    return 1;
  }
  PrintInfo();
  if (argc > 1 && strcmp(argv[1], "-benchmark") == 0) RunModeSeries();
  ZAN_Quit();
  return 0;
}
