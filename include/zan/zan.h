/** @file
 * ZAN: the whole public interface. */
#ifndef ZAN_H
#define ZAN_H

#include "zan/active.h"
#include "zan/audio.h"
#include "zan/cdrom.h"
#include "zan/core.h"
#include "zan/cpuinfo.h"
#include "zan/endian.h"
#include "zan/error.h"
#include "zan/events.h"
#include "zan/joystick.h"
#include "zan/keyboard.h"
#include "zan/keysym.h"
#include "zan/loadso.h"
#include "zan/mouse.h"
#include "zan/mutex.h"
#include "zan/overlay.h"
#include "zan/rwops.h"
#include "zan/syswm.h"
#include "zan/thread.h"
#include "zan/timer.h"
#include "zan/types.h"
#include "zan/version.h"
#include "zan/video.h"

#endif /* ZAN_H */
