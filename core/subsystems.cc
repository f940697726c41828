// The subsystem starts and stops this build contains. A subsystem joins the
// library by putting its functions here.

#include "core/subsystems.h"

#include "cdrom/cd_driver.h"
#include "thread/clock.h"
#include "thread/timer.h"
#include "zan/audio.h"
#include "zan/video.h"

namespace {

constexpr SubsystemTable kBuiltin = {
    .video_init = ZAN_VideoInit,
    .video_quit = ZAN_VideoQuit,
    .audio_init = ZAN_AudioInit,
    .audio_quit = ZAN_AudioQuit,
    .start_tick_counter = ZAN_StartTickCounter,
    .timer_start = ZAN_TimerStart,
    .timer_stop = ZAN_TimerStop,
    .cdrom_start = ZAN_CDStart,
    .cdrom_stop = ZAN_CDQuit,
};

SubsystemTable active = kBuiltin;

}  // namespace

SubsystemTable& ZAN_Subsystems() { return active; }

const SubsystemTable& ZAN_BuiltinSubsystems() { return kBuiltin; }
