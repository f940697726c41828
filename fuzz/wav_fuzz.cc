// Fuzz target for the WAVE loader: any byte string must give either a buffer
// of whole frames that converts and mixes like any other sound, or null with
// a message, and never an out-of-bounds access, a leak or undefined
// behaviour. The same bytes also go through a stream that cannot seek, which
// must come to the same answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zan/audio.h"
#include "zan/error.h"
#include "zan/rwops.h"

namespace {

// Inputs beyond this hold nothing a smaller one cannot, and only slow the run.
constexpr std::size_t kMaxInput = 1 << 20;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "wav_fuzz: %s\n", what);
  std::abort();
}

struct Bytes {
  const std::uint8_t* data;
  std::size_t size, pos;
};

// A pipe-like stream: no seeking, and short reads.
ZAN_RW* PipeOver(Bytes* bytes) {
  ZAN_RW* rw = ZAN_AllocRW();
  if (rw == nullptr) Fail("no stream record");
  rw->seek = [](ZAN_RW*, Sint32, Sint32) -> Sint32 { return -1; };
  rw->read = [](ZAN_RW* ctx, void* ptr, Sint32 size, Sint32 maxnum) -> Sint32 {
    auto* b = static_cast<Bytes*>(ctx->state.user.data1);
    if (size <= 0 || maxnum <= 0) return 0;
    std::size_t n = (b->size - b->pos) / static_cast<std::size_t>(size);
    if (n > static_cast<std::size_t>(maxnum)) n = static_cast<std::size_t>(maxnum);
    if (n > 4093) n = 4093;
    std::memcpy(ptr, b->data + b->pos, n * static_cast<std::size_t>(size));
    b->pos += n * static_cast<std::size_t>(size);
    return static_cast<Sint32>(n);
  };
  rw->write = [](ZAN_RW*, const void*, Sint32, Sint32) -> Sint32 { return -1; };
  rw->close = [](ZAN_RW* ctx) -> Sint32 {
    ZAN_FreeRW(ctx);
    return 0;
  };
  rw->state.user.data1 = bytes;
  return rw;
}

// What a player does next: convert to the other sample size and channel
// count (and twice the rate where that is a sane one), then mix the result.
void PlayLikeAClient(const ZAN_AudioSpec& spec, const Uint8* samples, Uint32 len) {
  const bool wide = (spec.format & 0xFF) == 16;
  const Uint16 to_format = wide ? ZAN_AUDIO_U8 : ZAN_AUDIO_S16LSB;
  const Uint8 to_channels = spec.channels == 1 ? 2 : 1;
  const int to_rate = spec.freq > 0 && spec.freq < 200000 ? spec.freq * 2 : spec.freq;
  ZAN_AudioCVT cvt;
  if (ZAN_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, to_format, to_channels, to_rate) < 0)
    return;
  if (len > (1u << 24)) return;  // keeps the conversion's growth within the fuzzer's memory
  std::vector<Uint8> buf(
      static_cast<std::size_t>(len) * static_cast<std::size_t>(cvt.len_mult > 0 ? cvt.len_mult : 1) + 1);
  std::memcpy(buf.data(), samples, len);
  cvt.buf = buf.data();
  cvt.len = static_cast<Sint32>(len);
  if (ZAN_ConvertAudio(&cvt) != 0) return;
  if (cvt.len_cvt < 0 || static_cast<std::size_t>(cvt.len_cvt) > buf.size())
    Fail("conversion overran its buffer");
  std::vector<Uint8> mixed(static_cast<std::size_t>(cvt.len_cvt) + 1, 0);
  ZAN_MixAudio(mixed.data(), cvt.buf, static_cast<Uint32>(cvt.len_cvt), ZAN_MIX_MAXVOLUME / 2);
  ZAN_MixAudio(mixed.data(), samples,
               len < static_cast<Uint32>(cvt.len_cvt) ? len : static_cast<Uint32>(cvt.len_cvt),
               ZAN_MIX_MAXVOLUME);
}

struct Result {
  bool ok = false;
  ZAN_AudioSpec spec{};
  Uint8* buf = nullptr;
  Uint32 len = 0;
};

Result LoadFrom(ZAN_RW* rw) {
  Result r;
  ZAN_ClearError();
  r.ok = ZAN_LoadWAV_RW(rw, 1, &r.spec, &r.buf, &r.len) == &r.spec;
  if (!r.ok && ZAN_GetError()[0] == '\0') Fail("a refused file left no message");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  Result mem = LoadFrom(ZAN_RWFromConstMem(data, static_cast<Sint32>(size)));
  Bytes bytes{data, size, 0};
  Result pipe = LoadFrom(PipeOver(&bytes));
  if (mem.ok != pipe.ok) Fail("a stream that cannot seek gave another answer");
  if (mem.ok) {
    if (mem.len != pipe.len || std::memcmp(mem.buf, pipe.buf, mem.len) != 0 ||
        std::memcmp(&mem.spec, &pipe.spec, sizeof mem.spec) != 0) {
      Fail("a stream that cannot seek gave other samples");
    }
    const Uint32 frame = (mem.spec.format & 0xFF) / 8u * mem.spec.channels;
    if (frame == 0 || mem.len % frame != 0) Fail("samples are not whole frames");
    unsigned sum = 0;
    for (Uint32 i = 0; i < mem.len; ++i) sum += mem.buf[i];
    if (sum == 0xFFFFFFFFu) std::fputc(' ', stderr);  // keeps the reads from being optimised away
    PlayLikeAClient(mem.spec, mem.buf, mem.len);
  }
  ZAN_FreeWAV(mem.buf);
  ZAN_FreeWAV(pipe.buf);
  return 0;
}
