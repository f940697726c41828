// Anchors, message queues and messages of the window-system stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/pm/os2pm.h"
#include "tests/platform/pm/recorder.h"

namespace {

using pm_test::Message;
using pm_test::Recorder;

// The driver's temporary-queue idiom: create, then read the error to learn
// whether this call made the queue. Answers whether it did.
bool OpenTemporaryQueue() {
  // The handle from the create call is dropped on purpose, as the error code alone gives the
  // answer. That works only if a successful create leaves no older error behind.
  const HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  return ERRORIDERROR(WinGetLastError(hab)) == 0;
}

// The steps build on one another: each error is read right after the call that caused it, and
// since reading clears it, the next check starts from zero.
TEST(MessageQueueTest, OnePerThreadAndASecondCreateReportsAlreadyExists) {
  const HAB hab = WinInitialize(0);
  ASSERT_NE(hab, 0u);
  EXPECT_EQ(WinInitialize(0), hab) << "a thread keeps its anchor";
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_NE(hmq, 0u);
  EXPECT_EQ(WinGetLastError(hab), 0u);

  EXPECT_EQ(WinCreateMsgQueue(hab, 0), 0u);
  const ERRORID error = WinGetLastError(hab);
  EXPECT_EQ(ERRORIDERROR(error), PMERR_MSG_QUEUE_ALREADY_EXISTS);
  EXPECT_EQ(ERRORIDSEV(error), SEVERITY_ERROR);
  EXPECT_EQ(WinGetLastError(hab), 0u) << "reading the error clears it";

  // Another thread has its own anchor and queue, and cannot destroy ours.
  std::thread([&] {
    // Joined at once, so the main thread's queue is alive throughout and the order of the steps is
    // fixed. The thread destroys its own queue and anchor before it ends.
    const HAB other = WinInitialize(0);
    EXPECT_NE(other, hab);
    const HMQ mine = WinCreateMsgQueue(other, 0);
    EXPECT_NE(mine, 0u);
    EXPECT_NE(mine, hmq);
    EXPECT_FALSE(WinDestroyMsgQueue(hmq));
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(other)), PMERR_CALL_FROM_WRONG_THREAD);
    EXPECT_TRUE(WinDestroyMsgQueue(mine));
    EXPECT_TRUE(WinTerminate(other));
  }).join();

  EXPECT_TRUE(WinDestroyMsgQueue(hmq));
  // The handle is stale now, so the error is an invalid queue and not the wrong thread.
  EXPECT_FALSE(WinDestroyMsgQueue(hmq));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INVALID_HMQ);
  const HMQ again = WinCreateMsgQueue(hab, 0);
  EXPECT_NE(again, 0u) << "a destroyed queue can be made again";
  EXPECT_TRUE(WinDestroyMsgQueue(again));
  EXPECT_TRUE(WinTerminate(hab));
  EXPECT_EQ(WinCreateMsgQueue(hab, 0), 0u) << "no queue without an anchor";
}

TEST(MessageQueueTest, TemporaryQueueIdiomTellsMadeFromFound) {
  // Queues belong to threads, so each case runs on a new thread that starts with neither an anchor
  // nor a queue.
  std::thread([] {
    EXPECT_TRUE(OpenTemporaryQueue()) << "a thread without a queue gets one";
    EXPECT_FALSE(OpenTemporaryQueue()) << "the second time the queue is already there";
  }).join();
  std::thread([] {
    // A failure left unread must not make a successful create look like a
    // found queue (the queue would never be destroyed).
    const HAB hab = WinInitialize(0);
    // Fails on purpose and leaves its error unread on this thread, to be cleared by the create
    // call that follows.
    EXPECT_FALSE(WinPostMsg(0x12345, WM_USER, nullptr, nullptr));
    EXPECT_TRUE(OpenTemporaryQueue());
    (void)hab;
  }).join();
}

// Gives each test an anchor, a queue and one object window recorded by Recorder::Proc. The queue
// belongs to the thread running the test, so that thread must do the peeking and dispatching.
class WindowMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, 0u);
    // The last argument reserves 16 bytes of window words, the limit that the window-word test
    // probes.
    ASSERT_TRUE(WinRegisterClass(hab_, "Test.Recorder", Recorder::Proc, 0, 16));
    hwnd_ = WinCreateWindow(HWND_OBJECT, "Test.Recorder", "one", 0, 0, 0, 10, 10, 0, HWND_TOP, 7, nullptr,
                            nullptr);
    ASSERT_NE(hwnd_, 0u);
  }
  void TearDown() override {
    // A test may have destroyed the window already, so ask first. The queue and then the anchor go
    // after it.
    if (WinIsWindow(hab_, hwnd_)) WinDestroyWindow(hwnd_);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
  }

  // Dispatches everything waiting, without blocking.
  void Drain() {
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
  }

  Recorder recorder_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
  HWND hwnd_ = 0;
};

TEST_F(WindowMessagesTest, CreateIsSentAndPostedMessagesComeInOrderBeforePaint) {
  // WM_CREATE is in the log although nothing has been dispatched yet, so it did not go through the
  // queue.
  ASSERT_EQ(recorder_.Log().size(), 1u);
  EXPECT_EQ(recorder_.Log()[0].msg, WM_CREATE) << "sent while the window is made";
  recorder_.Clear();

  // Asked for ahead of the posts and again after them, yet a single WM_PAINT must come, and last:
  // three posts and one paint make the four entries.
  WinInvalidateRect(hwnd_, nullptr, FALSE);
  EXPECT_TRUE(WinPostMsg(hwnd_, WM_USER + 1, MPFROMLONG(1), MPFROMLONG(10)));
  // Joined before the next post, so the message from the other thread has a definite place in the
  // order.
  std::thread([&] { EXPECT_TRUE(WinPostMsg(hwnd_, WM_USER + 2, MPFROMLONG(2), nullptr)); }).join();
  EXPECT_TRUE(WinPostMsg(hwnd_, WM_USER + 3, MPFROMLONG(3), nullptr));
  WinInvalidateRect(hwnd_, nullptr, FALSE);  // repaints merge
  Drain();

  const std::vector<Message> log = recorder_.Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].msg, WM_USER + 1u);
  EXPECT_EQ(log[0].mp2, 10u);
  EXPECT_EQ(log[1].msg, WM_USER + 2u);
  EXPECT_EQ(log[2].msg, WM_USER + 3u);
  EXPECT_EQ(log[3].msg, WM_PAINT) << "painting waits for the posted messages";
  for (const Message& m : log) EXPECT_EQ(m.hwnd, hwnd_);
}

TEST_F(WindowMessagesTest, FiltersLeaveOtherMessagesWaiting) {
  recorder_.Clear();
  WinPostMsg(hwnd_, WM_USER + 1, nullptr, nullptr);
  WinPostMsg(hwnd_, WM_CHAR, nullptr, nullptr);
  QMSG q;
  // WM_USER + 1 is first in the queue, but the range from WM_CHAR to WM_CHAR passes over it.
  // PM_NOREMOVE leaves the match in place for the next call, which takes it, and the third call
  // finds none.
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, WM_CHAR, WM_CHAR, PM_NOREMOVE));
  EXPECT_EQ(q.msg, WM_CHAR);
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, WM_CHAR, WM_CHAR, PM_REMOVE));
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, WM_CHAR, WM_CHAR, PM_REMOVE));
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0x999, 0, 0, PM_REMOVE)) << "no message for another window";
  // A range of 0 to 0 means no filter, so this finds the message that was passed over.
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.msg, WM_USER + 1u);
  // An unknown flag and an empty queue both answer FALSE, so the error code is needed to tell them
  // apart.
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, 0, 0, 0x8));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_INVALID_FLAG);
}

TEST_F(WindowMessagesTest, GetMsgWaitsForAPostFromAnotherThreadAndEndsAtQuit) {
  std::thread poster([&] {
    // Lets the main thread reach WinGetMsg first, so that it is likely to be blocked there when
    // the post arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WinPostMsg(hwnd_, WM_USER + 5, nullptr, nullptr);
    WinPostMsg(hwnd_, WM_CLOSE, nullptr, nullptr);
  });
  QMSG q;
  std::vector<ULONG> seen;
  // WinGetMsg answers FALSE for WM_QUIT after filling in q. That ends the loop before the push, so
  // WM_QUIT is in q but not in seen. Without a quit the loop would block for good.
  while (WinGetMsg(hab_, &q, 0, 0, 0)) {
    seen.push_back(q.msg);
    WinDispatchMsg(hab_, &q);  // WM_CLOSE's default treatment posts WM_QUIT
  }
  poster.join();
  EXPECT_EQ(q.msg, WM_QUIT);
  EXPECT_EQ(seen, (std::vector<ULONG>{WM_USER + 5, WM_CLOSE}));
}

TEST_F(WindowMessagesTest, PostsFailForUnknownWindowsGoneQueuesAndFullQueues) {
  EXPECT_FALSE(WinPostMsg(0x4242, WM_USER, nullptr, nullptr));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_INVALID_HWND);

  // Set on the other thread and read here after the join, by which time its queue is gone.
  std::atomic<HWND> orphan{0};
  std::thread([&] {
    const HAB hab = WinInitialize(0);
    // Room for two messages. WM_CREATE is sent rather than posted and takes no place, so two posts
    // fit and the third is refused.
    const HMQ hmq = WinCreateMsgQueue(hab, 2);
    orphan = WinCreateWindow(HWND_OBJECT, "Test.Recorder", nullptr, 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr,
                             nullptr);
    EXPECT_TRUE(WinPostMsg(orphan, WM_USER, nullptr, nullptr));
    EXPECT_TRUE(WinPostMsg(orphan, WM_USER, nullptr, nullptr));
    EXPECT_FALSE(WinPostMsg(orphan, WM_USER, nullptr, nullptr)) << "a queue made for 2 holds 2";
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_QUEUE_FULL);
    // Only the queue is destroyed. The window still exists without one, which is why the later
    // post reports a missing queue and not an invalid window.
    WinDestroyMsgQueue(hmq);
  }).join();
  EXPECT_FALSE(WinPostMsg(orphan, WM_USER, nullptr, nullptr));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_NO_MSG_QUEUE);
  // Sending and destroying are refused from a thread that does not own the window, even though the
  // owner has ended.
  EXPECT_FALSE(WinSendMsg(orphan, WM_USER, nullptr, nullptr));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_CALL_FROM_WRONG_THREAD);
  EXPECT_FALSE(WinDestroyWindow(orphan));
}

TEST_F(WindowMessagesTest, WindowWordsHoldPointersAndNumbersWithinTheClassSize) {
  EXPECT_EQ(WinQueryWindowPtr(hwnd_, QWL_USER), nullptr) << "words start zeroed";
  int target = 0;
  EXPECT_TRUE(WinSetWindowPtr(hwnd_, QWL_USER, &target));
  EXPECT_EQ(WinQueryWindowPtr(hwnd_, QWL_USER), &target);
  // A number takes 4 bytes, so offset 12 is the last that fits: 12 + 4 = 16. The pointer stored
  // above lies clear of it.
  EXPECT_TRUE(WinSetWindowULong(hwnd_, 12, 0xCAFEF00Du));
  EXPECT_EQ(WinQueryWindowULong(hwnd_, 12), 0xCAFEF00Du);
  EXPECT_EQ(WinQueryWindowPtr(hwnd_, QWL_USER), &target) << "other words untouched";

  // The class has 16 bytes: a pointer at 9 or a number at 13 would overrun.
  EXPECT_FALSE(WinSetWindowPtr(hwnd_, 9, &target));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_PARAMETER_OUT_OF_RANGE);
  // A failed read gives 0 or null, the same as a word never set, so a caller has to read the error
  // to know the difference.
  EXPECT_EQ(WinQueryWindowULong(hwnd_, 13), 0u);
  EXPECT_EQ(WinQueryWindowPtr(hwnd_, -4), nullptr);
  EXPECT_EQ(WinQueryWindowPtr(0x777, 0), nullptr);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_INVALID_HWND);
}

// Answers any message with 42 and never calls the recorder, so what a window subclassed with it
// receives leaves no entry in the log.
MRESULT Answer42(HWND, ULONG, MPARAM, MPARAM) { return MRFROMLONG(42); }

TEST_F(WindowMessagesTest, SubclassingAndDestroyReachTheRightProcedures) {
  const HWND child =
      WinCreateWindow(hwnd_, "Test.Recorder", nullptr, 0, 0, 0, 1, 1, 0, HWND_TOP, 9, nullptr, nullptr);
  ASSERT_NE(child, 0u);
  EXPECT_EQ(WinWindowFromID(hwnd_, 9), child);
  EXPECT_EQ(WinQueryWindow(child, QW_PARENT), hwnd_);

  // Subclassing hands back the procedure it replaced, here the one from the window class.
  EXPECT_EQ(WinSubclassWindow(child, Answer42), &Recorder::Proc);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(child, WM_USER, nullptr, nullptr)), 42u);
  // These two are left undelivered, to show at the end that destroying the windows also removes
  // what was waiting for them.
  WinPostMsg(child, WM_USER + 9, nullptr, nullptr);
  WinPostMsg(hwnd_, WM_USER + 8, nullptr, nullptr);
  // Clears the creation messages, so that the log holds just what the destruction causes.
  recorder_.Clear();

  // Destroying the parent takes the child with it.
  EXPECT_TRUE(WinDestroyWindow(hwnd_));
  const std::vector<Message> log = recorder_.Log();
  ASSERT_EQ(log.size(), 1u) << "the subclassed child answers WM_DESTROY itself";
  EXPECT_EQ(log[0].msg, WM_DESTROY);
  EXPECT_EQ(log[0].hwnd, hwnd_);
  EXPECT_FALSE(WinIsWindow(hab_, hwnd_));
  EXPECT_FALSE(WinIsWindow(hab_, child));
  QMSG q;
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) << "messages for destroyed windows are dropped";
}

TEST_F(WindowMessagesTest, TextIsKeptAndCutToTheBuffer) {
  char text[8];
  EXPECT_EQ(WinQueryWindowText(hwnd_, sizeof text, text), 3);
  EXPECT_STREQ(text, "one");
  EXPECT_TRUE(WinSetWindowText(hwnd_, "a longer title"));
  // The buffer size counts the closing zero and the result does not: 8 bytes hold 7 characters, so
  // the title is cut after "a longe".
  EXPECT_EQ(WinQueryWindowText(hwnd_, sizeof text, text), 7);
  EXPECT_STREQ(text, "a longe");
}

}  // namespace
