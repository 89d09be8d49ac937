// Gain over SampleBuffers: each sample times the gain, rounded to nearest with ties to even.
#include <stdint.h>

#include "audio/hints.h"
#include "machine.h"
#include "pellix.h"

#if defined(PELLIX_HAS_SSE2)
#include <xmmintrin.h>  // the rounding mode in MXCSR, which every double operation here obeys
#if !defined(PELLIX_AUDIO_PORTABLE)
#define PELLIX_SCALE_SSE2 1
#include <emmintrin.h>
#endif
#else
#include <fenv.h>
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

// The products, rounded to nearest: called with the rounding mode set to nearest.
PELLIX_NOINLINE void scale_to_nearest(const int32_t *source, uint64_t count, double gain,
                                      int32_t *dest) {
  uint64_t i = 0;
#ifdef PELLIX_SCALE_SSE2
  // Two samples at a time; the conversion rounds to nearest with ties to even. A lane that does
  // not fit 32 bits, or is not a number, converts to INT32_MIN; such pairs, and a true
  // INT32_MIN, go through the scalar path instead.
  const __m128d g = _mm_set1_pd(gain);
  const __m128i out_of_range = _mm_set1_epi32(INT32_MIN);
  for (; count - i >= 2; i += 2) {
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

}  // namespace

// The product of a sample and the gain is rounded like any double operation, by the current
// rounding mode. So that the result does not depend on the mode a caller left set, the mode is
// switched to nearest for the call and back after it; the work is a separate function, which
// the compiler cannot move across the switch.
void pellix_scale(const int32_t *source, uint64_t count, double gain, int32_t *dest) {
#if defined(PELLIX_HAS_SSE2)
  constexpr unsigned kRoundingBits = 0x6000u;  // MXCSR bits 13 and 14; 0 is to nearest
  const unsigned mode = _mm_getcsr() & kRoundingBits;
  if (PELLIX_UNLIKELY(mode != 0)) _mm_setcsr(_mm_getcsr() & ~kRoundingBits);
  scale_to_nearest(source, count, gain, dest);
  if (PELLIX_UNLIKELY(mode != 0)) _mm_setcsr(_mm_getcsr() | mode);
#else
  const int mode = fegetround();
  if (mode != FE_TONEAREST) fesetround(FE_TONEAREST);
  scale_to_nearest(source, count, gain, dest);
  if (mode != FE_TONEAREST) fesetround(mode);
#endif
}
