// What the vector parts share: the tap windows of several outputs located at once, and a stretch
// of the source converted to doubles. Internal linkage, for the reason given in resample_plain.h.
#ifndef PELLIX_AUDIO_RESAMPLE_STRETCH_H
#define PELLIX_AUDIO_RESAMPLE_STRETCH_H

#include <stdint.h>
#include <string.h>

#include "audio/hints.h"
#include "audio/resample_plain.h"

namespace {

// Whether V::locate serves the outputs of a call up to dest_count: every position below 2^31 and
// every index below 2^53, so that the truncations fit 32 bits and the indices are exact doubles.
inline bool locates_together(const ResampleArgs &a, uint64_t dest_count) {
  return static_cast<double>(dest_count - 1) / a.ratio < 2147483648.0 &&
         dest_count - 1 < (uint64_t{1} << 53);
}

// The tap windows of outputs i to i + n - 1, as locate() finds them: together where `together`
// (locates_together()), one at a time otherwise.
template <class V, int n>
PELLIX_ALWAYS_INLINE void locate_outputs(const ResampleArgs &a, uint64_t i, bool together,
                                         int64_t *first, int64_t *row_offset) {
  if (together) {
    V::template locate<n>(a, i, first, row_offset);
    return;
  }
  for (int k = 0; k < n; ++k) {
    const TapWindow w = locate(a, i + static_cast<uint64_t>(k));
    first[k] = w.first;
    row_offset[k] = w.row - a.table;
  }
}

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

}  // namespace

#endif
