// The display drivers compiled into the library, in the order the video start
// tries them.
#include "video/video_device.h"

VideoDriverEntry* const video_drivers[] = {
    nullptr,
};
