/*
 * glowdemo: alpha blending on show and measured.
 *
 * A sprite from "icon.bmp" drifts over a grey gradient while its per-surface
 * alpha fades up and down. Holding a mouse button pulls the sprite toward the
 * pointer and blends a soft light (a 32-bit surface with per-pixel alpha and
 * run-length encoding) onto the screen there every frame; another button
 * clears a small square. Any key or a quit request ends the program, which
 * prints how many light blits it made and their mean time.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zan/zan.h"

/* Sets a video mode, paints a gradient straight into the locked screen, then alternates one
   MoveSprite call with draining the event queue until a key or quit event arrives. The sprite, its
   saved background, its position and its velocities are file-level state: LoadSprite prepares
   them, SteerSprite turns pointer positions into velocities, and MoveSprite applies them.
   LoadSprite must succeed before the first frame and runs after the mode is set, as both of its
   surfaces are converted to the display format. DrawLight adds to two totals, from which main
   prints the mean. */
enum {
  kScreenWidth = 640,
  kScreenHeight = 480,
  kLightRadius = 82,
  kFrameMs = 33,
  kClipInset = 32,
  kAttraction = 10,
  kClearedSquare = 32
};

static ZAN_Surface* sprite;
/* The screen pixels under the sprite, saved just before it is drawn and put back at the start of
   the next frame. */
static ZAN_Surface* backing;
static ZAN_Rect position;
/* Pixels per MoveSprite call; they persist until the next steering event or a bounce. */
static Sint32 x_velocity, y_velocity;
static Sint32 alpha_step;
/* Zero until the first frame, when backing holds no saved pixels yet. */
static Sint32 sprite_shown;
static Uint32 light_blits;
static Uint32 light_time;

static const char kUsage[] = "Usage: %s [-bpp N] [-warp] [-hw] [-fullscreen]\n";

/* Depths of 8 bits or less become 16. */
static Uint8 UsableDepth(Uint8 bpp) {
  /* A -bpp value that atoi cannot read gives 0 and so also ends up as 16. */
  if (bpp <= 8) {
    fprintf(stderr, "forced 16 bpp mode\n");
    return 16;
  }
  return bpp;
}

static ZAN_Surface* MakeLight(ZAN_Surface* screen, int radius) {
  (void)screen;
  ZAN_Surface* light = ZAN_CreateRGBSurface(ZAN_SWSURFACE, 2 * radius, 2 * radius, 32, 0xFF000000u,
                                            0x00FF0000u, 0x0000FF00u, 0x000000FFu);
  if (light == NULL) {
    fprintf(stderr, "Couldn't create light: %s\n", ZAN_GetError());
    return NULL;
  }
  /* Alpha is mapped as 0 so that the low byte stays clear for the per-pixel alpha ORed in below. */
  const Uint32 pixel = ZAN_MapRGBA(light->format, 0xFF, 0xDD, 0x88, 0);
  /* Padding at the end of a row in bytes; buf steps in 4-byte pixels, hence the division by 4
     after each row. */
  const int skip = light->pitch - light->width * light->format->bytes_per_pixel;
  Uint32* buf = (Uint32*)light->pixels;
  for (Uint16 y = 0; y < light->height; ++y) {
    for (Uint16 x = 0; x < light->width; ++x) {
      const int dx = x - light->width / 2;
      const int dy = y - light->height / 2;
      const int range = (int)sqrt((double)(dx * dx + dy * dy));
      int trans;
      if (range > radius) {
        trans = 255;
      } else {
        /* Transparency grows with distance, plus 32 so that even the centre is not opaque. With
           radius 82, range 0 gives alpha 223, range 41 gives 127 + 32 = 159 and alpha 96, and from
           range 72 on the cap makes alpha 0. */
        trans = range * 255 / radius;
        trans = trans + 32 <= 255 ? trans + 32 : 255;
      }
      *buf++ = pixel | (Uint32)(255 - trans);
    }
    buf += skip / 4;
  }
  ZAN_SetAlpha(light, ZAN_SRCALPHA | ZAN_RLEACCEL, 0);
  return light;
}

/* Answers 0, or -1 with the sprite already released and set to NULL, so the caller has nothing of
   it to free. */
static int LoadSprite(ZAN_Surface* screen, const char* file) {
  sprite = ZAN_LoadBMP_RW(ZAN_RWFromFile(file, "rb"), 1);
  if (sprite == NULL) {
    fprintf(stderr, "Couldn't load %s: %s", file, ZAN_GetError());
    return -1;
  }
  if (sprite->format->palette != NULL) {
    /* The first pixel's palette index becomes the transparent colour; an image without a palette
       gets no key. */
    ZAN_SetColorKey(sprite, ZAN_SRCCOLORKEY, *(Uint8*)sprite->pixels);
  }
  ZAN_Surface* converted = ZAN_DisplayFormat(sprite);
  ZAN_FreeSurface(sprite);
  sprite = converted;
  if (sprite == NULL) {
    fprintf(stderr, "Couldn't convert background: %s\n", ZAN_GetError());
    return -1;
  }
  /* This surface only supplies the size; its display-format copy becomes backing. */
  ZAN_Surface* plain = ZAN_CreateRGBSurface(ZAN_SWSURFACE, sprite->width, sprite->height, 8, 0, 0, 0, 0);
  if (plain == NULL) {
    fprintf(stderr, "Couldn't create background: %s\n", ZAN_GetError());
    ZAN_FreeSurface(sprite);
    sprite = NULL;
    return -1;
  }
  backing = ZAN_DisplayFormat(plain);
  ZAN_FreeSurface(plain);
  if (backing == NULL) {
    fprintf(stderr, "Couldn't convert background: %s\n", ZAN_GetError());
    ZAN_FreeSurface(sprite);
    sprite = NULL;
    return -1;
  }
  position.x = (Sint16)((screen->width - sprite->width) / 2);
  position.y = (Sint16)((screen->height - sprite->height) / 2);
  position.w = (Uint16)sprite->width;
  position.h = (Uint16)sprite->height;
  x_velocity = 0;
  y_velocity = 0;
  alpha_step = 1;
  return 0;
}

static void SteerSprite(Uint16 x, Uint16 y) {
  /* A tenth of the distance, cut toward zero: a pointer 95 pixels to the right gives 9 per frame,
     one less than 10 pixels away gives 0. */
  x_velocity = (x - position.x) / kAttraction;
  y_velocity = (y - position.y) / kAttraction;
}

static void DrawLight(ZAN_Surface* screen, ZAN_Surface* light, int x, int y) {
  ZAN_Rect place;
  place.x = (Sint16)(x - light->width / 2);
  place.y = (Sint16)(y - light->height / 2);
  place.w = (Uint16)light->width;
  place.h = (Uint16)light->height;
  /* Only the blit lies between the two clock readings, so the screen update does not count toward
     the mean. */
  const Uint32 t1 = ZAN_GetTicks();
  ZAN_BlitSurface(light, NULL, screen, &place);
  const Uint32 t2 = ZAN_GetTicks();
  ZAN_UpdateRects(screen, 1, &place);
  light_blits += 1;
  light_time += t2 - t1;
}

/* Draws one frame; a null light leaves the light out. The old sprite must be erased before the
   light is drawn, or the restore would wipe the light out again, and the new background must be
   saved before the sprite covers it. */
static void MoveSprite(ZAN_Surface* screen, ZAN_Surface* light) {
  ZAN_Rect updates[2];
  if (sprite_shown) {
    updates[0] = position;
    ZAN_BlitSurface(backing, NULL, screen, &updates[0]);
  } else {
    /* Nothing to restore yet, so the first update rectangle is left empty. */
    memset(&updates[0], 0, sizeof updates[0]);
    sprite_shown = 1;
  }

  if (light != NULL) {
    int x, y;
    ZAN_GetMouseState(&x, &y);
    DrawLight(screen, light, x, y);
  }

  position.x = (Sint16)(position.x + x_velocity);
  /* Only the top left corner is tested, so the sprite may hang over the right and bottom edges.
     Undoing the step returns it to where it was: x 5 at velocity -9 reaches -4, then goes back to
     5 with velocity 9. */
  if (position.x < 0 || position.x >= screen->width) {
    x_velocity = -x_velocity;
    position.x = (Sint16)(position.x + x_velocity);
  }
  position.y = (Sint16)(position.y + y_velocity);
  if (position.y < 0 || position.y >= screen->height) {
    y_velocity = -y_velocity;
    position.y = (Sint16)(position.y + y_velocity);
  }

  const int alpha = sprite->format->alpha;
  /* The step turns round before the value would leave 0 to 255: at 255 with step 1 it becomes -1,
     and the next alpha is 254. */
  if (alpha + alpha_step < 0 || alpha + alpha_step > 255) alpha_step = -alpha_step;
  ZAN_SetAlpha(sprite, ZAN_SRCALPHA, (Uint8)((alpha + alpha_step) & 0xFF));

  updates[1] = position;
  /* Taken after the light is drawn, so the light becomes part of the background and stays when the
     sprite moves on. */
  ZAN_BlitSurface(screen, &updates[1], backing, NULL);
  /* The blit gets a copy, because it may clip the rectangle it is given and position must keep the
     sprite's true place and size. */
  ZAN_Rect place = position;
  ZAN_BlitSurface(sprite, NULL, screen, &place);

  ZAN_UpdateRects(screen, 2, updates);
}

/* Each row gets the grey of its height on the screen. */
static void PaintGradient(ZAN_Surface* screen) {
  Uint8* row = (Uint8*)screen->pixels;
  for (int i = 0; i < screen->height; ++i, row += screen->pitch) {
    /* Of 480 rows, row 0 gets 0, row 240 gets 127 and row 479 gets 254. */
    const int grey = i * 255 / screen->height;
    if (screen->format->bytes_per_pixel == 2) {
      const Uint8 g = (Uint8)(grey & 0xFF);
      const Uint16 colour = (Uint16)ZAN_MapRGB(screen->format, g, g, g);
      Uint16* pixel = (Uint16*)row;
      for (int x = 0; x < screen->width; ++x) pixel[x] = colour;
    } else {
      /* With three or four bytes per pixel, equal bytes mean equal channels, so filling the whole
         pitch gives grey without mapping. */
      memset(row, grey, screen->pitch);
    }
  }
}

int main(int argc, char* argv[]) {
  if (ZAN_Init(ZAN_INIT_VIDEO) < 0) {
    fprintf(stderr, "Couldn't initialize ZAN: %s\n", ZAN_GetError());
    return 1;
  }
  /* Registered early so that the exit calls below also shut the library down. */
  atexit(ZAN_Quit);

  Uint8 video_bpp = UsableDepth(ZAN_GetVideoInfo()->display_format->bits_per_pixel);
  Uint32 video_flags = 0;
  while (argc > 1) {
    --argc;
    /* Arguments are taken from the last backwards, so a number is met before its -bpp and both are
       consumed together. The argc test keeps the program name from being taken for the option. If
       -bpp is repeated, the leftmost one wins. */
    if (argc > 1 && strcmp(argv[argc - 1], "-bpp") == 0) {
      video_bpp = UsableDepth((Uint8)atoi(argv[argc]));
      --argc;
    } else if (strcmp(argv[argc], "-hw") == 0) {
      video_flags |= ZAN_HWSURFACE;
    } else if (strcmp(argv[argc], "-warp") == 0) {
      video_flags |= ZAN_HWPALETTE;
    } else if (strcmp(argv[argc], "-fullscreen") == 0) {
      video_flags |= ZAN_FULLSCREEN;
    } else {
      fprintf(stderr, kUsage, argv[0]);
      exit(1);
    }
  }

  ZAN_Surface* screen = ZAN_SetVideoMode(kScreenWidth, kScreenHeight, video_bpp, video_flags);
  if (screen == NULL) {
    fprintf(stderr, "Couldn't set %dx%dx%d video mode: %s\n", kScreenWidth, kScreenHeight, video_bpp,
            ZAN_GetError());
    exit(2);
  }

  if (ZAN_LockSurface(screen) < 0) {
    fprintf(stderr, "Couldn't lock the display surface: %s\n", ZAN_GetError());
    exit(2);
  }
  PaintGradient(screen);
  ZAN_UnlockSurface(screen);
  ZAN_UpdateRect(screen, 0, 0, 0, 0);

  ZAN_Surface* light = MakeLight(screen, kLightRadius);
  if (light == NULL) exit(1);
  if (LoadSprite(screen, "icon.bmp") < 0) {
    ZAN_FreeSurface(light);
    exit(1);
  }

  /* A 576x416 area on a 640x480 screen. It is set after the gradient, which is written directly to
     the pixels and covers the border too. */
  ZAN_Rect clip;
  clip.x = kClipInset;
  clip.y = kClipInset;
  clip.w = (Uint16)(screen->width - 2 * kClipInset);
  clip.h = (Uint16)(screen->height - 2 * kClipInset);
  ZAN_SetClipRect(screen, &clip);

  int done = 0;
  int pulled = 0;
  Uint32 previous = ZAN_GetTicks();
  while (!done) {
    MoveSprite(screen, pulled ? light : NULL);
    /* Cleared after each frame, so another light needs a new event: a press of button 1, or motion
       with a button held. */
    pulled = 0;

    const Uint32 ticks = ZAN_GetTicks();
    /* The comparison also keeps the unsigned subtraction from wrapping round into a huge delay. */
    if (ticks - previous < kFrameMs) ZAN_Delay(kFrameMs - (ticks - previous));
    previous = ticks;

    ZAN_Event event;
    while (ZAN_PollEvent(&event)) {
      switch (event.type) {
        case ZAN_MOUSEMOTION:
          if (event.motion.state != 0) {
            SteerSprite(event.motion.x, event.motion.y);
            pulled = 1;
          }
          break;
        case ZAN_MOUSEBUTTONDOWN:
          if (event.button.button == 1) {
            SteerSprite(event.button.x, event.button.y);
            pulled = 1;
          } else {
            ZAN_Rect area;
            area.x = (Sint16)(event.button.x - kClearedSquare / 2);
            area.y = (Sint16)(event.button.y - kClearedSquare / 2);
            area.w = kClearedSquare;
            area.h = kClearedSquare;
            ZAN_FillRect(screen, &area, 0);
            ZAN_UpdateRects(screen, 1, &area);
          }
          break;
        case ZAN_KEYDOWN:
        case ZAN_QUIT:
          /* The rest of the queue is still drained before the outer loop ends, and no further
             frame is drawn. */
          done = 1;
          break;
        default:
          break;
      }
    }
  }

  ZAN_FreeSurface(light);
  ZAN_FreeSurface(sprite);
  ZAN_FreeSurface(backing);

  /* Avoids dividing by zero when no light was drawn; 40 ms over 16 blits prints 2.5000. */
  if (light_blits > 0) {
    printf("%d alpha blits, ~%4.4f ms per blit\n", (int)light_blits, (double)light_time / light_blits);
  }
  return 0;
}
