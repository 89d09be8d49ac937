// What the parts of the resampler hand one another: a call's arguments, the period of a ratio of
// two small integers, which instruction sets this build compiles them for, what each instruction
// set must supply to the algorithms, and the entry points that each instruction set's file
// defines.
//
// The parts, each in its own file:
//   resample.cpp          the export, and the strategy: which ratio takes which part, and why;
//   resample_plain.h      the definition written out, one output at a time;
//   resample_stretch.h    what the vector parts share: windows of several outputs located at
//                         once, and a stretch of the source converted to doubles;
//   resample_general.h    groups of consecutive outputs side by side, for any ratio;
//   resample_grouped.h    phase groups, for l / m with l and m up to 8 (halving, doubling);
//   resample_periods.h    a period in each lane, for the other l / m (7/6, 44.1 <-> 48 kHz);
//   resample_sse2.cpp, resample_avx2.cpp, resample_avx512.cpp, resample_neon.cpp
//                         the vector operations of one instruction set (a type meeting the
//                         contract below), and the algorithms compiled over them: SSE2 the
//                         general path; AVX2 all three; AVX-512 phase groups and periods (the
//                         general path is AVX2's); NEON all three.
// Changing one instruction set's kernel touches its file, and the algorithm header whose loop
// changes; the algorithms are written once, over the contract.
#ifndef PELLIX_AUDIO_RESAMPLE_PARTS_H
#define PELLIX_AUDIO_RESAMPLE_PARTS_H

#include <stdint.h>

#include "machine.h"

// ---- Instruction sets --------------------------------------------------------------------------
// PELLIX_AUDIO_PORTABLE (a test build) leaves only the plain path.
//   PELLIX_AUDIO_SSE2  x86 with SSE2 (every x86-64 processor): the general path in pairs of lanes.
//   PELLIX_AUDIO_AVX   x86-64 with GCC or Clang, which compile single functions for AVX2 and
//                      AVX-512; they run only where the processor and the system have them,
//                      asked inside each call.
//   PELLIX_AUDIO_NEON  AArch64, whose Advanced SIMD every processor has: no question asked.
#if !defined(PELLIX_AUDIO_PORTABLE)
#if defined(PELLIX_HAS_SSE2)
#define PELLIX_AUDIO_SSE2 1
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define PELLIX_AUDIO_AVX 1
#endif
#endif
#if defined(__aarch64__) && defined(__ARM_NEON) && (defined(__GNUC__) || defined(__clang__))
#define PELLIX_AUDIO_NEON 1
#endif
#endif

// ---- A call ------------------------------------------------------------------------------------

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

// Ratios that phase groups can take: l and m at most 8, so that a block of every phase stays short
// and the source splits into few streams.
constexpr int64_t kGroupedMostL = 8;
constexpr int64_t kGroupedMostM = 8;
// Ratios that periods take beyond those: l and m at most 1024, which covers the rates in use
// (48 kHz from 11.025 kHz is 640 / 147).
constexpr int64_t kPeriodMostL = 1024;
constexpr int64_t kPeriodMostM = 1024;

// ---- What an instruction set supplies
// ------------------------------------------------------------ Each instruction set's file defines
// one type V of static functions over its vectors of doubles and compiles the algorithms over it.
// Every operation gives, lane by lane, the bits of the plain path's double operation: no fused
// multiply-add, no reordering, and the rounding mode and flushing of subnormals that the caller
// left in force.
//
// Every vector part (resample_stretch.h):
//   locate<n>(a, i, first, row_offset)  the tap windows of outputs i to i + n - 1 as locate()
//                      finds them: first tap, and the row's offset in the table. n is
//                      kGroupOutputs or 8 (a multiple of the lanes that one locating step takes).
//                      Called only while every position lies below 2^31 and every index below
//                      2^53.
// The general path (resample_general.h), groups of consecutive outputs:
//   kGroupOutputs      outputs in a group, an even number;
//   outputs(x, row, taps, out)  the sums of kGroupOutputs outputs, given pointers to their first
//                      samples (int32_t samples, or doubles of a stretch) and their rows, and 2H;
//                      each lane adds its own output's products in tap order; writes to_sample()
//                      of each to out.
// Phase groups (resample_grouped.h) and periods (resample_periods.h):
//   Vec, kLanes        a vector of doubles and its lane count;
//   kRegisters         how many vector registers the instruction set has (16 or 32);
//   zero(), broadcast(d), load(p), add(x, y), sub(x, y), mul(x, y), div(x, y);
//   ramp(start, step)  start + step * lane number, computed as start + (step * lane number);
//   keep(v)            an empty statement that holds v in a register, so that the compiler
//                      neither folds a load into each use (loading it again) nor re-broadcasts;
//                      nothing at all where neither can happen (NEON);
//   Mask, every_lane(), within(mask, x, low, high) (the lanes of mask where low <= x < high),
//   intersect(mask, mask), holds_everywhere(mask);
//   store_samples(sum, out)             to_sample() of each lane, stored as kLanes int32_t;
//   store_interleaved(sum0, sum1, out)  the same for two vectors, lane by lane alternately;
//   store_interleaved4(sum0, sum1, sum2, sum3, out)   the same for four vectors;
//   convert(from, to)  kLanes int32_t samples to doubles;
//   convert_pairs(from, even, odd)      2 kLanes samples, the even ones to one place and the odd
//                      ones to another.
// Periods alone, besides:
//   Pair, load_pair(p), mul_by<k>(x, pair)   x times the double p[k] (k of 0 or 1) in every lane,
//                      the two doubles loaded once where the instruction set can;
//   lanes_outside(mask)                 a bit for each lane that is not in mask (bit k, lane k);
//   store_transposed(sums, to, lane_step)   to_sample() of lane k of sums[u] to
//                      to[k * lane_step + u], for u below 8;
//   convert_transposed(from, lane_step, to)   to[s * kLanes + k] = from[k * lane_step + s] as a
//                      double, for s and k below kLanes.

// ---- Entry points
// -------------------------------------------------------------------------------- Each returns the
// index of the first output it did not write, from output i on; outputs i to dest_count - 1 are the
// call's. general_run: outputs whose taps lie inside the source, until one does not. grouped_run
// and period_run: while the ratio's pattern serves, see their headers. Declared hidden as they are
// defined: calls between the library's objects then stay direct (no global offset table), as in
// every other part of the library.
#ifdef __ELF__
#pragma GCC visibility push(hidden)
#endif
#ifdef PELLIX_AUDIO_SSE2
namespace sse2 {
uint64_t general_run(const ResampleArgs &a, uint64_t i, uint64_t dest_count, int32_t *dest);
}  // namespace sse2
#endif
#ifdef PELLIX_AUDIO_AVX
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
#endif
#ifdef PELLIX_AUDIO_NEON
namespace neon {
uint64_t general_run(const ResampleArgs &a, uint64_t i, uint64_t dest_count, int32_t *dest);
uint64_t grouped_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                     uint64_t dest_count, int32_t *dest);
uint64_t period_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                    uint64_t dest_count, int32_t *dest);
}  // namespace neon
#endif
#ifdef __ELF__
#pragma GCC visibility pop
#endif

#endif
