// YUV overlays inside the library: the operation table every kind of overlay
// fills in, the software overlay's record, its lookup tables and the
// converters that turn samples into display pixels.
#pragma once

#include "video/video_device.h"
#include "zan/overlay.h"
#include "zan/types.h"
#include "zan/video.h"

struct ZAN_OverlayOperations {
  int (*Lock)(VideoSelf _this, ZAN_Overlay* overlay);
  void (*Unlock)(VideoSelf _this, ZAN_Overlay* overlay);
  int (*Display)(VideoSelf _this, ZAN_Overlay* overlay, const ZAN_Rect* dst);
  void (*Free)(VideoSelf _this, ZAN_Overlay* overlay);
};

// Converts rows x cols samples into pixels at out. Planar layouts read luma
// rows of cols bytes and chroma rows of (cols + 1) / 2 bytes, the chroma row
// shared by each pair of luma rows; packed layouts read rows of
// 4 x ((cols + 1) / 2) bytes through three addresses into the same plane, one
// for each kind of sample. mod counts the bytes to skip after each output row
// (a count of pixels could not describe every 3-byte surface's pitch).
using YUVConverter = void (*)(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* lum,
                              const Uint8* cr, const Uint8* cb, Uint8* out, int rows, int cols, int mod);

struct YUVConverters {
  YUVConverter convert_1x;
  YUVConverter convert_2x;
};

struct SoftOverlay {
  ZAN_Surface* stretch_surface;  // made on the first display that needs it
  ZAN_Surface* display;
  // For a display that is the screen or its shadow, the display's surface
  // generation when the overlay was made: a mode set since has freed it.
  bool display_is_screen;
  Uint32 display_generation;
  Uint8* buffer;
  Sint32* colour_table;  // kColourTableSize entries
  Uint32* pixel_table;   // kPixelTableSize entries
  YUVConverter convert_1x;
  YUVConverter convert_2x;
  Uint16 pitches[3];
  Uint8* planes[3];
};

// The chroma factors of the colour table's four blocks: V to red, V to green,
// U to green and U to blue.
inline constexpr double kVToRed = 1.40133779264214;
inline constexpr double kVToGreen = -0.7136038186157518;
inline constexpr double kUToGreen = -0.3444108761329305;
inline constexpr double kUToBlue = 1.773413897280967;

inline constexpr int kColourTableSize = 4 * 256;
inline constexpr int kPixelTableSize = 3 * 768;

// Sample i (0 ... 255) times one factor, centred on 128 and cut toward zero:
// the value every colour table entry holds.
constexpr Sint32 ChromaTerm(int i, double factor) { return static_cast<Sint32>((i - 128) * factor); }

void FillColourTable(Sint32* colour_table);

// Three blocks of 768 entries (red, green, blue of the format): entry 256 + i
// holds sample i placed in the channel's mask, the first and last 256 entries
// repeat the ends so that sums outside 0 ... 255 clamp. For 2-byte formats
// every value also fills the upper 16 bits (two equal pixels in one store).
void FillPixelTable(Uint32* pixel_table, const ZAN_PixelFormat* format);

// The table-driven converters for a layout (planar or packed) and a display
// of 2, 3 or 4 bytes per pixel: the reference every faster converter matches.
YUVConverters TableConverters(bool planar, int bytes_per_pixel);

// Converter tiers, lowest first.
enum class YUVTier { kTable = 0, kSSE2 = 1, kAVX2 = 2, kAVX512 = 3 };

// The best tier this processor runs.
YUVTier ProcessorYUVTier();

// Caps the tier that overlays made from now on use (tests and benchmarks
// compare the tiers with it); the top tier lifts the cap. The environment
// variable ZAN_YUV_TIER ("table", "sse2", "avx2") caps it too.
void SetYUVTierLimit(YUVTier limit);

// The converters of one tier above the table for the layout and the display
// format, or two nulls where that tier has none for the format.
YUVConverters FastConverters(YUVTier tier, bool planar, const ZAN_PixelFormat* format);

// What a new overlay of the layout on a display of the format uses: the best
// tier allowed that has converters for it, else the table.
YUVConverters ChooseYUVConverters(bool planar, const ZAN_PixelFormat* format);
