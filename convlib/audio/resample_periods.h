// A period in each lane, for a ratio of exactly l / m that phase groups do not take (7/6; 44.1 to
// 48 kHz and back: 160 / 147 and 147 / 160; 32 to 44.1 kHz: 441 / 320). The l outputs of
// a period stand over m source samples, and output j of every period has the same phase and the
// same first tap relative to its period's start. So lane k of a vector takes period k of a block
// of kLanes periods: tap t of output j is one broadcast coefficient times one vector of samples,
// lane k's from its own period, once the block's source is transposed (row s holding sample s of
// every lane's period side by side). Each lane adds its own output's products in tap order.
//
// A block can also be kRowVectors vectors wide (kRowVectors * kLanes periods), its rows in as many
// planes: each coefficient, broadcast once, then multiplies a vector of every plane. That halves
// the loads of the coefficients and the locating per output where the registers hold twice the
// sums (AVX-512's 32: sixteen sums); with 16 registers (AVX2) or two doubles a vector (NEON), one
// vector a row.
//
// The phases and first taps of a block are those of its first lane, located as locate() does.
// Every other output's position is computed by the division too and checked against them, as
// the phase groups check theirs. Near a phase boundary the rounding of i / ratio can put an
// output on the other side; within a stretch of positions it does so in every period alike, so
// the first lane carries the change to the others. Outputs that still disagree (where the
// rounding changes inside a block) are recomputed one at a time.
//
// Written once over V, the vector operations of one instruction set (the contract is in
// resample_parts.h).
// Internal linkage, for the reason given in resample_plain.h.
#ifndef PELLIX_AUDIO_RESAMPLE_PERIODS_H
#define PELLIX_AUDIO_RESAMPLE_PERIODS_H

#include <stdint.h>

#include "audio/hints.h"
#include "audio/resample_plain.h"
#include "audio/resample_stretch.h"

namespace {

template <class V, int kRowVectors = 1>
struct Periods {
  using Vec = typename V::Vec;
  using Mask = typename V::Mask;
  static constexpr int kLanes = V::kLanes;
  // Periods of a block: kRowVectors vectors of kLanes, each tap's coefficient broadcast once for
  // all of them.
  static constexpr int kWide = kLanes * kRowVectors;

  // Outputs of a period summed at once, each its own chain of additions: enough to keep the
  // additions busy.
  static constexpr int kOutputsAtOnce = 8;
  // The transposed source of a stretch of a period's outputs: kRowVectors planes of 12 KB of
  // stack, rows of kLanes; plane r holds the periods r * kLanes to r * kLanes + kLanes - 1.
  static constexpr int64_t kRows = 1536 / kLanes;
  static constexpr int64_t kPlane = kRows * kLanes;
  // Outputs of a period taken in one stretch at most.
  static constexpr int64_t kStretchOutputs = 128;
  // Short periods are taken several at a time (as one period of l and m times as many), so that
  // the taps reaching past a stretch weigh little.
  static constexpr int64_t kShortestPeriod = 64;
  // Vectors of outputs whose positions are checked at once: independent divisions in flight.
  static constexpr int kChecks = 4;

  // Outputs j0 to j0 + n - 1 of each lane's period, all inside the source; lane k's output j is
  // dest[k * l + j] and stands at index + k * l + j. first[j] and row[j] are the first lane's.
  static PELLIX_ALWAYS_INLINE void stretch(const ResampleArgs &a, int64_t l, int64_t m,
                                           uint64_t index, const int64_t *first,
                                           const double *const *row, int64_t n, int32_t *dest) {
    alignas(64) double rows[kPlane * kRowVectors];
    unsigned outside[kStretchOutputs];

    // Which outputs of the other lanes follow the first lane's pattern, by the check of
    // resample_grouped.h. The first lane's outputs need none: their windows are located as
    // locate() does. A vector takes kLanes consecutive outputs of one lane, so that its division
    // does not wait for the one before.
    alignas(64) double want_ip[kStretchOutputs + kChecks * kLanes];
    alignas(64) double phase[kStretchOutputs + kChecks * kLanes];
    // A row's offset is its phase times 2H exactly, so the product by the rounded 1 / 2H lies
    // within a millionth of the phase, whatever the rounding mode: adding 0.5 and truncating
    // gives the phase without an integer division.
    const double per_tap = 1.0 / static_cast<double>(a.taps);
#pragma GCC unroll 4
    for (int64_t j = 0; j < n + kChecks * kLanes; ++j) {
      const int64_t at = j < n ? j : n - 1;  // past the stretch, its last output again
      want_ip[j] = static_cast<double>(first[at] + a.half_taps - 1);
      const double offset = static_cast<double>(row[at] - a.table);
      phase[j] = static_cast<double>(static_cast<int64_t>(offset * per_tap + 0.5));
    }
    const Vec ratio = V::broadcast(a.ratio);
    const Vec phases = V::broadcast(a.phases >= 1.0 ? a.phases : 1.0);
    const Vec one = V::broadcast(1.0);
    const Vec steps = V::ramp(0.0, 1.0);
    for (int64_t j = 0; j < n; ++j) outside[j] = 0;
    unsigned any_outside = 0;
    for (int k = 1; k < kWide; ++k) {
      const Vec lane_ip = V::broadcast(static_cast<double>(k * m));
      // kChecks vectors a step, each its own chain from the division on.
      for (int64_t j = 0; j < n; j += kChecks * kLanes) {
        Mask holds[kChecks];
        for (int h = 0; h < kChecks; ++h) {
          const int64_t at_j = j + h * kLanes;
          const Vec at =
              V::add(V::broadcast(static_cast<double>(index + static_cast<uint64_t>(k * l + at_j))),
                     steps);
          const Vec low = V::load(phase + at_j);
          const Vec from = V::add(V::load(want_ip + at_j), lane_ip);
          holds[h] = V::within(V::every_lane(), V::mul(V::sub(V::div(at, ratio), from), phases),
                               low, V::add(low, one));
        }
        // Mostly every lane holds: one test for all of them.
        Mask all = holds[0];
        for (int h = 1; h < kChecks; ++h) all = V::intersect(all, holds[h]);
        if (V::holds_everywhere(all)) continue;
        uint64_t lanes = 0;
        for (int h = 0; h < kChecks; ++h) {
          lanes |= uint64_t{V::lanes_outside(holds[h])} << (h * kLanes);
        }
        if (n - j < kChecks * kLanes) lanes &= (uint64_t{1} << (n - j)) - 1;
        any_outside |= lanes != 0;
        for (; lanes != 0; lanes &= lanes - 1) outside[j + __builtin_ctzll(lanes)] |= 1u << k;
      }
    }

    // The samples under the stretch, transposed: row s of each plane holds sample first[0] + s
    // of each of its lanes' periods.
    const int32_t *from = a.source + first[0];
    const int64_t count = first[n - 1] - first[0] + a.taps;
    for (int r = 0; r < kRowVectors; ++r) {
      int64_t s = 0;
#pragma GCC unroll 4
      for (; count - s >= kLanes; s += kLanes) {
        V::convert_transposed(from + r * kLanes * m + s, m, rows + r * kPlane + s * kLanes);
      }
      for (; s < count; ++s) {
        for (int k = 0; k < kLanes; ++k) {
          rows[r * kPlane + s * kLanes + k] = static_cast<double>(from[(r * kLanes + k) * m + s]);
        }
      }
    }

    for (int64_t j0 = 0; j0 < n; j0 += kOutputsAtOnce) {
      const double *x[kOutputsAtOnce];
      const double *c[kOutputsAtOnce];
      for (int u = 0; u < kOutputsAtOnce; ++u) {
        // Past the stretch's end, the last output again (not stored).
        const int64_t j = j0 + u < n ? j0 + u : n - 1;
        x[u] = rows + (first[j] - first[0]) * kLanes;
        c[u] = row[j];
      }
      // Two taps a step (the tap count is even), whose two coefficients one load can bring in
      // where the instruction set multiplies by one lane of a vector (NEON). The first tap's
      // products start the sums, as in resample_grouped.h: skipping their addition to 0.0 changes
      // at most the sign of a zero sum, and a zero of either sign gives the output 0.
      // Where a plane follows another, each coefficient's broadcast serves kRowVectors
      // products, the same row of every plane.
      Vec acc[kRowVectors][kOutputsAtOnce];
      for (int u = 0; u < kOutputsAtOnce; ++u) {
        const typename V::Pair pair = V::load_pair(c[u]);
        for (int r = 0; r < kRowVectors; ++r) {
          const double *p = x[u] + r * kPlane;
          acc[r][u] = V::template mul_by<0>(V::load(p), pair);
          acc[r][u] = V::add(acc[r][u], V::template mul_by<1>(V::load(p + kLanes), pair));
        }
      }
      for (int64_t t = 2; t < a.taps; t += 2) {
        for (int u = 0; u < kOutputsAtOnce; ++u) {
          const typename V::Pair pair = V::load_pair(c[u] + t);
          for (int r = 0; r < kRowVectors; ++r) {
            const double *p = x[u] + r * kPlane + t * kLanes;
            acc[r][u] = V::add(acc[r][u], V::template mul_by<0>(V::load(p), pair));
            acc[r][u] = V::add(acc[r][u], V::template mul_by<1>(V::load(p + kLanes), pair));
          }
        }
      }
      for (int r = 0; r < kRowVectors; ++r) {
        int32_t *to = dest + r * kLanes * l;
        if (n - j0 >= kOutputsAtOnce) {
          V::store_transposed(acc[r], to + j0, l);
        } else {
          int32_t sums[kLanes * kOutputsAtOnce];
          V::store_transposed(acc[r], sums, kOutputsAtOnce);
          for (int k = 0; k < kLanes; ++k) {
            for (int64_t j = j0; j < n; ++j) to[k * l + j] = sums[k * kOutputsAtOnce + j - j0];
          }
        }
      }
    }

    if (any_outside == 0) return;
    for (int64_t j = 0; j < n; ++j) {
      for (unsigned lanes = outside[j]; lanes != 0; lanes &= lanes - 1) {
        const int64_t at = __builtin_ctz(lanes) * l + j;
        dest[at] = plain_output(a, index + static_cast<uint64_t>(at));
      }
    }
  }

  // Blocks of kWide periods from output i on, while a whole block lies inside the call and its
  // taps inside the source. Returns the index of the first output not written.
  static PELLIX_NOINLINE uint64_t run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                                      uint64_t dest_count, int32_t *dest) {
    const int64_t times = (kShortestPeriod + period.l - 1) / period.l;
    const int64_t l = period.l * times, m = period.m * times;
    // A stretch of kOutputsAtOnce outputs must fit the rows: its taps span up to 2H plus the m / l
    // samples from one output to the next.
    if (a.taps + (kOutputsAtOnce * m + l - 1) / l + 1 > kRows) return i;
    const uint64_t block = static_cast<uint64_t>(kWide * l);
    // Locations several at a time, as the general path finds them, where that is exact.
    const bool together = locates_together(a, dest_count);
    int64_t first[kStretchOutputs];
    const double *row[kStretchOutputs];
    while (dest_count - i >= block) {
      // A block starts when its last output's taps lie inside the source with a sample to spare,
      // since the first lane's pattern can place the last lane's outputs a sample later than
      // their own positions do; each stretch is tested exactly below.
      if (locate(a, i + block - 1).first + 1 > a.inner_last) break;
      for (int64_t j0 = 0; j0 < l;) {
        // The first lane's outputs from j0 on, as many as the rows hold, located eight at a time.
        const int64_t most = l - j0 < kStretchOutputs ? l - j0 : kStretchOutputs;
        int64_t n = 0;
        for (bool more = true; more && n < most;) {
          int64_t at_first[8], at_row[8];
          const uint64_t at = i + static_cast<uint64_t>(j0 + n);
          locate_outputs<V, 8>(a, at, together, at_first, at_row);
          for (int u = 0; u < 8 && n < most; ++u, ++n) {
            if (n > 0 && at_first[u] - first[0] + a.taps > kRows) {
              more = false;
              break;
            }
            first[n] = at_first[u];
            row[n] = a.table + at_row[u];
          }
        }
        if (first[0] < 0 || first[n - 1] + (kWide - 1) * m > a.inner_last) {
          // Not expected after the test above; the rest of the block one output at a time.
          for (int k = 0; k < kWide; ++k) {
            for (int64_t j = j0; j < l; ++j) {
              const uint64_t at = i + static_cast<uint64_t>(k * l + j);
              dest[at] = plain_output(a, at);
            }
          }
          break;
        }
        stretch(a, l, m, i + static_cast<uint64_t>(j0), first, row, n, dest + i + j0);
        j0 += n;
      }
      i += block;
    }
    return i;
  }
};

}  // namespace

#endif
