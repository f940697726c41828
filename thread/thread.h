// Thread records and the list of started threads.
#pragma once

#include "core/error.h"
#include "zan/thread.h"
#include "zan/types.h"

struct ZAN_Thread {
  Uint32 thread_id;      // the thread's own identifier, set by the thread itself
  Uint32 system_handle;  // what the begin-thread operation answered
  Sint32 status;         // -1 until the thread function returns, then its result
  ErrorRecord error;
};

// The thread list as it stands, for tests: entries in use and entries allocated.
int ZAN_ThreadListCount();
int ZAN_ThreadListCapacity();
