// Kernel-internal helpers: the handle table that semaphores (and any other
// handle-named object of the stand-in) live in, and the few lock and clock
// helpers the kernel files share. Never included outside platform/kernel/.
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "platform/kernel/os2kernel.h"

namespace kernel {

// A table of objects named by 32-bit handles: the slot index + 1 in the low 20
// bits, a generation in the high 12 bits, so a handle is never 0 and a closed
// handle stops naming its slot when the slot is reused. Slots are never freed:
// a stale or made-up handle can only ever reach live memory, and the object in
// a slot is reused (not rebuilt) by the next open.
//
// Lookups take no global lock. Find() answers the slot a handle named at the
// moment of the call; the caller confirms `slot->handle == h` again under the
// object's own lock, and opens and closes change `handle` only under that lock,
// so that second check is final.
//
// The table must be leaked on purpose (`static auto& t = *new HandleTable<T>;`):
// a thread may still wait on an object while the process runs its static
// destructors.
template <typename T>
class HandleTable {
 public:
  static constexpr unsigned kIndexBits = 20;
  static constexpr ULONG kIndexMask = (1u << kIndexBits) - 1;
  static constexpr ULONG kGenerationMask = 0xFFFu;
  static constexpr ULONG kCapacity = kIndexMask;  // index + 1 must fit the low bits
  static constexpr unsigned kChunkBits = 8;
  static constexpr ULONG kChunkSize = 1u << kChunkBits;
  static constexpr ULONG kChunks = (kCapacity + kChunkSize - 1) / kChunkSize;

  struct Slot {
    // The handle this slot answers to, 0 while it is free.
    std::atomic<ULONG> handle{0};
    T object;
    // Guarded by the table's mutex.
    ULONG index = 0;
    ULONG generation = 0;
    Slot* next_free = nullptr;
  };

  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  Slot* Find(ULONG h) const noexcept {
    const ULONG low = h & kIndexMask;
    if (low == 0) return nullptr;
    const ULONG index = low - 1;
    Slot* chunk = chunks_[index >> kChunkBits].load(std::memory_order_acquire);
    if (chunk == nullptr) return nullptr;
    Slot* slot = &chunk[index & (kChunkSize - 1)];
    return slot->handle.load(std::memory_order_acquire) == h ? slot : nullptr;
  }

  // Takes a slot and the handle it is to answer to. The slot stays invisible to
  // Find() until the caller stores that handle in `slot->handle` (under the
  // object's lock, once the object is ready). Null when the table is full or no
  // memory is left.
  Slot* Reserve(ULONG* handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    Slot* slot = free_head_;
    if (slot != nullptr) {
      // Oldest-closed first: a just-closed handle's slot comes back as late as
      // possible, which keeps stale handles from meeting their own generation.
      free_head_ = slot->next_free;
      if (free_head_ == nullptr) free_tail_ = nullptr;
      slot->next_free = nullptr;
    } else {
      if (next_index_ >= kCapacity) return nullptr;
      const ULONG index = next_index_;
      std::atomic<Slot*>& chunk_ref = chunks_[index >> kChunkBits];
      Slot* chunk = chunk_ref.load(std::memory_order_relaxed);
      if (chunk == nullptr) {
        chunk = new (std::nothrow) Slot[kChunkSize];
        if (chunk == nullptr) return nullptr;
        for (ULONG i = 0; i < kChunkSize; ++i) chunk[i].index = (index & ~(kChunkSize - 1)) + i;
        chunk_ref.store(chunk, std::memory_order_release);
      }
      slot = &chunk[index & (kChunkSize - 1)];
      ++next_index_;
    }
    slot->generation = (slot->generation + 1) & kGenerationMask;
    *handle = (slot->generation << kIndexBits) | (slot->index + 1);
    return slot;
  }

  // Gives back a slot whose handle the caller has withdrawn (stored 0), or one
  // reserved and never published.
  void Free(Slot* slot) {
    std::lock_guard<std::mutex> guard(mutex_);
    slot->next_free = nullptr;
    if (free_tail_ != nullptr) {
      free_tail_->next_free = slot;
    } else {
      free_head_ = slot;
    }
    free_tail_ = slot;
  }

 private:
  std::atomic<Slot*> chunks_[kChunks] = {};
  std::mutex mutex_;
  ULONG next_index_ = 0;
  Slot* free_head_ = nullptr;
  Slot* free_tail_ = nullptr;
};

// A held pthread mutex that is let go on every way out of a scope, glibc's
// forced unwind of a cancelled thread included.
class PthreadLock {
 public:
  explicit PthreadLock(pthread_mutex_t* mutex) : mutex_(mutex) { lock(); }
  ~PthreadLock() {
    if (held_) pthread_mutex_unlock(mutex_);
  }
  PthreadLock(const PthreadLock&) = delete;
  PthreadLock& operator=(const PthreadLock&) = delete;

  void lock() {
    pthread_mutex_lock(mutex_);
    held_ = true;
  }
  void unlock() {
    held_ = false;
    pthread_mutex_unlock(mutex_);
  }
  bool held() const { return held_; }

 private:
  pthread_mutex_t* mutex_;
  bool held_ = false;
};

// Holds off cancellation for a scope: for code that must not stop half-way and
// calls something that glibc treats as a cancellation point (read, write).
class NoCancel {
 public:
  NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
  ~NoCancel() { pthread_setcancelstate(old_, nullptr); }
  NoCancel(const NoCancel&) = delete;
  NoCancel& operator=(const NoCancel&) = delete;

 private:
  int old_ = PTHREAD_CANCEL_ENABLE;
};

// Held from the start of every kernel function that reaches a cancellation
// point. A kill unwinds the thread's stack from inside the C library, so
// AddressSanitizer is not told of it, and the redzones of a frame that the
// unwind skips (one without a cleanup) stay poisoned below the frames that do
// run cleanups, where they trip the sanitizer. This object gives each such
// frame a cleanup, which lets the sanitizer clear the stack as it unwinds.
class CancellationPad {
 public:
  CancellationPad() = default;
  ~CancellationPad() { asm volatile("" ::: "memory"); }
  CancellationPad(const CancellationPad&) = delete;
  CancellationPad& operator=(const CancellationPad&) = delete;
};

inline std::int64_t MonotonicNs() noexcept {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline timespec ToTimespec(std::int64_t ns) noexcept {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

// Initialises a condition variable that times its waits on CLOCK_MONOTONIC.
inline void InitMonotonicCond(pthread_cond_t* cond) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(cond, &attr);
  pthread_condattr_destroy(&attr);
}

// Whether hev names an open event semaphore at this moment (semaphores.cc); the
// timer uses it to refuse a bad handle when it is armed.
bool EventSemIsOpen(HEV hev);

// The calling thread's identifier, setting the thread up on first use
// (threads.cc).
TID CurrentTid();

}  // namespace kernel
