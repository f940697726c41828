// Test helpers: an amplifier-mixer opened, set up and given buffers the way
// the DART driver does it, and an event operation that records what the
// system hands back.
#pragma once

#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mmpm/os2mmpm.h"
#include "tests/support/scoped_env.h"

namespace mmpm_test {

// Every call of the event operation, in order.
struct Event {
  PMCI_MIX_BUFFER buffer;
  ULONG flags;
  std::thread::id thread;
};

class EventLog {
 public:
  static EventLog& Get() {
    static EventLog log;
    return log;
  }
  void Clear() {
    std::lock_guard hold(lock_);
    events_.clear();
    hook_ = nullptr;
  }
  // Runs on the thread that reports each event, after it has been logged.
  void SetHook(std::function<void(PMCI_MIX_BUFFER)> hook) {
    std::lock_guard hold(lock_);
    hook_ = std::move(hook);
  }
  std::vector<Event> Events() const {
    std::lock_guard hold(lock_);
    return events_;
  }
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return events_.size() >= count; });
  }

  static LONG Record(ULONG, PMCI_MIX_BUFFER buffer, ULONG flags) {
    EventLog& log = Get();
    std::function<void(PMCI_MIX_BUFFER)> hook;
    {
      std::lock_guard hold(log.lock_);
      log.events_.push_back({buffer, flags, std::this_thread::get_id()});
      hook = log.hook_;
      log.changed_.notify_all();
    }
    if (hook) hook(buffer);
    return 1;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::function<void(PMCI_MIX_BUFFER)> hook_;
};

inline MCI_MIXSETUP_PARMS SetupBlock(ULONG bits, ULONG rate, ULONG channels, PMIXEREVENT event) {
  MCI_MIXSETUP_PARMS parms{};
  parms.ulBitsPerSample = bits;
  parms.ulFormatTag = MCI_WAVE_FORMAT_PCM;
  parms.ulSamplesPerSec = rate;
  parms.ulChannels = channels;
  parms.ulFormatMode = MCI_PLAY;
  parms.ulDeviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;
  parms.pmixEvent = event;
  return parms;
}

inline ULONG OpenMixer(USHORT* id) {
  MCI_AMP_OPEN_PARMS open{};
  open.pszDeviceType = MciDeviceTypeId(MCI_DEVTYPE_AUDIO_AMPMIX, 0);
  const ULONG rc = mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE, &open, 0);
  *id = open.usDeviceID;
  return rc;
}

// A device opened, set up and holding `count` buffers of `size` bytes; closed
// when the session ends.
struct Session {
  USHORT id = 0;
  MCI_MIXSETUP_PARMS setup{};
  MCI_BUFFER_PARMS buffers{};
  std::vector<MCI_MIX_BUFFER> list;

  Session(ULONG bits, ULONG rate, ULONG channels, ULONG count, ULONG size) : list(count) {
    EventLog::Get().Clear();
    if (OpenMixer(&id) != MCIERR_SUCCESS) {
      ADD_FAILURE() << "MCI_OPEN failed";
      return;
    }
    setup = SetupBlock(bits, rate, channels, EventLog::Record);
    EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0), MCIERR_SUCCESS);
    buffers.ulNumBuffers = count;
    buffers.ulBufferSize = size;
    buffers.pBufList = list.data();
    EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, MCI_WAIT | MCI_ALLOCATE_MEMORY, &buffers, 0), MCIERR_SUCCESS);
  }
  ~Session() { Close(); }

  LONG Write(std::size_t index, std::size_t count = 1) {
    return setup.pmixWrite(setup.ulMixHandle, &list[index], static_cast<ULONG>(count));
  }
  // Fills buffer `index` with bytes counting up from `first`.
  void Fill(std::size_t index, std::uint8_t first) {
    auto* bytes = static_cast<std::uint8_t*>(list[index].pBuffer);
    for (ULONG i = 0; i < list[index].ulBufferLength; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  }
  std::vector<std::uint8_t> Bytes(std::size_t index) const {
    const auto* bytes = static_cast<const std::uint8_t*>(list[index].pBuffer);
    return {bytes, bytes + list[index].ulBufferLength};
  }
  ULONG Queued() {
    MCI_BUFFER_PARMS query{};
    EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, MCI_WAIT | MCI_BUFFER_QUEUED, &query, 0), MCIERR_SUCCESS);
    return query.ulNumBuffers;
  }
  ULONG Stop() {
    MCI_GENERIC_PARMS generic{};
    return mciSendCommand(id, MCI_STOP, MCI_WAIT, &generic, 0);
  }
  ULONG Close() {
    if (id == 0) return MCIERR_SUCCESS;
    MCI_GENERIC_PARMS generic{};
    mciSendCommand(id, MCI_STOP, MCI_WAIT, &generic, 0);
    mciSendCommand(id, MCI_BUFFER, MCI_WAIT | MCI_DEALLOCATE_MEMORY, &buffers, 0);
    const ULONG rc = mciSendCommand(id, MCI_CLOSE, MCI_WAIT, &generic, 0);
    id = 0;
    return rc;
  }
};

}  // namespace mmpm_test

namespace mmpm_test {

using zan_test::ScopedEnv;

// The entries of a folder such as /proc/self/task or /proc/self/fd.
inline std::size_t CountEntries(const char* folder) {
  std::size_t count = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// Runs `cycle` once to let lazily started helpers (the sanitizers' own
// threads, a library's first-use state) appear, then `count` times more, and
// checks that no thread or file descriptor was left behind.
inline void ExpectCyclesLeaveNothing(int count, const std::function<void(int)>& cycle) {
  cycle(0);
  const std::size_t threads = CountEntries("/proc/self/task");
  const std::size_t descriptors = CountEntries("/proc/self/fd");
  for (int i = 1; i <= count && !::testing::Test::HasFatalFailure(); ++i) cycle(i);
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
}

}  // namespace mmpm_test
