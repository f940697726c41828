// Thread records, the start-up handshake, and the list of started threads that
// gives each of them an error message of its own.
#include "thread/thread.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/error.h"
#include "platform/kernel/os2kernel.h"
#include "zan/core.h"
#include "zan/mutex.h"

namespace {

constexpr Uint32 kStackSize = 16384;
constexpr int kListStep = 32;

// Lives on the creator's side; the new thread reads it only before it posts
// `started`, after which the creator frees it.
struct StartupRecord {
  ZAN_ThreadFunction func;
  void* data;
  ZAN_Thread* info;
  ZAN_sem* started;
};

// Allocated by the creator and freed by the new thread, which outlives the
// start-up record.
struct LaunchRecord {
  StartupRecord* args;
  ZAN_EndThreadFunction end;
};

// The identifier is written by the new thread and by its creator and scanned
// by every error lookup on other threads, so every access is atomic.
std::atomic_ref<Uint32> IdOf(ZAN_Thread* thread) { return std::atomic_ref<Uint32>(thread->thread_id); }

// The array pointer is atomic because the error lookup tests it before taking
// the lock; everything else is touched only under the lock.
std::atomic<ZAN_Thread**> entries{nullptr};
int count = 0;
int capacity = 0;

// Created on first use and kept until the process ends. `lock_creation` keeps
// two threads that start their first threads at the same moment from making
// two locks, each of them guarding the list against only half of its users.
std::atomic<ZAN_mutex*> list_lock{nullptr};
std::mutex lock_creation;

ZAN_mutex* ListLock() { return list_lock.load(std::memory_order_acquire); }

ZAN_mutex* CreateListLock() {
  ZAN_mutex* lock = ListLock();
  if (lock != nullptr) return lock;
  std::lock_guard guard(lock_creation);
  lock = list_lock.load(std::memory_order_relaxed);
  if (lock == nullptr) {
    lock = ZAN_CreateMutex();
    list_lock.store(lock, std::memory_order_release);
  }
  return lock;
}

// A thread that could not be entered still runs, on the shared error record.
void AddThread(ZAN_Thread* thread) {
  ZAN_mutex* lock = CreateListLock();
  if (lock == nullptr) return;
  ZAN_mutexP(lock);
  ZAN_Thread** array = entries.load(std::memory_order_relaxed);
  if (count == capacity) {
    auto** grown = new (std::nothrow) ZAN_Thread*[capacity + kListStep];
    if (grown == nullptr) {
      ZAN_mutexV(lock);
      // Set after the release: the error lookup takes the lock again, and a
      // kill that lands in that request must not leave the lock owned.
      ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
      return;
    }
    if (count > 0) std::memcpy(grown, array, sizeof(ZAN_Thread*) * count);
    delete[] array;
    array = grown;
    entries.store(array, std::memory_order_relaxed);
    capacity += kListStep;
  }
  array[count++] = thread;
  ZAN_mutexV(lock);
}

void RemoveThread(ZAN_Thread* thread) {
  ZAN_mutex* lock = ListLock();
  if (lock == nullptr) return;
  ZAN_mutexP(lock);
  ZAN_Thread** array = entries.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    if (array[i] != thread) continue;
    --count;
    if (count > 0) {
      std::memmove(array + i, array + i + 1, sizeof(ZAN_Thread*) * (count - i));
    } else {
      delete[] array;
      entries.store(nullptr, std::memory_order_relaxed);
      capacity = 0;
    }
    break;
  }
  ZAN_mutexV(lock);
}

// The first code of every thread started here. The launch record is owned by
// a unique_ptr so that a kill, which unwinds this frame, frees it too.
void RunThread(void* arg) {
  std::unique_ptr<LaunchRecord> launch(static_cast<LaunchRecord*>(arg));
  StartupRecord* args = launch->args;
  IdOf(args->info).store(ZAN_ThreadID(), std::memory_order_relaxed);
  const ZAN_ThreadFunction func = args->func;
  void* const data = args->data;
  Sint32* const status = &args->info->status;
  ZAN_SemPost(args->started);

  *status = func(data);

  const ZAN_EndThreadFunction end = launch->end;
  launch.reset();
  if (end != nullptr) end();
}

// The new thread may have stored its own identifier already; that one is what
// the error lookup compares with, so it is never overwritten.
void NoteHandleAsId(ZAN_Thread* thread, Uint32 handle) {
  Uint32 unset = 0;
  IdOf(thread).compare_exchange_strong(unset, handle, std::memory_order_relaxed);
}

// Answers whether the thread runs.
bool StartThread(StartupRecord* args, ZAN_BeginThreadFunction begin, ZAN_EndThreadFunction end) {
  auto* launch = new (std::nothrow) LaunchRecord{args, end};
  if (launch == nullptr) {
    ZAN_SetError("Not enough memory to create thread");
    return false;
  }
  const Uint32 handle = begin(RunThread, kStackSize, launch);
  args->info->system_handle = handle;
  NoteHandleAsId(args->info, handle);
  if (handle == 0) {
    // No thread ran, so nobody else frees it.
    delete launch;
    ZAN_SetError("Not enough resources to create thread");
    return false;
  }
  return true;
}

bool IsCallingThread(ZAN_Thread* thread) {
  return IdOf(thread).load(std::memory_order_relaxed) == ZAN_ThreadID();
}

thread_local LibraryThread library_thread = LibraryThread::kNone;

// The subsystem whose stop waits for each service thread to end.
struct OwnThread {
  LibraryThread role;
  Uint32 flag;
  const char* subsystem;
  const char* thread;
};
constexpr OwnThread kOwnThreads[] = {
    {LibraryThread::kTimer, ZAN_INIT_TIMER, "timer", "timer"},
    {LibraryThread::kEvent, ZAN_INIT_VIDEO, "video", "event"},
    {LibraryThread::kWindow, ZAN_INIT_VIDEO, "video", "window"},
};

}  // namespace

void ZAN_MarkLibraryThread(LibraryThread role) { library_thread = role; }

LibraryThread ZAN_CurrentLibraryThread() { return library_thread; }

bool ZAN_MayStopSubsystemHere(Uint32 flag) {
  for (const OwnThread& own : kOwnThreads) {
    if (own.role != library_thread || own.flag != flag) continue;
    ZAN_SetError("Can't stop the %s subsystem from its %s thread", own.subsystem, own.thread);
    return false;
  }
  return true;
}

ZAN_Thread* ZAN_CreateThread_Core(ZAN_ThreadFunction fn, void* data, ZAN_BeginThreadFunction begin,
                                  ZAN_EndThreadFunction end) {
  auto* thread = new (std::nothrow) ZAN_Thread{};
  if (thread == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  thread->status = -1;

  auto* args = new (std::nothrow) StartupRecord{fn, data, thread, nullptr};
  if (args == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    delete thread;
    return nullptr;
  }
  args->started = ZAN_CreateSemaphore(0);
  if (args->started == nullptr) {
    delete args;
    delete thread;
    return nullptr;
  }

  AddThread(thread);
  if (StartThread(args, begin, end)) {
    ZAN_SemWait(args->started);
  } else {
    RemoveThread(thread);
    delete thread;
    thread = nullptr;
  }

  ZAN_DestroySemaphore(args->started);
  delete args;
  return thread;
}

ZAN_Thread* ZAN_CreateThread(ZAN_ThreadFunction fn, void* data) {
  return ZAN_CreateThread_Core(fn, data, ZAN_BeginThread, ZAN_EndThread);
}

Uint32 ZAN_BeginThread(void (*entry)(void* arg), Uint32 stack_size, void* arg) {
  return crt::beginthread(entry, stack_size, arg);
}

void ZAN_EndThread(void) { crt::endthread(); }

Uint32 ZAN_ThreadID(void) {
  TIB* tib = nullptr;
  DosGetInfoBlocks(&tib, nullptr);
  return tib->tib_ptib2->tib2_ultid;
}

Uint32 ZAN_GetThreadID(ZAN_Thread* thread) {
  if (thread == nullptr) return ZAN_ThreadID();
  return IdOf(thread).load(std::memory_order_relaxed);
}

void ZAN_WaitThread(ZAN_Thread* thread, int* status) {
  if (thread == nullptr) return;
  // The kernel refuses the join, and the record is the running thread's own:
  // its result and its error messages are still written there.
  if (IsCallingThread(thread)) {
    ZAN_SetError("A thread can't wait for itself");
    return;
  }
  // The handle itself is passed rather than a copy on this frame: a waiter
  // that is killed here unwinds through it, and a frame without locals needs
  // no cleanup for AddressSanitizer to keep its view of the stack right.
  DosWaitThread(&thread->system_handle, DCWW_WAIT);
  if (status != nullptr) *status = thread->status;
  RemoveThread(thread);
  delete thread;
}

void ZAN_KillThread(ZAN_Thread* thread) {
  if (thread == nullptr) return;
  if (IsCallingThread(thread)) {
    ZAN_SetError("A thread can't kill itself");
    return;
  }
  DosKillThread(thread->system_handle);
  ZAN_WaitThread(thread, nullptr);
}

ErrorRecord* ZAN_GetErrorBuffer() {
  ErrorRecord* record = ZAN_OwnErrorRecord();
  if (entries.load(std::memory_order_relaxed) == nullptr) return record;
  ZAN_mutex* lock = ListLock();
  if (lock == nullptr) return record;
  const Uint32 self = ZAN_ThreadID();
  ZAN_mutexP(lock);
  ZAN_Thread** array = entries.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    if (IdOf(array[i]).load(std::memory_order_relaxed) == self) {
      record = &array[i]->error;
      break;
    }
  }
  ZAN_mutexV(lock);
  return record;
}

int ZAN_ThreadListCount() {
  ZAN_mutex* lock = ListLock();
  if (lock == nullptr) return 0;
  ZAN_mutexP(lock);
  const int result = count;
  ZAN_mutexV(lock);
  return result;
}

int ZAN_ThreadListCapacity() {
  ZAN_mutex* lock = ListLock();
  if (lock == nullptr) return 0;
  ZAN_mutexP(lock);
  const int result = capacity;
  ZAN_mutexV(lock);
  return result;
}
