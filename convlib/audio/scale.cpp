// Gain over SampleBuffers: each sample times the gain, rounded to nearest with ties to even.
#include <stdint.h>

#include "machine.h"
#include "pellix.h"

#if defined(PELLIX_HAS_SSE2) && !defined(PELLIX_AUDIO_PORTABLE)
#define PELLIX_SCALE_SSE2 1
#include <emmintrin.h>
#endif

namespace {

// Round to nearest with ties to even, as the truncated part plus a correction, for products
// below 2^63 in magnitude. Beyond that, or for infinities, the result saturates to the 64-bit
// range, and not-a-number gives 0; only the low 32 bits are kept either way.
inline int32_t scale_one(int32_t x, double gain) {
  const double p = static_cast<double>(x) * gain;
  int64_t r;
  if (p >= -kTwoTo63 && p < kTwoTo63) {
    const int64_t b = static_cast<int64_t>(p);
    const double f = p - static_cast<double>(b);  // exact, strictly between -1 and 1
    const bool odd = (b & 1) != 0;
    r = b;
    if (f > 0.5 || (f == 0.5 && odd)) {
      r = b + 1;
    } else if (f < -0.5 || (f == -0.5 && odd)) {
      r = b - 1;
    }
  } else if (p != p) {
    r = 0;
  } else {
    r = p > 0 ? INT64_MAX : INT64_MIN;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

}  // namespace

// The product is rounded to a double like every double operation, by the caller's rounding
// mode; the rounding to an integer is the routine's own and does not depend on it.
void pellix_scale(const int32_t *source, uint64_t count, double gain, int32_t *dest) {
  uint64_t i = 0;
#ifdef PELLIX_SCALE_SSE2
  // Two samples at a time. The conversion rounds by the current rounding mode, so this path is
  // taken only in the default mode, to nearest with ties to even (rounding-control bits of
  // MXCSR clear); a caller that changed the mode gets the scalar rounding steps. A lane that
  // does not fit 32 bits, or is not a number, converts to INT32_MIN; such pairs, and a true
  // INT32_MIN, go through the scalar path instead.
  const __m128d g = _mm_set1_pd(gain);
  const __m128i out_of_range = _mm_set1_epi32(INT32_MIN);
  const uint64_t paired = (_mm_getcsr() & 0x6000u) == 0 ? count : 0;
  for (; paired - i >= 2; i += 2) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(source + i));
    const __m128i r = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(x), g));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(r, out_of_range)) & 0xFF) {
      const int32_t x0 = source[i];
      const int32_t x1 = source[i + 1];
      dest[i] = scale_one(x0, gain);
      dest[i + 1] = scale_one(x1, gain);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + i), r);
    }
  }
#endif
  for (; i < count; ++i) dest[i] = scale_one(source[i], gain);
}
