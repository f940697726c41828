// A short program of surface operations read from bytes: the surface-ops
// fuzz target runs one per input, the replay test runs the inputs it once
// failed on, and the seed generator writes programs with the same encoding.
//
// A program is a sequence of operations on four surface slots; each starts
// with one byte naming the operation, followed by its operands. Sizes, depths,
// palette ranges and flags come mostly from the values clients use, and
// otherwise from a table of edges (negative, 0, the 16-bit limits, INT_MAX);
// a program that runs out of bytes reads zeros. Memory faults show up under
// the sanitizers; broken promises of the interface come back as a finding.
#ifndef ZAN_FUZZ_SURFACE_OPS_H
#define ZAN_FUZZ_SURFACE_OPS_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/init.h"
#include "fuzz/surface_exercise.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/video.h"

namespace zan_fuzz {

enum Op : std::uint8_t {
  kCreate,      // slot size size depth masks flags
  kCreateFrom,  // slot size size depth masks pitch-extra
  kFree,        // slot
  kFill,        // slot rect colour32
  kBlit,        // slot slot rect rect
  kSetColours,  // slot how first count seed
  kColourKey,   // slot flag key32
  kAlpha,       // slot flag value
  kClip,        // slot rect
  kConvert,     // slot(to) slot(from) slot(format) flags
  kStretch,     // slot slot rect rect
  kLock,        // slot
  kUnlock,      // slot
  kDraw,        // slot offset16 length bytes...
  kExercise,    // slot key32 alpha
  kSaveLoad,    // slot
  kColour,      // slot pixel32 r g b a
  kOpCount
};

constexpr int kSlots = 4;
constexpr std::size_t kMaxOps = 200;

// Operand values: a byte below the first edge code picks a common value, the
// others an edge.
constexpr int kSizeEdges[] = {0,     1,     2,     255,   256,    4095, 16383, 16384, 32767,   65532,
                              65533, 65535, 65536, 70000, 100000, -1,   -2,    -4096, INT_MIN, INT_MAX};
constexpr int kDepths[] = {1, 4, 8, 15, 16, 24, 32};
constexpr int kDepthEdges[] = {0, 2, 3, 7, 9, 12, 17, 31, 33, 40, 64, 255, 256, -1, INT_MIN, INT_MAX};
constexpr int kRangeEdges[] = {0,   1,    2,  15, 16,   17,   128,     255,    256,
                               257, 1000, -1, -2, -255, -256, INT_MIN, INT_MAX};
constexpr std::uint8_t kFirstEdge = 224;

struct Masks {
  Uint32 r, g, b, a;
};
constexpr Masks kMasks[] = {
    {0, 0, 0, 0},                                      // the depth's defaults
    {0xF800, 0x07E0, 0x001F, 0},                       // 5-6-5
    {0x7C00, 0x03E0, 0x001F, 0},                       // 5-5-5
    {0x0F00, 0x00F0, 0x000F, 0xF000},                  // 4-4-4-4
    {0xFF0000, 0x00FF00, 0x0000FF, 0},                 // RGB
    {0x0000FF, 0x00FF00, 0xFF0000, 0},                 // BGR
    {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},  // ARGB
    {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},  // RGBA
    {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},  // ABGR
};
constexpr std::uint8_t kRawMasks = sizeof kMasks / sizeof kMasks[0];  // four words follow

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  // Operands of | may be read in either order; these must not be.
  Uint16 U16() {
    const unsigned low = U8();
    return static_cast<Uint16>(low | (U8() << 8));
  }
  Uint32 U32() {
    const Uint32 low = U16();
    return low | (static_cast<Uint32>(U16()) << 16);
  }

  // Sizes up to 47 and ranges up to 19 are given as they are.
  int Size() { return Pick(48, nullptr, 0, kSizeEdges, std::size(kSizeEdges)); }
  int Depth() { return Pick(0, kDepths, std::size(kDepths), kDepthEdges, std::size(kDepthEdges)); }
  int Range() { return Pick(20, nullptr, 0, kRangeEdges, std::size(kRangeEdges)); }
  int Slot() { return U8() % kSlots; }
  Masks Mask() {
    const std::uint8_t b = U8() % (kRawMasks + 1);
    if (b < kRawMasks) return kMasks[b];
    return Masks{U32(), U32(), U32(), U32()};
  }
  // Null, a small rectangle near the origin, or any 16-bit one.
  ZAN_Rect* Rect(ZAN_Rect* storage) {
    switch (U8() % 4) {
      case 0:
        return nullptr;
      case 1:
      case 2:
        *storage = ZAN_Rect{static_cast<Sint8>(U8()), static_cast<Sint8>(U8()), U8(), U8()};
        return storage;
      default:
        *storage = ZAN_Rect{static_cast<Sint16>(U16()), static_cast<Sint16>(U16()), U16(), U16()};
        return storage;
    }
  }

 private:
  // A byte below kFirstEdge is a value below `below`, or an index into
  // `common`; the others index the edges.
  int Pick(int below, const int* common, std::size_t common_count, const int* edges, std::size_t edge_count) {
    const std::uint8_t b = U8();
    if (b >= kFirstEdge) return edges[(b - kFirstEdge) % edge_count];
    return common != nullptr ? common[b % common_count] : b % below;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The flag words clients pass for a colour key or alpha (0, the flag, the
// flag with run-length encoding, encoding alone), and any other.
inline Uint32 StateFlag(Reader& in, Uint32 flag) {
  const Uint32 flags[] = {0, flag, flag | ZAN_RLEACCEL, ZAN_RLEACCEL};
  const std::uint8_t b = in.U8();
  return b < 4 * 60 ? flags[b % 4] : in.U32();
}
inline Uint32 SurfaceFlags(Reader& in) {
  static constexpr Uint32 kFlags[] = {ZAN_HWACCEL,   ZAN_SRCCOLORKEY, ZAN_SRCALPHA, ZAN_RLEACCEL,
                                      ZAN_HWSURFACE, ZAN_ASYNCBLIT,   ZAN_PREALLOC, ZAN_RLEACCELOK};
  const std::uint8_t b = in.U8();
  Uint32 flags = 0;
  for (int i = 0; i < 8; ++i) {
    if ((b >> i) & 1) flags |= kFlags[i];
  }
  return flags;
}

class Program {
 public:
  Program() : allocated_at_start_(surfaces_allocated) {}
  ~Program() { Finish(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Run(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    for (std::size_t n = 0; n < kMaxOps && !in.done() && !exhausted_ && findings_.first().empty(); ++n) {
      const std::uint8_t op = Step(in);
      if (!findings_.first().empty()) {
        findings_.Annotate("step " + std::to_string(n) + ", operation " + std::to_string(op));
      }
    }
  }

  // Frees what is left, as a client's shutdown does, and answers the first
  // broken promise, or "".
  const std::string& Finish() {
    for (int i = 0; i < kSlots; ++i) Free(i);
    if (surfaces_allocated != allocated_at_start_) {
      findings_.Add("surfaces left allocated after every one was freed");
      allocated_at_start_ = surfaces_allocated;
    }
    return findings_.first();
  }

 private:
  struct Slot {
    ZAN_Surface* surface = nullptr;
    std::vector<std::uint8_t> pixels;  // a client's own storage, for ZAN_CreateRGBSurfaceFrom
  };

  // Work in whole-surface passes a program may ask for: dozens of passes over
  // the largest surfaces, few enough that no program runs for seconds under
  // the sanitizers. The program ends at the operation that would exceed it.
  static constexpr std::uint64_t kBudget = std::uint64_t{1} << 26;
  bool Afford(const ZAN_Surface* s, std::uint64_t passes) {
    if (s == nullptr) return true;
    const std::uint64_t cost = passes * static_cast<std::uint64_t>(std::max(s->width, 0)) *
                                   static_cast<std::uint64_t>(std::max(s->height, 0)) +
                               1;
    if (cost > budget_) {
      exhausted_ = true;
      return false;
    }
    budget_ -= cost;
    return true;
  }

  void Free(int i) {
    ZAN_FreeSurface(slots_[i].surface);
    slots_[i].surface = nullptr;
    slots_[i].pixels.clear();
    slots_[i].pixels.shrink_to_fit();
  }

  void Created(int i, ZAN_Surface* s, const char* call) {
    if (s == nullptr) {
      findings_.ExpectMessage(call);
      return;
    }
    if (s->clip_rect.x != 0 || s->clip_rect.y != 0 || s->clip_rect.w != s->width ||
        s->clip_rect.h != s->height) {
      findings_.Add(std::string(call) + " gave a clip rectangle other than the whole surface (" +
                    std::to_string(s->width) + "x" + std::to_string(s->height) + ")");
    }
    Touch(s, findings_);
    slots_[i].surface = s;
  }

  // Runs the next operation and answers which it was.
  std::uint8_t Step(Reader& in) {
    const Op op = static_cast<Op>(in.U8() % kOpCount);
    ZAN_ClearError();
    switch (op) {
      case kCreate: {
        const int i = in.Slot();
        const int w = in.Size();
        const int h = in.Size();
        const int depth = in.Depth();
        const Masks m = in.Mask();
        const Uint32 flags = SurfaceFlags(in);
        Free(i);
        ZAN_ClearError();
        Created(i, ZAN_CreateRGBSurface(flags, w, h, depth, m.r, m.g, m.b, m.a), "ZAN_CreateRGBSurface");
        break;
      }
      case kCreateFrom: {
        const int i = in.Slot();
        const int w = in.Size();
        const int h = in.Size();
        const int depth = in.Depth();
        const Masks m = in.Mask();
        const int extra = static_cast<Sint8>(in.U8());
        Free(i);
        // The row the client thinks it needs, give or take a few bytes: too
        // short a pitch must be refused, a longer one honoured.
        const long long bits = depth > 0 && depth <= 32 ? depth : 8;
        const long long pitch = (static_cast<long long>(w < 0 ? 0 : w) * bits + 7) / 8 + extra;
        if (pitch < 0 || pitch > INT_MAX) break;
        const long long bytes = pitch * (h < 0 ? 0 : h);
        if (bytes > (1 << 22)) break;
        slots_[i].pixels.assign(static_cast<std::size_t>(bytes) + 1, 0xA5);
        ZAN_ClearError();
        Created(i,
                ZAN_CreateRGBSurfaceFrom(slots_[i].pixels.data(), w, h, depth, static_cast<int>(pitch), m.r,
                                         m.g, m.b, m.a),
                "ZAN_CreateRGBSurfaceFrom");
        if (slots_[i].surface == nullptr) slots_[i].pixels.clear();
        break;
      }
      case kFree:
        Free(in.Slot());
        break;
      case kFill: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        ZAN_Rect storage;
        ZAN_Rect* rect = in.Rect(&storage);
        const Uint32 colour = in.U32();
        if (s == nullptr || !Afford(s, 1)) break;
        if (ZAN_FillRect(s, rect, colour) < 0) {
          findings_.ExpectMessage("ZAN_FillRect");
        } else if (rect != nullptr && !Inside(*rect, s)) {
          findings_.Add("ZAN_FillRect reports filling outside the surface");
        }
        break;
      }
      case kBlit: {
        ZAN_Surface* src = slots_[in.Slot()].surface;
        ZAN_Surface* dst = slots_[in.Slot()].surface;
        ZAN_Rect src_storage;
        ZAN_Rect dst_storage;
        ZAN_Rect* src_rect = in.Rect(&src_storage);
        ZAN_Rect* dst_rect = in.Rect(&dst_storage);
        if (!Afford(src, 1)) break;
        // A missing surface is refused with a message, like any other.
        if (ZAN_UpperBlit(src, src_rect, dst, dst_rect) < 0) {
          findings_.ExpectMessage("ZAN_UpperBlit");
        } else if (dst_rect != nullptr && dst != nullptr && !Inside(*dst_rect, dst)) {
          findings_.Add("ZAN_UpperBlit reports drawing outside its destination");
        }
        break;
      }
      case kSetColours: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        const std::uint8_t how = in.U8();
        const int first = in.Range();
        const int count = in.Range();
        const std::uint8_t seed = in.U8();
        // Room for every colour a range starting at -768 or later can reach:
        // the library reads only the colours it sets, wherever the range
        // starts.
        ZAN_Color colours[1024];
        for (int c = 0; c < 1024; ++c) {
          const int v = (c * 37 + seed * 11) & 0xFF;
          colours[c] = ZAN_Color{static_cast<Uint8>(v), static_cast<Uint8>(255 - v),
                                 static_cast<Uint8>(v ^ seed), static_cast<Uint8>(c)};
        }
        if (s == nullptr) break;
        if (how % 2 == 0) {
          ZAN_SetColors(s, colours, first, count);
        } else {
          ZAN_SetPalette(s, how >> 1, colours, first, count);
        }
        break;
      }
      case kColourKey: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        const Uint32 flag = StateFlag(in, ZAN_SRCCOLORKEY);
        const Uint32 key = in.U32();
        if (s != nullptr && Afford(s, 1) && ZAN_SetColorKey(s, flag, key) < 0)
          findings_.ExpectMessage("ZAN_SetColorKey");
        break;
      }
      case kAlpha: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        const Uint32 flag = StateFlag(in, ZAN_SRCALPHA);
        const Uint8 value = in.U8();
        if (s != nullptr && Afford(s, 1) && ZAN_SetAlpha(s, flag, value) < 0)
          findings_.ExpectMessage("ZAN_SetAlpha");
        break;
      }
      case kClip: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        ZAN_Rect storage;
        const ZAN_Rect* rect = in.Rect(&storage);
        if (s == nullptr) break;
        ZAN_SetClipRect(s, rect);
        ZAN_Rect clip;
        ZAN_GetClipRect(s, &clip);
        if (!Inside(clip, s)) findings_.Add("ZAN_SetClipRect left a clip rectangle outside the surface");
        break;
      }
      case kConvert: {
        const int to = in.Slot();
        ZAN_Surface* src = slots_[in.Slot()].surface;
        ZAN_Surface* like = slots_[in.Slot()].surface;
        const Uint32 flags = SurfaceFlags(in);
        if (src == nullptr || like == nullptr || !Afford(src, 2)) break;
        unsigned sum = 0;
        ZAN_Surface* copy = CheckedConvert(src, like->format, flags, findings_, sum);
        if (copy == nullptr) break;
        // The source may be the slot replaced; the copy is already made.
        Free(to);
        slots_[to].surface = copy;
        break;
      }
      case kStretch: {
        ZAN_Surface* src = slots_[in.Slot()].surface;
        ZAN_Surface* dst = slots_[in.Slot()].surface;
        ZAN_Rect src_storage;
        ZAN_Rect dst_storage;
        const ZAN_Rect* src_rect = in.Rect(&src_storage);
        const ZAN_Rect* dst_rect = in.Rect(&dst_storage);
        if (src == nullptr || dst == nullptr || !Afford(src, 1) || !Afford(dst, 1)) break;
        // Stretching copies raw pixels and locks nothing, so a careful
        // client locks both first.
        if (ZAN_LockSurface(src) < 0) {
          findings_.ExpectMessage("ZAN_LockSurface");
          break;
        }
        if (ZAN_LockSurface(dst) < 0) {
          findings_.ExpectMessage("ZAN_LockSurface");
          ZAN_UnlockSurface(src);
          break;
        }
        if (ZAN_SoftStretch(src, src_rect, dst, dst_rect) < 0) findings_.ExpectMessage("ZAN_SoftStretch");
        ZAN_UnlockSurface(dst);
        ZAN_UnlockSurface(src);
        break;
      }
      case kLock: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        if (s != nullptr && Afford(s, 1) && ZAN_LockSurface(s) < 0)
          findings_.ExpectMessage("ZAN_LockSurface");
        break;
      }
      case kUnlock: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        if (s != nullptr && Afford(s, 1)) ZAN_UnlockSurface(s);
        break;
      }
      case kDraw: {
        // Bytes from the program written into the pixels of a locked
        // surface, as a client draws: any pixel value, in range or not.
        ZAN_Surface* s = slots_[in.Slot()].surface;
        const Uint16 offset = in.U16();
        const std::uint8_t length = in.U8();
        std::uint8_t bytes[255];
        for (int b = 0; b < length; ++b) bytes[b] = in.U8();
        if (s == nullptr || s->locked == 0 || s->pixels == nullptr || s->height == 0) break;
        const std::size_t room = static_cast<std::size_t>(s->height) * s->pitch;
        if (room == 0) break;
        for (int b = 0; b < length; ++b) {
          static_cast<std::uint8_t*>(s->pixels)[(offset + static_cast<std::size_t>(b)) % room] = bytes[b];
        }
        break;
      }
      case kExercise: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        const Uint32 key = in.U32();
        const Uint8 alpha = in.U8();
        if (s != nullptr && Afford(s, 64)) Exercise(s, key, alpha, findings_);
        break;
      }
      case kSaveLoad: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        if (s != nullptr && Afford(s, 4)) SaveAndReload(s, findings_);
        break;
      }
      case kColour: {
        ZAN_Surface* s = slots_[in.Slot()].surface;
        const Uint32 pixel = in.U32();
        Uint8 rgba[4] = {in.U8(), in.U8(), in.U8(), in.U8()};
        if (s == nullptr) break;
        Uint8 r, g, b, a;
        ZAN_GetRGBA(pixel, s->format, &r, &g, &b, &a);
        ZAN_GetRGB(ZAN_MapRGBA(s->format, rgba[0], rgba[1], rgba[2], rgba[3]), s->format, &r, &g, &b);
        break;
      }
      case kOpCount:
        break;
    }
    return op;
  }

  Slot slots_[kSlots];
  std::uint64_t budget_ = kBudget;
  bool exhausted_ = false;
  Findings findings_;
  Sint32 allocated_at_start_;
};

// Runs one program whole: the first broken promise, or "".
inline std::string RunProgram(const std::uint8_t* data, std::size_t size) {
  Program program;
  program.Run(data, size);
  return program.Finish();
}

// Palettes change only with a display driver started, so the programs run
// with the virtual one, headless, as the library's own tests do. The answer
// is false with the reason in the error message.
inline bool StartVirtualDisplay() {
  setenv("FRAMIX_BACKEND", "virtual", 1);
  setenv("FRAMIX_VIRTUAL_DESKTOP", "640x480x32", 1);
  unsetenv("FRAMIX_VIRTUAL_SCRIPT");
  return ZAN_WasInit(ZAN_INIT_VIDEO) != 0 || ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_NOPARACHUTE) == 0;
}

// Writes programs in the encoding above; the seed generator and the tests
// build theirs with it. Sizes and ranges below the first edge code are given
// as they are.
class ProgramWriter {
 public:
  ProgramWriter& Create(int slot, int w, int h, int depth_index, int masks, std::uint8_t flags = 0) {
    return Bytes({kCreate, Byte(slot), Byte(w), Byte(h), Byte(depth_index), Byte(masks), flags});
  }
  ProgramWriter& CreateFrom(int slot, int w, int h, int depth_index, int masks, int extra) {
    return Bytes({kCreateFrom, Byte(slot), Byte(w), Byte(h), Byte(depth_index), Byte(masks), Byte(extra)});
  }
  // Sizes, depths and ranges from the tables of edges.
  static int SizeEdge(int index) { return kFirstEdge + index; }
  static int DepthEdge(int index) { return kFirstEdge + index; }
  static int RangeEdge(int index) { return kFirstEdge + index; }
  ProgramWriter& Free(int slot) { return Bytes({kFree, Byte(slot)}); }
  ProgramWriter& Fill(int slot, Uint32 colour) {
    Bytes({kFill, Byte(slot), 0});
    return U32(colour);
  }
  ProgramWriter& FillSmall(int slot, int x, int y, int w, int h, Uint32 colour) {
    Bytes({kFill, Byte(slot), 1, Byte(x), Byte(y), Byte(w), Byte(h)});
    return U32(colour);
  }
  ProgramWriter& Blit(int src, int dst) { return Bytes({kBlit, Byte(src), Byte(dst), 0, 0}); }
  ProgramWriter& BlitAt(int src, int dst, int x, int y) {
    return Bytes({kBlit, Byte(src), Byte(dst), 0, 1, Byte(x), Byte(y), 0, 0});
  }
  ProgramWriter& SetColours(int slot, int how, int first, int count, int seed) {
    return Bytes({kSetColours, Byte(slot), Byte(how), Byte(first), Byte(count), Byte(seed)});
  }
  ProgramWriter& ColourKey(int slot, int flag_index, Uint32 key) {
    Bytes({kColourKey, Byte(slot), Byte(flag_index)});
    return U32(key);
  }
  ProgramWriter& Alpha(int slot, int flag_index, int value) {
    return Bytes({kAlpha, Byte(slot), Byte(flag_index), Byte(value)});
  }
  ProgramWriter& Clip(int slot, int x, int y, int w, int h) {
    return Bytes({kClip, Byte(slot), 1, Byte(x), Byte(y), Byte(w), Byte(h)});
  }
  ProgramWriter& Convert(int to, int from, int like, std::uint8_t flags = 0) {
    return Bytes({kConvert, Byte(to), Byte(from), Byte(like), flags});
  }
  ProgramWriter& Stretch(int src, int dst, int x, int y, int w, int h) {
    return Bytes({kStretch, Byte(src), Byte(dst), 0, 1, Byte(x), Byte(y), Byte(w), Byte(h)});
  }
  ProgramWriter& Lock(int slot) { return Bytes({kLock, Byte(slot)}); }
  ProgramWriter& Unlock(int slot) { return Bytes({kUnlock, Byte(slot)}); }
  ProgramWriter& Draw(int slot, Uint16 offset, const std::vector<std::uint8_t>& bytes) {
    Bytes({kDraw, Byte(slot), Byte(offset & 0xFF), Byte(offset >> 8), Byte(static_cast<int>(bytes.size()))});
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ProgramWriter& Exercise(int slot, Uint32 key, int alpha) {
    Bytes({kExercise, Byte(slot)});
    U32(key);
    return Bytes({Byte(alpha)});
  }
  ProgramWriter& SaveLoad(int slot) { return Bytes({kSaveLoad, Byte(slot)}); }
  ProgramWriter& Colour(int slot, Uint32 pixel) {
    Bytes({kColour, Byte(slot)});
    U32(pixel);
    return Bytes({0x12, 0x34, 0x56, 0x78});
  }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  static std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v); }
  ProgramWriter& Bytes(std::initializer_list<std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ProgramWriter& U32(Uint32 v) {
    return Bytes({Byte(v & 0xFF), Byte((v >> 8) & 0xFF), Byte((v >> 16) & 0xFF), Byte(v >> 24)});
  }
  std::vector<std::uint8_t> data_;
};

}  // namespace zan_fuzz

#endif  // ZAN_FUZZ_SURFACE_OPS_H
