#include "video/fill.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "video/simd.h"

namespace {

void StorePixel16(Uint8* at, Uint16 value) { std::memcpy(at, &value, sizeof value); }
void StorePixel32(Uint8* at, Uint32 value) { std::memcpy(at, &value, sizeof value); }

// The reference: what every wide kernel must reproduce byte for byte.
void FillRowsScalar(ZAN_Surface* dst, const ZAN_Rect& rect, Uint32 color) {
  const ZAN_PixelFormat* format = dst->format;
  const int bpp = format->bytes_per_pixel;
  Uint8* row = static_cast<Uint8*>(dst->pixels) + rect.y * dst->pitch + rect.x * bpp;
  const int width = rect.w;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * bpp;

  if (format->palette != nullptr || color == 0) {
    const bool words = color == 0 && reinterpret_cast<std::uintptr_t>(row) % 4 == 0 && row_bytes % 4 == 0 &&
                       dst->pitch % 4 == 0;
    for (int y = 0; y < rect.h; ++y, row += dst->pitch) {
      if (words) {
        for (std::size_t i = 0; i < row_bytes; i += 4) {
          StorePixel32(row + i, 0);
        }
      } else {
        std::memset(row, static_cast<Uint8>(color), row_bytes);
      }
    }
    return;
  }

  switch (bpp) {
    case 2: {
      const Uint16 c = static_cast<Uint16>(color);
      const Uint32 pair = (static_cast<Uint32>(c) << 16) | c;
      for (int y = 0; y < rect.h; ++y, row += dst->pitch) {
        Uint8* p = row;
        int n = width;
        if (reinterpret_cast<std::uintptr_t>(p) % 4 != 0) {
          StorePixel16(p, c);
          p += 2;
          --n;
        }
        for (; n >= 2; n -= 2, p += 4) {
          StorePixel32(p, pair);
        }
        if (n == 1) {
          StorePixel16(p, c);
        }
      }
      break;
    }
    case 3:
      for (int y = 0; y < rect.h; ++y, row += dst->pitch) {
        Uint8* p = row;
        for (int x = 0; x < width; ++x, p += 3) {
          p[0] = static_cast<Uint8>(color);
          p[1] = static_cast<Uint8>(color >> 8);
          p[2] = static_cast<Uint8>(color >> 16);
        }
      }
      break;
    case 4:
      for (int y = 0; y < rect.h; ++y, row += dst->pitch) {
        for (int x = 0; x < width; ++x) {
          StorePixel32(row + 4 * x, color);
        }
      }
      break;
    default:
      break;
  }
}

// Vector stores of one width: the three vectors of a row's pattern, loaded
// once per row, and stores of them. No vector value crosses a function
// boundary (the kernel template only holds the object by reference), so each
// member carries its level's target and is inlined into that level's kernel.
struct Bytes16 {
  static constexpr int kWidth = 16;
  __m128i phase[3];
  void Load(const Uint8* from) {
    for (int k = 0; k < 3; ++k)
      phase[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k * kWidth));
  }
  void Store(Uint8* to, int k) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), phase[k]); }
  void Stream(Uint8* to, int k) const { _mm_stream_si128(reinterpret_cast<__m128i*>(to), phase[k]); }
  static void Copy(Uint8* to, const Uint8* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  }
};

struct Bytes32 {
  static constexpr int kWidth = 32;
  __m256i phase[3];
  ZAN_TARGET_AVX2 void Load(const Uint8* from) {
    for (int k = 0; k < 3; ++k) {
      phase[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k * kWidth));
    }
  }
  ZAN_TARGET_AVX2 void Store(Uint8* to, int k) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), phase[k]);
  }
  ZAN_TARGET_AVX2 void Stream(Uint8* to, int k) const {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to), phase[k]);
  }
  ZAN_TARGET_AVX2 static void Copy(Uint8* to, const Uint8* from) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
  }
};

struct Bytes64 {
  static constexpr int kWidth = 64;
  __m512i phase[3];
  ZAN_TARGET_AVX512 void Load(const Uint8* from) {
    for (int k = 0; k < 3; ++k) phase[k] = _mm512_loadu_si512(from + k * kWidth);
  }
  ZAN_TARGET_AVX512 void Store(Uint8* to, int k) const { _mm512_storeu_si512(to, phase[k]); }
  ZAN_TARGET_AVX512 void Stream(Uint8* to, int k) const {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(to), phase[k]);
  }
  ZAN_TARGET_AVX512 static void Copy(Uint8* to, const Uint8* from) {
    _mm512_storeu_si512(to, _mm512_loadu_si512(from));
  }
};

// The pattern repeated from a row's first byte over four vectors. Three
// vectors hold a whole number of pixels of every size (3 x 16 is a multiple
// of 3 and of 4), so the bytes for row offset o start at o mod (3 x width).
constexpr int kSplatBytes = 4 * 64;
constexpr int kWidest = 64;

// One row of n bytes: a first unaligned vector, aligned vectors three by
// three (the three phases of a 3-byte pattern), and a last unaligned vector
// that ends exactly at the row's end. Rows shorter than a vector are copied.
template <class V, bool kStream>
[[gnu::always_inline]] inline void FillRow(V& vectors, Uint8* row, std::size_t n, const Uint8* splat) {
  constexpr std::size_t w = V::kWidth, cycle = 3 * w;
  if (n < w) {
    std::memcpy(row, splat, n);
    return;
  }
  V::Copy(row, splat);
  const std::size_t head = w - reinterpret_cast<std::uintptr_t>(row) % w;
  Uint8* p = row + head;
  std::size_t left = n - head;
  vectors.Load(splat + head);
  const auto store = [&vectors](Uint8* to, int k) {
    if constexpr (kStream) {
      vectors.Stream(to, k);
    } else {
      vectors.Store(to, k);
    }
  };
  for (; left >= 2 * cycle; left -= 2 * cycle, p += 2 * cycle) {
    store(p, 0);
    store(p + w, 1);
    store(p + 2 * w, 2);
    store(p + 3 * w, 0);
    store(p + 4 * w, 1);
    store(p + 5 * w, 2);
  }
  for (int k = 0; left >= w; left -= w, p += w, k = k == 2 ? 0 : k + 1) store(p, k);
  if (left != 0) V::Copy(row + n - w, splat + (n - w) % cycle);
}

struct Rows {
  Uint8* first;
  std::ptrdiff_t pitch;
  std::size_t row_bytes;
  int height;
};

template <class V>
[[gnu::always_inline]] inline void FillRowsWide(const Rows& rows, const Uint8* splat, bool stream) {
  V vectors;
  Uint8* row = rows.first;
  if (stream) {
    for (int y = 0; y < rows.height; ++y, row += rows.pitch)
      FillRow<V, true>(vectors, row, rows.row_bytes, splat);
    _mm_sfence();
  } else {
    for (int y = 0; y < rows.height; ++y, row += rows.pitch) {
      FillRow<V, false>(vectors, row, rows.row_bytes, splat);
    }
  }
}

using WideFill = void (*)(const Rows& rows, const Uint8* splat, bool stream);

void FillSse2(const Rows& rows, const Uint8* splat, bool stream) {
  FillRowsWide<Bytes16>(rows, splat, stream);
}
ZAN_TARGET_AVX2 void FillAvx2(const Rows& rows, const Uint8* splat, bool stream) {
  FillRowsWide<Bytes32>(rows, splat, stream);
}
ZAN_TARGET_AVX512 void FillAvx512(const Rows& rows, const Uint8* splat, bool stream) {
  FillRowsWide<Bytes64>(rows, splat, stream);
}

// The size of the cache of a level that this processor's first core uses:
// the kernel's own description first (on parts with several core clusters
// the system-wide figure counts the caches of all of them), then the C
// library's, then a common size.
std::size_t CacheSize(int level, long fallback) {
  for (int index = 0; index < 8; ++index) {
    const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
    std::ifstream level_file(dir + "level"), size_file(dir + "size");
    int found = 0;
    if (!(level_file >> found) || found != level) continue;
    long kib = 0;
    char unit = 0;
    if (size_file >> kib >> unit && kib > 0 && unit == 'K') return static_cast<std::size_t>(kib) << 10;
  }
  const long bytes = sysconf(level == 3 ? _SC_LEVEL3_CACHE_SIZE : _SC_LEVEL2_CACHE_SIZE);
  return static_cast<std::size_t>(bytes > 0 ? bytes : fallback);
}

// AddressSanitizer does not see inside assembly; under it, the bytes the
// string instruction is about to store must all be addressable.
#if defined(__SANITIZE_ADDRESS__)
#define ZAN_CHECK_ASM_STORES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAN_CHECK_ASM_STORES 1
#endif
#endif

void ExpectWritable([[maybe_unused]] const Uint8* p, [[maybe_unused]] std::size_t n) {
#ifdef ZAN_CHECK_ASM_STORES
  void* bad = __asan_region_is_poisoned(const_cast<Uint8*>(p), n);
  if (bad != nullptr) {
    __asan_describe_address(bad);
    __builtin_trap();
  }
#endif
}

// Patterns of 1, 2 or 4 bytes, as 8 bytes at a time; the tail of fewer than
// 8 bytes starts on a pixel, so the pattern's first bytes fill it.
void FillFastString(const Rows& rows, const Uint8* splat) {
  std::uint64_t pattern;
  std::memcpy(&pattern, splat, sizeof pattern);
  Uint8* row = rows.first;
  for (int y = 0; y < rows.height; ++y, row += rows.pitch) {
    Uint8* p = row;
    std::size_t count = rows.row_bytes / 8;
    ExpectWritable(p, count * 8);
    asm volatile("rep stosq" : "+D"(p), "+c"(count) : "a"(pattern) : "memory");
    std::memcpy(p, splat, rows.row_bytes % 8);
  }
}

std::atomic<std::size_t> forced_fast_string{0}, forced_fast_string_row{0}, forced_streaming{0};

std::size_t Forced(const std::atomic<std::size_t>& forced, std::size_t otherwise) {
  const std::size_t value = forced.load(std::memory_order_relaxed);
  return value != 0 ? value : otherwise;
}

}  // namespace

// Past the second-level cache the fast string stores (what memset itself
// uses for large sizes) beat vector stores: they write whole lines without
// reading them first; below it vector stores are faster. Rows too short to
// repay the instruction's start-up keep vector stores. Past the last-level
// cache non-temporal stores match them and leave the cache alone.
FillThresholds FillThresholdsInUse() {
  static const std::size_t l2 = CacheSize(2, 1L << 20), l3 = CacheSize(3, 8L << 20);
  constexpr std::size_t kFastStringRow = 1024;
  return {Forced(forced_fast_string, l2), Forced(forced_fast_string_row, kFastStringRow),
          Forced(forced_streaming, l3)};
}

void SetFillThresholdsForTesting(const FillThresholds& thresholds) {
  forced_fast_string.store(thresholds.fast_string, std::memory_order_relaxed);
  forced_fast_string_row.store(thresholds.fast_string_row, std::memory_order_relaxed);
  forced_streaming.store(thresholds.streaming, std::memory_order_relaxed);
}

void FillRows(ZAN_Surface* dst, const ZAN_Rect& rect, Uint32 color) {
  const WideFill wide = simd::Pick<WideFill>(nullptr, FillSse2, FillAvx2, FillAvx512);
  if (wide == nullptr) {
    FillRowsScalar(dst, rect, color);
    return;
  }
  const int bpp = dst->format->bytes_per_pixel;
  Rows rows = {static_cast<Uint8*>(dst->pixels) + rect.y * dst->pitch + rect.x * bpp, dst->pitch,
               static_cast<std::size_t>(rect.w) * bpp, rect.h};
  const std::size_t total = rows.row_bytes * rows.height;
  // Rows that follow each other without a gap are one long row: the pattern
  // runs on, as every row holds whole pixels.
  if (rows.pitch == static_cast<std::ptrdiff_t>(rows.row_bytes)) {
    rows.row_bytes = total;
    rows.height = 1;
  }

  Uint8 pattern[4];
  const bool one_byte = dst->format->palette != nullptr || color == 0;
  for (int i = 0; i < bpp; ++i) pattern[i] = static_cast<Uint8>(one_byte ? color : color >> (8 * i));
  bool repeated_byte = true;
  for (int i = 1; i < bpp; ++i) repeated_byte = repeated_byte && pattern[i] == pattern[0];
  const FillThresholds limits = FillThresholdsInUse();
  const bool stream = total > limits.streaming;
  if (repeated_byte && !stream) {
    Uint8* row = rows.first;
    for (int y = 0; y < rows.height; ++y, row += rows.pitch) std::memset(row, pattern[0], rows.row_bytes);
    return;
  }
  alignas(kWidest) Uint8 splat[kSplatBytes];
  for (int i = 0; i < kSplatBytes; ++i) splat[i] = pattern[i % bpp];
  if (!stream && bpp != 3 && total > limits.fast_string && rows.row_bytes >= limits.fast_string_row) {
    FillFastString(rows, splat);
    return;
  }
  wide(rows, splat, stream);
}
