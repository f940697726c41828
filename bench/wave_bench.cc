// Decoding speed of the WAVE loader's two ADPCM codings, in times real time,
// beside libsndfile decoding the same file in the same run. The files (60 s,
// stereo, 44.1 kHz) are written by libsndfile itself from a chirp with
// noise, so both decoders read what an independent encoder wrote.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zan/audio.h"
#include "zan/error.h"
#include "zan/rwops.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 60.0;
// 44100 * 60 = 2,646,000 frames. A frame is one sample for each channel, so the PCM buffers hold
// twice as many shorts.
constexpr sf_count_t kFrames = static_cast<sf_count_t>(kRate * kSeconds);

// A file in memory, for libsndfile's virtual I/O in both directions.
struct MemFile {
  std::string bytes;
  // Byte offset shared by reads and writes; a MemFile must outlive the SNDFILE opened on it, which
  // holds only a pointer to it.
  sf_count_t pos = 0;
};

sf_count_t MemLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemFile*>(user)->bytes.size());
}
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemFile*>(user);
  // Any whence other than SEEK_SET and SEEK_CUR counts from the end. The result is not clamped to
  // the file.
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : MemLength(user);
  f->pos = base + offset;
  return f->pos;
}
sf_count_t MemRead(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemFile*>(user);
  const sf_count_t left = MemLength(user) - f->pos;
  // A short read at the end: with 100 bytes, pos 90 and count 16, left is 10 and so is n. Past the
  // end left is negative and n becomes 0, which libsndfile takes as end of file.
  const sf_count_t n = count < left ? count : (left > 0 ? left : 0);
  std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<std::size_t>(n));
  f->pos += n;
  return n;
}
sf_count_t MemWrite(const void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemFile*>(user);
  const auto end = static_cast<std::size_t>(f->pos + count);
  // Grows only when a write passes the end, so going back to rewrite the header leaves the data
  // after it in place.
  if (f->bytes.size() < end) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->pos, ptr, static_cast<std::size_t>(count));
  f->pos += count;
  return count;
}
sf_count_t MemTell(void* user) { return static_cast<MemFile*>(user)->pos; }
SF_VIRTUAL_IO kMemIo = {MemLength, MemSeek, MemRead, MemWrite, MemTell};

// The encoded file of a coding (SF_FORMAT_IMA_ADPCM or SF_FORMAT_MS_ADPCM),
// made once.
const std::string& Encoded(int coding) {
  // Inserting into a std::map does not move its other entries, so a reference returned for one
  // coding stays valid when the other is added.
  static std::map<int, std::string> files;
  auto found = files.find(coding);
  if (found != files.end()) return found->second;
  std::vector<short> pcm(static_cast<std::size_t>(kFrames) * kChannels);
  std::uint32_t noise = 12345;
  double phase = 0;
  for (sf_count_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Summing the phase keeps the wave continuous while its frequency climbs from 100 Hz to about
    // 4100 Hz. The right channel runs at 1.5 times that.
    phase += 2 * 3.141592653589793 * (100 + 4000 * (t / kSeconds)) / kRate;
    noise = noise * 1664525u + 1013904223u;
    // The shift keeps the top 12 bits with their sign, -2048 to 2047, so n lies in [-1, 1). The
    // peak is then about 12000 + 3000 = 15000, well within a short.
    const double n = static_cast<double>(static_cast<std::int32_t>(noise) >> 20) / 2048.0;
    pcm[static_cast<std::size_t>(i) * 2] = static_cast<short>(12000 * std::sin(phase) + 3000 * n);
    pcm[static_cast<std::size_t>(i) * 2 + 1] = static_cast<short>(12000 * std::cos(phase * 1.5) - 3000 * n);
  }
  MemFile out;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | coding;
  SNDFILE* sf = sf_open_virtual(&kMemIo, SFM_WRITE, &info, &out);
  if (sf == nullptr || sf_writef_short(sf, pcm.data(), kFrames) != kFrames) {
    std::fprintf(stderr, "wave_bench: libsndfile cannot write: %s\n", sf_strerror(sf));
  }
  // Closing flushes the last block and completes the header, so it has to come before the bytes
  // are copied.
  sf_close(sf);
  return files[coding] = out.bytes;
}

// The timed part of each benchmark's last run, for the ratio table.
std::map<std::string, double> g_times_real_time;

void Record(benchmark::State& state, const std::string& name, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Ten decodes in 2 s give 60 * 10 / 2 = 300 times real time.
  const double rate = seconds > 0 ? kSeconds * static_cast<double>(state.iterations()) / seconds : 0;
  state.counters["x_real_time"] = rate;
  // The library may call a benchmark several times while it settles on an iteration count; each
  // call overwrites the last.
  g_times_real_time[name] = rate;
}

void BM_Zan(benchmark::State& state, int coding, const char* name) {
  const std::string& file = Encoded(coding);
  // In bytes, at 2 per sample: 10,584,000. ADPCM is stored in whole blocks, so padding in the last
  // one may decode to more, and only less is an error.
  Uint32 expected = static_cast<Uint32>(kFrames) * kChannels * 2;
  // Started after Encoded(), so making the file is not counted.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ZAN_AudioSpec spec;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (ZAN_LoadWAV_RW(ZAN_RWFromConstMem(file.data(), static_cast<Sint32>(file.size())), 1, &spec, &buf,
                       &len) == nullptr) {
      state.SkipWithError(ZAN_GetError());
      break;
    }
    if (len < expected) {
      ZAN_FreeWAV(buf);
      state.SkipWithError("decoded fewer frames than were encoded");
      break;
    }
    benchmark::DoNotOptimize(buf[len - 1]);
    ZAN_FreeWAV(buf);
  }
  Record(state, name, std::chrono::steady_clock::now() - start);
}

void BM_Libsndfile(benchmark::State& state, int coding, const char* name) {
  MemFile in{Encoded(coding)};
  // The 4096 spare frames leave room for padding in the last block.
  std::vector<short> pcm(static_cast<std::size_t>(kFrames + 4096) * kChannels);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The previous iteration left the position where its reading stopped.
    in.pos = 0;
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&kMemIo, SFM_READ, &info, &in);
    if (sf == nullptr) {
      // There is no handle after a failed open; null asks for the error of that open.
      state.SkipWithError(sf_strerror(nullptr));
      break;
    }
    const sf_count_t got = sf_readf_short(sf, pcm.data(), kFrames + 4096);
    sf_close(sf);
    if (got < kFrames) {
      state.SkipWithError("libsndfile decoded fewer frames than were encoded");
      break;
    }
    benchmark::DoNotOptimize(pcm[static_cast<std::size_t>(got) * 2 - 1]);
  }
  Record(state, name, std::chrono::steady_clock::now() - start);
}

// The last argument is the key main() looks up, so it must stay "zan/" or "sndfile/" followed by
// the coding name used there.
BENCHMARK_CAPTURE(BM_Zan, ima_adpcm, SF_FORMAT_IMA_ADPCM, "zan/ima")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libsndfile, ima_adpcm, SF_FORMAT_IMA_ADPCM, "sndfile/ima")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Zan, ms_adpcm, SF_FORMAT_MS_ADPCM, "zan/ms")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libsndfile, ms_adpcm, SF_FORMAT_MS_ADPCM, "sndfile/ms")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-10s%14s%14s%8s\n", "coding", "zan x rt", "sndfile x rt", "ratio");
  for (const char* coding : {"ima", "ms"}) {
    const double ours = g_times_real_time[std::string("zan/") + coding];
    const double theirs = g_times_real_time[std::string("sndfile/") + coding];
    // A benchmark left out by a filter has no entry, operator[] yields 0, and its row is dropped.
    // A ratio above 1 means ours is faster.
    if (ours > 0 && theirs > 0) std::printf("%-10s%14.0f%14.0f%8.2f\n", coding, ours, theirs, ours / theirs);
  }
  return 0;
}
