// A drive holding a disc image. Playing runs on a thread of the drive's own
// that reads the range's sectors a few at a time and writes them to the sound
// output, 44100 Hz 16-bit stereo, the sound of the disc; data tracks inside a
// range play as silence, never as their bytes. The position follows the
// monotonic clock at 75 frames a second from the play's start (pauses left
// out) but never passes what has been handed to the output, so that the
// position and the sound agree.
//
// A pause lets the write under way finish (its sectors have gone to the
// output already) and resumes with the next sector, so what a play sends is
// exactly its range, once. A new play or a stop cuts the write short.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/mmpm/cdaudio/cdaudio.h"
#include "platform/mmpm/cdimage/cdimage.h"
#include "platform/mmpm/pacer.h"

namespace mmpm::cdaudio {
namespace {

using Clock = std::chrono::steady_clock;
using cdimage::kAudioSectorBytes;
using cdimage::kFramesPerSecond;
using cdimage::kLeadInFrames;

// Sectors per write: about 53 ms, short enough for a pause to take hold soon.
constexpr std::int32_t kChunkSectors = 4;
constexpr ULONG kSampleFramesPerSector = kAudioSectorBytes / 4;
const PcmFormat kCdFormat{16, 44100, 2};

// Whole frames played in `elapsed`.
std::int32_t FramesIn(Clock::duration elapsed) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  return static_cast<std::int32_t>(std::max<std::int64_t>(ns, 0) * kFramesPerSecond / 1000000000);
}

Clock::duration DurationOf(std::int32_t frames) {
  return std::chrono::nanoseconds(std::int64_t{frames} * 1000000000 / kFramesPerSecond);
}

class ImageDrive final : public CdDrive {
 public:
  explicit ImageDrive(cdimage::Disc disc) : disc_(std::move(disc)) {}
  ~ImageDrive() override {
    std::unique_lock hold(lock_);
    Halt(hold);
  }

  bool ReadToc(std::vector<CdTrackInfo>* tracks) override {
    std::lock_guard hold(lock_);
    if (ejected_) return false;
    tracks->clear();
    for (const cdimage::Track& t : disc_.tracks) {
      tracks->push_back(CdTrackInfo{t.number, t.kind == cdimage::TrackKind::kAudio, t.start + kLeadInFrames,
                                    t.start + t.length + kLeadInFrames});
    }
    return true;
  }

  CdMode Mode() override {
    std::lock_guard hold(lock_);
    return ejected_ ? CdMode::kNotReady : mode_;
  }

  std::int32_t Position() override {
    std::lock_guard hold(lock_);
    return PositionLocked(Clock::now());
  }

  bool Play(std::int32_t from, std::int32_t to) override {
    std::unique_lock hold(lock_);
    const cdimage::Track* start = TrackAt(from);
    if (ejected_ || !start || start->kind != cdimage::TrackKind::kAudio || to <= from ||
        to > disc_.leadout + kLeadInFrames) {
      return false;
    }
    if (thread_.joinable() && exiting_) {
      // It ended at the end of its last range and only closes its output.
      std::thread ended = std::move(thread_);
      hold.unlock();
      ended.join();
      hold.lock();
      exiting_ = false;
    }
    if (!thread_.joinable()) {
      Stream* stream = nullptr;
      const Backend* backend = OpenSoundOutput(&stream);
      if (!backend) return false;
      const ULONG period = kChunkSectors * kAudioSectorBytes;
      if (backend->setup(stream, kCdFormat) != MCIERR_SUCCESS ||
          backend->start(stream, period) != MCIERR_SUCCESS) {
        backend->close(stream);
        return false;
      }
      backend_ = backend;
      stream_ = stream;
      cut_ = false;
      thread_ = std::thread(&ImageDrive::Run, this);
    } else {
      Cut();
    }
    to_ = to;
    next_ = from;
    Restart(from);
    mode_ = CdMode::kPlaying;
    ++generation_;
    wake_.notify_all();
    return true;
  }

  bool Pause() override {
    std::lock_guard hold(lock_);
    if (mode_ != CdMode::kPlaying) return mode_ == CdMode::kPaused;
    paused_at_ = PositionLocked(Clock::now());
    mode_ = CdMode::kPaused;
    return true;
  }

  bool Resume() override {
    std::lock_guard hold(lock_);
    if (mode_ != CdMode::kPaused) return mode_ == CdMode::kPlaying;
    Restart(paused_at_);
    mode_ = CdMode::kPlaying;
    wake_.notify_all();
    return true;
  }

  bool Stop() override {
    std::unique_lock hold(lock_);
    Halt(hold);
    return !ejected_;
  }

  bool Eject() override {
    std::unique_lock hold(lock_);
    Halt(hold);
    ejected_ = true;
    return true;
  }

 private:
  const cdimage::Track* TrackAt(std::int32_t frame) const {
    for (const cdimage::Track& t : disc_.tracks) {
      if (frame >= t.start + kLeadInFrames && frame < t.start + t.length + kLeadInFrames) return &t;
    }
    return nullptr;
  }

  // Where a stopped drive rests: the start of the disc.
  std::int32_t Rest() const { return disc_.tracks.front().start + kLeadInFrames; }

  std::int32_t PositionLocked(Clock::time_point now) const {
    switch (mode_) {
      case CdMode::kPaused:
        return paused_at_;
      case CdMode::kPlaying:
        return std::min({clock_from_ + FramesIn(now - clock_start_), next_, to_});
      default:
        return Rest();
    }
  }

  void Restart(std::int32_t frame) {
    clock_from_ = frame;
    clock_start_ = Clock::now();
  }

  // Makes the write under way return soon; the thread readies the output
  // again before its next write.
  void Cut() {
    if (stream_) backend_->interrupt(stream_);
    cut_ = true;
  }

  // Ends the playing thread, if any, and leaves the drive stopped.
  void Halt(std::unique_lock<std::mutex>& hold) {
    mode_ = CdMode::kStopped;
    if (!thread_.joinable()) return;
    quit_ = true;
    Cut();
    wake_.notify_all();
    std::thread thread = std::move(thread_);
    hold.unlock();
    thread.join();
    hold.lock();
    quit_ = false;
    exiting_ = false;
    cut_ = false;
    mode_ = CdMode::kStopped;
  }

  void Run() {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunkSectors) * kAudioSectorBytes);
    Pacer fallback;
    std::unique_lock hold(lock_);
    const Backend* const backend = backend_;
    Stream* const stream = stream_;
    bool ended = false;  // by itself: the range played out, or its file failed
    for (;;) {
      if (quit_) break;
      if (cut_) {
        cut_ = false;
        hold.unlock();
        backend->stop(stream);
        hold.lock();
        continue;
      }
      if (mode_ == CdMode::kPaused) {
        wake_.wait(hold);
        continue;
      }
      if (mode_ != CdMode::kPlaying) break;
      if (next_ >= to_) {
        // All of it has gone to the output: the play ends when the clock
        // reaches its end.
        const auto due = clock_start_ + DurationOf(to_ - clock_from_);
        if (Clock::now() >= due) {
          ended = true;
          break;
        }
        wake_.wait_until(hold, due);
        continue;
      }
      const std::int32_t from = next_;
      const cdimage::Track* track = TrackAt(from);
      const std::int32_t track_end = track ? track->start + track->length + kLeadInFrames : to_;
      const std::int32_t count = std::min({kChunkSectors, to_ - from, track_end - from});
      const bool audio = track && track->kind == cdimage::TrackKind::kAudio;
      const std::uint64_t generation = generation_;
      next_ += count;
      hold.unlock();

      const auto bytes = static_cast<ULONG>(count) * kAudioSectorBytes;
      std::string error;
      bool read = true;
      if (audio) {
        read = cdimage::ReadAudioSectors(disc_, from - kLeadInFrames, count, buffer.data(), &error);
      } else {
        std::memset(buffer.data(), 0, bytes);
      }
      const bool consumed = read && backend->write(stream, buffer.data(), bytes);
      hold.lock();
      if (!read) {
        if (generation == generation_) {
          std::fprintf(stderr, "mmpm: CD image: %s; playing stops\n", error.c_str());
          ended = true;
          break;
        }
        continue;
      }
      if (!consumed && !cut_ && !quit_ && generation == generation_) {
        // The output failed: keep the disc's time as a drive would.
        wake_.wait_until(hold, fallback.Next(count * kSampleFramesPerSector, kCdFormat.samples_per_sec),
                         [&] { return quit_ || cut_ || generation != generation_; });
      }
    }
    exiting_ = true;
    stream_ = nullptr;
    hold.unlock();
    backend->stop(stream);
    backend->close(stream);
    // Only now is the drive stopped: whoever sees it so may let the output go.
    hold.lock();
    if (ended) mode_ = CdMode::kStopped;
  }

  const cdimage::Disc disc_;  // never changes, so the thread reads it unlocked

  std::mutex lock_;
  std::condition_variable wake_;
  bool ejected_ = false;
  CdMode mode_ = CdMode::kStopped;
  std::int32_t to_ = 0;
  std::int32_t next_ = 0;  // the next frame to hand to the output
  std::int32_t clock_from_ = 0;
  Clock::time_point clock_start_{};
  std::int32_t paused_at_ = 0;
  std::uint64_t generation_ = 0;  // one more for every new range

  std::thread thread_;
  bool quit_ = false;
  bool exiting_ = false;  // the thread has left its loop and closes its output
  bool cut_ = false;
  const Backend* backend_ = nullptr;
  Stream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<CdDrive> OpenImageDrive(const std::string& sheet) {
  cdimage::Disc disc;
  std::string error;
  if (!cdimage::OpenDisc(sheet, &disc, &error)) {
    std::fprintf(stderr, "mmpm: CD drive image: %s; the drive has no disc\n", error.c_str());
    return EmptyDrive();
  }
  return std::make_unique<ImageDrive>(std::move(disc));
}

}  // namespace mmpm::cdaudio
