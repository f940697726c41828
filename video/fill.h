// The row loops of ZAN_FillRect: the scalar member and the wide kernels it
// hands the work to when the processor has them.
#pragma once

#include <cstddef>

#include "zan/video.h"

// Fills the rectangle (already clipped, on locked pixels) with the colour:
// palette indices and colour 0 as the colour's low byte repeated, other
// pixels as the colour's low bytes_per_pixel bytes, least significant first.
void FillRows(ZAN_Surface* dst, const ZAN_Rect& rect, Uint32 color);

// Which stores a wide fill uses, by the rectangle's bytes: fast string
// stores for rectangles of more than fast_string bytes whose rows have at
// least fast_string_row bytes (patterns of 1, 2 and 4 bytes), non-temporal
// stores for more than streaming bytes, vector stores otherwise. The sizes
// of the caches, read once.
struct FillThresholds {
  std::size_t fast_string;
  std::size_t fast_string_row;
  std::size_t streaming;
};
FillThresholds FillThresholdsInUse();

// Replaces the thresholds (tests force each kind of store on small
// rectangles); a 0 puts that one's default back.
void SetFillThresholdsForTesting(const FillThresholds& thresholds);
