/* ZAN: the whole public interface. */
#ifndef ZAN_H
#define ZAN_H

#include "zan/core.h"
#include "zan/cpuinfo.h"
#include "zan/endian.h"
#include "zan/error.h"
#include "zan/loadso.h"
#include "zan/mutex.h"
#include "zan/rwops.h"
#include "zan/thread.h"
#include "zan/timer.h"
#include "zan/types.h"
#include "zan/version.h"
#include "zan/video.h"

#endif /* ZAN_H */
