// The few vector operations the blending kernels are written in, at three
// widths: 128 bits (the x86_64 baseline), 256 bits (AVX2) and 512 bits
// (AVX-512 BW). Each width's operations carry their own target attribute, so
// that they compile in a library built for the baseline and run only where
// the kernel of their level is chosen. Lanes are named by their width: the
// "16" operations work on 16-bit lanes, the "32" ones on 32-bit lanes.
#pragma once

#include <immintrin.h>

#include "video/simd.h"
#include "zan/types.h"

namespace alpha_vec {

#define ZAN_VEC_INLINE __attribute__((always_inline)) inline

struct V128 {
  using T = __m128i;
  static constexpr int kBytes = 16;

  static ZAN_VEC_INLINE T Load(const void* p) { return _mm_loadu_si128(static_cast<const T*>(p)); }
  static ZAN_VEC_INLINE void Store(void* p, T v) { _mm_storeu_si128(static_cast<T*>(p), v); }
  static ZAN_VEC_INLINE T Set32(Uint32 x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static ZAN_VEC_INLINE T Set16(Uint16 x) { return _mm_set1_epi16(static_cast<short>(x)); }

  static ZAN_VEC_INLINE T And(T a, T b) { return _mm_and_si128(a, b); }
  static ZAN_VEC_INLINE T Or(T a, T b) { return _mm_or_si128(a, b); }
  static ZAN_VEC_INLINE T Xor(T a, T b) { return _mm_xor_si128(a, b); }
  // a where mask is set, else b
  static ZAN_VEC_INLINE T Select(T mask, T a, T b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }

  static ZAN_VEC_INLINE T Sub8(T a, T b) { return _mm_sub_epi8(a, b); }
  // (a + b + 1) >> 1 per unsigned byte
  static ZAN_VEC_INLINE T Avg8(T a, T b) { return _mm_avg_epu8(a, b); }

  static ZAN_VEC_INLINE T Add16(T a, T b) { return _mm_add_epi16(a, b); }
  static ZAN_VEC_INLINE T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
  static ZAN_VEC_INLINE T Mullo16(T a, T b) { return _mm_mullo_epi16(a, b); }
  template <int k>
  static ZAN_VEC_INLINE T Srli16(T a) {
    return _mm_srli_epi16(a, k);
  }
  template <int k>
  static ZAN_VEC_INLINE T Slli16(T a) {
    return _mm_slli_epi16(a, k);
  }
  template <int k>
  static ZAN_VEC_INLINE T Srai16(T a) {
    return _mm_srai_epi16(a, k);
  }
  // if_equal where the 16-bit lanes of a and b are equal, else otherwise
  static ZAN_VEC_INLINE T SelectEq16(T a, T b, T if_equal, T otherwise) {
    return Select(_mm_cmpeq_epi16(a, b), if_equal, otherwise);
  }

  static ZAN_VEC_INLINE T Add32(T a, T b) { return _mm_add_epi32(a, b); }
  template <int k>
  static ZAN_VEC_INLINE T Srli32(T a) {
    return _mm_srli_epi32(a, k);
  }
  template <int k>
  static ZAN_VEC_INLINE T Slli32(T a) {
    return _mm_slli_epi32(a, k);
  }

  // Whether no bit of mask is set in any lane of v, or all of them are.
  static ZAN_VEC_INLINE bool NoneSet(T v, T mask) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, mask), _mm_setzero_si128())) == 0xFFFF;
  }
  static ZAN_VEC_INLINE bool AllSet(T v, T mask) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, mask), mask)) == 0xFFFF;
  }

  // The low and the high 16-bit halves of the 32-bit lanes of a, then b, each
  // gathered into one vector in lane order.
  static ZAN_VEC_INLINE void Halves16(T a, T b, T* low, T* high) {
    // Sign-extended halves pack back unchanged through the saturating pack.
    *low =
        _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    *high = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
  }
};

#define ZAN_VEC256 ZAN_VEC_INLINE ZAN_TARGET_AVX2

struct V256 {
  using T = __m256i;
  static constexpr int kBytes = 32;

  static ZAN_VEC256 T Load(const void* p) { return _mm256_loadu_si256(static_cast<const T*>(p)); }
  static ZAN_VEC256 void Store(void* p, T v) { _mm256_storeu_si256(static_cast<T*>(p), v); }
  static ZAN_VEC256 T Set32(Uint32 x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static ZAN_VEC256 T Set16(Uint16 x) { return _mm256_set1_epi16(static_cast<short>(x)); }

  static ZAN_VEC256 T And(T a, T b) { return _mm256_and_si256(a, b); }
  static ZAN_VEC256 T Or(T a, T b) { return _mm256_or_si256(a, b); }
  static ZAN_VEC256 T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
  static ZAN_VEC256 T Select(T mask, T a, T b) { return _mm256_blendv_epi8(b, a, mask); }

  static ZAN_VEC256 T Sub8(T a, T b) { return _mm256_sub_epi8(a, b); }
  static ZAN_VEC256 T Avg8(T a, T b) { return _mm256_avg_epu8(a, b); }

  static ZAN_VEC256 T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
  static ZAN_VEC256 T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
  static ZAN_VEC256 T Mullo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
  template <int k>
  static ZAN_VEC256 T Srli16(T a) {
    return _mm256_srli_epi16(a, k);
  }
  template <int k>
  static ZAN_VEC256 T Slli16(T a) {
    return _mm256_slli_epi16(a, k);
  }
  template <int k>
  static ZAN_VEC256 T Srai16(T a) {
    return _mm256_srai_epi16(a, k);
  }
  static ZAN_VEC256 T SelectEq16(T a, T b, T if_equal, T otherwise) {
    return Select(_mm256_cmpeq_epi16(a, b), if_equal, otherwise);
  }

  static ZAN_VEC256 T Add32(T a, T b) { return _mm256_add_epi32(a, b); }
  template <int k>
  static ZAN_VEC256 T Srli32(T a) {
    return _mm256_srli_epi32(a, k);
  }
  template <int k>
  static ZAN_VEC256 T Slli32(T a) {
    return _mm256_slli_epi32(a, k);
  }

  static ZAN_VEC256 bool NoneSet(T v, T mask) { return _mm256_testz_si256(v, mask) != 0; }
  static ZAN_VEC256 bool AllSet(T v, T mask) { return _mm256_testc_si256(v, mask) != 0; }

  static ZAN_VEC256 void Halves16(T a, T b, T* low, T* high) {
    // The pack works within 128-bit lanes; the 64-bit quarters then go back
    // into lane order.
    const T lo = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                                    _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
    const T hi = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
    *low = _mm256_permute4x64_epi64(lo, 0xD8);
    *high = _mm256_permute4x64_epi64(hi, 0xD8);
  }
};

#define ZAN_VEC512 ZAN_VEC_INLINE ZAN_TARGET_AVX512

struct V512 {
  using T = __m512i;
  static constexpr int kBytes = 64;

  static ZAN_VEC512 T Load(const void* p) { return _mm512_loadu_si512(p); }
  static ZAN_VEC512 void Store(void* p, T v) { _mm512_storeu_si512(p, v); }
  static ZAN_VEC512 T Set32(Uint32 x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  static ZAN_VEC512 T Set16(Uint16 x) { return _mm512_set1_epi16(static_cast<short>(x)); }

  static ZAN_VEC512 T And(T a, T b) { return _mm512_and_si512(a, b); }
  static ZAN_VEC512 T Or(T a, T b) { return _mm512_or_si512(a, b); }
  static ZAN_VEC512 T Xor(T a, T b) { return _mm512_xor_si512(a, b); }
  static ZAN_VEC512 T Select(T mask, T a, T b) { return _mm512_ternarylogic_epi32(mask, a, b, 0xCA); }

  static ZAN_VEC512 T Sub8(T a, T b) { return _mm512_sub_epi8(a, b); }
  static ZAN_VEC512 T Avg8(T a, T b) { return _mm512_avg_epu8(a, b); }

  static ZAN_VEC512 T Add16(T a, T b) { return _mm512_add_epi16(a, b); }
  static ZAN_VEC512 T Sub16(T a, T b) { return _mm512_sub_epi16(a, b); }
  static ZAN_VEC512 T Mullo16(T a, T b) { return _mm512_mullo_epi16(a, b); }
  template <int k>
  static ZAN_VEC512 T Srli16(T a) {
    return _mm512_srli_epi16(a, k);
  }
  template <int k>
  static ZAN_VEC512 T Slli16(T a) {
    return _mm512_slli_epi16(a, k);
  }
  template <int k>
  static ZAN_VEC512 T Srai16(T a) {
    return _mm512_srai_epi16(a, k);
  }
  static ZAN_VEC512 T SelectEq16(T a, T b, T if_equal, T otherwise) {
    return _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(a, b), otherwise, if_equal);
  }

  static ZAN_VEC512 T Add32(T a, T b) { return _mm512_add_epi32(a, b); }
  // The zero-masked forms: GCC 12 warns of the unmasked ones' undefined
  // fill value; with every lane selected they are the same instruction.
  template <int k>
  static ZAN_VEC512 T Srli32(T a) {
    return _mm512_maskz_srli_epi32(0xFFFF, a, k);
  }
  template <int k>
  static ZAN_VEC512 T Slli32(T a) {
    return _mm512_maskz_slli_epi32(0xFFFF, a, k);
  }

  static ZAN_VEC512 bool NoneSet(T v, T mask) { return _mm512_test_epi32_mask(v, mask) == 0; }
  static ZAN_VEC512 bool AllSet(T v, T mask) {
    return _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, mask), mask) == 0xFFFF;
  }

  static ZAN_VEC512 void Halves16(T a, T b, T* low, T* high) {
    // 16-bit lane i of the result is lane 2i (low) or 2i + 1 (high) of a:b.
    const T even = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28,
                                    26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const T odd = _mm512_add_epi16(even, _mm512_set1_epi16(1));
    *low = _mm512_permutex2var_epi16(a, even, b);
    *high = _mm512_permutex2var_epi16(a, odd, b);
  }
};

}  // namespace alpha_vec
