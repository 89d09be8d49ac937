// Polyphase resampling and gain over SampleBuffers.
//
// Output i of the resampler stands at source position i / ratio. Its integer part ip picks the
// taps, source samples ip - H + 1 to ip + H, and its fraction picks the row of 2H coefficients
// (one of P phases) that weights them. The sum is exact to the bit: every product is rounded
// before it is added, in tap order, and the library is built without contraction into fused
// multiply-adds. Outputs are independent, so the SSE2 path sums two or four outputs side by
// side, one per lane, each lane still a strictly ordered sum; it gives the same bits as the
// portable path.
#include <float.h>
#include <stdint.h>
#include <string.h>

#include "pellix.h"

#if defined(__SSE2__) && !defined(PELLIX_AUDIO_PORTABLE)
#define PELLIX_AUDIO_SSE2 1
#include <emmintrin.h>
#endif

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

// Where one output's taps lie: the first source index and its coefficient row.
struct TapWindow {
  int64_t first;
  const double *row;
};

struct ResampleArgs {
  const int32_t *source;
  int64_t source_count;
  double ratio;
  const double *table;
  double phases;
  int64_t taps;        // 2H
  int64_t half_taps;   // H
  int64_t inner_last;  // an output whose first tap is at 0 to inner_last has all in the source
};

inline TapWindow locate(const ResampleArgs &a, uint64_t i) {
  // Each position from i afresh with a true division: no accumulated step, no reciprocal.
  const double pos = static_cast<double>(i) / a.ratio;
  const int64_t ip = static_cast<int64_t>(pos);  // 0 <= pos < 2^63, checked by the caller
  // pos - ip is exact, so frac < 1. Even the largest double below 1, 1 - 2^-53, times an
  // integer P lies more than half the spacing of doubles below P, so frac * P rounds below P:
  // the phase is at most P - 1 and the row lies inside the table.
  const double frac = pos - static_cast<double>(ip);
  const int64_t phase = static_cast<int64_t>(frac * a.phases);
  return TapWindow{ip - a.half_taps + 1, a.table + phase * a.taps};
}

inline bool is_inner(const ResampleArgs &a, const TapWindow &w) {
  return w.first >= 0 && w.first <= a.inner_last;
}

inline int32_t to_sample(double sum) {
  if (sum != sum) return 0;
  if (sum <= -32768.0) return -32768;
  if (sum >= 32767.0) return 32767;
  return static_cast<int32_t>(sum);
}

// An output with taps outside the source: those taps are skipped.
int32_t edge_output(const ResampleArgs &a, const TapWindow &w) {
  int64_t t = w.first < 0 ? -w.first : 0;
  int64_t end = a.taps;
  if (w.first >= a.source_count) {
    end = 0;
  } else {
    // source_count - first, in unsigned arithmetic: first may be negative.
    const uint64_t room = static_cast<uint64_t>(a.source_count) - static_cast<uint64_t>(w.first);
    if (room < static_cast<uint64_t>(end)) end = static_cast<int64_t>(room);
  }
  double sum = 0.0;
  for (; t < end; ++t) sum += static_cast<double>(a.source[w.first + t]) * w.row[t];
  return to_sample(sum);
}

int32_t inner_output(const ResampleArgs &a, const TapWindow &w) {
  const int32_t *x = a.source + w.first;
  const double *c = w.row;
  double sum = 0.0;
  for (int64_t t = 0; t < a.taps; t += 2) {  // the tap count is even
    sum += static_cast<double>(x[t]) * c[t];
    sum += static_cast<double>(x[t + 1]) * c[t + 1];
  }
  return to_sample(sum);
}

#ifdef PELLIX_AUDIO_SSE2
// Lanes (x[t], y[t]) and (x[t + 1], y[t + 1]) of two outputs' samples, as doubles.
inline void load_pair(const int32_t *x, const int32_t *y, __m128d &at_t, __m128d &at_t1) {
  const __m128i both = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(x)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i *>(y)));
  at_t = _mm_cvtepi32_pd(both);
  at_t1 = _mm_cvtepi32_pd(_mm_shuffle_epi32(both, _MM_SHUFFLE(3, 2, 3, 2)));
}

// Adds taps t and t + 1 of two outputs to their lanes of acc, tap t first.
inline __m128d add_two_taps(__m128d acc, const int32_t *x, const int32_t *y, const double *cx,
                            const double *cy) {
  __m128d s0, s1;
  load_pair(x, y, s0, s1);
  const __m128d c_x = _mm_loadu_pd(cx);
  const __m128d c_y = _mm_loadu_pd(cy);
  acc = _mm_add_pd(acc, _mm_mul_pd(s0, _mm_unpacklo_pd(c_x, c_y)));
  return _mm_add_pd(acc, _mm_mul_pd(s1, _mm_unpackhi_pd(c_x, c_y)));
}

inline void store_lanes(__m128d acc, int32_t *out) {
  out[0] = to_sample(_mm_cvtsd_f64(acc));
  out[1] = to_sample(_mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc)));
}

void two_inner_outputs(const ResampleArgs &a, const TapWindow *w, int32_t *out) {
  const int32_t *x0 = a.source + w[0].first;
  const int32_t *x1 = a.source + w[1].first;
  __m128d acc = _mm_setzero_pd();
  for (int64_t t = 0; t < a.taps; t += 2) {
    acc = add_two_taps(acc, x0 + t, x1 + t, w[0].row + t, w[1].row + t);
  }
  store_lanes(acc, out);
}

// Two independent pairs, so that the additions of one overlap those of the other.
void four_inner_outputs(const ResampleArgs &a, const TapWindow *w, int32_t *out) {
  const int32_t *x0 = a.source + w[0].first;
  const int32_t *x1 = a.source + w[1].first;
  const int32_t *x2 = a.source + w[2].first;
  const int32_t *x3 = a.source + w[3].first;
  __m128d acc01 = _mm_setzero_pd();
  __m128d acc23 = _mm_setzero_pd();
  for (int64_t t = 0; t < a.taps; t += 2) {
    acc01 = add_two_taps(acc01, x0 + t, x1 + t, w[0].row + t, w[1].row + t);
    acc23 = add_two_taps(acc23, x2 + t, x3 + t, w[2].row + t, w[3].row + t);
  }
  store_lanes(acc01, out);
  store_lanes(acc23, out + 2);
}
#endif

}  // namespace

uint64_t pellix_resample(const int32_t *source, int64_t source_count, double ratio,
                         const double *table, int32_t phases, int32_t half_taps, int32_t *dest,
                         uint64_t dest_count) {
  if (dest_count == 0) return 0;
  // Arguments outside the contract give silence rather than undefined conversions: positions
  // must be finite, non-negative and below 2^63, and positions grow with i, so the last one
  // bounds them all.
  const bool usable = half_taps > 0 && phases >= 0 && ratio > 0.0 && ratio <= DBL_MAX &&
                      static_cast<double>(dest_count - 1) / ratio < kTwoTo63;
  if (!usable) {
    memset(dest, 0, dest_count * sizeof *dest);
    return dest_count;
  }

  ResampleArgs a;
  a.source = source;
  a.source_count = source_count;
  a.ratio = ratio;
  a.table = table;
  a.phases = static_cast<double>(phases);
  a.half_taps = half_taps;
  a.taps = 2 * a.half_taps;
  a.inner_last = source_count >= a.taps ? source_count - a.taps : -1;

  uint64_t i = 0;
#ifdef PELLIX_AUDIO_SSE2
  while (dest_count - i >= 4) {
    TapWindow w[4];
    int inner = 0;
    for (; inner < 4; ++inner) {
      w[inner] = locate(a, i + inner);
      if (!is_inner(a, w[inner])) break;
    }
    if (inner == 4) {
      four_inner_outputs(a, w, dest + i);
      i += 4;
    } else if (inner >= 2) {
      two_inner_outputs(a, w, dest + i);
      i += 2;
    } else {
      dest[i] = inner == 1 ? inner_output(a, w[0]) : edge_output(a, w[0]);
      i += 1;
    }
  }
#endif
  for (; i < dest_count; ++i) {
    const TapWindow w = locate(a, i);
    dest[i] = is_inner(a, w) ? inner_output(a, w) : edge_output(a, w);
  }
  return dest_count;
}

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

void pellix_scale(const int32_t *source, uint64_t count, double gain, int32_t *dest) {
  uint64_t i = 0;
#ifdef PELLIX_AUDIO_SSE2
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
