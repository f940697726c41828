// Threads: the start-up handshake, results, the begin-thread and end-thread
// operations, killing, the thread list and the per-thread error messages.
#include "thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "platform/kernel/os2kernel.h"
#include "zan/error.h"
#include "zan/mutex.h"
#include "zan/thread.h"
#include "zan/timer.h"

namespace {

// Holds threads until the test lets them go, without spinning.
class Gate {
 public:
  // Sets the flag under the mutex, so a thread between its check and its sleep in Wait cannot miss
  // the change. Nothing sets the flag back, so once open a gate lets later waiters straight
  // through.
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers both a spurious wake-up and an Open that came before this Wait.
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// `result` is plain because it is set before the thread starts. `id` is written by the new thread,
// hence atomic.
struct ResultProbe {
  int result = 0;
  std::atomic<Uint32> id{0};
};

int ReportIdAndReturn(void* data) {
  auto* probe = static_cast<ResultProbe*>(data);
  probe->id.store(ZAN_ThreadID());
  return probe->result;
}

TEST(ThreadTest, WaitStoresTheResultOfTheThreadFunction) {
  const Uint32 self = ZAN_ThreadID();
  for (int result : {42, 0, -7}) {
    SCOPED_TRACE(result);
    ResultProbe probe;
    probe.result = result;
    ZAN_Thread* thread = ZAN_CreateThread(ReportIdAndReturn, &probe);
    ASSERT_NE(thread, nullptr) << ZAN_GetError();
    // Read before the wait, because the wait frees the thread and the pointer is dead afterwards.
    const Uint32 id = ZAN_GetThreadID(thread);
    // A value that is none of the results tried, so even the result 0 shows that the wait wrote
    // the slot.
    int status = 12345;
    ZAN_WaitThread(thread, &status);
    EXPECT_EQ(status, result);
    EXPECT_EQ(id, probe.id.load());
    EXPECT_NE(id, self);
  }
  // Waiting without a result slot still ends and frees the thread.
  ResultProbe probe;
  ZAN_Thread* thread = ZAN_CreateThread(ReportIdAndReturn, &probe);
  ASSERT_NE(thread, nullptr) << ZAN_GetError();
  ZAN_WaitThread(thread, nullptr);
  EXPECT_NE(probe.id.load(), 0u);
  EXPECT_EQ(ZAN_ThreadListCount(), 0);
}

TEST(ThreadTest, NullThreadsAreIgnoredAndNullMeansTheCaller) {
  int status = 5;
  // The 5 must survive: with no thread to wait for, the result slot is not written.
  ZAN_WaitThread(nullptr, &status);
  EXPECT_EQ(status, 5);
  ZAN_KillThread(nullptr);
  EXPECT_EQ(ZAN_GetThreadID(nullptr), ZAN_ThreadID());
  EXPECT_NE(ZAN_ThreadID(), 0u);
}

int Idle(void*) { return 0; }

// A begin-thread that starts nothing.
struct RefusingBegin {
  static inline int calls = 0;
  static inline Uint32 stack_size = 0;
  static inline void* arg = nullptr;
  // Returning 0 as the thread id tells the library that no thread was started. The arguments are
  // kept so the test can check what it was handed.
  static Uint32 Begin(void (*)(void*), Uint32 size, void* a) {
    ++calls;
    stack_size = size;
    arg = a;
    return 0;
  }
};

int WaitAtGate(void* data) {
  static_cast<Gate*>(data)->Wait();
  return 0;
}

TEST(ThreadTest, ABeginThreadThatStartsNothingLeavesTheListAsItWas) {
  auto refused = [] {
    RefusingBegin::calls = 0;
    // Taken before the call, so the same checks serve an empty list (0 and 0) and one that already
    // holds a thread. In both, whatever the failed creation added has to be undone.
    const int count = ZAN_ThreadListCount();
    const int capacity = ZAN_ThreadListCapacity();
    ZAN_ClearError();
    EXPECT_EQ(ZAN_CreateThread_Core(Idle, nullptr, RefusingBegin::Begin, ZAN_EndThread), nullptr);
    EXPECT_STREQ(ZAN_GetError(), "Not enough resources to create thread");
    EXPECT_EQ(RefusingBegin::calls, 1);
    EXPECT_EQ(RefusingBegin::stack_size, 16384u);
    // The client data passed above is null, so a non-null argument is a pointer of the library's
    // own.
    EXPECT_NE(RefusingBegin::arg, nullptr);
    EXPECT_EQ(ZAN_ThreadListCount(), count);
    EXPECT_EQ(ZAN_ThreadListCapacity(), capacity);
  };
  {
    SCOPED_TRACE("empty list");
    refused();
  }
  // Lives on this stack while the thread uses it, so the gate has to be opened and the thread
  // waited for before the test returns.
  Gate gate;
  ZAN_Thread* running = ZAN_CreateThread(WaitAtGate, &gate);
  ASSERT_NE(running, nullptr) << ZAN_GetError();
  {
    SCOPED_TRACE("one thread in the list");
    refused();
  }
  gate.Open();
  ZAN_WaitThread(running, nullptr);
  EXPECT_EQ(ZAN_ThreadListCount(), 0);
}

// A program's own begin-thread and end-thread, used the way thread.h says.
struct ClientPair {
  static inline std::atomic<int> begins{0};
  static inline std::atomic<Uint32> begin_stack{0};
  static inline std::atomic<int> ends{0};
  static inline std::atomic<Uint32> end_thread{0};
  // The begin and end operations are plain function pointers with no client value, so their counts
  // live in statics and have to be cleared before each case.
  static void Reset() {
    begins = 0;
    begin_stack = 0;
    ends = 0;
    end_thread = 0;
  }
  static Uint32 Begin(void (*entry)(void*), Uint32 stack_size, void* arg) {
    ++begins;
    begin_stack = stack_size;
    // Passes on the id of the thread really started; 0 here would mean failure, as in
    // RefusingBegin.
    return ZAN_BeginThread(entry, stack_size, arg);
  }
  static void EndAndReturn() {
    // Stored from inside the ending thread, which lets the test compare it with the id read at
    // creation.
    end_thread = ZAN_ThreadID();
    ++ends;
  }
  static void EndAndEndThread() {
    EndAndReturn();
    ZAN_EndThread();
  }
};

int ReturnSeven(void*) { return 7; }

TEST(ThreadTest, AClientBeginThreadThatWrapsTheLibrarysOneWorks) {
  struct Case {
    const char* name;
    ZAN_EndThreadFunction end;
  };
  // The three cases differ in who finishes the thread: no client function at all, one that comes
  // back to its caller, and one that does not come back. The result 7 has to arrive in each.
  const Case cases[] = {
      {"no end-thread", nullptr},
      {"an end-thread that returns", ClientPair::EndAndReturn},
      {"an end-thread that ends the thread", ClientPair::EndAndEndThread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientPair::Reset();
    ZAN_Thread* thread = ZAN_CreateThread_Core(ReturnSeven, nullptr, ClientPair::Begin, c.end);
    ASSERT_NE(thread, nullptr) << ZAN_GetError();
    const Uint32 id = ZAN_GetThreadID(thread);
    int status = 0;
    ZAN_WaitThread(thread, &status);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(ClientPair::begins.load(), 1);
    EXPECT_EQ(ClientPair::begin_stack.load(), 16384u);
    if (c.end == nullptr) {
      EXPECT_EQ(ClientPair::ends.load(), 0);
    } else {
      // These are read right after the wait, so the end-thread operation must have run exactly
      // once by then, on the thread itself.
      EXPECT_EQ(ClientPair::ends.load(), 1);
      EXPECT_EQ(ClientPair::end_thread.load(), id);
    }
  }
  EXPECT_EQ(ZAN_ThreadListCount(), 0);
}

struct StackProbe {
  std::atomic<std::size_t> size{0};
  std::atomic<bool> ran_past_end{false};
};

// Takes the byte distance between the two stack bounds in the calling thread's own information
// block, so it has to be called on the thread being measured.
std::size_t OwnStackSize() {
  TIB* tib = nullptr;
  DosGetInfoBlocks(&tib, nullptr);
  return static_cast<std::size_t>(static_cast<char*>(tib->tib_pstacklimit) -
                                  static_cast<char*>(tib->tib_pstack));
}

// No locals whose address is taken: ZAN_EndThread unwinds this frame.
void MeasureStackThenEnd(void* arg) {
  auto* probe = static_cast<StackProbe*>(arg);
  // Stored before the end call, since the lines after it are not expected to run.
  probe->size.store(OwnStackSize());
  ZAN_EndThread();
  probe->ran_past_end.store(true);
}

TEST(ThreadTest, TheLibrarysBeginThreadHonoursTheStackSizeAndEndThreadEnds) {
  // 8 << 20 is 8388608 bytes, far above the 16384 that the creation tests see, so a request that
  // was ignored would show up.
  constexpr Uint32 kBig = 8u << 20;
  StackProbe probe;
  // This starts a bare thread with no ZAN_Thread behind it, so the test waits by id through the
  // kernel. The wait also keeps `probe` alive until the thread is done with it.
  TID tid = ZAN_BeginThread(MeasureStackThenEnd, kBig, &probe);
  ASSERT_NE(tid, 0u);
  EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  EXPECT_GE(probe.size.load(), std::size_t{kBig});
  EXPECT_FALSE(probe.ran_past_end.load());
}

struct ListProbe {
  Gate* gate;
  std::atomic<ErrorRecord*> record{nullptr};
};

int NoteRecordThenWait(void* data) {
  auto* probe = static_cast<ListProbe*>(data);
  // Looked up from inside the thread, so the test can check that the lookup finds the record
  // embedded in this thread's own ZAN_Thread.
  probe->record.store(ZAN_GetErrorBuffer());
  probe->gate->Wait();
  return 0;
}

// A thread that is handed its own record and waits for (or kills) itself.
struct SelfProbe {
  // The thread may run before its creator has the returned pointer, so the creator publishes it
  // here and the thread polls until it is set. The other fields need no atomics: they are written
  // before the start or read after the wait.
  std::atomic<ZAN_Thread*> self{nullptr};
  void (*call)(ZAN_Thread*) = nullptr;
  std::string message;
  int result = 0;
};

int StopItself(void* data) {
  auto* probe = static_cast<SelfProbe*>(data);
  while (probe->self.load() == nullptr) ZAN_Delay(1);
  // Empties this thread's message first, so the text read below can come only from the refused
  // call.
  ZAN_ClearError();
  probe->call(probe->self.load());
  probe->message = ZAN_GetError();
  // Written into the record the refused call must have left alone.
  return probe->result;
}

TEST(ThreadTest, AThreadCannotWaitForOrKillItself) {
  struct Case {
    const char* name;
    void (*call)(ZAN_Thread*);
    const char* message;
  };
  const Case cases[] = {
      {"wait", [](ZAN_Thread* t) { ZAN_WaitThread(t, nullptr); }, "A thread can't wait for itself"},
      {"wait with a result",
       [](ZAN_Thread* t) {
         int status = 5;
         ZAN_WaitThread(t, &status);
       },
       "A thread can't wait for itself"},
      {"kill", ZAN_KillThread, "A thread can't kill itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = ZAN_ThreadListCount();
    SelfProbe probe;
    probe.call = c.call;
    probe.result = 42;
    ZAN_Thread* thread = ZAN_CreateThread(StopItself, &probe);
    ASSERT_NE(thread, nullptr) << ZAN_GetError();
    probe.self.store(thread);
    int status = 0;
    ZAN_WaitThread(thread, &status);
    EXPECT_EQ(probe.message, c.message);
    // The creator's own wait must still work after the refusal and deliver the 42.
    EXPECT_EQ(status, 42) << "the record stayed the thread's until its end";
    EXPECT_EQ(ZAN_ThreadListCount(), before);
  }
}

TEST(ThreadListTest, GrowsInStepsOf32AndIsFreedWhenTheLastThreadIsWaitedFor) {
  // The counts and capacities below are absolute, so the test needs a list that no other thread is
  // in.
  ASSERT_EQ(ZAN_ThreadListCount(), 0);
  ASSERT_EQ(ZAN_ThreadListCapacity(), 0);
  // One more than a step of 32, so the last creation is the one that forces a second growth.
  constexpr int kThreads = 33;
  Gate gate;
  // Sized once and not grown later, because each running thread holds a pointer to its element.
  std::vector<ListProbe> probes(kThreads);
  std::vector<ZAN_Thread*> threads;
  for (int i = 0; i < kThreads; ++i) {
    probes[i].gate = &gate;
    ZAN_Thread* thread = ZAN_CreateThread(NoteRecordThenWait, &probes[i]);
    ASSERT_NE(thread, nullptr) << ZAN_GetError();
    threads.push_back(thread);
    EXPECT_EQ(ZAN_ThreadListCount(), i + 1);
    // With i = 31 the 32nd thread still fits in 32 places; i = 32 is the 33rd and takes the
    // capacity to 64.
    EXPECT_EQ(ZAN_ThreadListCapacity(), i < 32 ? 32 : 64) << "after thread " << i + 1;
  }
  // The first thread of the process is not in the list.
  EXPECT_EQ(ZAN_GetErrorBuffer(), ZAN_OwnErrorRecord());

  std::vector<ErrorRecord*> own;
  // The addresses are collected while the threads are held at the gate. After each wait the thread
  // is freed, so they are only compared, not read through.
  for (ZAN_Thread* thread : threads) own.push_back(&thread->error);
  gate.Open();
  for (int i = 0; i < kThreads; ++i) {
    ZAN_WaitThread(threads[i], nullptr);
    EXPECT_EQ(probes[i].record.load(), own[i]) << "thread " << i;
    // Capacity does not shrink on the way down: after i = 31 one thread is left and it is still
    // 64. The last wait, i = 32, frees the list, which is checked after the loop.
    if (i < kThreads - 1) {
      EXPECT_EQ(ZAN_ThreadListCount(), kThreads - 1 - i);
      EXPECT_EQ(ZAN_ThreadListCapacity(), 64);
    }
  }
  EXPECT_EQ(ZAN_ThreadListCount(), 0);
  EXPECT_EQ(ZAN_ThreadListCapacity(), 0);
  EXPECT_EQ(ZAN_GetErrorBuffer(), ZAN_OwnErrorRecord());
  ErrorRecord* const main_record = ZAN_GetErrorBuffer();
  std::thread([main_record] {
    EXPECT_EQ(ZAN_GetErrorBuffer(), ZAN_OwnErrorRecord());
    EXPECT_NE(ZAN_GetErrorBuffer(), main_record);
  }).join();
}

// The two gates fix the order: the thread stores its message, then the main thread changes its
// own, then the thread reads again. The strings can be plain because the test reads them only
// after waiting for the thread.
struct MessageProbe {
  Gate set;
  Gate main_changed;
  std::string at_start;
  std::string after_set;
  std::string at_end;
};

int KeepOwnMessage(void* data) {
  auto* probe = static_cast<MessageProbe*>(data);
  probe->at_start = ZAN_GetError();
  ZAN_SetError("thread %s %d", "two", 2);
  probe->after_set = ZAN_GetError();
  probe->set.Open();
  probe->main_changed.Wait();
  probe->at_end = ZAN_GetError();
  return 0;
}

TEST(ThreadErrorTest, AStartedThreadHasAMessageOfItsOwn) {
  // Set before the thread starts, so a shared or inherited message would appear in `at_start`,
  // which must be empty.
  ZAN_SetError("main %d", 1);
  MessageProbe probe;
  ZAN_Thread* thread = ZAN_CreateThread(KeepOwnMessage, &probe);
  ASSERT_NE(thread, nullptr) << ZAN_GetError();
  probe.set.Wait();
  EXPECT_STREQ(ZAN_GetError(), "main 1");
  ZAN_SetError("main changed");
  // A thread the library did not start has a message of its own as well.
  std::string seen_by_other = "unread";
  std::thread([&] { seen_by_other = ZAN_GetError(); }).join();
  EXPECT_EQ(seen_by_other, "");
  probe.main_changed.Open();
  ZAN_WaitThread(thread, nullptr);
  EXPECT_EQ(probe.at_start, "");
  EXPECT_EQ(probe.after_set, "thread two 2");
  EXPECT_EQ(probe.at_end, "thread two 2");
  EXPECT_STREQ(ZAN_GetError(), "main changed");
  ZAN_ClearError();
}

// Threads the library did not start, the first thread among them, failing at
// the same moment: each must read back only the message it stored itself.
TEST(ThreadErrorTest, ThreadsTheLibraryDidNotStartEachKeepTheirOwnMessage) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<int> arrived{0};
  std::atomic<int> wrong{0};
  auto fail_and_read = [&](int index) {
    // A starting line for five threads: the four clients add 1 each and the main thread adds the
    // fifth below, so none begins its rounds before all have arrived.
    arrived.fetch_add(1);
    while (arrived.load() < kThreads + 1) {
    }
    // Built without the library's formatter, so the check does not lean on the code under test.
    // For index 1 it is "client 1 failed".
    const std::string expected = "client " + std::to_string(index) + " failed";
    for (int round = 0; round < kRounds; ++round) {
      ZAN_SetError("client %d %s", index, "failed");
      if (expected != ZAN_GetError()) wrong.fetch_add(1);
    }
    // A clear on another thread must not clear this one.
    if (expected != ZAN_GetError()) wrong.fetch_add(1);
  };
  std::vector<std::thread> threads;
  for (int i = 1; i <= kThreads; ++i) threads.emplace_back(fail_and_read, i);
  arrived.fetch_add(1);
  for (int round = 0; round < kRounds; ++round) {
    // The main thread clears while the others store, so a record shared between them would show as
    // a non-empty text here or a lost one there.
    ZAN_ClearError();
    if (ZAN_GetError()[0] != '\0') wrong.fetch_add(1);
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << (kThreads + 1) * kRounds << " reads";
}

// Answers 1 when the calling thread has an error record of its own that keeps
// what it stores, else 0.
int CheckOwnRecord(void* data) {
  // The number travels in the pointer value itself, so no storage has to outlive the creator's
  // loop. It is not an address and must not be dereferenced.
  const int index = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
  // Threads outside the list get the record from ZAN_OwnErrorRecord, so equality here means this
  // thread was not found in the list.
  if (ZAN_GetErrorBuffer() == ZAN_OwnErrorRecord()) return 0;
  ZAN_SetError("worker %d", index);
  const std::string expected = "worker " + std::to_string(index);
  return expected == ZAN_GetError() ? 1 : 0;
}

// Two threads (not started by the library) each start `per_creator` threads at
// the same moment and wait for them. Answers how many reported their own
// record, out of 2 * per_creator.
int CreateFromTwoThreads(int per_creator) {
  // A spinning start, so that both leave it within a few instructions of each
  // other rather than a wake-up apart.
  std::atomic<int> arrived{0};
  // Both creators add to it, hence atomic.
  std::atomic<int> good{0};
  auto creator = [&](int base) {
    std::vector<ZAN_Thread*> threads;
    arrived.fetch_add(1);
    while (arrived.load() < 2) {
    }
    for (int i = 0; i < per_creator; ++i) {
      void* index = reinterpret_cast<void*>(static_cast<std::intptr_t>(base + i));
      // A failed creation is left out rather than asserted on, so it lowers the sum and the caller
      // sees it. The same helper can then also serve the child process of the death test.
      if (ZAN_Thread* thread = ZAN_CreateThread(CheckOwnRecord, index)) threads.push_back(thread);
    }
    for (ZAN_Thread* thread : threads) {
      int status = 0;
      ZAN_WaitThread(thread, &status);
      // Each status is the 1 or 0 of CheckOwnRecord, so the sum counts the threads that kept their
      // own message.
      good += status;
    }
  };
  std::thread first(creator, 0);
  // Bases 0 and 1000 keep the numbers apart: with six per creator they are 0 to 5 and 1000 to
  // 1005, so a mixed-up record gives a wrong text.
  std::thread second(creator, 1000);
  first.join();
  second.join();
  return good.load();
}

TEST(ThreadListTest, StaysConsistentWhileTwoThreadsStartThreads) {
  constexpr int kRounds = 40;
  constexpr int kPerCreator = 6;
  // Each round ends with the list freed, so the next one races again over allocating it. With six
  // per creator, 12 good answers are expected.
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(CreateFromTwoThreads(kPerCreator), 2 * kPerCreator) << "round " << round;
    ASSERT_EQ(ZAN_ThreadListCount(), 0) << "round " << round;
    ASSERT_EQ(ZAN_ThreadListCapacity(), 0) << "round " << round;
  }
}

// The list lock is made by whichever thread starts the first thread of the
// process, so each round needs a fresh process.
TEST(ThreadListDeathTest, TwoThreadsStartingTheFirstThreadsMakeOneListLock) {
  // In this style the child runs the test program afresh instead of continuing from a fork, so
  // list state left by earlier tests does not reach it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr int kRounds = 30;
  constexpr int kPerCreator = 8;
  for (int round = 0; round < kRounds; ++round) {
    // The verdict leaves the child as its exit code: 0 only if all 16 threads kept their records
    // and the list ended empty and freed.
    EXPECT_EXIT(
        {
          const bool fine = CreateFromTwoThreads(kPerCreator) == 2 * kPerCreator &&
                            ZAN_ThreadListCount() == 0 && ZAN_ThreadListCapacity() == 0;
          std::exit(fine ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "round " << round;
  }
}

struct KillProbe {
  ZAN_sem* sem = nullptr;
  std::atomic<bool> started{false};
  std::atomic<bool> returned{false};
};

// The thread functions below keep no locals whose address is taken: a kill
// unwinds their frames from inside the C library.
int BlockInDelay(void* data) {
  auto* probe = static_cast<KillProbe*>(data);
  probe->started.store(true);
  // Ten minutes, far longer than the test runs, so `returned` stays false unless the kill lets the
  // function carry on.
  ZAN_Delay(600000);
  probe->returned.store(true);
  return 1;
}

int BlockInSemWait(void* data) {
  auto* probe = static_cast<KillProbe*>(data);
  probe->started.store(true);
  // The semaphore starts at 0 and nothing posts it, so the kill is what ends this wait.
  ZAN_SemWait(probe->sem);
  probe->returned.store(true);
  return 1;
}

int ReturnAtOnce(void* data) {
  static_cast<KillProbe*>(data)->started.store(true);
  return 1;
}

TEST(ThreadKillTest, AKilledThreadEndsAndIsFreed) {
  struct Case {
    const char* name;
    ZAN_ThreadFunction fn;
    bool blocks;
  };
  // The last case may find the thread already finished when the kill arrives; it must be freed and
  // leave the list all the same.
  const Case cases[] = {
      {"blocked in ZAN_Delay", BlockInDelay, true},
      {"blocked in ZAN_SemWait", BlockInSemWait, true},
      {"already returning", ReturnAtOnce, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KillProbe probe;
    probe.sem = ZAN_CreateSemaphore(0);
    ASSERT_NE(probe.sem, nullptr);
    const int before = ZAN_ThreadListCount();
    ZAN_Thread* thread = ZAN_CreateThread(c.fn, &probe);
    ASSERT_NE(thread, nullptr) << ZAN_GetError();
    EXPECT_EQ(ZAN_ThreadListCount(), before + 1);
    while (!probe.started.load()) ZAN_Delay(1);
    if (c.blocks) ZAN_Delay(20);  // let it get into the blocking call
    // Takes the place of a wait: the thread leaves the list and is freed here, so the pointer must
    // not be used again.
    ZAN_KillThread(thread);
    EXPECT_EQ(ZAN_ThreadListCount(), before);
    if (c.blocks) {
      EXPECT_FALSE(probe.returned.load());
    }
    // Comes after the kill, so no thread is still blocked on the semaphore when it goes.
    ZAN_DestroySemaphore(probe.sem);
  }
}

}  // namespace
