// The general vector path: any ratio, a group of consecutive outputs side by side, one per lane,
// each lane still a strictly ordered sum. It takes runs of outputs whose taps all lie inside the
// source. There the samples are converted to doubles once per stretch of the source, on the
// stack, rather than once for every tap that reads them. For each output, one multiplication
// forms the products of two (SSE2, NEON) or four (AVX2) consecutive taps; the products of the
// group are then transposed so that each lane receives its own output's products, one tap after
// the other. Several groups of lanes are summed at once, since each sum is a chain of dependent
// additions.
//
// Written once over V (kGroupOutputs, outputs() and locate(); see resample_parts.h).
// Internal linkage, for the reason given in resample_plain.h.
#ifndef PELLIX_AUDIO_RESAMPLE_GENERAL_H
#define PELLIX_AUDIO_RESAMPLE_GENERAL_H

#include <stdint.h>

#include "audio/hints.h"
#include "audio/resample_plain.h"
#include "audio/resample_stretch.h"

namespace {

// From output i on, the outputs whose taps all lie inside the source, a group of
// V::kGroupOutputs at a time, until fewer remain or one of a group has taps outside. Returns the
// index of the first output not written.
template <class V>
PELLIX_ALWAYS_INLINE uint64_t general_outputs(const ResampleArgs &a, uint64_t i,
                                              uint64_t dest_count, int32_t *dest) {
  constexpr int kOutputs = V::kGroupOutputs;
  const bool together = locates_together(a, dest_count);
  Stretch st;
  st.base = 0;
  st.end = 0;
  for (; dest_count - i >= kOutputs; i += kOutputs) {
    int64_t first[kOutputs];
    int64_t row_offset[kOutputs];
    locate_outputs<V, kOutputs>(a, i, together, first, row_offset);
    // The first taps grow with the index, so the group's first and last output bound the rest.
    if (first[0] < 0 || first[kOutputs - 1] > a.inner_last) break;
    const double *row[kOutputs];
    for (int k = 0; k < kOutputs; ++k) row[k] = a.table + row_offset[k];
    if (hold_samples(st, a, first[0], first[kOutputs - 1] + a.taps)) {
      const double *x[kOutputs];
      for (int k = 0; k < kOutputs; ++k) x[k] = st.x + (first[k] - st.base);
      V::outputs(x, row, a.taps, dest + i);
    } else {
      const int32_t *x[kOutputs];
      for (int k = 0; k < kOutputs; ++k) x[k] = a.source + first[k];
      V::outputs(x, row, a.taps, dest + i);
    }
  }
  return i;
}

}  // namespace

#endif
