// The parts of the resampler compiled for AVX-512 (its foundation, AVX-512F): its vector
// operations, and the phase groups and periods over them. resample.cpp chooses them inside each
// call, when the processor and the system have AVX-512; the general path then takes AVX2's
// groups.
//
// Everything from the region's start on is compiled for AVX-512F, which this file alone asks of
// the compiler; the system headers come before it.
#include <stdint.h>
#include <string.h>

#include "audio/resample_parts.h"

#ifdef PELLIX_AUDIO_AVX
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

#include "audio/hints.h"
#include "audio/resample_grouped.h"
#include "audio/resample_periods.h"

namespace {

struct Avx512 {
  using Vec = __m512d;
  using Mask = __mmask8;
  static constexpr int kLanes = 8;
  static constexpr int kRegisters = 32;
  // The masked forms of the instructions, with every lane selected: the unmasked ones of GCC 12
  // start from an undefined vector, which its uninitialized-value warning reports.
  static constexpr __mmask8 kAll = 0xFF;

  static PELLIX_ALWAYS_INLINE void keep(Vec &v) { __asm__("" : "+v"(v)); }

  static PELLIX_ALWAYS_INLINE Vec zero() { return _mm512_setzero_pd(); }
  static PELLIX_ALWAYS_INLINE Vec broadcast(double v) { return _mm512_set1_pd(v); }
  static PELLIX_ALWAYS_INLINE Vec load(const double *p) { return _mm512_loadu_pd(p); }
  static PELLIX_ALWAYS_INLINE Vec add(Vec x, Vec y) { return _mm512_add_pd(x, y); }
  static PELLIX_ALWAYS_INLINE Vec sub(Vec x, Vec y) { return _mm512_sub_pd(x, y); }
  static PELLIX_ALWAYS_INLINE Vec mul(Vec x, Vec y) { return _mm512_mul_pd(x, y); }
  static PELLIX_ALWAYS_INLINE Vec div(Vec x, Vec y) { return _mm512_div_pd(x, y); }

  // The two coefficients stay in memory: each multiplication broadcasts its own as an operand.
  using Pair = const double *;
  static PELLIX_ALWAYS_INLINE Pair load_pair(const double *p) { return p; }
  template <int k>
  static PELLIX_ALWAYS_INLINE Vec mul_by(Vec x, Pair pair) {
    return mul(x, broadcast(pair[k]));
  }
  static PELLIX_ALWAYS_INLINE Vec ramp(double start, double step) {
    return _mm512_add_pd(
        _mm512_set1_pd(start),
        _mm512_mul_pd(_mm512_set1_pd(step), _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0)));
  }

  // Eight outputs at a time, by the operations of locate(). Limiting frac * P to P - 1 before the
  // truncation gives locate()'s row (frac * P >= 0).
  template <int kOutputs>
  static PELLIX_ALWAYS_INLINE void locate(const ResampleArgs &a, uint64_t i, int64_t *first,
                                          int64_t *row_offset) {
    static_assert(kOutputs % 8 == 0, "eight outputs at a time");
    const Vec ratio = broadcast(a.ratio);
    const Vec phases = broadcast(a.phases);
    const Vec last_row = broadcast(static_cast<double>(a.last_row));
    // ip - H + 1 fits 32 bits for 0 <= ip < 2^31 and 1 <= H < 2^31.
    const __m256i from_ip = _mm256_set1_epi32(static_cast<int32_t>(1 - a.half_taps));
    const __m512i taps = _mm512_set1_epi64(a.taps);
    Vec index = ramp(static_cast<double>(i), 1.0);
    for (int k = 0; k < kOutputs; k += 8) {
      const Vec pos = div(index, ratio);
      const __m256i ip = _mm512_maskz_cvttpd_epi32(kAll, pos);
      const Vec frac = sub(pos, _mm512_maskz_cvtepi32_pd(kAll, ip));
      const __m256i phase =
          _mm512_maskz_cvttpd_epi32(kAll, _mm512_maskz_min_pd(kAll, mul(frac, phases), last_row));
      _mm512_storeu_si512(first + k,
                          _mm512_maskz_cvtepi32_epi64(kAll, _mm256_add_epi32(ip, from_ip)));
      // phase * 2H as 64-bit products of unsigned 32-bit lanes (2H < 2^32).
      _mm512_storeu_si512(
          row_offset + k,
          _mm512_maskz_mul_epu32(kAll, _mm512_maskz_cvtepu32_epi64(kAll, phase), taps));
      index = add(index, broadcast(8.0));
    }
  }

  static PELLIX_ALWAYS_INLINE Mask every_lane() { return kAll; }
  static PELLIX_ALWAYS_INLINE Mask intersect(Mask x, Mask y) { return static_cast<Mask>(x & y); }
  // Each comparison masked by the one before: lanes already out stay out, at no extra cost.
  static PELLIX_ALWAYS_INLINE Mask within(Mask m, Vec x, Vec low, Vec high) {
    return _mm512_mask_cmp_pd_mask(_mm512_mask_cmp_pd_mask(m, low, x, _CMP_LE_OQ), x, high,
                                   _CMP_LT_OQ);
  }
  static PELLIX_ALWAYS_INLINE bool holds_everywhere(Mask m) { return m == kAll; }
  static PELLIX_ALWAYS_INLINE unsigned lanes_outside(Mask m) {
    return ~static_cast<unsigned>(m) & kAll;
  }

  // to_sample() on eight lanes: lanes that are not a number give 0.
  static PELLIX_ALWAYS_INLINE __m256i samples(Vec sum) {
    const Vec limited = _mm512_maskz_max_pd(
        kAll, _mm512_maskz_min_pd(kAll, sum, _mm512_set1_pd(32767.0)), _mm512_set1_pd(-32768.0));
    return _mm512_maskz_cvttpd_epi32(_mm512_cmp_pd_mask(sum, sum, _CMP_ORD_Q), limited);
  }
  static PELLIX_ALWAYS_INLINE void store_samples(Vec sum, int32_t *out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), samples(sum));
  }
  static PELLIX_ALWAYS_INLINE void store_interleaved(Vec sum0, Vec sum1, int32_t *out) {
    // One permutation of the two results (lanes 0 to 7 of each; the upper ones are not read) and
    // one store.
    const __m512i lanes = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    _mm512_storeu_si512(out, _mm512_permutex2var_epi32(_mm512_castsi256_si512(samples(sum0)), lanes,
                                                       _mm512_castsi256_si512(samples(sum1))));
  }
  static PELLIX_ALWAYS_INLINE void store_interleaved4(Vec sum0, Vec sum1, Vec sum2, Vec sum3,
                                                      int32_t *out) {
    // Lane j of the four, side by side: each 128-bit half of e[k] holds lanes k and k + 4.
    const __m256i s0 = samples(sum0), s1 = samples(sum1), s2 = samples(sum2), s3 = samples(sum3);
    const __m256i a = _mm256_unpacklo_epi32(s0, s1), b = _mm256_unpackhi_epi32(s0, s1);
    const __m256i c = _mm256_unpacklo_epi32(s2, s3), d = _mm256_unpackhi_epi32(s2, s3);
    const __m256i e0 = _mm256_unpacklo_epi64(a, c), e1 = _mm256_unpackhi_epi64(a, c);
    const __m256i e2 = _mm256_unpacklo_epi64(b, d), e3 = _mm256_unpackhi_epi64(b, d);
    __m256i *to = reinterpret_cast<__m256i *>(out);
    _mm256_storeu_si256(to, _mm256_permute2x128_si256(e0, e1, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(e2, e3, 0x20));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(e0, e1, 0x31));
    _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(e2, e3, 0x31));
  }
  // Eight vectors of eight int32_t, rows made columns.
  static PELLIX_ALWAYS_INLINE void transpose(__m256i *v) {
    __m256i t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
      t[k] = _mm256_unpacklo_epi32(v[k], v[k + 1]);
      t[k + 1] = _mm256_unpackhi_epi32(v[k], v[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
      u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
      u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
      u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
      u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
    }
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
      v[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
    }
  }
  static PELLIX_ALWAYS_INLINE void store_transposed(const Vec *sums, int32_t *to,
                                                    int64_t lane_step) {
    __m256i v[8];
    for (int u = 0; u < 8; ++u) v[u] = samples(sums[u]);
    transpose(v);
    for (int k = 0; k < 8; ++k) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + k * lane_step), v[k]);
    }
  }

  static PELLIX_ALWAYS_INLINE void convert(const int32_t *from, double *to) {
    const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
    _mm512_storeu_pd(to, _mm512_maskz_cvtepi32_pd(kAll, samples));
  }
  static PELLIX_ALWAYS_INLINE void convert_pairs(const int32_t *from, double *even, double *odd) {
    // Each half of the sixteen samples as its four even ones, then its four odd ones.
    const __m256i split = _mm256_set_epi32(7, 5, 3, 1, 6, 4, 2, 0);
    const __m256i low = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from)), split);
    const __m256i high = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 8)), split);
    _mm512_storeu_pd(even,
                     _mm512_maskz_cvtepi32_pd(kAll, _mm256_permute2x128_si256(low, high, 0x20)));
    _mm512_storeu_pd(odd,
                     _mm512_maskz_cvtepi32_pd(kAll, _mm256_permute2x128_si256(low, high, 0x31)));
  }
  static PELLIX_ALWAYS_INLINE void convert_transposed(const int32_t *from, int64_t lane_step,
                                                      double *to) {
    __m256i v[8];
    for (int k = 0; k < 8; ++k) {
      v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + k * lane_step));
    }
    transpose(v);
    for (int s = 0; s < 8; ++s) _mm512_storeu_pd(to + 8 * s, _mm512_maskz_cvtepi32_pd(kAll, v[s]));
  }
};

}  // namespace

namespace avx512 {

uint64_t grouped_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                     uint64_t dest_count, int32_t *dest) {
  return Grouped<Avx512>::run(a, period, i, dest_count, dest);
}

uint64_t period_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                    uint64_t dest_count, int32_t *dest) {
  // Blocks of sixteen periods, two vectors a row (on 7/6, 160/147 and 441/320 about 15 to 25%
  // faster than one), then of eight for what is left before the end of the call.
  i = Periods<Avx512, 2>::run(a, period, i, dest_count, dest);
  return Periods<Avx512>::run(a, period, i, dest_count, dest);
}

}  // namespace avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // PELLIX_AUDIO_AVX
