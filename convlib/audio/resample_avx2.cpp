// The parts of the resampler compiled for AVX2: its vector operations, and the general path's
// groups of twelve outputs, the phase groups and the periods over them. resample.cpp chooses them
// inside each call, when the processor and the system have AVX2.
//
// Everything from the region's start on is compiled for AVX2, which this file alone asks of the
// compiler; the system headers come before it.
#include <stdint.h>
#include <string.h>

#include "audio/resample_parts.h"

#ifdef PELLIX_AUDIO_AVX
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "audio/hints.h"
#include "audio/resample_general.h"
#include "audio/resample_grouped.h"
#include "audio/resample_periods.h"

namespace {

struct Avx2 {
  using Vec = __m256d;
  using Mask = __m256d;  // lanes of all ones or all zeros
  static constexpr int kLanes = 4;
  static constexpr int kRegisters = 16;

  static PELLIX_ALWAYS_INLINE void keep(Vec &v) { __asm__("" : "+v"(v)); }

  static PELLIX_ALWAYS_INLINE Vec zero() { return _mm256_setzero_pd(); }
  static PELLIX_ALWAYS_INLINE Vec broadcast(double v) { return _mm256_set1_pd(v); }
  static PELLIX_ALWAYS_INLINE Vec load(const double *p) { return _mm256_loadu_pd(p); }
  static PELLIX_ALWAYS_INLINE Vec add(Vec x, Vec y) { return _mm256_add_pd(x, y); }
  static PELLIX_ALWAYS_INLINE Vec sub(Vec x, Vec y) { return _mm256_sub_pd(x, y); }
  static PELLIX_ALWAYS_INLINE Vec mul(Vec x, Vec y) { return _mm256_mul_pd(x, y); }
  static PELLIX_ALWAYS_INLINE Vec div(Vec x, Vec y) { return _mm256_div_pd(x, y); }

  // The two coefficients stay in memory: each multiplication broadcasts its own as an operand.
  using Pair = const double *;
  static PELLIX_ALWAYS_INLINE Pair load_pair(const double *p) { return p; }
  template <int k>
  static PELLIX_ALWAYS_INLINE Vec mul_by(Vec x, Pair pair) {
    return mul(x, broadcast(pair[k]));
  }
  static PELLIX_ALWAYS_INLINE Vec ramp(double start, double step) {
    return _mm256_add_pd(_mm256_set1_pd(start),
                         _mm256_mul_pd(_mm256_set1_pd(step), _mm256_set_pd(3.0, 2.0, 1.0, 0.0)));
  }

  // Four outputs at a time, by the operations of locate(). Limiting frac * P to P - 1 before the
  // truncation gives locate()'s row (frac * P >= 0).
  template <int kOutputs>
  static PELLIX_ALWAYS_INLINE void locate(const ResampleArgs &a, uint64_t i, int64_t *first,
                                          int64_t *row_offset) {
    static_assert(kOutputs % 4 == 0, "four outputs at a time");
    const Vec ratio = broadcast(a.ratio);
    const Vec phases = broadcast(a.phases);
    const Vec last_row = broadcast(static_cast<double>(a.last_row));
    // ip - H + 1 fits 32 bits for 0 <= ip < 2^31 and 1 <= H < 2^31.
    const __m128i from_ip = _mm_set1_epi32(static_cast<int32_t>(1 - a.half_taps));
    const __m256i taps = _mm256_set1_epi64x(a.taps);
    Vec index = add(broadcast(static_cast<double>(i)), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
    for (int k = 0; k < kOutputs; k += 4) {
      const Vec pos = div(index, ratio);
      const __m128i ip = _mm256_cvttpd_epi32(pos);
      const Vec frac = sub(pos, _mm256_cvtepi32_pd(ip));
      const __m128i phase = _mm256_cvttpd_epi32(_mm256_min_pd(mul(frac, phases), last_row));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(first + k),
                          _mm256_cvtepi32_epi64(_mm_add_epi32(ip, from_ip)));
      // phase * 2H as 64-bit products of unsigned 32-bit lanes (2H < 2^32).
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(row_offset + k),
                          _mm256_mul_epu32(_mm256_cvtepu32_epi64(phase), taps));
      index = add(index, broadcast(4.0));
    }
  }

  static PELLIX_ALWAYS_INLINE Mask every_lane() {
    return _mm256_cmp_pd(zero(), zero(), _CMP_EQ_OQ);
  }
  static PELLIX_ALWAYS_INLINE Mask intersect(Mask x, Mask y) { return _mm256_and_pd(x, y); }
  static PELLIX_ALWAYS_INLINE Mask within(Mask m, Vec x, Vec low, Vec high) {
    return intersect(
        m, intersect(_mm256_cmp_pd(low, x, _CMP_LE_OQ), _mm256_cmp_pd(x, high, _CMP_LT_OQ)));
  }
  static PELLIX_ALWAYS_INLINE bool holds_everywhere(Mask m) { return _mm256_movemask_pd(m) == 0xF; }
  static PELLIX_ALWAYS_INLINE unsigned lanes_outside(Mask m) {
    return ~static_cast<unsigned>(_mm256_movemask_pd(m)) & 0xF;
  }

  // to_sample() on four lanes. (minpd gives its second operand for a NaN, which the mask of
  // ordered lanes then clears.)
  static PELLIX_ALWAYS_INLINE __m128i samples(Vec sum) {
    const Vec limited =
        _mm256_max_pd(_mm256_min_pd(sum, _mm256_set1_pd(32767.0)), _mm256_set1_pd(-32768.0));
    return _mm256_cvttpd_epi32(_mm256_and_pd(limited, _mm256_cmp_pd(sum, sum, _CMP_ORD_Q)));
  }
  static PELLIX_ALWAYS_INLINE void store_samples(Vec sum, int32_t *out) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), samples(sum));
  }
  static PELLIX_ALWAYS_INLINE void store_interleaved(Vec sum0, Vec sum1, int32_t *out) {
    const __m128i s0 = samples(sum0), s1 = samples(sum1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi32(s0, s1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_unpackhi_epi32(s0, s1));
  }
  static PELLIX_ALWAYS_INLINE void store_interleaved4(Vec sum0, Vec sum1, Vec sum2, Vec sum3,
                                                      int32_t *out) {
    __m128i v[4] = {samples(sum0), samples(sum1), samples(sum2), samples(sum3)};
    transpose(v);
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k), v[k]);
  }
  // Four vectors of four int32_t, rows made columns.
  static PELLIX_ALWAYS_INLINE void transpose(__m128i *v) {
    const __m128i a = _mm_unpacklo_epi32(v[0], v[1]), b = _mm_unpackhi_epi32(v[0], v[1]);
    const __m128i c = _mm_unpacklo_epi32(v[2], v[3]), d = _mm_unpackhi_epi32(v[2], v[3]);
    v[0] = _mm_unpacklo_epi64(a, c);
    v[1] = _mm_unpackhi_epi64(a, c);
    v[2] = _mm_unpacklo_epi64(b, d);
    v[3] = _mm_unpackhi_epi64(b, d);
  }
  static PELLIX_ALWAYS_INLINE void store_transposed(const Vec *sums, int32_t *to,
                                                    int64_t lane_step) {
    for (int half = 0; half < 8; half += 4) {
      __m128i v[4];
      for (int u = 0; u < 4; ++u) v[u] = samples(sums[half + u]);
      transpose(v);
      for (int k = 0; k < 4; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + k * lane_step + half), v[k]);
      }
    }
  }

  static PELLIX_ALWAYS_INLINE Vec four_samples(const int32_t *from) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
  }
  static PELLIX_ALWAYS_INLINE void convert(const int32_t *from, double *to) {
    _mm256_storeu_pd(to, four_samples(from));
  }
  static PELLIX_ALWAYS_INLINE void convert_pairs(const int32_t *from, double *even, double *odd) {
    const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
    const __m256i split =
        _mm256_permutevar8x32_epi32(samples, _mm256_set_epi32(7, 5, 3, 1, 6, 4, 2, 0));
    _mm256_storeu_pd(even, _mm256_cvtepi32_pd(_mm256_castsi256_si128(split)));
    _mm256_storeu_pd(odd, _mm256_cvtepi32_pd(_mm256_extracti128_si256(split, 1)));
  }
  static PELLIX_ALWAYS_INLINE void convert_transposed(const int32_t *from, int64_t lane_step,
                                                      double *to) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + k * lane_step));
    }
    transpose(v);
    for (int s = 0; s < 4; ++s) _mm256_storeu_pd(to + 4 * s, _mm256_cvtepi32_pd(v[s]));
  }

  // The general path's groups: twelve outputs in three vectors of four lanes. For each output, one
  // multiplication forms the products of four consecutive taps; four outputs' products are then
  // transposed, so that each lane adds its own output's four products in tap order.
  static constexpr int kQuads = 3;
  static constexpr int kGroupOutputs = 4 * kQuads;

  // Adds taps t to t + 3 of four outputs to their lanes of acc.
  template <typename Sample>
  static PELLIX_ALWAYS_INLINE __m256d add_four_taps(__m256d acc, const Sample *const *x,
                                                    const double *const *row, int64_t t) {
    const __m256d p0 = _mm256_mul_pd(samples_at(x[0] + t), _mm256_loadu_pd(row[0] + t));
    const __m256d p1 = _mm256_mul_pd(samples_at(x[1] + t), _mm256_loadu_pd(row[1] + t));
    const __m256d p2 = _mm256_mul_pd(samples_at(x[2] + t), _mm256_loadu_pd(row[2] + t));
    const __m256d p3 = _mm256_mul_pd(samples_at(x[3] + t), _mm256_loadu_pd(row[3] + t));
    const __m256d even01 = _mm256_unpacklo_pd(p0, p1);  // taps t, t + 2 of outputs 0 and 1
    const __m256d odd01 = _mm256_unpackhi_pd(p0, p1);   // taps t + 1, t + 3
    const __m256d even23 = _mm256_unpacklo_pd(p2, p3);
    const __m256d odd23 = _mm256_unpackhi_pd(p2, p3);
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(even01, even23, 0x20));
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(odd01, odd23, 0x20));
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(even01, even23, 0x31));
    return _mm256_add_pd(acc, _mm256_permute2f128_pd(odd01, odd23, 0x31));
  }

  // The last two taps when 2H is not a multiple of four.
  template <typename Sample>
  static PELLIX_ALWAYS_INLINE __m256d add_two_taps(__m256d acc, const Sample *const *x,
                                                   const double *const *row, int64_t t) {
    __m128d p[4];
    for (int k = 0; k < 4; ++k) p[k] = _mm_mul_pd(two_samples(x[k] + t), _mm_loadu_pd(row[k] + t));
    acc = _mm256_add_pd(acc,
                        _mm256_set_m128d(_mm_unpacklo_pd(p[2], p[3]), _mm_unpacklo_pd(p[0], p[1])));
    return _mm256_add_pd(
        acc, _mm256_set_m128d(_mm_unpackhi_pd(p[2], p[3]), _mm_unpackhi_pd(p[0], p[1])));
  }

  static PELLIX_ALWAYS_INLINE __m256d samples_at(const double *x) { return _mm256_loadu_pd(x); }
  static PELLIX_ALWAYS_INLINE __m256d samples_at(const int32_t *x) { return four_samples(x); }
  static PELLIX_ALWAYS_INLINE __m128d two_samples(const double *x) { return _mm_loadu_pd(x); }
  static PELLIX_ALWAYS_INLINE __m128d two_samples(const int32_t *x) {
    return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(x)));
  }

  template <typename Sample>
  static PELLIX_ALWAYS_INLINE void outputs(const Sample *const *x, const double *const *row,
                                           int64_t taps, int32_t *out) {
    __m256d acc[kQuads];
    for (int k = 0; k < kQuads; ++k) acc[k] = _mm256_setzero_pd();
    int64_t t = 0;
    for (; taps - t >= 4; t += 4) {
      for (int k = 0; k < kQuads; ++k) acc[k] = add_four_taps(acc[k], x + 4 * k, row + 4 * k, t);
    }
    if (t < taps) {
      for (int k = 0; k < kQuads; ++k) acc[k] = add_two_taps(acc[k], x + 4 * k, row + 4 * k, t);
    }
    for (int k = 0; k < kQuads; ++k) store_samples(acc[k], out + 4 * k);
  }
};

}  // namespace

namespace avx2 {

uint64_t general_run(const ResampleArgs &a, uint64_t i, uint64_t dest_count, int32_t *dest) {
  return general_outputs<Avx2>(a, i, dest_count, dest);
}

uint64_t grouped_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                     uint64_t dest_count, int32_t *dest) {
  return Grouped<Avx2>::run(a, period, i, dest_count, dest);
}

uint64_t period_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                    uint64_t dest_count, int32_t *dest) {
  return Periods<Avx2>::run(a, period, i, dest_count, dest);
}

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // PELLIX_AUDIO_AVX
