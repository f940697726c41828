/*
 * Draws the pictures the demonstration programs read and writes them as BMP
 * files into the directory given (the current one by default):
 *
 *   icon.bmp    32 x 32, 8 bits with a palette: a shaded teal ball with a dark
 *               rim on a magenta ground; the ground is palette entry 0, the
 *               top-left pixel, which programs take as the colour key.
 *   sample.bmp  64 x 64, 24 bits: colour ramps across and down with a white
 *               ring and a black diagonal, for tools that show a picture.
 *
 * The drawing uses integers only, so every run writes the same bytes.
 */
#include <stdio.h>
#include <string.h>

#include "zan/zan.h"

enum { kIconSize = 32, kShades = 64, kSampleSize = 64 };

/* Palette entries of the icon. */
enum { kGround = 0, kRim = 1, kFirstShade = 2 };

static int Save(ZAN_Surface* surface, const char* dir, const char* name) {
  char path[4096];
  if (snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) {
    fprintf(stderr, "makedata: path too long: %s/%s\n", dir, name);
    return -1;
  }
  if (ZAN_SaveBMP_RW(surface, ZAN_RWFromFile(path, "wb"), 1) < 0) {
    fprintf(stderr, "makedata: couldn't write %s: %s\n", path, ZAN_GetError());
    return -1;
  }
  return 0;
}

static int MakeIcon(const char* dir) {
  ZAN_Surface* icon = ZAN_CreateRGBSurface(ZAN_SWSURFACE, kIconSize, kIconSize, 8, 0, 0, 0, 0);
  if (icon == NULL) {
    fprintf(stderr, "makedata: couldn't create the icon: %s\n", ZAN_GetError());
    return -1;
  }
  /* The palette is written in place: setting colours through the display
   * calls needs a running display, and this tool runs without one. */
  ZAN_Palette* palette = icon->format->palette;
  ZAN_Color* colours = palette->colors;
  memset(colours, 0, sizeof *colours * (size_t)palette->ncolors);
  colours[kGround] = (ZAN_Color){255, 0, 255, 0};
  colours[kRim] = (ZAN_Color){8, 24, 72, 0};
  for (int i = 0; i < kShades; ++i) {
    /* From a bright highlight (i = 0) down to a deep teal. */
    colours[kFirstShade + i] = (ZAN_Color){(Uint8)(90 - i * 90 / kShades), (Uint8)(220 - i * 130 / kShades),
                                           (Uint8)(255 - i * 90 / kShades), 0};
  }

  /* Distances in half pixels from the centre, squared. */
  const int centre = kIconSize - 1; /* (15.5, 15.5) in half pixels */
  const int outer = 29 * 29, inner = 26 * 26;
  const int hx = centre - 10, hy = centre - 10; /* the highlight, up and left */
  for (int y = 0; y < kIconSize; ++y) {
    Uint8* row = (Uint8*)icon->pixels + y * icon->pitch;
    for (int x = 0; x < kIconSize; ++x) {
      const int dx = 2 * x - centre, dy = 2 * y - centre;
      const int d2 = dx * dx + dy * dy;
      if (d2 > outer) {
        row[x] = kGround;
      } else if (d2 > inner) {
        row[x] = kRim;
      } else {
        const int lx = 2 * x - hx, ly = 2 * y - hy;
        int shade = (lx * lx + ly * ly) * kShades / (48 * 48);
        if (shade >= kShades) shade = kShades - 1;
        row[x] = (Uint8)(kFirstShade + shade);
      }
    }
  }
  const int rc = Save(icon, dir, "icon.bmp");
  ZAN_FreeSurface(icon);
  return rc;
}

static int MakeSample(const char* dir) {
  ZAN_Surface* sample = ZAN_CreateRGBSurface(ZAN_SWSURFACE, kSampleSize, kSampleSize, 24, 0x00FF0000u,
                                             0x0000FF00u, 0x000000FFu, 0);
  if (sample == NULL) {
    fprintf(stderr, "makedata: couldn't create the sample: %s\n", ZAN_GetError());
    return -1;
  }
  const int c = kSampleSize / 2;
  for (int y = 0; y < kSampleSize; ++y) {
    Uint8* p = (Uint8*)sample->pixels + y * sample->pitch;
    for (int x = 0; x < kSampleSize; ++x, p += 3) {
      const int dx = x - c, dy = y - c;
      const int d2 = dx * dx + dy * dy;
      Uint8 r = (Uint8)(x * 255 / (kSampleSize - 1));
      Uint8 g = (Uint8)(y * 255 / (kSampleSize - 1));
      Uint8 b = (Uint8)(255 - (x + y) * 255 / (2 * (kSampleSize - 1)));
      if (d2 >= 20 * 20 && d2 < 24 * 24) r = g = b = 255;
      if (x == y) r = g = b = 0;
      const Uint32 pixel = ZAN_MapRGB(sample->format, r, g, b);
      p[0] = (Uint8)pixel;
      p[1] = (Uint8)(pixel >> 8);
      p[2] = (Uint8)(pixel >> 16);
    }
  }
  const int rc = Save(sample, dir, "sample.bmp");
  ZAN_FreeSurface(sample);
  return rc;
}

int main(int argc, char* argv[]) {
  if (argc > 2) {
    fprintf(stderr, "Usage: %s [DIRECTORY]\n", argv[0]);
    return 1;
  }
  const char* dir = argc == 2 ? argv[1] : ".";
  if (MakeIcon(dir) < 0 || MakeSample(dir) < 0) return 1;
  return 0;
}
