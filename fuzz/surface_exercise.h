// What a client does with a surface it was handed: read every byte, blit it
// onto screens of every depth as it is, colour-keyed, blended and run-length
// encoded, and convert it to their formats. Shared by the fuzz targets and
// the tests that replay their findings, so that a replay takes the same paths
// as the run that found it. Memory faults show up under the sanitizers; broken
// promises of the interface come back as a description.
#ifndef ZAN_FUZZ_SURFACE_EXERCISE_H
#define ZAN_FUZZ_SURFACE_EXERCISE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "video/pixels.h"
#include "zan/error.h"
#include "zan/video.h"

namespace zan_fuzz {

// The first broken promise seen; later ones are usually its consequences.
class Findings {
 public:
  void Add(const std::string& what) {
    if (first_.empty()) first_ = what;
  }
  // Names the step of a program that broke it.
  void Annotate(const std::string& where) {
    if (!first_.empty() && !annotated_) first_ += " (" + where + ")";
    annotated_ = true;
  }
  // A failure must say why.
  void ExpectMessage(const char* call) {
    if (ZAN_GetError()[0] == '\0') Add(std::string(call) + " failed without a message");
  }
  const std::string& first() const { return first_; }

 private:
  std::string first_;
  bool annotated_ = false;
};

// A rectangle lies inside a surface, or is empty, which says nothing of where.
inline bool Inside(const ZAN_Rect& r, const ZAN_Surface* s) {
  return r.w == 0 || r.h == 0 || (r.x >= 0 && r.y >= 0 && r.x + r.w <= s->width && r.y + r.h <= s->height);
}

// Checks the shape of a surface the library made and reads each byte of its
// rows and palette, so that storage smaller than the surface claims shows up
// as a sanitizer report here rather than later in a client.
inline unsigned Touch(ZAN_Surface* s, Findings& findings) {
  const ZAN_PixelFormat* format = s->format;
  if (format == nullptr) {
    findings.Add("surface has no pixel format");
    return 0;
  }
  if (format->bytes_per_pixel < 1 || format->bytes_per_pixel > 4 || format->bits_per_pixel < 1 ||
      format->bits_per_pixel > 32) {
    findings.Add("surface of " + std::to_string(format->bits_per_pixel) + " bits in " +
                 std::to_string(format->bytes_per_pixel) + " bytes");
    return 0;
  }
  unsigned sum = 0;
  if (format->palette != nullptr) {
    const ZAN_Palette* palette = format->palette;
    if (palette->ncolors < 0 || palette->ncolors > 256) {
      findings.Add("palette colour count " + std::to_string(palette->ncolors));
      return 0;
    }
    for (int i = 0; i < palette->ncolors; ++i) {
      sum += palette->colors[i].r + palette->colors[i].g + palette->colors[i].b;
    }
  }
  if (s->width < 0 || s->height < 0) {
    findings.Add("negative surface size");
    return sum;
  }
  if (!Inside(s->clip_rect, s)) findings.Add("clip rectangle outside the surface");
  if (s->width == 0 || s->height == 0) return sum;
  const std::size_t bits = static_cast<std::size_t>(s->width) * format->bits_per_pixel;
  const std::size_t row_bytes = format->bits_per_pixel >= 8
                                    ? static_cast<std::size_t>(s->width) * format->bytes_per_pixel
                                    : (bits + 7) / 8;
  if (s->pitch < row_bytes) {
    findings.Add("pitch shorter than a row of pixels");
    return sum;
  }
  if (ZAN_LockSurface(s) != 0) {
    // Memory may run out while an encoded surface is brought back.
    findings.ExpectMessage("ZAN_LockSurface");
    return sum;
  }
  const auto* pixels = static_cast<const std::uint8_t*>(s->pixels);
  if (pixels == nullptr) {
    findings.Add("locked surface with a size but no pixels");
  } else {
    for (int y = 0; y < s->height; ++y) {
      const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * s->pitch;
      for (std::size_t x = 0; x < s->pitch; ++x) sum += row[x];
    }
  }
  ZAN_UnlockSurface(s);
  return sum;
}

// A destination of each depth a display can have, 8 bits with a full
// palette, and one 32-bit format with alpha.
struct Screens {
  static constexpr int kCount = 5;
  static constexpr int kSize = 24;
  ZAN_Surface* surface[kCount] = {};

  explicit Screens(Findings& findings) {
    struct Format {
      int depth;
      Uint32 r, g, b, a;
    };
    static constexpr Format kFormats[kCount] = {{8, 0, 0, 0, 0},
                                                {16, 0xF800, 0x07E0, 0x001F, 0},
                                                {24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
                                                {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
                                                {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}};
    for (int i = 0; i < kCount; ++i) {
      const Format& f = kFormats[i];
      surface[i] = ZAN_CreateRGBSurface(ZAN_SWSURFACE, kSize, kSize, f.depth, f.r, f.g, f.b, f.a);
      if (surface[i] == nullptr) {
        findings.Add(std::string("cannot make a ") + std::to_string(f.depth) +
                     "-bit screen: " + ZAN_GetError());
        continue;
      }
      // Written in place, as a loader does, since palettes are set through
      // the interface only with a display started; no blit has used it yet.
      // The library's own 3-3-2 palette, which direct colours find quickly.
      if (ZAN_Palette* palette = surface[i]->format->palette; palette != nullptr) {
        FillDitherPalette(palette->colors, surface[i]->format->bits_per_pixel);
      }
      ZAN_FillRect(surface[i], nullptr, ZAN_MapRGB(surface[i]->format, 0x40, 0x80, 0xC0));
    }
  }
  ~Screens() {
    for (ZAN_Surface* s : surface) ZAN_FreeSurface(s);
  }
  Screens(const Screens&) = delete;
  Screens& operator=(const Screens&) = delete;
};

// Blits the whole of src onto every screen, once partly off its top-left
// corner and once inside it, as a client's sprite moves about.
inline void BlitOntoEach(ZAN_Surface* src, Screens& screens, Findings& findings) {
  for (ZAN_Surface* dst : screens.surface) {
    if (dst == nullptr) continue;
    for (Sint16 at : {Sint16{-3}, Sint16{5}}) {
      ZAN_Rect where{at, static_cast<Sint16>(at + 1), 0, 0};
      ZAN_ClearError();
      if (ZAN_UpperBlit(src, nullptr, dst, &where) < 0) {
        findings.ExpectMessage("ZAN_UpperBlit");
      } else if (!Inside(where, dst)) {
        findings.Add("a blit reports drawing outside its destination");
      }
    }
  }
}

// A copy of src in a format, checked and read whole; null when the library
// refused it, with a message.
inline ZAN_Surface* CheckedConvert(ZAN_Surface* src, ZAN_PixelFormat* format, Uint32 flags,
                                   Findings& findings, unsigned& sum) {
  ZAN_ClearError();
  ZAN_Surface* copy = ZAN_ConvertSurface(src, format, flags);
  if (copy == nullptr) {
    findings.ExpectMessage("ZAN_ConvertSurface");
    return nullptr;
  }
  if (copy->width != src->width || copy->height != src->height ||
      copy->format->bits_per_pixel != format->bits_per_pixel) {
    findings.Add("ZAN_ConvertSurface gave a copy of another size or depth");
  }
  sum += Touch(copy, findings);
  return copy;
}

// Copies of src in each screen's format, blitted back.
inline void ConvertToEach(ZAN_Surface* src, Screens& screens, Uint32 flags, Findings& findings,
                          unsigned& sum) {
  for (ZAN_Surface* dst : screens.surface) {
    if (dst == nullptr) continue;
    ZAN_Surface* copy = CheckedConvert(src, dst->format, flags, findings, sum);
    if (copy == nullptr) continue;
    ZAN_ClearError();
    if (ZAN_UpperBlit(copy, nullptr, dst, nullptr) < 0) findings.ExpectMessage("ZAN_UpperBlit");
    ZAN_FreeSurface(copy);
  }
}

// Everything above on one surface, in each of the states a client puts a
// sprite in; the surface is left without key, alpha or encoding. `key` is the
// pixel value to make transparent.
inline unsigned Exercise(ZAN_Surface* s, Uint32 key, Uint8 alpha, Findings& findings) {
  unsigned sum = Touch(s, findings);
  if (!findings.first().empty()) return sum;
  Screens screens(findings);
  struct State {
    Uint32 key_flag;
    Uint32 alpha_flag;
  };
  static constexpr State kStates[] = {
      {0, 0},
      {ZAN_SRCCOLORKEY, 0},
      {ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0},
      {0, ZAN_SRCALPHA},
      {0, ZAN_SRCALPHA | ZAN_RLEACCEL},
      {ZAN_SRCCOLORKEY | ZAN_RLEACCEL, ZAN_SRCALPHA | ZAN_RLEACCEL},
  };
  for (const State& state : kStates) {
    ZAN_ClearError();
    if (ZAN_SetColorKey(s, state.key_flag, key) < 0) findings.ExpectMessage("ZAN_SetColorKey");
    if (ZAN_SetAlpha(s, state.alpha_flag, alpha) < 0) findings.ExpectMessage("ZAN_SetAlpha");
    BlitOntoEach(s, screens, findings);
    // The first lock decodes an encoded surface and the last unlock encodes
    // it again, as a client drawing into a sprite between blits does.
    sum += Touch(s, findings);
    BlitOntoEach(s, screens, findings);
    ConvertToEach(s, screens, state.key_flag | state.alpha_flag, findings, sum);
  }
  ZAN_SetColorKey(s, 0, 0);
  ZAN_SetAlpha(s, 0, 255);
  for (ZAN_Surface* dst : screens.surface) {
    if (dst != nullptr) sum += Touch(dst, findings);
  }
  return sum;
}

// Saves s as a BMP file in memory and loads it back. Surfaces the file holds
// as they are (8 bits with a palette, 24 bits in the file's channel order)
// must come back byte for byte; every other one must come back at 24 bits.
inline void SaveAndReload(ZAN_Surface* s, Findings& findings) {
  if (s->width <= 0 || s->height <= 0) return;
  const std::size_t rows = static_cast<std::size_t>(s->height) *
                           std::max<std::size_t>(s->pitch, (s->width * std::size_t{3} + 3) / 4 * 4);
  const std::size_t room = 54 + 256 * 4 + rows;
  if (room > (std::size_t{32} << 20)) return;
  const ZAN_PixelFormat* f = s->format;
  const bool as_is = (f->palette != nullptr && f->bits_per_pixel == 8) ||
                     (f->palette == nullptr && f->bits_per_pixel == 24 && f->r_mask == 0xFF0000 &&
                      f->g_mask == 0x00FF00 && f->b_mask == 0x0000FF);
  // A surface over a client's pixels may be wider than any the library
  // makes: its rows, padded in the file, would need a pitch beyond what a
  // surface holds, so neither the 24-bit copy that saving makes nor the
  // surface that loading makes can exist.
  const std::size_t file_row =
      (static_cast<std::size_t>(s->width) * (as_is ? f->bytes_per_pixel : 3) + 3) / 4 * 4;
  const bool representable = file_row <= 65532;
  std::vector<std::uint8_t> file(room);
  ZAN_ClearError();
  ZAN_RW* out = ZAN_RWFromMem(file.data(), static_cast<int>(room));
  if (out == nullptr) return;
  if (ZAN_SaveBMP_RW(s, out, 1) < 0) {
    // Palettes of other depths than 8 bits cannot be written, nor colours
    // of depths no blitter reads; those of the depths of displays can.
    findings.ExpectMessage("ZAN_SaveBMP_RW");
    const int bits = f->bits_per_pixel;
    if (representable &&
        ((f->palette != nullptr && bits == 8) ||
         (f->palette == nullptr && (bits == 15 || bits == 16 || bits == 24 || bits == 32)))) {
      findings.Add(std::string("saving failed: ") + ZAN_GetError());
    }
    return;
  }
  ZAN_Surface* back = ZAN_LoadBMP_RW(ZAN_RWFromConstMem(file.data(), static_cast<int>(room)), 1);
  if (back == nullptr) {
    if (representable) findings.Add(std::string("a saved file does not load: ") + ZAN_GetError());
    return;
  }
  if (back->width != s->width || back->height != s->height ||
      back->format->bits_per_pixel != (as_is ? f->bits_per_pixel : 24)) {
    findings.Add("a saved file loads with another size or depth");
  } else if (as_is && ZAN_LockSurface(s) == 0) {
    const std::size_t row = static_cast<std::size_t>(s->width) * f->bytes_per_pixel;
    for (int y = 0; y < s->height; ++y) {
      if (std::memcmp(
              static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch,
              static_cast<const std::uint8_t*>(back->pixels) + static_cast<std::size_t>(y) * back->pitch,
              row) != 0) {
        findings.Add("a saved file loads with other pixels");
        break;
      }
    }
    ZAN_UnlockSurface(s);
    if (f->palette != nullptr &&
        (back->format->palette->ncolors != f->palette->ncolors ||
         std::memcmp(back->format->palette->colors, f->palette->colors,
                     sizeof(ZAN_Color) * static_cast<std::size_t>(f->palette->ncolors)) != 0)) {
      findings.Add("a saved file loads with another palette");
    }
  }
  ZAN_FreeSurface(back);
}

// What the BMP target does with each surface it loads from `data`: the top
// left pixel, which sprites drawn on a plain ground have as their colour key,
// is the key, and the byte after the magic, which varies with the file's
// size, the alpha.
inline unsigned ExerciseLoaded(ZAN_Surface* s, const std::uint8_t* data, std::size_t size,
                               Findings& findings) {
  Uint32 key = 0;
  if (s->width > 0 && s->height > 0 && s->format != nullptr && ZAN_LockSurface(s) == 0) {
    std::memcpy(&key, s->pixels, s->format->bytes_per_pixel);
    ZAN_UnlockSurface(s);
  }
  const unsigned sum = Exercise(s, key, size > 2 ? data[2] : 128, findings);
  if (findings.first().empty()) SaveAndReload(s, findings);
  return sum;
}

}  // namespace zan_fuzz

#endif  // ZAN_FUZZ_SURFACE_EXERCISE_H
