// The general vector path: any ratio, a group of consecutive outputs side by side, one per lane,
// each lane still a strictly ordered sum. It takes runs of outputs whose taps all lie inside the
// source. There the samples are converted to doubles once per stretch of the source, on the
// stack, rather than once for every tap that reads them. For each output, one multiplication
// forms the products of two (SSE2) or four (AVX2) consecutive taps; the products of the group are
// then transposed so that each lane receives its own output's products, one tap after the other.
// Several groups of lanes are summed at once, since each sum is a chain of dependent additions.
//
// The run is written once, over a Lanes type that sums one group (Sse2Lanes here, the AVX2 one
// in resample_avx2.cpp):
//   kOutputs                    outputs in a group, an even number;
//   outputs(x, row, taps, out)  the samples of kOutputs outputs by pointers to their first taps
//                               (int32_t samples, or doubles of a stretch), their rows, 2H;
//                               writes the kOutputs samples to out.
// Internal linkage, for the reason given in resample_plain.h.
#ifndef PELLIX_AUDIO_RESAMPLE_GENERAL_H
#define PELLIX_AUDIO_RESAMPLE_GENERAL_H

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

#include "audio/hints.h"
#include "audio/resample_plain.h"

namespace {

// Source samples as doubles: x[k] holds source[base + k] for base + k < end. 4 KB of stack.
constexpr int64_t kStretchSamples = 512;

struct Stretch {
  double x[kStretchSamples];
  int64_t base;
  int64_t end;
};

// Makes the stretch hold source samples lo to hi - 1 (all inside the source); false when they are
// too many for it. A new stretch starts at lo and keeps the samples it shares with the old one,
// so that each sample is converted once.
inline bool hold_samples(Stretch &st, const ResampleArgs &a, int64_t lo, int64_t hi) {
  if (lo >= st.base && hi <= st.end) return true;
  if (hi - lo > kStretchSamples) return false;
  int64_t kept = 0;
  if (lo >= st.base && lo < st.end) {
    kept = st.end - lo;
    memmove(st.x, st.x + (lo - st.base), static_cast<size_t>(kept) * sizeof *st.x);
  }
  const int64_t count =
      a.source_count - lo < kStretchSamples ? a.source_count - lo : kStretchSamples;
  const int32_t *from = a.source + lo;
  for (int64_t k = kept; k < count; ++k) st.x[k] = static_cast<double>(from[k]);
  st.base = lo;
  st.end = lo + count;
  return true;
}

// The tap windows of outputs i to i + kOutputs - 1, two at a time, by the operations of locate():
// the first tap of each and the offset of its row in the table. Only while every position lies
// below 2^31 and every index below 2^53: the truncations then fit 32 bits and the indices are
// exact doubles.
template <int kOutputs>
PELLIX_ALWAYS_INLINE void locate_pairs(const ResampleArgs &a, uint64_t i, int64_t *first,
                                       int64_t *row_offset) {
  const __m128d ratio = _mm_set1_pd(a.ratio);
  const __m128d phases = _mm_set1_pd(a.phases);
  // Limiting frac * P to P - 1 before the truncation gives locate()'s row (frac * P >= 0).
  const __m128d last_row = _mm_set1_pd(static_cast<double>(a.last_row));
  // ip - H + 1 fits 32 bits for 0 <= ip < 2^31 and 1 <= H < 2^31.
  const __m128i from_ip = _mm_set1_epi32(static_cast<int32_t>(1 - a.half_taps));
  const __m128i taps = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(a.taps)));
  __m128d index = _mm_add_pd(_mm_set1_pd(static_cast<double>(i)), _mm_set_pd(1.0, 0.0));
  for (int k = 0; k < kOutputs; k += 2) {
    const __m128d pos = _mm_div_pd(index, ratio);
    const __m128i ip = _mm_cvttpd_epi32(pos);
    const __m128d frac = _mm_sub_pd(pos, _mm_cvtepi32_pd(ip));
    const __m128i phase = _mm_cvttpd_epi32(_mm_min_pd(_mm_mul_pd(frac, phases), last_row));
    const __m128i first32 = _mm_add_epi32(ip, from_ip);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(first + k),
                     _mm_unpacklo_epi32(first32, _mm_srai_epi32(first32, 31)));
    // phase * 2H as 64-bit products of unsigned 32-bit lanes (2H < 2^32).
    _mm_storeu_si128(reinterpret_cast<__m128i *>(row_offset + k),
                     _mm_mul_epu32(_mm_unpacklo_epi32(phase, _mm_setzero_si128()), taps));
    index = _mm_add_pd(index, _mm_set1_pd(2.0));
  }
}

inline __m128d two_samples(const double *x) { return _mm_loadu_pd(x); }
inline __m128d two_samples(const int32_t *x) {
  return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(x)));
}

// to_sample() on two lanes, stored. (minpd gives its second operand for a NaN, which the mask of
// ordered lanes then clears.)
inline void store_two_samples(__m128d sum, int32_t *out) {
  const __m128d limited = _mm_max_pd(_mm_min_pd(sum, _mm_set1_pd(32767.0)), _mm_set1_pd(-32768.0));
  const __m128d number = _mm_cmpord_pd(sum, sum);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_cvttpd_epi32(_mm_and_pd(limited, number)));
}

// Six outputs in three pairs of lanes: enough sums in flight to cover the latency of the
// additions, few enough pointers and vectors for the registers.
struct Sse2Lanes {
  static constexpr int kPairs = 3;
  static constexpr int kOutputs = 2 * kPairs;

  // Adds taps t and t + 1 of outputs a and b to their lanes of acc, tap t first.
  template <typename Sample>
  static PELLIX_ALWAYS_INLINE __m128d add_two_taps(__m128d acc, const Sample *xa, const Sample *xb,
                                                   const double *ca, const double *cb) {
    const __m128d pa = _mm_mul_pd(two_samples(xa), _mm_loadu_pd(ca));
    const __m128d pb = _mm_mul_pd(two_samples(xb), _mm_loadu_pd(cb));
    acc = _mm_add_pd(acc, _mm_unpacklo_pd(pa, pb));
    return _mm_add_pd(acc, _mm_unpackhi_pd(pa, pb));
  }

  template <typename Sample>
  static PELLIX_ALWAYS_INLINE void outputs(const Sample *const *x, const double *const *row,
                                           int64_t taps, int32_t *out) {
    __m128d acc[kPairs];
    for (int k = 0; k < kPairs; ++k) acc[k] = _mm_setzero_pd();
    for (int64_t t = 0; t < taps; t += 2) {
      for (int k = 0; k < kPairs; ++k) {
        acc[k] = add_two_taps(acc[k], x[2 * k] + t, x[2 * k + 1] + t, row[2 * k] + t,
                              row[2 * k + 1] + t);
      }
    }
    for (int k = 0; k < kPairs; ++k) store_two_samples(acc[k], out + 2 * k);
  }
};

// From output i on, the outputs whose taps all lie inside the source, a group of
// Lanes::kOutputs at a time, until fewer remain or one of a group has taps outside. Returns the
// index of the first output not written.
template <class Lanes>
PELLIX_ALWAYS_INLINE uint64_t general_outputs(const ResampleArgs &a, uint64_t i,
                                              uint64_t dest_count, int32_t *dest) {
  constexpr int kOutputs = Lanes::kOutputs;
  const bool pairs = static_cast<double>(dest_count - 1) / a.ratio < 2147483648.0 &&
                     dest_count - 1 < (uint64_t{1} << 53);
  Stretch st;
  st.base = 0;
  st.end = 0;
  for (; dest_count - i >= kOutputs; i += kOutputs) {
    int64_t first[kOutputs];
    int64_t row_offset[kOutputs];
    if (pairs) {
      locate_pairs<kOutputs>(a, i, first, row_offset);
    } else {
      for (int k = 0; k < kOutputs; ++k) {
        const TapWindow w = locate(a, i + k);
        first[k] = w.first;
        row_offset[k] = w.row - a.table;
      }
    }
    // The first taps grow with the index, so the group's first and last output bound the rest.
    if (first[0] < 0 || first[kOutputs - 1] > a.inner_last) break;
    const double *row[kOutputs];
    for (int k = 0; k < kOutputs; ++k) row[k] = a.table + row_offset[k];
    if (hold_samples(st, a, first[0], first[kOutputs - 1] + a.taps)) {
      const double *x[kOutputs];
      for (int k = 0; k < kOutputs; ++k) x[k] = st.x + (first[k] - st.base);
      Lanes::outputs(x, row, a.taps, dest + i);
    } else {
      const int32_t *x[kOutputs];
      for (int k = 0; k < kOutputs; ++k) x[k] = a.source + first[k];
      Lanes::outputs(x, row, a.taps, dest + i);
    }
  }
  return i;
}

}  // namespace

#endif
