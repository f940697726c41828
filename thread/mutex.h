// The records behind the public mutex, semaphore and condition variable.
#pragma once

#include <atomic>

#include "zan/mutex.h"
#include "zan/types.h"

struct ZAN_mutex {
  Uint32 kernel_mutex;  // the kernel mutex semaphore; 0 once closed
};

struct ZAN_sem {
  Uint32 kernel_mutex;  // guards changes of value
  // Changed only under kernel_mutex; atomic because ZAN_SemValue reads it
  // without taking the lock.
  std::atomic<Uint32> value;
};

struct ZAN_cond {
  ZAN_mutex* guard;  // guards waiters and pending_signals
  Sint32 waiters;
  Sint32 pending_signals;
  ZAN_sem* wake_sem;
  ZAN_sem* ack_sem;
};
