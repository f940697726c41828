// The playback thread: queued buffers reach the back end in order, each is
// reported played with MIX_WRITE_COMPLETE, stop and close hand back what is
// still queued and leave nothing running, and the event operation may call
// back into the system.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/mmpm/backend.h"
#include "platform/mmpm/os2mmpm.h"
#include "tests/platform/mmpm/fake_output.h"
#include "tests/platform/mmpm/mixer.h"
#include "tests/support/capture.h"

namespace {

using mmpm::testing::FakeOutput;
using mmpm_test::EventLog;
using mmpm_test::ScopedEnv;
using mmpm_test::Session;
using std::chrono::milliseconds;

std::vector<PMCI_MIX_BUFFER> Reported() {
  std::vector<PMCI_MIX_BUFFER> buffers;
  for (const auto& event : EventLog::Get().Events()) {
    EXPECT_EQ(event.flags, MIX_WRITE_COMPLETE);
    buffers.push_back(event.buffer);
  }
  return buffers;
}

TEST(Playback, PlaysQueuedBuffersInOrderAndReportsEachOnItsOwnThread) {
  FakeOutput fake;
  Session mixer(16, 44100, 2, 3, 256);
  for (std::size_t i = 0; i < 3; ++i) mixer.Fill(i, static_cast<std::uint8_t>(i * 50));
  ASSERT_EQ(mixer.Write(0, 3), MCIERR_SUCCESS);  // three in one call
  ASSERT_EQ(mixer.Write(1), MCIERR_SUCCESS);     // and one of them again
  ASSERT_TRUE(EventLog::Get().WaitFor(4));
  EXPECT_EQ(Reported(),
            (std::vector<PMCI_MIX_BUFFER>{&mixer.list[0], &mixer.list[1], &mixer.list[2], &mixer.list[1]}));
  for (const auto& event : EventLog::Get().Events()) EXPECT_NE(event.thread, std::this_thread::get_id());
  EXPECT_EQ(fake.Writes(), (std::vector<std::vector<std::uint8_t>>{mixer.Bytes(0), mixer.Bytes(1),
                                                                   mixer.Bytes(2), mixer.Bytes(1)}));
  EXPECT_EQ(mixer.Queued(), 0u);
}

TEST(Playback, ABufferIsReportedOnlyOnceTheOutputHasConsumedIt) {
  // The driver's two-buffer cycle: both queued, none free until the first has
  // played.
  FakeOutput fake;
  fake.Hold();
  Session mixer(16, 44100, 2, 2, 512);
  ASSERT_EQ(mixer.Write(0), MCIERR_SUCCESS);
  ASSERT_EQ(mixer.Write(1), MCIERR_SUCCESS);
  ASSERT_TRUE(fake.WaitForWrites(1));
  EXPECT_EQ(mixer.Queued(), 2u);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(EventLog::Get().Events().empty());
  EXPECT_EQ(fake.Writes().size(), 1u);  // the second waits its turn

  fake.Release();
  ASSERT_TRUE(EventLog::Get().WaitFor(1));
  EXPECT_EQ(Reported(), std::vector<PMCI_MIX_BUFFER>{&mixer.list[0]});
  ASSERT_TRUE(fake.WaitForWrites(2));
  EXPECT_EQ(mixer.Queued(), 1u);
  fake.Release();
  ASSERT_TRUE(EventLog::Get().WaitFor(2));
  EXPECT_EQ(Reported(), (std::vector<PMCI_MIX_BUFFER>{&mixer.list[0], &mixer.list[1]}));
}

TEST(Playback, StopHandsBackEveryQueuedBufferAndPlaysAgainAfterwards) {
  FakeOutput fake;
  fake.Hold();
  Session mixer(8, 8000, 1, 3, 100);
  // A buffer written from the event operation while the stop hands the others
  // back would keep the stop going for ever: it is refused.
  std::atomic<LONG> rewritten{-1};
  EventLog::Get().SetHook([&](PMCI_MIX_BUFFER played) {
    if (played == &mixer.list[1]) rewritten = mixer.setup.pmixWrite(mixer.setup.ulMixHandle, played, 1);
  });
  ASSERT_EQ(mixer.Write(0, 3), MCIERR_SUCCESS);
  ASSERT_TRUE(fake.WaitForWrites(1));
  ASSERT_EQ(mixer.Stop(), MCIERR_SUCCESS);
  EXPECT_EQ(rewritten, static_cast<LONG>(MCIERR_DEVICE_NOT_READY));
  EventLog::Get().SetHook(nullptr);
  // All three come back before stop returns: the one playing (cut short) and
  // the two never handed to the output, in order.
  EXPECT_EQ(Reported(), (std::vector<PMCI_MIX_BUFFER>{&mixer.list[0], &mixer.list[1], &mixer.list[2]}));
  EXPECT_EQ(fake.Writes().size(), 1u);
  EXPECT_EQ(fake.Interrupted(), 1);
  EXPECT_EQ(fake.counts().stops, 1);
  EXPECT_EQ(mixer.Queued(), 0u);

  fake.Release(-1);
  ASSERT_EQ(mixer.Write(2), MCIERR_SUCCESS);
  ASSERT_TRUE(EventLog::Get().WaitFor(4));
  EXPECT_EQ(fake.Writes().size(), 2u);
  EXPECT_EQ(mixer.Stop(), MCIERR_SUCCESS);
  EXPECT_EQ(mixer.Stop(), MCIERR_SUCCESS);  // nothing to stop
}

TEST(Playback, NothingIsWrittenOrReportedAfterCloseReturns) {
  FakeOutput fake;
  fake.Hold();
  Session mixer(16, 22050, 2, 4, 400);
  ASSERT_EQ(mixer.Write(0, 4), MCIERR_SUCCESS);
  ASSERT_TRUE(fake.WaitForWrites(1));
  const auto setup = mixer.setup;
  const USHORT id = mixer.id;
  mixer.id = 0;  // closed here, without a stop first
  ASSERT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, nullptr, 0), MCIERR_SUCCESS);
  EXPECT_EQ(EventLog::Get().Events().size(), 4u);
  EXPECT_EQ(fake.counts().closes, 1);
  fake.Release(-1);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(fake.Writes().size(), 1u);
  EXPECT_EQ(EventLog::Get().Events().size(), 4u);
  EXPECT_EQ(setup.pmixWrite(setup.ulMixHandle, &mixer.list[0], 1),
            static_cast<LONG>(MCIERR_INVALID_DEVICE_ID));
}

TEST(Playback, TheEventOperationMayQueueTheNextBuffer) {
  FakeOutput fake;
  Session mixer(16, 44100, 2, 2, 64);
  std::atomic<int> rounds{0};
  EventLog::Get().SetHook([&](PMCI_MIX_BUFFER played) {
    if (++rounds < 50) {
      EXPECT_EQ(mixer.setup.pmixWrite(mixer.setup.ulMixHandle, played, 1), 0);
    }
  });
  ASSERT_EQ(mixer.Write(0, 2), MCIERR_SUCCESS);
  ASSERT_TRUE(EventLog::Get().WaitFor(51));
  EXPECT_EQ(mixer.Stop(), MCIERR_SUCCESS);
  const auto events = Reported();
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(events[i], &mixer.list[i % 2]) << i;
}

TEST(Playback, TheEventOperationMayStopOrCloseTheDevice) {
  for (const USHORT message : {MCI_STOP, MCI_CLOSE}) {
    FakeOutput fake;
    Session mixer(16, 44100, 2, 3, 64);
    std::atomic<ULONG> result{0xFFFF};
    std::atomic<ULONG> queued_inside{0xFFFF};
    EventLog::Get().SetHook([&, id = mixer.id](PMCI_MIX_BUFFER played) {
      if (played != &mixer.list[0]) return;
      MCI_BUFFER_PARMS query{};
      mciSendCommand(id, MCI_BUFFER, MCI_WAIT | MCI_BUFFER_QUEUED, &query, 0);
      queued_inside = query.ulNumBuffers;
      result = mciSendCommand(id, message, MCI_WAIT, nullptr, 0);
    });
    ASSERT_EQ(mixer.Write(0, 3), MCIERR_SUCCESS);
    ASSERT_TRUE(EventLog::Get().WaitFor(3)) << message;
    // The buffers come back inside the hook's command: wait for it to return.
    for (int i = 0; i < 1000 && result == 0xFFFF; ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(result, MCIERR_SUCCESS) << message;
    EXPECT_EQ(queued_inside, 2u) << message;
    EXPECT_EQ(Reported(), (std::vector<PMCI_MIX_BUFFER>{&mixer.list[0], &mixer.list[1], &mixer.list[2]}));
    EXPECT_EQ(fake.Writes().size(), 1u) << message;
    if (message == MCI_STOP) {
      // The device plays again on a new thread.
      EventLog::Get().SetHook(nullptr);
      ASSERT_EQ(mixer.Write(1), MCIERR_SUCCESS);
      ASSERT_TRUE(EventLog::Get().WaitFor(4));
      EXPECT_EQ(fake.Writes().size(), 2u);
    } else {
      EXPECT_EQ(mmpm::DeviceBackendName(mixer.id), nullptr);
      mixer.id = 0;
      EXPECT_EQ(fake.counts().closes, 1);
    }
  }
}

TEST(Playback, TheEventOperationMayStopOrCloseWhileAnotherThreadStops) {
  // The buffer cut short by the outer stop is reported on the playback thread
  // while the stopping thread waits for it to end; a stop or close sent from
  // there must neither wait for that stop nor leave it a closed output.
  for (const USHORT message : {MCI_STOP, MCI_CLOSE}) {
    FakeOutput fake;
    fake.Hold();
    Session mixer(16, 44100, 2, 3, 64);
    std::atomic<ULONG> result{0xFFFF};
    EventLog::Get().SetHook([&, id = mixer.id](PMCI_MIX_BUFFER played) {
      if (played == &mixer.list[0]) result = mciSendCommand(id, message, MCI_WAIT, nullptr, 0);
    });
    ASSERT_EQ(mixer.Write(0, 3), MCIERR_SUCCESS);
    ASSERT_TRUE(fake.WaitForWrites(1));
    const ULONG stopped = mixer.Stop();
    EXPECT_EQ(result, MCIERR_SUCCESS) << message;
    EXPECT_EQ(Reported(), (std::vector<PMCI_MIX_BUFFER>{&mixer.list[0], &mixer.list[1], &mixer.list[2]}));
    if (message == MCI_CLOSE) {
      EXPECT_EQ(fake.counts().open_streams, 0);
      mixer.id = 0;
    } else {
      EXPECT_EQ(stopped, MCIERR_SUCCESS);
    }
  }
}

TEST(Playback, AFailedOutputStillHandsBuffersBackInRealTime) {
  // A lost device must not stop the client's clock: the buffers come back as
  // slowly as they would have played (two 100 ms buffers here).
  FakeOutput fake;
  fake.fail_writes = true;
  Session mixer(8, 8000, 1, 2, 800);
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(mixer.Write(0, 2), MCIERR_SUCCESS);
  ASSERT_TRUE(EventLog::Get().WaitFor(2));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, milliseconds(150));
  EXPECT_EQ(Reported(), (std::vector<PMCI_MIX_BUFFER>{&mixer.list[0], &mixer.list[1]}));
}

TEST(Playback, WritesFromManyThreadsWhileAnotherStops) {
  FakeOutput fake;
  Session mixer(16, 44100, 2, 4, 64);
  std::atomic<bool> done{false};
  std::atomic<int> accepted{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&, t] {
      while (!done) {
        if (mixer.Write(static_cast<std::size_t>(t)) == MCIERR_SUCCESS) ++accepted;
        std::this_thread::yield();
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(mixer.Stop(), MCIERR_SUCCESS);
    std::this_thread::sleep_for(milliseconds(1));
  }
  done = true;
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(mixer.Stop(), MCIERR_SUCCESS);
  EXPECT_EQ(mixer.Queued(), 0u);
  // Every accepted buffer came back exactly once.
  EXPECT_EQ(EventLog::Get().Events().size(), static_cast<std::size_t>(accepted.load()));
}

TEST(Playback, TwoHundredOpenCloseCyclesLeaveNoThreadOrDescriptor) {
  const std::string capture = zan_test::TempPath("zan-mmpm-cycles-");
  ScopedEnv backend("MMPM_BACKEND", "virtual");
  ScopedEnv file("MMPM_CAPTURE", capture.c_str());
  mmpm_test::ExpectCyclesLeaveNothing(200, [](int i) {
    Session mixer(16, 44100, 2, 2, 441 * 4);  // 10 ms buffers
    ASSERT_EQ(mixer.Write(0, 2), MCIERR_SUCCESS);
    if (i % 2) {
      ASSERT_TRUE(EventLog::Get().WaitFor(1));
    }
    ASSERT_EQ(mixer.Close(), MCIERR_SUCCESS);
    ASSERT_EQ(EventLog::Get().Events().size(), 2u) << i;
  });
  unlink(capture.c_str());
}

TEST(Playback, DevicesOpenPlayAndCloseOnManyThreadsAtOnce) {
  ScopedEnv backend("MMPM_BACKEND", "virtual");
  ScopedEnv capture("MMPM_CAPTURE", nullptr);
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        USHORT id = 0;
        if (mmpm_test::OpenMixer(&id) != MCIERR_SUCCESS) {
          ++failures;
          continue;
        }
        std::vector<MCI_MIX_BUFFER> list(2);
        MCI_MIXSETUP_PARMS setup =
            mmpm_test::SetupBlock(16, 48000, 2, [](ULONG, PMCI_MIX_BUFFER, ULONG) -> LONG { return 1; });
        MCI_BUFFER_PARMS buffers{};
        buffers.ulNumBuffers = 2;
        buffers.ulBufferSize = 48 * 4;  // 1 ms
        buffers.pBufList = list.data();
        if (mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0) ||
            mciSendCommand(id, MCI_BUFFER, MCI_WAIT | MCI_ALLOCATE_MEMORY, &buffers, 0) ||
            setup.pmixWrite(setup.ulMixHandle, list.data(), 2)) {
          ++failures;
        }
        if (i % 3 == 0) std::this_thread::sleep_for(milliseconds(1));
        if (mciSendCommand(id, MCI_CLOSE, MCI_WAIT, nullptr, 0)) ++failures;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
