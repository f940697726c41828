// The headless sound output: each buffer plays for exactly its length on the
// monotonic clock, so a client is paced as by a sound card, and with
// MMPM_CAPTURE=FILE.wav every byte played goes to a WAVE file whose sizes are
// kept right after every buffer (and so at close).
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/mmpm/backend.h"
#include "platform/mmpm/pacer.h"

namespace mmpm {
namespace {

constexpr std::uint32_t kHeaderBytes = 44;
// The RIFF size is 32 bits: the data may not grow past this.
constexpr std::uint64_t kMaxData = 0xFFFFFFFFull - (kHeaderBytes - 8);

// Only one open device writes the capture file at a time; a second one plays
// without it rather than mixing two streams into one file.
std::atomic<bool> capture_taken{false};

void PutLE(std::uint8_t* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class Capture {
 public:
  ~Capture() { Close(); }

  // Starts the file afresh for the format; false (and one line on standard
  // error) when it cannot be written.
  bool Open(const std::string& path, const PcmFormat& format) {
    Close();
    bool expected = false;
    if (!capture_taken.compare_exchange_strong(expected, true)) {
      std::fprintf(stderr,
                   "mmpm: MMPM_CAPTURE file %s is in use by another open device; not capturing this one\n",
                   path.c_str());
      return true;
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      std::fprintf(stderr, "mmpm: cannot write the capture file %s: %s\n", path.c_str(),
                   std::strerror(errno));
      capture_taken = false;
      return false;
    }
    path_ = path;
    data_bytes_ = 0;
    std::array<std::uint8_t, kHeaderBytes> header{};
    std::memcpy(&header[0], "RIFF", 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    PutLE(&header[16], 16, 4);
    PutLE(&header[20], 1, 2);  // PCM
    PutLE(&header[22], format.channels, 2);
    PutLE(&header[24], format.samples_per_sec, 4);
    PutLE(&header[28], format.samples_per_sec * format.FrameBytes(), 4);
    PutLE(&header[32], format.FrameBytes(), 2);
    PutLE(&header[34], format.bits_per_sample, 2);
    std::memcpy(&header[36], "data", 4);
    PutLE(&header[4], kHeaderBytes - 8, 4);
    if (!WriteAll(header.data(), header.size(), 0)) {
      Fail();
      Close();
      return false;
    }
    return true;
  }

  void Append(const void* data, std::uint32_t bytes) {
    if (fd_ < 0 || bytes == 0) return;
    if (data_bytes_ + bytes > kMaxData) {
      std::fprintf(stderr, "mmpm: the capture file %s is full (4 GiB); capture ends here\n", path_.c_str());
      Close();
      return;
    }
    if (!WriteAll(data, bytes, kHeaderBytes + data_bytes_)) {
      Fail();
      Close();
      return;
    }
    data_bytes_ += bytes;
    std::array<std::uint8_t, 4> size{};
    PutLE(size.data(), static_cast<std::uint32_t>(kHeaderBytes - 8 + data_bytes_), 4);
    bool ok = WriteAll(size.data(), 4, 4);
    PutLE(size.data(), static_cast<std::uint32_t>(data_bytes_), 4);
    ok = ok && WriteAll(size.data(), 4, 40);
    if (!ok) {
      Fail();
      Close();
    }
  }

  void Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    capture_taken = false;
  }

 private:
  bool WriteAll(const void* data, std::size_t bytes, std::uint64_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
      const ssize_t n = ::pwrite(fd_, p, bytes, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      bytes -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  void Fail() {
    std::fprintf(stderr, "mmpm: cannot write the capture file %s: %s; capture ends here\n", path_.c_str(),
                 std::strerror(errno));
  }

  int fd_ = -1;
  std::string path_;
  std::uint64_t data_bytes_ = 0;
};

// Each back end's own stream record, behind the opaque Stream of the table.
struct VirtualOutput {
  std::mutex lock;
  std::condition_variable wake;
  bool interrupted = false;
  PcmFormat format;
  Pacer pacer;
  Capture capture;
};

VirtualOutput* Of(Stream* handle) { return reinterpret_cast<VirtualOutput*>(handle); }

Stream* Open(bool) { return reinterpret_cast<Stream*>(new VirtualOutput); }

ULONG QueryFormat(Stream*, const PcmFormat&) { return MCIERR_SUCCESS; }

ULONG Setup(Stream* handle, const PcmFormat& format) {
  auto* stream = Of(handle);
  stream->format = format;
  stream->pacer.Reset();
  const char* path = std::getenv("MMPM_CAPTURE");
  if (path && *path && !stream->capture.Open(path, format)) return MCIERR_HARDWARE;
  return MCIERR_SUCCESS;
}

ULONG Start(Stream*, ULONG) { return MCIERR_SUCCESS; }

bool Write(Stream* handle, const void* data, ULONG bytes) {
  auto* stream = Of(handle);
  std::unique_lock hold(stream->lock);
  if (stream->interrupted) return false;
  stream->capture.Append(data, bytes);
  const auto due = stream->pacer.Next(bytes / stream->format.FrameBytes(), stream->format.samples_per_sec);
  return !stream->wake.wait_until(hold, due, [&] { return stream->interrupted; });
}

void Interrupt(Stream* handle) {
  auto* stream = Of(handle);
  std::lock_guard hold(stream->lock);
  stream->interrupted = true;
  stream->wake.notify_all();
}

void Stop(Stream* handle) {
  auto* stream = Of(handle);
  std::lock_guard hold(stream->lock);
  stream->interrupted = false;
  stream->pacer.Reset();
}

void Close(Stream* handle) {
  auto* stream = Of(handle);
  delete stream;
}

}  // namespace

const Backend& VirtualBackend() {
  static const Backend backend = {"virtual", Open,      QueryFormat, Setup, Start,
                                  Write,     Interrupt, Stop,        Close, nullptr};
  return backend;
}

}  // namespace mmpm
