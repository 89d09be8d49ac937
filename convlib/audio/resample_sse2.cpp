// The parts of the resampler for SSE2, which every x86-64 processor has: its vector operations,
// and the general path's groups of six outputs in three pairs of lanes over them. The AVX2 and
// AVX-512 paths take their last group of each run from here.
#include <stdint.h>

#include "audio/resample_parts.h"

#ifdef PELLIX_AUDIO_SSE2
#include <emmintrin.h>

#include "audio/hints.h"
#include "audio/resample_general.h"

namespace {

struct Sse2 {
  // Six outputs in three pairs of lanes: enough sums in flight to cover the latency of the
  // additions, few enough pointers and vectors for the 16 registers.
  static constexpr int kPairs = 3;
  static constexpr int kGroupOutputs = 2 * kPairs;

  // Two outputs at a time, by the operations of locate(). Limiting frac * P to P - 1 before the
  // truncation gives locate()'s row (frac * P >= 0).
  template <int kOutputs>
  static PELLIX_ALWAYS_INLINE void locate(const ResampleArgs &a, uint64_t i, int64_t *first,
                                          int64_t *row_offset) {
    const __m128d ratio = _mm_set1_pd(a.ratio);
    const __m128d phases = _mm_set1_pd(a.phases);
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

  static PELLIX_ALWAYS_INLINE __m128d two_samples(const double *x) { return _mm_loadu_pd(x); }
  static PELLIX_ALWAYS_INLINE __m128d two_samples(const int32_t *x) {
    return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(x)));
  }

  // to_sample() on two lanes, stored. (minpd gives its second operand for a NaN, which the mask
  // of ordered lanes then clears.)
  static PELLIX_ALWAYS_INLINE void store_two_samples(__m128d sum, int32_t *out) {
    const __m128d limited =
        _mm_max_pd(_mm_min_pd(sum, _mm_set1_pd(32767.0)), _mm_set1_pd(-32768.0));
    const __m128d number = _mm_cmpord_pd(sum, sum);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out),
                     _mm_cvttpd_epi32(_mm_and_pd(limited, number)));
  }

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

}  // namespace

namespace sse2 {

uint64_t general_run(const ResampleArgs &a, uint64_t i, uint64_t dest_count, int32_t *dest) {
  return general_outputs<Sse2>(a, i, dest_count, dest);
}

}  // namespace sse2

#endif  // PELLIX_AUDIO_SSE2
