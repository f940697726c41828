// Audio conversion and mixing in bytes per second beside memcpy of the same
// bytes in the same run (the table at the end prints each as a ratio of it),
// and the audio thread's share of one core while it plays 44.1 kHz stereo in
// real time on the virtual sound output.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zan/audio.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/timer.h"

namespace {

// One second of 44.1 kHz 16-bit stereo: what the audio thread converts per second.
constexpr int kBytes = 176400;

void Memcpy(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<Uint8> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

struct Conversion {
  Uint16 sf;
  Uint8 sc;
  int sr;
  Uint16 df;
  Uint8 dc;
  int dr;
};

// Reported in bytes produced, the bytes a copy of the result would move.
void Convert(benchmark::State& state, Conversion c) {
  ZAN_AudioCVT cvt{};
  if (ZAN_BuildAudioCVT(&cvt, c.sf, c.sc, c.sr, c.df, c.dc, c.dr) != 1) {
    state.SkipWithError(ZAN_GetError());
    return;
  }
  const int len = static_cast<int>(kBytes / cvt.len_ratio);
  std::vector<Uint8> buf(static_cast<std::size_t>(len) * static_cast<std::size_t>(cvt.len_mult), 0x5A);
  cvt.buf = buf.data();
  cvt.len = len;
  for (auto _ : state) {
    if (ZAN_ConvertAudio(&cvt) != 0) {
      state.SkipWithError(ZAN_GetError());
      return;
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * cvt.len_cvt);
}

void MixS16(benchmark::State& state) {
  // Without a device the mix is in signed 16-bit little-endian samples.
  std::vector<Uint8> src(kBytes), dst(kBytes);
  for (int i = 0; i < kBytes; ++i) src[static_cast<std::size_t>(i)] = static_cast<Uint8>(i * 7);
  const int volume = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ZAN_MixAudio(dst.data(), src.data(), kBytes, volume);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct ThreadCpu {
  std::atomic<double> seconds{0.0};
  std::atomic<int> calls{0};
};

// The callback runs on the audio thread: its CPU clock is that thread's.
void Fill(void* userdata, Uint8* stream, int len) {
  auto* cpu = static_cast<ThreadCpu*>(userdata);
  for (int i = 0; i < len; ++i) stream[i] = static_cast<Uint8>(i);
  cpu->seconds.store(ThreadCpuSeconds());
  ++cpu->calls;
}

// Plays state.range(0) ms; reports the audio thread's CPU time as a
// percentage of one core over that time.
void AudioThreadCpu(benchmark::State& state) {
  setenv("MMPM_BACKEND", "virtual", 1);
  const Uint32 ms = static_cast<Uint32>(state.range(0));
  double percent = 0;
  for (auto _ : state) {
    ThreadCpu cpu;
    ZAN_AudioSpec spec{};
    spec.freq = 44100;
    spec.format = ZAN_AUDIO_S16LSB;
    spec.channels = 2;
    spec.samples = 1024;
    spec.callback = Fill;
    spec.userdata = &cpu;
    if (ZAN_OpenAudio(&spec, nullptr) < 0) {
      state.SkipWithError(ZAN_GetError());
      return;
    }
    ZAN_PauseAudio(0);
    ZAN_Delay(ms);
    const int calls = cpu.calls.load();
    const double used = cpu.seconds.load();
    ZAN_CloseAudio();
    if (calls == 0) {
      state.SkipWithError("the callback never ran");
      return;
    }
    percent = 100.0 * used / (ms / 1000.0);
  }
  state.counters["cpu_percent_of_a_core"] = percent;
}

BENCHMARK(Memcpy)->Arg(kBytes);
BENCHMARK_CAPTURE(Convert, U8_to_S16LSB, Conversion{ZAN_AUDIO_U8, 2, 44100, ZAN_AUDIO_S16LSB, 2, 44100});
BENCHMARK_CAPTURE(Convert, S16MSB_to_S16LSB,
                  Conversion{ZAN_AUDIO_S16MSB, 2, 44100, ZAN_AUDIO_S16LSB, 2, 44100});
BENCHMARK_CAPTURE(Convert, 22050_to_44100,
                  Conversion{ZAN_AUDIO_S16LSB, 2, 22050, ZAN_AUDIO_S16LSB, 2, 44100});
BENCHMARK_CAPTURE(Convert, stereo_to_mono,
                  Conversion{ZAN_AUDIO_S16LSB, 2, 44100, ZAN_AUDIO_S16LSB, 1, 44100});
BENCHMARK(MixS16)->Arg(ZAN_MIX_MAXVOLUME)->Arg(64);
BENCHMARK(AudioThreadCpu)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints the usual table, then each conversion and mix as a ratio of memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  void PrintRatios() const {
    auto base = rates_.find("Memcpy/" + std::to_string(kBytes));
    if (base == rates_.end()) return;
    std::printf("\n%-34s%10s%15s%8s\n", "operation (bytes produced)", "MB/s", "memcpy MB/s", "ratio");
    for (const auto& [name, rate] : rates_) {
      if (name == base->first) continue;
      std::printf("%-34s%10.0f%15.0f%8.2f\n", name.c_str(), rate / 1e6, base->second / 1e6,
                  rate / base->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
