// Pixel layouts of Framix: reading and writing pixels of 2, 3 or 4 bytes,
// converting between layouts, and the scaled rectangle copy into a canvas.
#pragma once

#include <cstdint>

#include "platform/framix/backend.h"

namespace framix {

// Bytes per pixel of a layout Framix converts (15, 16, 24 or 32 bits), else 0.
int BytesPerPixel(ULONG bpp);

// 0x00RRGGBB of a pixel value in the given layout; channels with fewer than 8
// bits are widened by repeating their bits, so full intensity stays 0xFF.
std::uint32_t PixelToRgb(std::uint32_t pixel, const FramixMode& layout);
std::uint32_t RgbToPixel(std::uint32_t rgb, const FramixMode& layout);

std::uint32_t LoadPixel(const std::uint8_t* p, int bytes);
void StorePixel(std::uint8_t* p, int bytes, std::uint32_t value);

// Copies the rectangle (top, left, width, height) of a buffer described by
// `source` into the canvas, scaled from source.width x source.height to the
// canvas size (nearest pixel), converting the layout. *changed receives the
// canvas area written. False when the source layout cannot be converted or its
// scanline is too short for its width.
bool CopyScaled(const void* buffer, const FramixMode& source, LONG top, LONG left, LONG width, LONG height,
                const Canvas& canvas, Area* changed);

}  // namespace framix
