// pellix_resample: the guards on its arguments, and its strategy: which part computes which
// outputs, and why. Every part gives the definition's bits (resample_plain.h); they differ only in
// speed. Within one call:
//   - The outputs near the source's ends, whose taps reach before its start or past its end, take
//     the plain path one at a time (resample_plain.h): those before the first output whose taps
//     start inside the source, here, and at the end, from the first group of the general way
//     that has an output with taps past the source. So do the last outputs of a call that make
//     no whole group, and single outputs that the periods find off their pattern.
//   - Other ratios than those below go the general way (resample_general.h): groups of
//     consecutive outputs side by side, six in pairs of lanes with SSE2, twelve in fours with
//     AVX2 and AVX-512 (the last group of a run in SSE2's sixes), eight in pairs with NEON.
//   - A ratio of exactly l / m as a double (l and m in lowest terms) repeats its pattern:
//     output i + l stands m samples after output i, at the same phase. Two parts use that, with
//     AVX2, AVX-512 and NEON, in turn with stretches of the general way wherever the rounding of
//     the positions breaks the pattern (see kUngroupedOutputs):
//       phase groups (resample_grouped.h), for l and m up to 8: outputs of one phase side by
//       side, so that one broadcast coefficient meets a vector of contiguous samples and one load
//       can serve several taps or phases;
//       periods (resample_periods.h), for l and m up to 1024 (7/6; 44.1 <-> 48 kHz is 160 / 147,
//       32 -> 44.1 kHz 441 / 320): a period of l outputs in each lane, from a transposed copy of
//       the source, where phase groups would split the source into too many streams for too few
//       outputs.
//     Which of the two takes a ratio differs with the vectors' width, and was measured: see
//     pattern_part().
//     Either way every output's position is still computed by the division and checked against
//     the pattern; one that the rounding puts on the other side of a phase boundary is computed
//     alone.
// The instruction set is chosen inside each call: on x86-64 the widest vectors that the processor
// and the system offer (AVX-512, AVX2 or SSE2), asked only in calls of about 2^18 multiply-adds or
// more (smaller ones take SSE2); on AArch64 always NEON, which every processor has. The library
// keeps no state, so nothing is cached.
#include <float.h>
#include <stdint.h>
#include <string.h>

#include "audio/hints.h"
#include "audio/resample.h"
#include "audio/resample_parts.h"
#include "audio/resample_plain.h"
#include "machine.h"
#include "pellix.h"

#ifdef PELLIX_AUDIO_AVX
#include <cpuid.h>
#endif

#if defined(PELLIX_AUDIO_AVX) || defined(PELLIX_AUDIO_NEON)
#define PELLIX_AUDIO_PATTERNS 1
#endif

namespace {

#ifdef PELLIX_AUDIO_AVX
// The widest vectors that the processor and the system support, asked of the processor itself:
// the library keeps no state, so the answer is not cached.
// Each cpuid stops a virtual machine for a trip to its host, so there are three: the highest
// leaf, leaf 1 (on every x86-64 processor) and leaf 7.
ResamplePath widest_vectors() {
  unsigned highest, eax, ebx, ecx, edx;
  __cpuid(0, highest, ebx, ecx, edx);
  if (highest < 7) return kResampleSse2;
  __cpuid(1, eax, ebx, ecx, edx);
  if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return kResampleSse2;
  unsigned xcr0, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 6) != 6) return kResampleSse2;  // the system saves the 256-bit registers
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if (!(ebx & bit_AVX2)) return kResampleSse2;
  // The system also saves the mask registers and all 32 registers of 512 bits.
  if ((ebx & bit_AVX512F) && (xcr0 & 0xE0) == 0xE0) return kResampleAvx512;
  return kResampleAvx2;
}
#endif

#ifdef PELLIX_AUDIO_PATTERNS
// Finds l and m (in lowest terms, up to kPeriodMostL and kPeriodMostM) when ratio is l / m as a
// double, and the last position lies below 2^52, so that the indices and positions of the
// parts' checks are exact doubles. The first m that works gives the lowest terms.
bool find_period(double ratio, uint64_t dest_count, RatioPeriod &period) {
  if (!(ratio >= 1.0 / kPeriodMostM && ratio <= kPeriodMostL)) return false;
  if (dest_count >= (uint64_t{1} << 52) ||
      static_cast<double>(dest_count) / ratio >= 4503599627370496.0) {
    return false;
  }
  for (int64_t m = 1; m <= kPeriodMostM; ++m) {
    const int64_t l = static_cast<int64_t>(ratio * static_cast<double>(m) + 0.5);
    if (l < 1 || l > kPeriodMostL) continue;
    if (static_cast<double>(l) / static_cast<double>(m) != ratio) continue;
    period.l = l;
    period.m = m;
    return true;
  }
  return false;
}

// Which part takes the ratio l / m on this path.
enum PatternPart { kNoPattern, kPhaseGroups, kPeriods };

PatternPart pattern_part(ResamplePath path, const RatioPeriod &period) {
  const bool small = period.l <= kGroupedMostL && period.m <= kGroupedMostM;
  if (path == kResampleNeon) {
    // Two doubles a vector. Cycles an output on the in-order Cortex-A55 model of the arm64
    // cost benchmark (bench/arm64_cost; H = 16, P = 256), phase groups, periods, general way:
    // 1/2 72, 99, 132; x2 54, 96, 125; x4 53, 95, 124; 7/6 98, 100, 127; 7/3 80, 99, 125;
    // the other five pairs -, 96 to 99, 126 to 129 (the plain path: about 350). Phase groups'
    // rows share one sample vector among the phases of a doubling or a x4 and one coefficient
    // among eight vectors, and win on every small l / m. At 7/6 the two are close: phase groups
    // 1% ahead on the A55 model, periods 3% ahead on the out-of-order N2 model (34 against 35);
    // the in-order core, the slower, decides. The periods, with a pair of coefficients in one
    // load, beat the general way's groups, whose products must be interleaved, on the rest.
    return small ? kPhaseGroups : kPeriods;
  }
  // With vectors of four or eight doubles, phase groups pay where their m streams are known when
  // compiling (m of 1 or 2), or where neighbouring phases often share their first tap, so that
  // one load serves both (l at least 1.5 m); elsewhere periods are faster (measured: 10 to 50% at
  // 7/6, 4/3, 2/3, 2/5, 3/8, 1/8; 20% slower at 7/3 and 5/3).
  return small && (period.m <= 2 || 2 * period.l >= 3 * period.m) ? kPhaseGroups : kPeriods;
}

// After a stretch where the pattern of a ratio's period does not serve, this many outputs of
// each phase go the general way before the pattern is tried again.
constexpr uint64_t kUngroupedOutputs = 512;
#endif

// Outputs i to end - 1: the general path's groups as far as they go, the rest one at a time.
uint64_t outputs_until(ResamplePath path, const ResampleArgs &a, uint64_t i, uint64_t end,
                       int32_t *dest) {
  (void)path;  // only the plain path in builds without vectors
#ifdef PELLIX_AUDIO_AVX
  if (path == kResampleAvx2 || path == kResampleAvx512) i = avx2::general_run(a, i, end, dest);
#endif
#ifdef PELLIX_AUDIO_SSE2
  // Also after the AVX2 groups, for a last group of six.
  if (path != kResamplePlain) i = sse2::general_run(a, i, end, dest);
#endif
#ifdef PELLIX_AUDIO_NEON
  if (path == kResampleNeon) i = neon::general_run(a, i, end, dest);
#endif
  for (; i < end; ++i) dest[i] = plain_output(a, i);
  return end;
}

#ifdef PELLIX_AUDIO_PATTERNS
// Whether the path has phase groups and periods.
bool has_patterns(ResamplePath path) {
  return path == kResampleAvx2 || path == kResampleAvx512 || path == kResampleNeon;
}

// The part of a ratio's pattern for this path: phase groups or periods. Called directly, not
// through a pointer, so that every call stays a plain call (also for the sanitizers' checks).
inline uint64_t pattern_run(ResamplePath path, bool grouped, const ResampleArgs &a,
                            const RatioPeriod &period, uint64_t i, uint64_t dest_count,
                            int32_t *dest) {
  (void)path;
#ifdef PELLIX_AUDIO_NEON
  return grouped ? neon::grouped_run(a, period, i, dest_count, dest)
                 : neon::period_run(a, period, i, dest_count, dest);
#else
  if (path == kResampleAvx512) {
    return grouped ? avx512::grouped_run(a, period, i, dest_count, dest)
                   : avx512::period_run(a, period, i, dest_count, dest);
  }
  return grouped ? avx2::grouped_run(a, period, i, dest_count, dest)
                 : avx2::period_run(a, period, i, dest_count, dest);
#endif
}
#endif

}  // namespace

bool resample_path_available(ResamplePath path) {
  switch (path) {
    case kResamplePlain:
      return true;
#ifdef PELLIX_AUDIO_SSE2
    case kResampleSse2:
      return true;
#endif
#ifdef PELLIX_AUDIO_AVX
    case kResampleAvx2:
      return widest_vectors() != kResampleSse2;
    case kResampleAvx512:
      return widest_vectors() == kResampleAvx512;
#endif
#ifdef PELLIX_AUDIO_NEON
    case kResampleNeon:
      return true;
#endif
    default:
      return false;
  }
}

uint64_t resample_on_path(ResamplePath path, const int32_t *source, int64_t source_count,
                          double ratio, const double *table, int32_t phases, int32_t half_taps,
                          int32_t *dest, uint64_t dest_count) {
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
  a.last_row = phases > 0 ? int64_t{phases} - 1 : 0;

  uint64_t i = 0;
  // The outputs before the first whose taps start inside the source.
  for (; i < dest_count; ++i) {
    const TapWindow w = locate(a, i);
    if (w.first >= 0) break;
    dest[i] = edge_output(a, w);
  }
#ifdef PELLIX_AUDIO_PATTERNS
  RatioPeriod period;
  PatternPart part = kNoPattern;
  if (has_patterns(path) && find_period(ratio, dest_count, period)) {
    part = pattern_part(path, period);
  }
  if (part != kNoPattern) {
    const bool grouped = part == kPhaseGroups;
    // The pattern's part while it serves; a stretch where it does not (or the source's end) goes
    // the general way, and the pattern is tried again after it.
    const uint64_t stretch = static_cast<uint64_t>(period.l) * kUngroupedOutputs;
    while (i < dest_count) {
      i = pattern_run(path, grouped, a, period, i, dest_count, dest);
      i = outputs_until(path, a, i, dest_count - i > stretch ? i + stretch : dest_count, dest);
    }
    return dest_count;
  }
#endif
  outputs_until(path, a, i, dest_count, dest);
  return dest_count;
}

uint64_t pellix_resample(const int32_t *source, int64_t source_count, double ratio,
                         const double *table, int32_t phases, int32_t half_taps, int32_t *dest,
                         uint64_t dest_count) {
  ResamplePath path = kResamplePlain;
#ifdef PELLIX_AUDIO_SSE2
  path = kResampleSse2;
#endif
#ifdef PELLIX_AUDIO_NEON
  path = kResampleNeon;
#endif
#ifdef PELLIX_AUDIO_AVX
  // Asking the processor costs a few thousand cycles where it is virtualized, so only calls of
  // about 2^18 multiply-adds or more ask.
  if (half_taps > 0 && dest_count >= (uint64_t{1} << 18) / (2 * static_cast<uint64_t>(half_taps))) {
    path = widest_vectors();
  }
#endif
  return resample_on_path(path, source, source_count, ratio, table, phases, half_taps, dest,
                          dest_count);
}
