// Resize reports: which sizes are queued, and that only the newest waits.
#include "video/resize.h"

#include <gtest/gtest.h>

#include "tests/events/event_fixture.h"

namespace {

using zan_test::TakeAll;

class ResizeTest : public zan_test::EventLoopTest {
 protected:
  void SetUp() override {
    EventLoopTest::SetUp();
    ZAN_ForgetResizeForTest();
    screen_.width = 640;
    screen_.height = 480;
    device_.screen = &screen_;
    current_video_device = &device_;
  }
  void TearDown() override {
    ZAN_ForgetResizeForTest();
    EventLoopTest::TearDown();
  }

  ZAN_Surface screen_{};
  VideoDevice device_{};
};

TEST_F(ResizeTest, ANewSizeIsQueuedOnceAndReplacesAWaitingOne) {
  EXPECT_EQ(ZAN_PostResize(800, 600), 1);
  EXPECT_EQ(ZAN_PostResize(800, 600), 0);  // the size already recorded
  EXPECT_EQ(ZAN_PostResize(1024, 768), 1);
  const auto events = TakeAll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, ZAN_VIDEORESIZE);
  EXPECT_EQ(events[0].resize.w, 1024);
  EXPECT_EQ(events[0].resize.h, 768);
}

TEST_F(ResizeTest, SizesThatAreNotNewsQueueNothing) {
  struct Case {
    int w, h;
    bool with_screen;
  };
  // A zero size, the screen's own size, and any size while there is no screen
  // (which still records it, as the mode set relies on).
  for (const Case c : {Case{0, 480, true}, Case{640, 0, true}, Case{640, 480, true}, Case{320, 200, false}}) {
    device_.screen = c.with_screen ? &screen_ : nullptr;
    EXPECT_EQ(ZAN_PostResize(c.w, c.h), 0) << c.w << "x" << c.h;
  }
  device_.screen = &screen_;
  EXPECT_EQ(ZAN_PostResize(320, 200), 0);  // recorded while there was no screen
  EXPECT_TRUE(TakeAll().empty());
}

TEST_F(ResizeTest, AnIgnoredTypeIsRecordedButNotQueued) {
  ZAN_EventState(ZAN_VIDEORESIZE, ZAN_IGNORE);
  EXPECT_EQ(ZAN_PostResize(800, 600), 0);
  ZAN_EventState(ZAN_VIDEORESIZE, ZAN_ENABLE);
  EXPECT_EQ(ZAN_PostResize(800, 600), 0);
  EXPECT_TRUE(TakeAll().empty());
}

}  // namespace
