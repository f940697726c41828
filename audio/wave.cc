// RIFF WAVE files: PCM of 8 and 16 bits as stored, MS ADPCM and IMA ADPCM
// decoded to signed 16-bit little-endian samples.
//
// Every header field is checked before it sizes a buffer or steers a decoder,
// a chunk longer than what the stream still holds is refused before anything
// is allocated for it, and the decoder state lives in the load, so loads on
// several threads never meet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/wave_adpcm.h"
#include "core/error.h"
#include "zan/audio.h"
#include "zan/error.h"
#include "zan/rwops.h"

namespace {

constexpr Uint32 FourCC(const char (&id)[5]) {
  return static_cast<Uint32>(static_cast<Uint8>(id[0])) |
         static_cast<Uint32>(static_cast<Uint8>(id[1])) << 8 |
         static_cast<Uint32>(static_cast<Uint8>(id[2])) << 16 |
         static_cast<Uint32>(static_cast<Uint8>(id[3])) << 24;
}

constexpr Uint32 kRiff = FourCC("RIFF");
constexpr Uint32 kWave = FourCC("WAVE");
constexpr Uint32 kFmt = FourCC("fmt ");
constexpr Uint32 kData = FourCC("data");
constexpr Uint32 kFact = FourCC("fact");
constexpr Uint32 kList = FourCC("LIST");

constexpr Uint16 kTagPcm = 1;
constexpr Uint16 kTagMsAdpcm = 2;
constexpr Uint16 kTagImaAdpcm = 0x11;

// Bytes of the format chunk each tag reads: the common fields, then the
// samples per block, then (MS ADPCM) the coefficient count and the 7 pairs.
constexpr Uint32 kPcmFormatSize = 16;
constexpr Uint32 kImaFormatSize = 20;
constexpr Uint32 kMsFormatSize = 22 + 4 * kMsAdpcmCoefficients;

// Pieces in which chunks are read: a stream that cannot tell its length gets
// memory only for what it has delivered, and no single read exceeds what the
// stream's 32-bit interface can ask for.
constexpr Uint32 kReadPiece = 1u << 20;

Uint16 Le16(const Uint8* p) { return static_cast<Uint16>(p[0] | (p[1] << 8)); }
Uint32 Le32(const Uint8* p) {
  return static_cast<Uint32>(p[0]) | static_cast<Uint32>(p[1]) << 8 | static_cast<Uint32>(p[2]) << 16 |
         static_cast<Uint32>(p[3]) << 24;
}

// Identifiers the loader acts on: after an odd-length chunk, one of these at
// the padded or else the unpadded position tells where the writer put the
// next chunk.
bool KnownChunk(Uint32 id) { return id == kFmt || id == kData || id == kFact || id == kList; }

struct Chunk {
  Uint32 id = 0;
  Uint32 length = 0;
  Uint8* data = nullptr;  // malloc'd; owned by whoever holds the chunk

  void Free() {
    std::free(data);
    data = nullptr;
  }
};

// The stream as the loader sees it: exact reads, one byte of look-ahead for
// the pad-byte decision, and the number of bytes left when the stream can
// tell it.
class Source {
 public:
  explicit Source(ZAN_RW* rw) : rw_(rw) {
    const Sint32 here = rw_->seek(rw_, 0, ZAN_SEEK_CUR);
    if (here < 0) return;
    const Sint32 end = rw_->seek(rw_, 0, ZAN_SEEK_END);
    if (end >= here && rw_->seek(rw_, here, ZAN_SEEK_SET) == here) {
      remaining_ = end - here;
      seekable_ = true;
    } else {
      rw_->seek(rw_, here, ZAN_SEEK_SET);
    }
  }

  // Reads up to n bytes; answers how many came.
  Uint32 ReadSome(Uint8* dst, Uint32 n) {
    Uint32 got = 0;
    if (n > 0 && pushed_ >= 0) {
      dst[got++] = static_cast<Uint8>(pushed_);
      pushed_ = -1;
    }
    while (got < n) {
      const Uint32 want = n - got < kReadPiece ? n - got : kReadPiece;
      const Sint32 r = rw_->read(rw_, dst + got, 1, static_cast<Sint32>(want));
      if (r <= 0) break;
      const Uint32 came = static_cast<Uint32>(r) < want ? static_cast<Uint32>(r) : want;
      got += came;
      if (remaining_ >= 0) remaining_ -= came < remaining_ ? came : remaining_;
    }
    return got;
  }

  bool Read(Uint8* dst, Uint32 n) { return ReadSome(dst, n) == n; }

  void PushBack(Uint8 byte) { pushed_ = byte; }

  // False when the stream is known to hold fewer than n more bytes.
  bool MayHold(Uint32 n) const {
    return remaining_ < 0 || static_cast<std::int64_t>(n) <= remaining_ + (pushed_ >= 0 ? 1 : 0);
  }

  // A whole chunk body, in a block of its own ("Out of memory" or "Error
  // reading from datastream" on failure).
  Uint8* ReadBlock(Uint32 n) {
    if (!MayHold(n)) return ReadFailure();
    if (remaining_ >= 0) {
      auto* block = static_cast<Uint8*>(std::malloc(n > 0 ? n : 1));
      if (block == nullptr) return OutOfMemory();
      if (!Read(block, n)) {
        std::free(block);
        return ReadFailure();
      }
      return block;
    }
    // A stream of unknown length: grow with what arrives.
    Uint8* block = nullptr;
    Uint32 have = 0;
    do {
      const Uint32 piece = n - have < kReadPiece ? n - have : kReadPiece;
      auto* grown = static_cast<Uint8*>(std::realloc(block, have + piece > 0 ? have + piece : 1));
      if (grown == nullptr) {
        std::free(block);
        return OutOfMemory();
      }
      block = grown;
      if (!Read(block + have, piece)) {
        std::free(block);
        return ReadFailure();
      }
      have += piece;
    } while (have < n);
    return block;
  }

  bool Skip(Uint32 n) {
    if (!MayHold(n)) return ReadFailure() != nullptr;
    if (n > 0 && pushed_ >= 0) {
      pushed_ = -1;
      --n;
    }
    if (seekable_ && n > 0) {
      const Sint32 here = rw_->seek(rw_, 0, ZAN_SEEK_CUR);
      if (here >= 0 &&
          rw_->seek(rw_, static_cast<Sint32>(n), ZAN_SEEK_CUR) == here + static_cast<Sint32>(n)) {
        remaining_ -= n;
        return true;
      }
      ZAN_SetErrorCode(ZAN_ERR_READ);
      return false;
    }
    Uint8 scratch[4096];
    while (n > 0) {
      const Uint32 piece = n < sizeof scratch ? n : static_cast<Uint32>(sizeof scratch);
      if (!Read(scratch, piece)) return ReadFailure() != nullptr;
      n -= piece;
    }
    return true;
  }

 private:
  static Uint8* ReadFailure() {
    ZAN_SetErrorCode(ZAN_ERR_READ);
    return nullptr;
  }
  static Uint8* OutOfMemory() {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }

  ZAN_RW* rw_;
  std::int64_t remaining_ = -1;
  bool seekable_ = false;
  int pushed_ = -1;
};

// Reads chunk after chunk, keeping track of the pad byte that RIFF puts after
// a chunk of odd length.
class ChunkReader {
 public:
  explicit ChunkReader(Source* source) : source_(source) {}

  bool Header(Chunk* chunk) {
    Uint8 head[9];
    const bool odd = odd_;
    odd_ = false;
    if (!odd) {
      if (!source_->Read(head, 8)) return ReadFailure();
      return Take(head, chunk);
    }
    // Some writers leave the pad byte out; the identifier we can act on
    // decides, the padded position first.
    const Uint32 got = source_->ReadSome(head, 9);
    if (got == 9 && (KnownChunk(Le32(head + 1)) || !KnownChunk(Le32(head)))) return Take(head + 1, chunk);
    if (got < 8) return ReadFailure();
    if (got == 9) source_->PushBack(head[8]);
    return Take(head, chunk);
  }

  // The header and the body of the next chunk.
  bool Next(Chunk* chunk) {
    if (!Header(chunk)) return false;
    chunk->data = source_->ReadBlock(chunk->length);
    return chunk->data != nullptr;
  }

  bool SkipBody(const Chunk& chunk) { return source_->Skip(chunk.length); }

 private:
  bool Take(const Uint8* head, Chunk* chunk) {
    chunk->id = Le32(head);
    chunk->length = Le32(head + 4);
    chunk->data = nullptr;
    odd_ = (chunk->length & 1) != 0;
    return true;
  }
  static bool ReadFailure() {
    ZAN_SetErrorCode(ZAN_ERR_READ);
    return false;
  }

  Source* source_;
  bool odd_ = false;
};

bool FormatTooShort(Uint32 length, Uint16 tag) {
  char text[80];
  std::snprintf(text, sizeof text, "WAVE format chunk too short: %u bytes for format 0x%.4x",
                static_cast<unsigned>(length), static_cast<unsigned>(tag));
  ZAN_SetError("%s", text);
  return false;
}

// Reads the format chunk's fields into the decoder parameters and refuses
// what the decoders could not handle safely.
bool ReadFormat(const Chunk& fmt, AdpcmFormat* format) {
  if (fmt.length < 2) return FormatTooShort(fmt.length, 0);
  const Uint8* p = fmt.data;
  format->tag = Le16(p);
  if (format->tag != kTagPcm && format->tag != kTagMsAdpcm && format->tag != kTagImaAdpcm) {
    char text[48];
    std::snprintf(text, sizeof text, "Unknown WAVE data format: 0x%.4x", static_cast<unsigned>(format->tag));
    ZAN_SetError("%s", text);
    return false;
  }
  const Uint32 needed = format->tag == kTagPcm        ? kPcmFormatSize
                        : format->tag == kTagImaAdpcm ? kImaFormatSize
                                                      : kMsFormatSize;
  if (fmt.length < needed) return FormatTooShort(fmt.length, format->tag);
  format->channels = Le16(p + 2);
  format->frequency = Le32(p + 4);
  format->byte_rate = Le32(p + 8);
  format->block_align = Le16(p + 12);
  format->bits_per_sample = Le16(p + 14);
  if (format->tag == kTagPcm) return true;
  format->samples_per_block = Le16(p + 18);
  if (format->tag == kTagMsAdpcm) {
    if (Le16(p + 20) != kMsAdpcmCoefficients) {
      ZAN_SetError("Unknown set of MS_ADPCM coefficients");
      return false;
    }
    for (int i = 0; i < kMsAdpcmCoefficients; ++i) {
      format->coefficients[i][0] = static_cast<Sint16>(Le16(p + 22 + 4 * i));
      format->coefficients[i][1] = static_cast<Sint16>(Le16(p + 24 + 4 * i));
    }
  }
  return true;
}

// The block layout must hold the header and the codes the samples per block
// ask for, so that the decoders stay inside the block and the output.
bool CheckAdpcmLayout(const AdpcmFormat& format, int channels) {
  const bool ms = format.tag == kTagMsAdpcm;
  if (channels > 2) {
    ZAN_SetError(
        ms ? "MS ADPCM decoder can only handle %d channels" : "IMA ADPCM decoder can only handle %d channels",
        2);
    return false;
  }
  const Uint32 header = static_cast<Uint32>(channels) * (ms ? kMsAdpcmHeaderSize : kImaAdpcmHeaderSize);
  if (format.block_align == 0 || format.block_align < header) {
    ZAN_SetError("Invalid ADPCM block size %d for %d channels", format.block_align, channels);
    return false;
  }
  const Uint32 spb = format.samples_per_block;
  const Uint32 first = ms ? 2 : 1;  // samples the block header carries per channel
  bool fits = spb >= first;
  if (fits) {
    const Uint32 codes = (spb - first) * static_cast<Uint32>(channels);
    if (ms) {
      fits = codes % 2 == 0 && codes / 2 <= format.block_align - header;
    } else {
      fits = (spb - first) % 8 == 0 && codes / 2 <= format.block_align - header;
    }
  }
  if (!fits) {
    ZAN_SetError("Invalid ADPCM samples per block %d for a block of %d bytes", static_cast<int>(spb),
                 format.block_align);
    return false;
  }
  return true;
}

// The one way out of a failed load: the message is already set.
ZAN_AudioSpec* Fail(Chunk* fmt, Chunk* data, ZAN_RW* src, int freesrc) {
  fmt->Free();
  data->Free();
  if (freesrc) src->close(src);
  return nullptr;
}

}  // namespace

ZAN_AudioSpec* ZAN_LoadWAV_RW(ZAN_RW* src, int freesrc, ZAN_AudioSpec* spec, Uint8** audio_buf,
                              Uint32* audio_len) {
  if (src == nullptr) return nullptr;
  Chunk fmt;
  Chunk data;
  if (spec == nullptr || audio_buf == nullptr || audio_len == nullptr) {
    ZAN_SetError("ZAN_LoadWAV_RW needs a spec, a buffer pointer and a length");
    return Fail(&fmt, &data, src, freesrc);
  }
  Source source(src);

  // A caller that has already read "RIFF" hands over a stream that starts
  // with the length.
  Uint8 head[12];
  bool header_ok = source.Read(head, 8);
  if (header_ok && Le32(head + 4) != kWave) {
    header_ok = source.Read(head + 8, 4) && Le32(head) == kRiff && Le32(head + 8) == kWave;
  }
  if (!header_ok) {
    ZAN_SetError("Unrecognized file type (not WAVE)");
    return Fail(&fmt, &data, src, freesrc);
  }

  ChunkReader chunks(&source);
  for (;;) {
    if (!chunks.Header(&fmt)) {
      return Fail(&fmt, &data, src, freesrc);
    }
    if (fmt.id != kFact && fmt.id != kList) break;
    if (!chunks.SkipBody(fmt)) {
      return Fail(&fmt, &data, src, freesrc);
    }
  }
  if (fmt.id != kFmt) {
    ZAN_SetError("Complex WAVE files not supported");
    return Fail(&fmt, &data, src, freesrc);
  }
  fmt.data = source.ReadBlock(fmt.length);
  AdpcmFormat format;
  if (fmt.data == nullptr || !ReadFormat(fmt, &format)) {
    return Fail(&fmt, &data, src, freesrc);
  }

  const bool adpcm = format.tag != kTagPcm;
  Uint16 sample_format = 0;
  if (format.bits_per_sample == 4 && adpcm) {
    sample_format = ZAN_AUDIO_S16LSB;
  } else if (format.bits_per_sample == 8 && !adpcm) {
    sample_format = ZAN_AUDIO_U8;
  } else if (format.bits_per_sample == 16 && !adpcm) {
    sample_format = ZAN_AUDIO_S16LSB;
  } else {
    ZAN_SetError("Unknown %d-bit PCM data format", format.bits_per_sample);
    return Fail(&fmt, &data, src, freesrc);
  }
  const int channels = format.channels & 0xFF;
  if (channels == 0) {
    ZAN_SetError("WAVE file has no channels");
    return Fail(&fmt, &data, src, freesrc);
  }
  if (adpcm && !CheckAdpcmLayout(format, channels)) {
    return Fail(&fmt, &data, src, freesrc);
  }

  for (;;) {
    if (!chunks.Header(&data)) {
      return Fail(&fmt, &data, src, freesrc);
    }
    if (data.id == kData) break;
    if (!chunks.SkipBody(data)) {
      return Fail(&fmt, &data, src, freesrc);
    }
  }
  data.data = source.ReadBlock(data.length);
  if (data.data == nullptr) {
    return Fail(&fmt, &data, src, freesrc);
  }

  Uint8* samples = data.data;
  Uint32 length = data.length;
  if (adpcm) {
    format.channels = static_cast<Uint16>(channels);
    AdpcmOutput out = format.tag == kTagMsAdpcm ? DecodeMsAdpcm(format, data.data, length)
                                                : DecodeImaAdpcm(format, data.data, length);
    if (out.samples == nullptr) {
      return Fail(&fmt, &data, src, freesrc);
    }
    data.Free();
    samples = out.samples;
    length = out.length;
  }
  data.data = nullptr;

  // Only whole frames; the frame need not be a power of two bytes.
  const Uint32 frame = static_cast<Uint32>((sample_format & 0xFF) / 8 * channels);
  length -= length % frame;

  std::memset(spec, 0, sizeof *spec);
  spec->freq = static_cast<Sint32>(format.frequency);
  spec->format = sample_format;
  spec->channels = static_cast<Uint8>(channels);
  spec->samples = 4096;
  *audio_buf = samples;
  *audio_len = length;
  fmt.Free();
  if (freesrc) src->close(src);
  return spec;
}

void ZAN_FreeWAV(Uint8* audio_buf) { std::free(audio_buf); }
