// The event queue: capacity, adding, peeking and taking with masks, the
// posting states and the filter, the window-system message copies, and many
// producers with one consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "event_fixture.h"
#include "events/mouse.h"
#include "events/queue.h"
#include "zan/events.h"
#include "zan/mutex.h"
#include "zan/timer.h"

namespace {

using zan_test::Codes;
using zan_test::TakeAll;
using zan_test::TypedEvent;
using zan_test::Types;
using zan_test::UserEvent;

using QueueTest = zan_test::EventLoopTest;

// The queue holds one event less than kMaxEvents. After the poll takes code 0 the queue runs from
// 1 to 126 with 999 behind them, 127 in all, which puts 126 at index 125.
TEST_F(QueueTest, HoldsAtMost127EventsAndDropsTheRest) {
  for (int i = 0; i < kMaxEvents - 1; ++i) {
    ZAN_Event event = UserEvent(i);
    ASSERT_EQ(ZAN_PushEvent(&event), 0) << "push " << i;
  }
  ZAN_Event extra = UserEvent(999);
  EXPECT_EQ(ZAN_PushEvent(&extra), -1);
  EXPECT_EQ(ZAN_QueuedEventCount(), kMaxEvents - 1);

  // One taken makes room for exactly one more, which comes out last.
  ZAN_Event first;
  ASSERT_EQ(ZAN_PollEvent(&first), 1);
  EXPECT_EQ(first.user.code, 0);
  EXPECT_EQ(ZAN_PushEvent(&extra), 0);
  EXPECT_EQ(ZAN_PushEvent(&extra), -1);
  const std::vector<ZAN_Event> rest = TakeAll();
  ASSERT_EQ(rest.size(), 127u);
  EXPECT_EQ(rest.front().user.code, 1);
  EXPECT_EQ(rest[125].user.code, 126);
  EXPECT_EQ(rest.back().user.code, 999);
}

// When room runs out, an add puts in the leading part of the batch and answers how many went in:
// after 100, just 27 of the next 30 fit, so 126 is the last code queued.
TEST_F(QueueTest, AddCountsOnlyTheEventsThatFit) {
  std::vector<ZAN_Event> batch;
  for (int i = 0; i < 130; ++i) batch.push_back(UserEvent(i));
  EXPECT_EQ(ZAN_PeepEvents(batch.data(), 100, ZAN_ADDEVENT, 0), 100);
  EXPECT_EQ(ZAN_PeepEvents(batch.data() + 100, 30, ZAN_ADDEVENT, 0), 27);
  // Adding nothing to a full queue answers 0 and is no failure.
  EXPECT_EQ(ZAN_PeepEvents(batch.data(), 0, ZAN_ADDEVENT, 0), 0);
  EXPECT_EQ(Codes(TakeAll()).back(), 126);
}

// Taking the events of a mask out of a queue of mixed types, with the queue
// starting at the front of the ring or wrapped round its end.
struct CutCase {
  const char* name;
  // The event types to queue, in order. The position of each in this list becomes its code, and
  // taken and left hold those codes, so they show the order as well as which events went where.
  std::vector<int> queued;
  Uint32 mask;
  std::vector<int> taken;
  std::vector<int> left;
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class CutTest : public QueueTest, public testing::WithParamInterface<std::tuple<CutCase, int>> {};

constexpr int K = ZAN_KEYDOWN, U = ZAN_KEYUP, M = ZAN_MOUSEMOTION, Q = ZAN_QUIT, E = ZAN_USEREVENT;

TEST_P(CutTest, TakesMatchingEventsAndKeepsTheOthersInOrder) {
  const CutCase& c = std::get<0>(GetParam());
  const int start = std::get<1>(GetParam());
  // Moves head and tail to `start` so that the events below may wrap.
  for (int i = 0; i < start; ++i) {
    // Each filler goes in and comes straight out, which moves both ends on by one. From a start of
    // 124 a row of seven events runs past slot 127 and wraps; from 60 it does not.
    ZAN_Event filler = UserEvent(-1);
    ASSERT_EQ(ZAN_PushEvent(&filler), 0);
    ASSERT_EQ(ZAN_PeepEvents(&filler, 1, ZAN_GETEVENT, ZAN_ALLEVENTS), 1);
  }
  for (size_t i = 0; i < c.queued.size(); ++i) {
    ZAN_Event event = UserEvent(static_cast<int>(i), static_cast<Uint8>(c.queued[i]));
    ASSERT_EQ(ZAN_PushEvent(&event), 0);
  }
  // Large enough for everything queued, so the mask alone decides what is taken. If the call fails
  // with -1 the loop below does not run and taken stays empty.
  ZAN_Event out[kMaxEvents];
  const int n = ZAN_PeepEvents(out, kMaxEvents, ZAN_GETEVENT, c.mask);
  std::vector<int> taken;
  for (int i = 0; i < n; ++i) taken.push_back(out[i].user.code);
  EXPECT_EQ(taken, c.taken);
  EXPECT_EQ(Codes(TakeAll()), c.left);
}

// Seven queues at three starting points make 21 tests. The rows put the matches at the head, in
// the middle, right before the tail, at every second place, nowhere and everywhere, since closing
// the gaps differs in each.
INSTANTIATE_TEST_SUITE_P(
    Masks, CutTest,
    testing::Combine(
        testing::Values(
            CutCase{"keys_among_others", {K, M, U, Q, K, E, M}, ZAN_KEYEVENTMASK, {0, 2, 4}, {1, 3, 5, 6}},
            CutCase{"head_runs", {K, K, K, M}, ZAN_KEYEVENTMASK, {0, 1, 2}, {3}},
            CutCase{"last_before_tail", {M, M, Q}, ZAN_QUITMASK, {2}, {0, 1}},
            CutCase{"middle_only", {M, Q, M, M, M}, ZAN_QUITMASK, {1}, {0, 2, 3, 4}},
            CutCase{"alternating", {Q, M, Q, M, Q, M, Q}, ZAN_QUITMASK, {0, 2, 4, 6}, {1, 3, 5}},
            CutCase{"none_match", {M, M}, ZAN_KEYEVENTMASK, {}, {0, 1}},
            CutCase{"every_event", {K, M, Q}, ZAN_ALLEVENTS, {0, 1, 2}, {}}),
        testing::Values(0, 60, 124)),
    [](const testing::TestParamInfo<std::tuple<CutCase, int>>& info) {
      return std::string(std::get<0>(info.param).name) + "_from_" + std::to_string(std::get<1>(info.param));
    });

TEST_F(QueueTest, PeekCopiesWithoutRemovingAndStopsAtTheCount) {
  for (int i = 0; i < 5; ++i) {
    // Even codes are user events and odd ones are quits. The mask matches 0, 2 and 4, and the
    // count of 2 stops the peek before 4.
    ZAN_Event event = UserEvent(i, i % 2 ? ZAN_QUIT : ZAN_USEREVENT);
    ZAN_PushEvent(&event);
  }
  ZAN_Event out[4];
  ASSERT_EQ(ZAN_PeepEvents(out, 2, ZAN_PEEKEVENT, ZAN_EVENTMASK(ZAN_USEREVENT)), 2);
  EXPECT_EQ(out[0].user.code, 0);
  EXPECT_EQ(out[1].user.code, 2);
  // A count of 0 with a real array answers 0, even though events match; with a null array the
  // count is ignored.
  EXPECT_EQ(ZAN_PeepEvents(out, 0, ZAN_PEEKEVENT, ZAN_ALLEVENTS), 0);
  EXPECT_EQ(ZAN_PeepEvents(out, 0, ZAN_GETEVENT, ZAN_ALLEVENTS), 0);
  EXPECT_EQ(Codes(TakeAll()), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(QueueTest, NullArrayOnlyTellsWhetherAMatchingEventIsQueued) {
  ZAN_Event quit = TypedEvent(ZAN_QUIT);
  ZAN_Event user = UserEvent(7);
  ZAN_PushEvent(&user);
  ZAN_PushEvent(&quit);
  // Even the taking action leaves the queue alone when there is no array to take into. The answer
  // is then 1 or 0, not a number of events.
  for (const ZAN_eventaction action : {ZAN_PEEKEVENT, ZAN_GETEVENT}) {
    EXPECT_EQ(ZAN_PeepEvents(nullptr, 5, action, ZAN_QUITMASK), 1);
    // The count does not matter: the program's idiom passes 0.
    EXPECT_EQ(ZAN_PeepEvents(nullptr, 0, action, ZAN_QUITMASK), 1);
    EXPECT_EQ(ZAN_PeepEvents(nullptr, 1, action, ZAN_KEYEVENTMASK), 0);
  }
  EXPECT_EQ(ZAN_QueuedEventCount(), 2);
  EXPECT_EQ(ZAN_PollEvent(nullptr), 1);
  EXPECT_EQ(ZAN_QueuedEventCount(), 2);
}

// After a stop, pushing and peeking answer -1, while polling and waiting answer 0. Waiting has to
// return at once here, as nothing could ever arrive.
TEST_F(QueueTest, AClosedQueueRefusesEverything) {
  ZAN_Event event = UserEvent(1);
  ZAN_PushEvent(&event);
  ZAN_StopEventLoop();
  EXPECT_EQ(ZAN_PushEvent(&event), -1);
  EXPECT_EQ(ZAN_PeepEvents(&event, 1, ZAN_PEEKEVENT, ZAN_ALLEVENTS), -1);
  EXPECT_EQ(ZAN_PollEvent(&event), 0);
  EXPECT_EQ(ZAN_WaitEvent(&event), 0);
  EXPECT_EQ(ZAN_PostQuit(), 1);  // posts do not look at the push
  // A new start opens an empty queue.
  ASSERT_EQ(ZAN_StartEventLoop(0), 0);
  EXPECT_EQ(ZAN_QueuedEventCount(), 0);
}

TEST_F(QueueTest, PostsReportQueuedEvenWhenTheQueueIsFull) {
  ZAN_Event event = UserEvent(1);
  // Fills the queue until a push is refused.
  while (ZAN_PushEvent(&event) == 0) {
  }
  // The post drops the event quietly: the poster's message stays its own.
  ZAN_SetError("the poster's own message");
  EXPECT_EQ(ZAN_PostQuit(), 1);
  EXPECT_STREQ(ZAN_GetError(), "the poster's own message");
  EXPECT_EQ(ZAN_PeepEvents(nullptr, 0, ZAN_PEEKEVENT, ZAN_QUITMASK), 0);
}

// Every way a push can fail says why.
struct PushFailure {
  const char* name;
  // Brings the queue into the state in which the push must fail. It runs in the test body, once
  // the event loop has started, and is a plain function pointer, so the lambdas below capture
  // nothing.
  void (*arrange)();
  bool null_event;
  const char* message;
  friend void PrintTo(const PushFailure& c, std::ostream* os) { *os << c.name; }
};

class PushFailureTest : public zan_test::EventLoopTest, public ::testing::WithParamInterface<PushFailure> {};

TEST_P(PushFailureTest, AnswersMinusOneWithAMessage) {
  const PushFailure& c = GetParam();
  c.arrange();
  ZAN_Event event = UserEvent(7);
  // Must come after arrange: filling the queue already ends in the "full" error, and a stale
  // message could pass for the one under test.
  ZAN_ClearError();
  EXPECT_EQ(ZAN_PushEvent(c.null_event ? nullptr : &event), -1);
  EXPECT_STREQ(ZAN_GetError(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Pushes, PushFailureTest,
    ::testing::Values(PushFailure{"Full",
                                  [] {
                                    ZAN_Event filler = UserEvent(1);
                                    while (ZAN_PushEvent(&filler) == 0) {
                                    }
                                  },
                                  false, "Event queue is full"},
                      PushFailure{"Closed", [] { ZAN_StopEventLoop(); }, false, "Event queue is not active"},
                      PushFailure{"NullEvent", [] {}, true, "ZAN_PushEvent: passed a NULL event"}),
    [](const auto& info) { return std::string(info.param.name); });

// An action that is none of the three is refused before the queue is looked
// at: nothing is added, copied or taken.
TEST_F(QueueTest, UnknownActionsAreRefusedWithAMessage) {
  ZAN_Event queued = UserEvent(5);
  ASSERT_EQ(ZAN_PushEvent(&queued), 0);
  // The last value is the smallest int, written as a subtraction because its digits alone do not
  // fit an int.
  for (const int action : {7, 3, -1, -0x7FFFFFFF - 1}) {
    SCOPED_TRACE(action);
    ZAN_Event out[2];
    // Fills the array with a known byte, so an event copied in by mistake would change the type
    // checked below.
    std::memset(out, 0xAB, sizeof out);
    ZAN_ClearError();
    EXPECT_EQ(ZAN_PeepEvents(out, 2, static_cast<ZAN_eventaction>(action), ZAN_ALLEVENTS), -1);
    EXPECT_EQ(std::string(ZAN_GetError()), "ZAN_PeepEvents: unknown action " + std::to_string(action));
    EXPECT_EQ(out[0].type, 0xAB);
    EXPECT_EQ(ZAN_PeepEvents(nullptr, 0, static_cast<ZAN_eventaction>(action), ZAN_ALLEVENTS), -1);
  }
  EXPECT_EQ(Codes(TakeAll()), std::vector<int>{5});
}

// EventState answers the state from before the call, so the switch to ignored still answers
// enabled. The discard covers the whole queue, not just the type that was changed.
TEST_F(QueueTest, ChangingAStateDiscardsEveryQueuedEventButAQueryDoesNot) {
  for (const int type : {ZAN_KEYDOWN, ZAN_QUIT, ZAN_MOUSEMOTION, ZAN_USEREVENT}) {
    ZAN_Event event = TypedEvent(static_cast<Uint8>(type));
    ZAN_PushEvent(&event);
  }
  EXPECT_EQ(ZAN_EventState(ZAN_MOUSEMOTION, ZAN_QUERY), ZAN_ENABLE);
  EXPECT_EQ(ZAN_QueuedEventCount(), 4);
  EXPECT_EQ(ZAN_EventState(ZAN_MOUSEMOTION, ZAN_IGNORE), ZAN_ENABLE);
  EXPECT_EQ(ZAN_QueuedEventCount(), 0);
  EXPECT_EQ(ZAN_EventState(ZAN_MOUSEMOTION, ZAN_QUERY), ZAN_IGNORE);

  ZAN_Event quit = TypedEvent(ZAN_QUIT);
  ZAN_PushEvent(&quit);
  // Setting the state it already has still drains.
  EXPECT_EQ(ZAN_EventState(ZAN_QUIT, ZAN_ENABLE), ZAN_ENABLE);
  EXPECT_EQ(ZAN_QueuedEventCount(), 0);
}

TEST_F(QueueTest, AllEventsSetsEveryTypeAndAnswersWhetherAnyWasEnabled) {
  // At the start only window-system messages are ignored.
  EXPECT_EQ(ZAN_EventState(ZAN_SYSWMEVENT, ZAN_QUERY), ZAN_IGNORE);
  EXPECT_EQ(ZAN_EventState(ZAN_USEREVENT + 7, ZAN_QUERY), ZAN_ENABLE);
  // Cut down to a Uint8, the all-events mask becomes the one type number that addresses every type
  // at once.
  const Uint8 all = static_cast<Uint8>(ZAN_ALLEVENTS);
  EXPECT_EQ(ZAN_EventState(all, ZAN_QUERY), 1);
  EXPECT_EQ(ZAN_EventState(all, ZAN_IGNORE), 1);
  EXPECT_EQ(ZAN_EventState(all, ZAN_QUERY), 0);
  EXPECT_EQ(ZAN_EventState(ZAN_KEYUP, ZAN_QUERY), ZAN_IGNORE);
  EXPECT_EQ(ZAN_PostQuit(), 0);
  ZAN_EventState(ZAN_QUIT, ZAN_ENABLE);
  // One enabled type is enough for the answer to be 1.
  EXPECT_EQ(ZAN_EventState(all, ZAN_QUERY), 1);
  EXPECT_EQ(ZAN_EventState(all, ZAN_ENABLE), 1);
  // Enabling everything also enables window-system messages, which are ignored at the start.
  EXPECT_EQ(ZAN_EventState(ZAN_SYSWMEVENT, ZAN_QUERY), ZAN_ENABLE);
}

// A mask is a Uint32 with one bit for each type from 0 to 31, so type 40 has no bit of its own.
// Pushing it works, and setting its state does nothing and answers ignored.
TEST_F(QueueTest, TypesAbove31HaveNoStateAndAreTakenOnlyByTheAllEventsMask) {
  ZAN_Event odd = TypedEvent(40);
  ASSERT_EQ(ZAN_PushEvent(&odd), 0);
  for (const Uint8 type : {Uint8{32}, Uint8{40}, Uint8{254}}) {
    EXPECT_EQ(ZAN_EventState(type, ZAN_ENABLE), ZAN_IGNORE) << int{type};
    EXPECT_EQ(ZAN_EventState(type, ZAN_QUERY), ZAN_IGNORE) << int{type};
  }
  EXPECT_EQ(ZAN_QueuedEventCount(), 1);  // nothing was set, so nothing drained
  // This mask has every bit but the top one and still does not match type 40.
  EXPECT_EQ(ZAN_PeepEvents(nullptr, 1, ZAN_PEEKEVENT, 0x7FFFFFFFu), 0);
  ZAN_Event out;
  ASSERT_EQ(ZAN_PollEvent(&out), 1);
  EXPECT_EQ(out.type, 40);
}

// Posts look at the state of the type and pushes do not, so a program can still queue a type that
// it has told the library to ignore.
TEST_F(QueueTest, PushingQueuesATypeThatIsIgnored) {
  ZAN_EventState(ZAN_QUIT, ZAN_IGNORE);
  EXPECT_EQ(ZAN_PostQuit(), 0);
  EXPECT_EQ(ZAN_QueuedEventCount(), 0);
  ZAN_Event quit = TypedEvent(ZAN_QUIT);
  EXPECT_EQ(ZAN_PushEvent(&quit), 0);
  EXPECT_EQ(Types(TakeAll()), (std::vector<int>{ZAN_QUIT}));
}

std::atomic<int> filter_calls{0};
// Answering 0 drops the event. The counter shows whether the filter was asked at all, which the
// queue alone could not tell.
int DropQuits(const ZAN_Event* event) {
  filter_calls.fetch_add(1);
  return event->type != ZAN_QUIT;
}

TEST_F(QueueTest, TheFilterVetoesPostsButNotPushes) {
  ZAN_Event user = UserEvent(3);
  ZAN_PushEvent(&user);
  ZAN_SetEventFilter(DropQuits);
  EXPECT_EQ(ZAN_GetEventFilter(), DropQuits);
  EXPECT_EQ(ZAN_QueuedEventCount(), 0) << "installing a filter discards the queue";

  EXPECT_EQ(ZAN_PostQuit(), 0);
  EXPECT_EQ(ZAN_QueuedEventCount(), 0);
  // The filter ran once for the post. Further down the count stays at 1 through the push, and
  // through the post after the filter is removed.
  EXPECT_EQ(filter_calls.load(), 1);
  ZAN_Event quit = TypedEvent(ZAN_QUIT);
  EXPECT_EQ(ZAN_PushEvent(&quit), 0);
  EXPECT_EQ(filter_calls.load(), 1) << "pushes bypass the filter";
  EXPECT_EQ(Types(TakeAll()), (std::vector<int>{ZAN_QUIT}));

  ZAN_SetEventFilter(nullptr);
  EXPECT_EQ(ZAN_PostQuit(), 1);
  EXPECT_EQ(filter_calls.load(), 1);
}

TEST_F(QueueTest, UserEventsComeBackByteForByte) {
  for (int type = ZAN_USEREVENT; type < ZAN_NUMEVENTS; ++type) {
    ZAN_Event sent;
    auto* bytes = reinterpret_cast<unsigned char*>(&sent);
    // Gives neighbouring bytes different values that also shift with the type, so bytes lost,
    // swapped or left from the round before would show in the comparison.
    for (size_t i = 0; i < sizeof sent; ++i) bytes[i] = static_cast<unsigned char>(0xA5 ^ (i * 37 + type));
    // The pattern overwrote the type as well, so it has to be set afterwards.
    sent.type = static_cast<Uint8>(type);
    ASSERT_EQ(ZAN_PushEvent(&sent), 0);
    ZAN_Event got;
    // Cleared so that a byte the poll did not write cannot match by chance.
    std::memset(&got, 0, sizeof got);
    ASSERT_EQ(ZAN_PollEvent(&got), 1);
    EXPECT_EQ(std::memcmp(&sent, &got, sizeof sent), 0) << "type " << type;
  }
}

TEST_F(QueueTest, WindowSystemMessagesAreCopiedIntoTheQueue) {
  ZAN_SysWMmsg message = {0x1234, 0xCAFEF00D};
  ZAN_Event event;
  std::memset(&event, 0, sizeof event);
  event.syswm.type = ZAN_SYSWMEVENT;
  event.syswm.msg = &message;
  ASSERT_EQ(ZAN_PushEvent(&event), 0);
  // Reuses the same struct for the second push and then zeroes it. If the queue kept the caller's
  // pointer, both events would read zeros at the end.
  message = {0x9999, 1};
  ASSERT_EQ(ZAN_PushEvent(&event), 0);
  message = {0, 0};

  const std::vector<ZAN_Event> got = TakeAll();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].syswm.msg, &message);
  EXPECT_NE(got[0].syswm.msg, got[1].syswm.msg);
  EXPECT_EQ(got[0].syswm.msg->message, 0x1234u);
  EXPECT_EQ(got[0].syswm.msg->param, 0xCAFEF00Du);
  EXPECT_EQ(got[1].syswm.msg->message, 0x9999u);

  // A message event without a message stays without one.
  event.syswm.msg = nullptr;
  ASSERT_EQ(ZAN_PushEvent(&event), 0);
  ZAN_Event empty;
  ASSERT_EQ(ZAN_PollEvent(&empty), 1);
  EXPECT_EQ(empty.syswm.msg, nullptr);
}

// The queue holds quit and message by turns. Taking the three quits closes the gaps and moves the
// message events to other places, and each must still lead to its own copy, with 10, 20 and 30 in
// order.
TEST_F(QueueTest, WindowSystemCopiesFollowTheirEventsThroughACut) {
  ZAN_SysWMmsg messages[3] = {{1, 10}, {2, 20}, {3, 30}};
  for (int i = 0; i < 3; ++i) {
    ZAN_Event quit = TypedEvent(ZAN_QUIT);
    ZAN_PushEvent(&quit);
    ZAN_Event event = TypedEvent(ZAN_SYSWMEVENT);
    event.syswm.msg = &messages[i];
    ZAN_PushEvent(&event);
  }
  EXPECT_EQ(TakeAll(ZAN_QUITMASK).size(), 3u);
  const std::vector<ZAN_Event> left = TakeAll();
  ASSERT_EQ(left.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(left[i].syswm.msg->param, Uint32(10 * (i + 1)));
}

TEST_F(QueueTest, WaitEventReturnsAnEventPushedLater) {
  std::thread producer([] {
    // Gives the wait below time to begin on an empty queue. The result is the same if the push
    // happens to come first.
    ZAN_Delay(30);
    ZAN_Event event = UserEvent(42);
    ZAN_PushEvent(&event);
  });
  ZAN_Event got;
  EXPECT_EQ(ZAN_WaitEvent(&got), 1);
  producer.join();
  EXPECT_EQ(got.user.code, 42);
}

// Producers on several threads push while one consumer polls. Credits keep
// fewer events in flight than the queue holds, so no push may fail, and every
// event must arrive exactly once and in its producer's order.
TEST_F(QueueTest, ManyProducersOneConsumerLoseNothingAndKeepEachProducersOrder) {
  constexpr int kProducers = 4;
  constexpr int kEach = 3000;
  // Below the 127 events that the queue can hold. A producer takes a credit before each push and
  // the consumer gives it back after taking the event out, so the queue cannot fill up.
  constexpr Uint32 kCredits = 100;
  ZAN_sem* credits = ZAN_CreateSemaphore(kCredits);
  ASSERT_NE(credits, nullptr);
  std::atomic<int> failed_pushes{0};

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, credits, &failed_pushes] {
      for (int i = 0; i < kEach; ++i) {
        ZAN_SemWait(credits);
        ZAN_Event event = UserEvent(p);
        // The pointer field carries the producer's running number as an integer and is not
        // followed.
        event.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(i));
        if (ZAN_PushEvent(&event) != 0) failed_pushes.fetch_add(1);
      }
    });
  }

  std::vector<int> next(kProducers, 0);
  int received = 0;
  int out_of_order = 0;
  while (received < kProducers * kEach && failed_pushes.load() == 0) {
    ZAN_Event event;
    // An empty queue is normal while the producers catch up, so the consumer gives up its turn and
    // tries again.
    if (ZAN_PollEvent(&event) == 0) {
      std::this_thread::yield();
      continue;
    }
    ++received;
    ZAN_SemPost(credits);
    const int p = event.user.code;
    ASSERT_GE(p, 0);
    ASSERT_LT(p, kProducers);
    // next[p] is the number expected from producer p. It then follows the number that came in, so
    // a single gap counts once and not again for every later event.
    if (reinterpret_cast<intptr_t>(event.user.data1) != next[p]) ++out_of_order;
    next[p] = static_cast<int>(reinterpret_cast<intptr_t>(event.user.data1)) + 1;
  }
  for (auto& t : producers) t.join();
  ZAN_DestroySemaphore(credits);

  EXPECT_EQ(failed_pushes.load(), 0);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(received, kProducers * kEach);
  // Each producer's last number was 2999, which leaves every entry at 3000.
  EXPECT_EQ(next, std::vector<int>(kProducers, kEach));
  EXPECT_EQ(ZAN_QueuedEventCount(), 0);
}

// Consumers that take by disjoint masks never see each other's events.
TEST_F(QueueTest, ConsumersWithDisjointMasksShareTheQueue) {
  constexpr int kEach = 2000;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Takes up to ten events of its own mask at a time. Each consumer writes to its own counter, and
  // the counters are read after both threads have been joined.
  auto consume = [&](Uint32 mask, Uint8 type, int* count) {
    ZAN_Event batch[10];
    // stop alone must not end the loop, since events may still be queued when it is set. The peek
    // keeps the consumer going until nothing of its mask is left.
    while (!stop.load() || ZAN_PeepEvents(nullptr, 0, ZAN_PEEKEVENT, mask) == 1) {
      const int n = ZAN_PeepEvents(batch, 10, ZAN_GETEVENT, mask);
      for (int i = 0; i < n; ++i) {
        if (batch[i].type != type) wrong.fetch_add(1);
      }
      *count += n > 0 ? n : 0;
      std::this_thread::yield();
    }
  };
  int keys = 0;
  int quits = 0;
  std::thread key_consumer(consume, ZAN_KEYDOWNMASK, Uint8{ZAN_KEYDOWN}, &keys);
  std::thread quit_consumer(consume, ZAN_QUITMASK, Uint8{ZAN_QUIT}, &quits);
  // i moves on only after a successful push, so an event refused by a full queue is tried again.
  // Even numbers are key-downs and odd ones quits, 2000 of each.
  for (int i = 0; i < 2 * kEach;) {
    ZAN_Event event = TypedEvent(i % 2 ? ZAN_QUIT : ZAN_KEYDOWN);
    if (ZAN_PushEvent(&event) == 0) {
      ++i;
    } else {
      std::this_thread::yield();
    }
  }
  // Set after the last push, so a consumer that sees it and then finds nothing of its mask knows
  // that no more will come.
  stop.store(true);
  key_consumer.join();
  quit_consumer.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(keys, kEach);
  EXPECT_EQ(quits, kEach);
}

// A producer on another thread may still be pushing while the display stops:
// the stop must not pull the lock away from under it.
TEST(QueueLifetimeTest, StoppingWhileAnotherThreadPushesIsSafe) {
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    ZAN_Event event = UserEvent(1);
    while (!stop.load()) {
      // The answer is not looked at, because a push that meets a stopped queue is expected to
      // fail. Taking an event straight afterwards keeps the queue from filling up.
      ZAN_PushEvent(&event);
      ZAN_PeepEvents(&event, 1, ZAN_GETEVENT, ZAN_ALLEVENTS);
    }
  });
  for (int round = 0; round < 1000; ++round) {
    ASSERT_EQ(ZAN_StartEventLoop(0), 0);
    ZAN_StopEventLoop();
  }
  stop.store(true);
  producer.join();
}

}  // namespace
