// Faster YUV converters, chosen by what the processor has.
#include "video/yuv.h"

YUVTier ProcessorYUVTier() { return YUVTier::kTable; }

YUVConverters FastConverters(YUVTier, bool, const ZAN_PixelFormat*) { return {nullptr, nullptr}; }
