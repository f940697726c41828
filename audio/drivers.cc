// The audio drivers compiled into the library, in the order the audio start
// tries them.
#include "audio/audio_device.h"
#include "audio/dart/dart_audio.h"

const AudioDriverEntry* const audio_drivers[] = {
    &DART_bootstrap,
    nullptr,
};
