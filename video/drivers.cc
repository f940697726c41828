// The display drivers compiled into the library, in the order the video start
// tries them.
#include "video/os2framix/os2framix.h"
#include "video/video_device.h"

VideoDriverEntry* const video_drivers[] = {
    &OS2FRAMIX_bootstrap,
    nullptr,
};
