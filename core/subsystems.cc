// The subsystem starts and stops this build contains. A subsystem joins the
// library by putting its functions here.

#include "core/subsystems.h"

namespace {

constexpr SubsystemTable kBuiltin = {
    .video_init = nullptr,
    .video_quit = nullptr,
    .audio_init = nullptr,
    .audio_quit = nullptr,
    .start_tick_counter = nullptr,
    .timer_start = nullptr,
    .timer_stop = nullptr,
    .cdrom_start = nullptr,
    .cdrom_stop = nullptr,
};

SubsystemTable active = kBuiltin;

}  // namespace

SubsystemTable& ZAN_Subsystems() { return active; }

const SubsystemTable& ZAN_BuiltinSubsystems() { return kBuiltin; }
