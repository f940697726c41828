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

// The library's own service threads. Each marks itself as it starts, so that
// a stop asked for from one of them (by a callback or a filter it runs) can be
// told from a stop asked elsewhere: that stop would wait for the very thread
// that asks for it.
enum class LibraryThread { kNone, kTimer, kEvent, kWindow };
void ZAN_MarkLibraryThread(LibraryThread role);
LibraryThread ZAN_CurrentLibraryThread();

// Whether the calling thread may stop the subsystem of `flag`
// (ZAN_INIT_TIMER, ZAN_INIT_VIDEO). That stop waits for the subsystem's
// threads to end, so on one of them it is refused: the message says so, the
// subsystem keeps running and the thread goes back to its loop when its
// callback returns; any other thread can stop it later.
bool ZAN_MayStopSubsystemHere(Uint32 flag);

// The thread list as it stands, for tests: entries in use and entries allocated.
int ZAN_ThreadListCount();
int ZAN_ThreadListCapacity();
