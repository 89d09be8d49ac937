// pellix_resample: the guards on its arguments, and the choice of the parts that compute a call.
// Every part gives the definition's bits (resample_plain.h); they differ in speed:
//   - the general path, for any ratio: groups of consecutive outputs side by side (SSE2 pairs, or
//     AVX2 fours when the processor has AVX2), over the outputs whose taps lie inside the source;
//   - phase groups, for ratios of exactly l / m with l and m up to 8 (AVX2 or AVX-512) where they
//     pay (see below): outputs of one phase side by side, one broadcast coefficient to a vector
//     of samples;
//   - periods, for the other l / m with l and m up to 1024: a period of the ratio in each lane,
//     the same again;
//   - the plain definition for the outputs whose taps reach past the source, and for what the
//     others leave.
// The choice is made inside each call, from the processor itself: the library keeps no state.
#include <float.h>
#include <stdint.h>
#include <string.h>

#include "audio/hints.h"
#include "audio/resample.h"
#include "audio/resample_parts.h"
#include "audio/resample_plain.h"
#include "machine.h"
#include "pellix.h"

#if defined(PELLIX_HAS_SSE2) && !defined(PELLIX_AUDIO_PORTABLE)
#define PELLIX_AUDIO_SSE2 1
#include "audio/resample_general.h"
#endif
#ifdef PELLIX_AUDIO_AVX
#include <cpuid.h>
#endif

namespace {

#ifdef PELLIX_AUDIO_SSE2
// Out of line, so that its stretch takes stack only while it runs.
PELLIX_NOINLINE uint64_t sse2_general_run(const ResampleArgs &a, uint64_t i, uint64_t dest_count,
                                          int32_t *dest) {
  return general_outputs<Sse2Lanes>(a, i, dest_count, dest);
}
#endif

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

// After a stretch where the pattern of a ratio's period does not serve, this many outputs of
// each phase go the general way before the pattern is tried again.
constexpr uint64_t kUngroupedOutputs = 512;
#endif

// Outputs i to end - 1: the general path's groups as far as they go, the rest one at a time.
uint64_t outputs_until(ResamplePath path, const ResampleArgs &a, uint64_t i, uint64_t end,
                       int32_t *dest) {
  (void)path;  // only the plain path in builds without SSE2
#ifdef PELLIX_AUDIO_AVX
  if (path >= kResampleAvx2) i = avx2::general_run(a, i, end, dest);
#endif
#ifdef PELLIX_AUDIO_SSE2
  // Also after the AVX2 groups, for a last group of six.
  if (path != kResamplePlain) i = sse2_general_run(a, i, end, dest);
#endif
  for (; i < end; ++i) dest[i] = plain_output(a, i);
  return end;
}

#ifdef PELLIX_AUDIO_AVX
// The part of a ratio's pattern for this path: phase groups or periods. Called directly, not
// through a pointer, so that every call stays a plain call (also for the sanitizers' checks).
inline uint64_t pattern_run(ResamplePath path, bool grouped, const ResampleArgs &a,
                            const RatioPeriod &period, uint64_t i, uint64_t dest_count,
                            int32_t *dest) {
  if (path == kResampleAvx512) {
    return grouped ? avx512::grouped_run(a, period, i, dest_count, dest)
                   : avx512::period_run(a, period, i, dest_count, dest);
  }
  return grouped ? avx2::grouped_run(a, period, i, dest_count, dest)
                 : avx2::period_run(a, period, i, dest_count, dest);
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
      return widest_vectors() >= kResampleAvx2;
    case kResampleAvx512:
      return widest_vectors() >= kResampleAvx512;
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
#ifdef PELLIX_AUDIO_AVX
  RatioPeriod period;
  if (path >= kResampleAvx2 && find_period(ratio, dest_count, period)) {
    // Phase groups pay where their m streams are known when compiling (m of 1 or 2), or where
    // neighbouring phases often share their first tap, so that one load serves both (l at least
    // 1.5 m); elsewhere periods are faster (measured: 10 to 50% at 7/6, 4/3, 2/3, 2/5, 3/8, 1/8;
    // 20% slower at 7/3 and 5/3).
    const bool grouped = period.l <= kGroupedMostL && period.m <= kGroupedMostM &&
                         (period.m <= 2 || 2 * period.l >= 3 * period.m);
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
