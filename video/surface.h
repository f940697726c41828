// Surface internals shared with the blit machinery and the display front end.
#pragma once

#include "zan/video.h"

// The overlap of a and b, written to result even when empty; nonzero when it
// is not empty.
int IntersectRect(const ZAN_Rect* a, const ZAN_Rect* b, ZAN_Rect* result);

// Pixel memory that a surface owns comes from std::malloc and is released with
// std::free, whoever frees it.
