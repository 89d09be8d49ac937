// What the parts of the resampler hand one another: a call's arguments, the period of a ratio
// of two small integers, and the entry points of the parts compiled for AVX2 and AVX-512.
//
// The parts, each in its own file:
//   resample.cpp         the export and the choice of a path for each call (dispatch);
//   resample_plain.h     the definition written out, one output at a time;
//   resample_general.h   groups of consecutive outputs side by side, for any ratio;
//   resample_grouped.h   phase groups, for l / m with l and m up to 8 (halving, doubling);
//   resample_periods.h   a period in each lane, for the other l / m (7/6, 44.1 <-> 48 kHz);
//   resample_avx2.cpp, resample_avx512.cpp   the vector operations of one instruction set, and
//                        the vector parts compiled for it.
#ifndef PELLIX_AUDIO_RESAMPLE_PARTS_H
#define PELLIX_AUDIO_RESAMPLE_PARTS_H

#include <stdint.h>

#include "machine.h"

struct ResampleArgs {
  const int32_t *source;
  int64_t source_count;
  double ratio;
  const double *table;
  double phases;
  int64_t taps;        // 2H
  int64_t half_taps;   // H
  int64_t inner_last;  // an output whose first tap is at 0 to inner_last has all in the source
  int64_t last_row;    // max(P, 1) - 1
};

// A ratio that is exactly l / m as a double, l and m in lowest terms: output i + l then stands
// m source samples after output i, at the same phase, up to the rounding of the division near
// phase boundaries (which every part that relies on the pattern checks).
struct RatioPeriod {
  int64_t l;
  int64_t m;
};

// Ratios that phase groups take: l and m at most 8, so that a block of every phase stays short
// and the source splits into few streams.
constexpr int64_t kGroupedMostL = 8;
constexpr int64_t kGroupedMostM = 8;
// Ratios that periods take beyond those: l and m at most 1024, which covers the rates in use
// (48 kHz from 11.025 kHz is 640 / 147).
constexpr int64_t kPeriodMostL = 1024;
constexpr int64_t kPeriodMostM = 1024;

// Each returns the index of the first output it did not write, from output i on; outputs i to
// dest_count - 1 are the call's. general_run: outputs whose taps lie inside the source, until
// one does not. grouped_run and period_run: while the ratio's pattern serves, see their files.
#if defined(PELLIX_HAS_SSE2) && !defined(PELLIX_AUDIO_PORTABLE) && \
    (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define PELLIX_AUDIO_AVX 1
// Declared hidden as they are defined: calls between the library's objects then stay direct
// (no global offset table), as in every other part of the library.
#ifdef __ELF__
#pragma GCC visibility push(hidden)
#endif
namespace avx2 {
uint64_t general_run(const ResampleArgs &a, uint64_t i, uint64_t dest_count, int32_t *dest);
uint64_t grouped_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                     uint64_t dest_count, int32_t *dest);
uint64_t period_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                    uint64_t dest_count, int32_t *dest);
}  // namespace avx2
namespace avx512 {
uint64_t grouped_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                     uint64_t dest_count, int32_t *dest);
uint64_t period_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                    uint64_t dest_count, int32_t *dest);
}  // namespace avx512
#ifdef __ELF__
#pragma GCC visibility pop
#endif
#endif

#endif
