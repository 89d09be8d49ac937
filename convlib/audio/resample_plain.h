// The resampler's definition written out, one output at a time: where an output's taps lie, its
// sum, and how the sum becomes a sample. Every other part gives the same bits, and hands the
// outputs it does not take to these functions.
//
// Output i stands at source position i / ratio. Its integer part ip picks the taps, source
// samples ip - H + 1 to ip + H, and its fraction picks the row of 2H coefficients (one of P
// phases) that weights them. Every product is rounded before it is added, in tap order, and the
// library is built without contraction into fused multiply-adds.
//
// The functions have internal linkage: the sources compiled for AVX2 and AVX-512 include them
// too, and an inline function shared by name could have its AVX-512 copy kept by the linker for
// every caller, which would fault on processors without it.
#ifndef PELLIX_AUDIO_RESAMPLE_PLAIN_H
#define PELLIX_AUDIO_RESAMPLE_PLAIN_H

#include <stdint.h>

#include "audio/resample_parts.h"

// Where one output's taps lie: the first source index and its coefficient row.
struct TapWindow {
  int64_t first;
  const double *row;
};

namespace {

inline TapWindow locate(const ResampleArgs &a, uint64_t i) {
  // Each position from i afresh with a true division: no accumulated step, no reciprocal.
  const double pos = static_cast<double>(i) / a.ratio;
  const int64_t ip = static_cast<int64_t>(pos);  // 0 <= pos < 2^63, checked by the caller
  // pos - ip is exact, so frac < 1. Rounded to nearest, even the largest double below 1,
  // 1 - 2^-53, times an integer P lies more than half the spacing of doubles below P, so
  // frac * P stays below P. Rounded upward it can reach P; that row is read as the last one, so
  // the row lies inside the table in every rounding mode.
  const double frac = pos - static_cast<double>(ip);
  const int64_t phase = static_cast<int64_t>(frac * a.phases);
  const int64_t row = phase < a.last_row ? phase : a.last_row;
  return TapWindow{ip - a.half_taps + 1, a.table + row * a.taps};
}

inline bool is_inner(const ResampleArgs &a, const TapWindow &w) {
  return w.first >= 0 && w.first <= a.inner_last;
}

// A sum as a sample: not a number gives 0, the rest is limited to the 16-bit range and
// truncated toward zero. (Each vector width has its own form of this, which gives the same.)
inline int32_t to_sample(double sum) {
  if (sum != sum) return 0;
  if (sum <= -32768.0) return -32768;
  if (sum >= 32767.0) return 32767;
  return static_cast<int32_t>(sum);
}

// An output with taps outside the source: those taps are skipped.
inline int32_t edge_output(const ResampleArgs &a, const TapWindow &w) {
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

inline int32_t inner_output(const ResampleArgs &a, const TapWindow &w) {
  const int32_t *x = a.source + w.first;
  const double *c = w.row;
  double sum = 0.0;
  for (int64_t t = 0; t < a.taps; t += 2) {  // the tap count is even
    sum += static_cast<double>(x[t]) * c[t];
    sum += static_cast<double>(x[t + 1]) * c[t + 1];
  }
  return to_sample(sum);
}

// Output i, whatever its taps.
inline int32_t plain_output(const ResampleArgs &a, uint64_t i) {
  const TapWindow w = locate(a, i);
  return is_inner(a, w) ? inner_output(a, w) : edge_output(a, w);
}

}  // namespace

#endif
