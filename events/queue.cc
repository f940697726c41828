// The event queue: a fixed ring of 128 event slots with a ring of copies of
// window-system messages, the per-type posting states and the client's filter.
#include "events/queue.h"

#include <array>
#include <atomic>
#include <cstring>

#include "events/keyboard.h"
#include "events/mouse.h"
#include "zan/error.h"
#include "zan/mutex.h"
#include "zan/timer.h"

namespace {

// head, tail, the rings and wm_next are touched only under `lock`.
struct EventQueue {
  std::atomic<int> active{0};
  std::atomic<ZAN_mutex*> lock{nullptr};
  int head = 0;
  int tail = 0;
  ZAN_Event events[kMaxEvents];
  int wm_next = 0;
  ZAN_SysWMmsg wm_messages[kMaxEvents];
};

EventQueue queue;

// Calls that may be using `lock`: each counts itself in before it looks at
// `active` and out after its release, and the close destroys the lock only
// once the count is back at 0. Producers on other threads may still be
// pushing while the display stops.
std::atomic<int> queue_users{0};

class QueueUse {
 public:
  QueueUse() { queue_users.fetch_add(1); }
  ~QueueUse() { queue_users.fetch_sub(1); }
  QueueUse(const QueueUse&) = delete;
  QueueUse& operator=(const QueueUse&) = delete;
};

constexpr std::array<Uint8, ZAN_NUMEVENTS> StartStates() {
  std::array<Uint8, ZAN_NUMEVENTS> states{};
  states.fill(ZAN_ENABLE);
  states[ZAN_SYSWMEVENT] = ZAN_IGNORE;
  return states;
}

// Read by every producer without a lock.
std::array<Uint8, ZAN_NUMEVENTS> posting_state = StartStates();

std::atomic_ref<Uint8> PostingState(int type) { return std::atomic_ref<Uint8>(posting_state[type]); }

std::atomic<ZAN_EventFilter> event_filter{nullptr};
std::atomic<const EventDriverHooks*> driver_hooks{nullptr};

int Next(int slot) { return (slot + 1) % kMaxEvents; }

// Types above 31 have no bit of their own. The all-events mask takes them, so
// that ZAN_PollEvent can take such an event rather than leave it queued for
// good.
bool Matches(Uint8 type, Uint32 mask) {
  return type < ZAN_NUMEVENTS ? ((mask >> type) & 1u) != 0 : mask == ZAN_ALLEVENTS;
}

bool AddEvent(const ZAN_Event& event) {
  const int tail = queue.tail;
  if (Next(tail) == queue.head) return false;
  ZAN_Event& slot = queue.events[tail];
  std::memcpy(&slot, &event, sizeof slot);
  if (event.type == ZAN_SYSWMEVENT && event.syswm.msg != nullptr) {
    ZAN_SysWMmsg& copy = queue.wm_messages[queue.wm_next];
    copy = *event.syswm.msg;
    slot.syswm.msg = &copy;
    queue.wm_next = Next(queue.wm_next);
  }
  queue.tail = Next(tail);
  return true;
}

// Removes the event at `spot`, keeping the order of the others; answers the
// slot the walk continues at.
int CutEvent(int spot) {
  if (spot == queue.head) {
    queue.head = Next(queue.head);
    return queue.head;
  }
  if (Next(spot) == queue.tail) {
    queue.tail = spot;
    return spot;
  }
  int here = spot;
  for (int next = Next(here); next != queue.tail; here = next, next = Next(next)) {
    std::memcpy(&queue.events[here], &queue.events[next], sizeof(ZAN_Event));
  }
  queue.tail = here;
  return spot;
}

int PeekOrGet(ZAN_Event* events, int numevents, ZAN_eventaction action, Uint32 mask) {
  ZAN_Event scratch;
  if (events == nullptr) {
    action = ZAN_PEEKEVENT;
    numevents = 1;
    events = &scratch;
  }
  int count = 0;
  int spot = queue.head;
  while (count < numevents && spot != queue.tail) {
    if (Matches(queue.events[spot].type, mask)) {
      std::memcpy(&events[count++], &queue.events[spot], sizeof(ZAN_Event));
      if (action == ZAN_GETEVENT) {
        spot = CutEvent(spot);
        continue;
      }
    }
    spot = Next(spot);
  }
  return count;
}

// The answer of UnderLock for a queue that is not open; PeepEvents reports it
// as -1 without a message.
constexpr int kQueueClosed = -2;

// Runs `body` with the queue's lock held and answers its result; -1 (with the
// lock's message) when the lock cannot be taken.
template <typename Body>
int UnderLock(Body body) {
  QueueUse use;
  if (queue.active.load() == 0) return kQueueClosed;
  ZAN_mutex* lock = queue.lock.load();
  if (lock == nullptr) return kQueueClosed;
  if (ZAN_mutexP(lock) < 0) {
    ZAN_SetError("Couldn't lock event queue");
    return -1;
  }
  const int result = body();
  ZAN_mutexV(lock);
  return result;
}

// 1 queued, 0 full, kQueueClosed, or -1 when the lock failed.
int PushOne(const ZAN_Event& event) {
  return UnderLock([&] { return AddEvent(event) ? 1 : 0; });
}

// Takes and discards every queued event, pumping input as it goes.
void DrainQueue() {
  ZAN_Event discarded;
  while (ZAN_PollEvent(&discarded)) {
  }
}

}  // namespace

void ZAN_SetEventDriverHooks(const EventDriverHooks* hooks) { driver_hooks.store(hooks); }

const EventDriverHooks* ZAN_EventDriverHooks() { return driver_hooks.load(); }

int ZAN_OpenEventQueue() {
  ZAN_mutex* lock = ZAN_CreateMutex();
  if (lock == nullptr) return -1;
  queue.lock.store(lock);
  queue.active.store(1);
  return 0;
}

void ZAN_CloseEventQueue() {
  queue.active.store(0);
  ZAN_mutex* lock = queue.lock.exchange(nullptr);
  while (queue_users.load() != 0) ZAN_Delay(1);
  if (lock != nullptr) ZAN_DestroyMutex(lock);
  // Nobody can reach the ring now: every call checks `active` first.
  queue.head = 0;
  queue.tail = 0;
  queue.wm_next = 0;
}

bool ZAN_EventQueueActive() { return queue.active.load() != 0; }

void ZAN_ResetEventStates() {
  event_filter.store(nullptr);
  constexpr std::array<Uint8, ZAN_NUMEVENTS> kStart = StartStates();
  for (int type = 0; type < ZAN_NUMEVENTS; ++type)
    PostingState(type).store(kStart[type], std::memory_order_relaxed);
}

int ZAN_QueuedEventCount() {
  QueueUse use;
  ZAN_mutex* lock = queue.lock.load();
  if (queue.active.load() == 0 || lock == nullptr || ZAN_mutexP(lock) < 0) return -1;
  const int count = (queue.tail - queue.head + kMaxEvents) % kMaxEvents;
  ZAN_mutexV(lock);
  return count;
}

int ZAN_PeepEvents(ZAN_Event* events, int numevents, ZAN_eventaction action, Uint32 mask) {
  // A C caller can pass any int here. Read as an int, since a C++ load of the
  // enum may assume one of its values.
  static_assert(sizeof action == sizeof(int));
  int requested;
  std::memcpy(&requested, &action, sizeof requested);
  if (requested != ZAN_ADDEVENT && requested != ZAN_PEEKEVENT && requested != ZAN_GETEVENT) {
    ZAN_SetError("ZAN_PeepEvents: unknown action %d", requested);
    return -1;
  }
  const int count = UnderLock([&] {
    if (requested != ZAN_ADDEVENT) return PeekOrGet(events, numevents, action, mask);
    int added = 0;
    for (int i = 0; events != nullptr && i < numevents; ++i) {
      if (AddEvent(events[i])) ++added;
    }
    return added;
  });
  return count == kQueueClosed ? -1 : count;
}

void ZAN_PumpEvents() {
  if (ZAN_EventThreadRunning()) return;
  const EventDriverHooks* hooks = driver_hooks.load();
  if (hooks != nullptr && hooks->pump_events != nullptr) hooks->pump_events();
  ZAN_CheckKeyRepeat();
  ZAN_PostPendingQuit();
}

int ZAN_PollEvent(ZAN_Event* event) {
  ZAN_PumpEvents();
  return ZAN_PeepEvents(event, 1, ZAN_GETEVENT, ZAN_ALLEVENTS) > 0 ? 1 : 0;
}

int ZAN_WaitEvent(ZAN_Event* event) {
  for (;;) {
    ZAN_PumpEvents();
    switch (ZAN_PeepEvents(event, 1, ZAN_GETEVENT, ZAN_ALLEVENTS)) {
      case -1:
        return 0;
      case 0:
        ZAN_Delay(10);
        break;
      default:
        return 1;
    }
  }
}

int ZAN_PushEvent(ZAN_Event* event) {
  if (event == nullptr) {
    ZAN_SetError("ZAN_PushEvent: passed a NULL event");
    return -1;
  }
  switch (PushOne(*event)) {
    case 1:
      return 0;
    case 0:
      ZAN_SetError("Event queue is full");
      return -1;
    case kQueueClosed:
      ZAN_SetError("Event queue is not active");
      return -1;
    default:
      return -1;
  }
}

void ZAN_SetEventFilter(ZAN_EventFilter filter) {
  event_filter.store(filter);
  DrainQueue();
}

ZAN_EventFilter ZAN_GetEventFilter() { return event_filter.load(); }

Uint8 ZAN_EventState(Uint8 type, int state) {
  int first = type;
  int last = type;
  Uint8 previous = ZAN_IGNORE;
  if (type == static_cast<Uint8>(ZAN_ALLEVENTS)) {
    first = 0;
    last = ZAN_NUMEVENTS - 1;
    for (int t = first; t <= last; ++t) {
      if (PostingState(t).load(std::memory_order_relaxed) != ZAN_IGNORE) previous = ZAN_ENABLE;
    }
  } else if (type < ZAN_NUMEVENTS) {
    previous = PostingState(type).load(std::memory_order_relaxed);
  } else {
    return ZAN_IGNORE;
  }
  if (state == ZAN_IGNORE || state == ZAN_ENABLE) {
    for (int t = first; t <= last; ++t)
      PostingState(t).store(static_cast<Uint8>(state), std::memory_order_relaxed);
    DrainQueue();
  }
  return previous;
}

bool ZAN_EventEnabled(Uint8 type) {
  return type < ZAN_NUMEVENTS && PostingState(type).load(std::memory_order_relaxed) == ZAN_ENABLE;
}

ZAN_Event ZAN_BlankEvent(Uint8 type) {
  ZAN_Event event;
  std::memset(&event, 0, sizeof event);
  event.type = type;
  return event;
}

int ZAN_FilterAndPush(ZAN_Event* event) {
  const ZAN_EventFilter filter = event_filter.load();
  if (filter != nullptr && filter(event) == 0) return 0;
  // A post that finds the queue full drops the event without a word: the
  // poster's own error message is none of the queue's business.
  PushOne(*event);
  return 1;
}
