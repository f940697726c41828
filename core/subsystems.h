// The starts and stops of the subsystems that ZAN_InitSubSystem and
// ZAN_QuitSubSystem run, in one table. A subsystem whose code is not part of
// this build has null entries; starting it then fails with a message naming it.
#pragma once

#include "zan/types.h"

struct SubsystemTable {
  int (*video_init)(const char* driver_name, Uint32 flags);
  void (*video_quit)();
  int (*audio_init)(const char* driver_name);
  void (*audio_quit)();
  void (*start_tick_counter)();
  int (*timer_start)();
  void (*timer_stop)();
  int (*cdrom_start)();
  void (*cdrom_stop)();
};

// The table the library runs with; tests may replace entries and put them back.
SubsystemTable& ZAN_Subsystems();

// The table as built.
const SubsystemTable& ZAN_BuiltinSubsystems();
