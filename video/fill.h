// The row loops of ZAN_FillRect: the scalar member and the wide kernels it
// hands the work to when the processor has them.
#pragma once

#include <cstddef>

#include "zan/video.h"

// Fills the rectangle (already clipped, on locked pixels) with the colour:
// palette indices and colour 0 as the colour's low byte repeated, other
// pixels as the colour's low bytes_per_pixel bytes, least significant first.
void FillRows(ZAN_Surface* dst, const ZAN_Rect& rect, Uint32 color);

// Rectangles of more bytes than this are filled with non-temporal stores, so
// that a fill larger than the last-level cache does not evict everything else
// from it. The size of that cache, read once; 0 puts the default back.
std::size_t FillStreamingThreshold();
void SetFillStreamingThresholdForTesting(std::size_t bytes);
