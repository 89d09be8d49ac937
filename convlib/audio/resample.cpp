// Polyphase resampling of SampleBuffers.
//
// Output i of the resampler stands at source position i / ratio. Its integer part ip picks the
// taps, source samples ip - H + 1 to ip + H, and its fraction picks the row of 2H coefficients
// (one of P phases) that weights them. The sum is exact to the bit: every product is rounded
// before it is added, in tap order, and the library is built without contraction into fused
// multiply-adds.
//
// Outputs are independent, so the vector paths compute a group of outputs side by side, one per
// lane, each lane still a strictly ordered sum; they give the same bits as the plain path.
// They take the outputs whose taps all lie inside the source. There the samples are converted to
// doubles once per stretch of the source, on the stack, rather than once for every tap that reads
// them. For each output, one multiplication forms the products of two (SSE2) or four (AVX2)
// consecutive taps; the products of the group are then transposed so that each lane receives its
// own output's products, one tap after the other. Several groups of lanes are summed at once,
// since each sum is a chain of dependent additions.
#include <float.h>
#include <stdint.h>
#include <string.h>

#include "audio/hints.h"
#include "audio/resample.h"
#include "machine.h"
#include "pellix.h"

#if defined(PELLIX_HAS_SSE2) && !defined(PELLIX_AUDIO_PORTABLE)
#define PELLIX_AUDIO_SSE2 1
#include <emmintrin.h>
// The AVX2 and AVX-512 paths are chosen at run time, inside the call. (GCC for Windows does not
// align the stack for spilled 32- and 64-byte vectors; the Windows build has the assembler
// encode every vector move as an unaligned one, see convlib/CMakeLists.txt.)
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define PELLIX_AUDIO_AVX2 1
#include <cpuid.h>
#include <immintrin.h>
#endif
#endif

namespace {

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
  int64_t last_row;    // max(P, 1) - 1
};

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

// The tap windows of outputs i to i + kOutputs - 1, two at a time, by the operations of locate():
// the first tap of each and the offset of its row in the table. Only while every position lies
// below 2^31 and every index below 2^53: the truncations then fit 32 bits and the indices are
// exact doubles.
template <int kOutputs>
PELLIX_ALWAYS_INLINE void locate_pairs(const ResampleArgs &a, uint64_t i, int64_t *first,
                                       int64_t *row_offset) {
  const __m128d ratio = _mm_set1_pd(a.ratio);
  const __m128d phases = _mm_set1_pd(a.phases);
  // Limiting frac * P to P - 1 before the truncation gives locate()'s row (frac * P >= 0).
  const __m128d last_row = _mm_set1_pd(static_cast<double>(a.last_row));
  // ip - H + 1 fits 32 bits for 0 <= ip < 2^31 and 1 <= H < 2^31.
  const __m128i from_ip = _mm_set1_epi32(static_cast<int32_t>(1 - a.half_taps));
  const __m128i taps = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(a.taps)));
  __m128d index = _mm_add_pd(_mm_set1_pd(static_cast<double>(i)), _mm_set_pd(1.0, 0.0));
  for (int k = 0; k < kOutputs; k += 2) {
    const __m128d pos = _mm_div_pd(index, ratio);
    const __m128i ip = _mm_cvttpd_epi32(pos);
    const __m128d frac = _mm_sub_pd(pos, _mm_cvtepi32_pd(ip));
    const __m128i phase = _mm_cvttpd_epi32(_mm_min_pd(_mm_mul_pd(frac, phases), last_row));
    const __m128i first32 = _mm_add_epi32(ip, from_ip);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(first + k),
                     _mm_unpacklo_epi32(first32, _mm_srai_epi32(first32, 31)));
    // phase * 2H as 64-bit products of unsigned 32-bit lanes (2H < 2^32).
    _mm_storeu_si128(reinterpret_cast<__m128i *>(row_offset + k),
                     _mm_mul_epu32(_mm_unpacklo_epi32(phase, _mm_setzero_si128()), taps));
    index = _mm_add_pd(index, _mm_set1_pd(2.0));
  }
}

inline __m128d two_samples(const double *x) { return _mm_loadu_pd(x); }
inline __m128d two_samples(const int32_t *x) {
  return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(x)));
}

// Adds taps t and t + 1 of outputs a and b to their lanes of acc, tap t first.
template <typename Sample>
PELLIX_ALWAYS_INLINE __m128d add_two_taps(__m128d acc, const Sample *xa, const Sample *xb,
                                          const double *ca, const double *cb) {
  const __m128d pa = _mm_mul_pd(two_samples(xa), _mm_loadu_pd(ca));
  const __m128d pb = _mm_mul_pd(two_samples(xb), _mm_loadu_pd(cb));
  acc = _mm_add_pd(acc, _mm_unpacklo_pd(pa, pb));
  return _mm_add_pd(acc, _mm_unpackhi_pd(pa, pb));
}

// to_sample() on two lanes: not a number gives 0, the rest is limited to the 16-bit range and
// truncated. (minpd gives its second operand for a NaN, which the mask then clears.)
inline void store_two(__m128d sum, int32_t *out) {
  const __m128d limited = _mm_max_pd(_mm_min_pd(sum, _mm_set1_pd(32767.0)), _mm_set1_pd(-32768.0));
  const __m128d number = _mm_cmpord_pd(sum, sum);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_cvttpd_epi32(_mm_and_pd(limited, number)));
}

// Six outputs in three pairs of lanes: enough sums in flight to cover the latency of the
// additions, few enough pointers and vectors for the registers.
struct Sse2Lanes {
  static constexpr int kPairs = 3;
  static constexpr int kOutputs = 2 * kPairs;

  template <typename Sample>
  static PELLIX_ALWAYS_INLINE void outputs(const Sample *const *x, const double *const *row,
                                           int64_t taps, int32_t *out) {
    __m128d acc[kPairs];
    for (int k = 0; k < kPairs; ++k) acc[k] = _mm_setzero_pd();
    for (int64_t t = 0; t < taps; t += 2) {
      for (int k = 0; k < kPairs; ++k) {
        acc[k] = add_two_taps(acc[k], x[2 * k] + t, x[2 * k + 1] + t, row[2 * k] + t,
                              row[2 * k + 1] + t);
      }
    }
    for (int k = 0; k < kPairs; ++k) store_two(acc[k], out + 2 * k);
  }
};

// From output i on, the outputs whose taps all lie inside the source, a group of
// Lanes::kOutputs at a time, until fewer remain or one of a group has taps outside. Returns the
// index of the first output not written.
template <class Lanes>
PELLIX_ALWAYS_INLINE uint64_t inner_run(const ResampleArgs &a, uint64_t i, uint64_t dest_count,
                                        int32_t *dest) {
  constexpr int kOutputs = Lanes::kOutputs;
  const bool pairs = static_cast<double>(dest_count - 1) / a.ratio < 2147483648.0 &&
                     dest_count - 1 < (uint64_t{1} << 53);
  Stretch st;
  st.base = 0;
  st.end = 0;
  for (; dest_count - i >= kOutputs; i += kOutputs) {
    int64_t first[kOutputs];
    int64_t row_offset[kOutputs];
    if (pairs) {
      locate_pairs<kOutputs>(a, i, first, row_offset);
    } else {
      for (int k = 0; k < kOutputs; ++k) {
        const TapWindow w = locate(a, i + k);
        first[k] = w.first;
        row_offset[k] = w.row - a.table;
      }
    }
    // The first taps grow with the index, so the group's first and last output bound the rest.
    if (first[0] < 0 || first[kOutputs - 1] > a.inner_last) break;
    const double *row[kOutputs];
    for (int k = 0; k < kOutputs; ++k) row[k] = a.table + row_offset[k];
    if (hold_samples(st, a, first[0], first[kOutputs - 1] + a.taps)) {
      const double *x[kOutputs];
      for (int k = 0; k < kOutputs; ++k) x[k] = st.x + (first[k] - st.base);
      Lanes::outputs(x, row, a.taps, dest + i);
    } else {
      const int32_t *x[kOutputs];
      for (int k = 0; k < kOutputs; ++k) x[k] = a.source + first[k];
      Lanes::outputs(x, row, a.taps, dest + i);
    }
  }
  return i;
}

// Out of line, so that its stretch takes stack only while it runs.
PELLIX_NOINLINE uint64_t inner_run_sse2(const ResampleArgs &a, uint64_t i, uint64_t dest_count,
                                        int32_t *dest) {
  return inner_run<Sse2Lanes>(a, i, dest_count, dest);
}

#ifdef PELLIX_AUDIO_AVX2

__attribute__((target("avx2"))) inline __m256d four_samples(const double *x) {
  return _mm256_loadu_pd(x);
}
__attribute__((target("avx2"))) inline __m256d four_samples(const int32_t *x) {
  return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x)));
}

// Adds taps t to t + 3 of four outputs to their lanes of acc, in tap order: each output's four
// products are formed together, then transposed.
template <typename Sample>
__attribute__((target("avx2"))) inline __m256d add_four_taps(__m256d acc, const Sample *const *x,
                                                             const double *const *row, int64_t t) {
  const __m256d p0 = _mm256_mul_pd(four_samples(x[0] + t), _mm256_loadu_pd(row[0] + t));
  const __m256d p1 = _mm256_mul_pd(four_samples(x[1] + t), _mm256_loadu_pd(row[1] + t));
  const __m256d p2 = _mm256_mul_pd(four_samples(x[2] + t), _mm256_loadu_pd(row[2] + t));
  const __m256d p3 = _mm256_mul_pd(four_samples(x[3] + t), _mm256_loadu_pd(row[3] + t));
  const __m256d even01 = _mm256_unpacklo_pd(p0, p1);  // taps t, t + 2 of outputs 0 and 1
  const __m256d odd01 = _mm256_unpackhi_pd(p0, p1);   // taps t + 1, t + 3
  const __m256d even23 = _mm256_unpacklo_pd(p2, p3);
  const __m256d odd23 = _mm256_unpackhi_pd(p2, p3);
  acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(even01, even23, 0x20));
  acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(odd01, odd23, 0x20));
  acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(even01, even23, 0x31));
  return _mm256_add_pd(acc, _mm256_permute2f128_pd(odd01, odd23, 0x31));
}

// The last two taps when 2H is not a multiple of four.
template <typename Sample>
__attribute__((target("avx2"))) inline __m256d add_two_taps(__m256d acc, const Sample *const *x,
                                                            const double *const *row, int64_t t) {
  __m128d p[4];
  for (int k = 0; k < 4; ++k) p[k] = _mm_mul_pd(two_samples(x[k] + t), _mm_loadu_pd(row[k] + t));
  acc = _mm256_add_pd(acc,
                      _mm256_set_m128d(_mm_unpacklo_pd(p[2], p[3]), _mm_unpacklo_pd(p[0], p[1])));
  return _mm256_add_pd(acc,
                       _mm256_set_m128d(_mm_unpackhi_pd(p[2], p[3]), _mm_unpackhi_pd(p[0], p[1])));
}

__attribute__((target("avx2"))) inline void store_four(__m256d sum, int32_t *out) {
  const __m256d limited =
      _mm256_max_pd(_mm256_min_pd(sum, _mm256_set1_pd(32767.0)), _mm256_set1_pd(-32768.0));
  const __m256d number = _mm256_cmp_pd(sum, sum, _CMP_ORD_Q);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                   _mm256_cvttpd_epi32(_mm256_and_pd(limited, number)));
}

// Twelve outputs in three groups of four lanes.
struct Avx2Lanes {
  static constexpr int kQuads = 3;
  static constexpr int kOutputs = 4 * kQuads;

  template <typename Sample>
  __attribute__((target("avx2"))) static inline void outputs(const Sample *const *x,
                                                             const double *const *row, int64_t taps,
                                                             int32_t *out) {
    __m256d acc[kQuads];
    for (int k = 0; k < kQuads; ++k) acc[k] = _mm256_setzero_pd();
    int64_t t = 0;
    for (; taps - t >= 4; t += 4) {
      for (int k = 0; k < kQuads; ++k) acc[k] = add_four_taps(acc[k], x + 4 * k, row + 4 * k, t);
    }
    if (t < taps) {
      for (int k = 0; k < kQuads; ++k) acc[k] = add_two_taps(acc[k], x + 4 * k, row + 4 * k, t);
    }
    for (int k = 0; k < kQuads; ++k) store_four(acc[k], out + 4 * k);
  }
};

__attribute__((target("avx2"))) PELLIX_NOINLINE uint64_t inner_run_avx2(const ResampleArgs &a,
                                                                        uint64_t i,
                                                                        uint64_t dest_count,
                                                                        int32_t *dest) {
  return inner_run<Avx2Lanes>(a, i, dest_count, dest);
}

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

// Ratios of exactly l / m: outputs i and i + l then share their phase, and their first taps lie
// m samples apart. l and m are small, so that a block of every phase stays short and the source
// splits into few streams.
constexpr int64_t kGroupedMostL = 8;
constexpr int64_t kGroupedMostM = 8;
// The streams of one block: 16 KB of stack. A block takes as many outputs of a phase as they
// hold: longer blocks spread their setup, and the chains' wasted ends, over more outputs.
constexpr int64_t kGroupedSamples = 2048;
// After a block that breaks the pattern, this many outputs of each phase go the other ways.
constexpr int64_t kUngroupedOutputs = 512;

struct Grouping {
  int64_t l;
  int64_t m;
  bool exact_reciprocal;  // ratio a power of two: i / ratio == i * (1 / ratio) exactly
  double reciprocal;
  int64_t n;       // outputs of each phase in a block
  int64_t stride;  // doubles from one stream to the next
};

// Finds l and m (in lowest terms) when ratio is l / m as a double, and the last position lies
// below 2^52, so that the indices and positions of the check are exact doubles.
bool find_grouping(double ratio, uint64_t dest_count, Grouping &g) {
  if (!(ratio >= 1.0 / kGroupedMostM && ratio <= kGroupedMostL)) return false;
  if (dest_count >= (uint64_t{1} << 52) ||
      static_cast<double>(dest_count) / ratio >= 4503599627370496.0) {
    return false;
  }
  for (int64_t m = 1; m <= kGroupedMostM; ++m) {
    const int64_t l = static_cast<int64_t>(ratio * static_cast<double>(m) + 0.5);
    if (l < 1 || l > kGroupedMostL) continue;
    if (static_cast<double>(l) / static_cast<double>(m) != ratio) continue;
    g.l = l;
    g.m = m;
    // The first m that works gives the lowest terms. Powers of two: l or m is then 1.
    g.exact_reciprocal = (l & (l - 1)) == 0 && (m & (m - 1)) == 0;
    g.reciprocal = static_cast<double>(m) / static_cast<double>(l);
    g.n = 0;
    g.stride = 0;
    return true;
  }
  return false;
}

namespace avx2 {

#define PELLIX_GROUPED_TARGET __attribute__((target("avx2")))
using Vec = __m256d;
constexpr int kLanes = 4;
constexpr int kRegisters = 16;
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vzero() { return _mm256_setzero_pd(); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vbroadcast(double v) { return _mm256_set1_pd(v); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vload(const double *p) { return _mm256_loadu_pd(p); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vadd(Vec x, Vec y) { return _mm256_add_pd(x, y); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vsub(Vec x, Vec y) { return _mm256_sub_pd(x, y); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vmul(Vec x, Vec y) { return _mm256_mul_pd(x, y); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vdiv(Vec x, Vec y) { return _mm256_div_pd(x, y); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vramp(double start, double step) {
  return _mm256_add_pd(_mm256_set1_pd(start),
                       _mm256_mul_pd(_mm256_set1_pd(step), _mm256_set_pd(3.0, 2.0, 1.0, 0.0)));
}
using Mask = __m256d;  // lanes of all ones or all zeros
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Mask vboth(Mask x, Mask y) {
  return _mm256_and_pd(x, y);
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Mask vwithin(Mask m, Vec x, Vec low, Vec high) {
  return vboth(m, vboth(_mm256_cmp_pd(low, x, _CMP_LE_OQ), _mm256_cmp_pd(x, high, _CMP_LT_OQ)));
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Mask vall() {
  return _mm256_cmp_pd(vzero(), vzero(), _CMP_EQ_OQ);
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE bool vevery(Mask x) {
  return _mm256_movemask_pd(x) == 0xF;
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE __m128i vsamples(Vec sum) {
  const Vec limited =
      _mm256_max_pd(_mm256_min_pd(sum, _mm256_set1_pd(32767.0)), _mm256_set1_pd(-32768.0));
  return _mm256_cvttpd_epi32(_mm256_and_pd(limited, _mm256_cmp_pd(sum, sum, _CMP_ORD_Q)));
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE void vstore_samples(Vec sum, int32_t *out) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), vsamples(sum));
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE void vstore_interleaved(Vec sum0, Vec sum1,
                                                                   int32_t *out) {
  const __m128i s0 = vsamples(sum0), s1 = vsamples(sum1);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi32(s0, s1));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_unpackhi_epi32(s0, s1));
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE void vconvert(const int32_t *from, double *to) {
  _mm256_storeu_pd(to, four_samples(from));
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE void vconvert_pairs(const int32_t *from, double *even,
                                                               double *odd) {
  const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
  const __m256i split =
      _mm256_permutevar8x32_epi32(samples, _mm256_set_epi32(7, 5, 3, 1, 6, 4, 2, 0));
  _mm256_storeu_pd(even, _mm256_cvtepi32_pd(_mm256_castsi256_si128(split)));
  _mm256_storeu_pd(odd, _mm256_cvtepi32_pd(_mm256_extracti128_si256(split, 1)));
}
#include "audio/resample_grouped.inc"
#undef PELLIX_GROUPED_TARGET

}  // namespace avx2

namespace avx512 {

#define PELLIX_GROUPED_TARGET __attribute__((target("avx512f")))
using Vec = __m512d;
constexpr int kLanes = 8;
constexpr int kRegisters = 32;
// The masked forms of the instructions, with every lane selected: the unmasked ones of GCC 12
// start from an undefined vector, which its uninitialized-value warning reports.
constexpr __mmask8 kAll = 0xFF;
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vzero() { return _mm512_setzero_pd(); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vbroadcast(double v) { return _mm512_set1_pd(v); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vload(const double *p) { return _mm512_loadu_pd(p); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vadd(Vec x, Vec y) { return _mm512_add_pd(x, y); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vsub(Vec x, Vec y) { return _mm512_sub_pd(x, y); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vmul(Vec x, Vec y) { return _mm512_mul_pd(x, y); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vdiv(Vec x, Vec y) { return _mm512_div_pd(x, y); }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Vec vramp(double start, double step) {
  return _mm512_add_pd(
      _mm512_set1_pd(start),
      _mm512_mul_pd(_mm512_set1_pd(step), _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0)));
}
using Mask = __mmask8;
// Each comparison masked by the one before: lanes already out stay out, at no extra cost.
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Mask vwithin(Mask m, Vec x, Vec low, Vec high) {
  return _mm512_mask_cmp_pd_mask(_mm512_mask_cmp_pd_mask(m, low, x, _CMP_LE_OQ), x, high,
                                 _CMP_LT_OQ);
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Mask vboth(Mask x, Mask y) {
  return static_cast<Mask>(x & y);
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE Mask vall() { return kAll; }
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE bool vevery(Mask x) { return x == kAll; }
// to_sample() on eight lanes, as store_four() does on four: lanes that are not a number give 0.
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE __m256i vsamples(Vec sum) {
  const Vec limited = _mm512_maskz_max_pd(
      kAll, _mm512_maskz_min_pd(kAll, sum, _mm512_set1_pd(32767.0)), _mm512_set1_pd(-32768.0));
  return _mm512_maskz_cvttpd_epi32(_mm512_cmp_pd_mask(sum, sum, _CMP_ORD_Q), limited);
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE void vstore_samples(Vec sum, int32_t *out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), vsamples(sum));
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE void vstore_interleaved(Vec sum0, Vec sum1,
                                                                   int32_t *out) {
  // One permutation of the two results (lanes 0 to 7 of each; the upper ones are not read) and one
  // store.
  const __m512i lanes = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
  _mm512_storeu_si512(out, _mm512_permutex2var_epi32(_mm512_castsi256_si512(vsamples(sum0)), lanes,
                                                     _mm512_castsi256_si512(vsamples(sum1))));
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE void vconvert(const int32_t *from, double *to) {
  const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
  _mm512_storeu_pd(to, _mm512_maskz_cvtepi32_pd(kAll, samples));
}
PELLIX_GROUPED_TARGET PELLIX_ALWAYS_INLINE void vconvert_pairs(const int32_t *from, double *even,
                                                               double *odd) {
  // Each half of the sixteen samples as its four even ones, then its four odd ones.
  const __m256i split = _mm256_set_epi32(7, 5, 3, 1, 6, 4, 2, 0);
  const __m256i low = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from)), split);
  const __m256i high = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 8)), split);
  _mm512_storeu_pd(even,
                   _mm512_maskz_cvtepi32_pd(kAll, _mm256_permute2x128_si256(low, high, 0x20)));
  _mm512_storeu_pd(odd, _mm512_maskz_cvtepi32_pd(kAll, _mm256_permute2x128_si256(low, high, 0x31)));
}
#include "audio/resample_grouped.inc"
#undef PELLIX_GROUPED_TARGET

}  // namespace avx512

#endif  // PELLIX_AUDIO_AVX2
#endif  // PELLIX_AUDIO_SSE2

// Outputs i to end - 1 by groups of twelve, six, or one at a time, as the path allows.
uint64_t outputs_until(ResamplePath path, const ResampleArgs &a, uint64_t i, uint64_t end,
                       int32_t *dest) {
  (void)path;  // only the plain path in builds without SSE2
#ifdef PELLIX_AUDIO_SSE2
#ifdef PELLIX_AUDIO_AVX2
  if (path >= kResampleAvx2) i = inner_run_avx2(a, i, end, dest);
#endif
  // Also after the AVX2 run, for a last group of six.
  if (path != kResamplePlain) i = inner_run_sse2(a, i, end, dest);
#endif
  for (; i < end; ++i) {
    const TapWindow w = locate(a, i);
    dest[i] = is_inner(a, w) ? inner_output(a, w) : edge_output(a, w);
  }
  return end;
}

}  // namespace

bool resample_path_available(ResamplePath path) {
  switch (path) {
    case kResamplePlain:
      return true;
#ifdef PELLIX_AUDIO_SSE2
    case kResampleSse2:
      return true;
#ifdef PELLIX_AUDIO_AVX2
    case kResampleAvx2:
      return widest_vectors() >= kResampleAvx2;
    case kResampleAvx512:
      return widest_vectors() >= kResampleAvx512;
#endif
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
#ifdef PELLIX_AUDIO_AVX2
  Grouping grouping;
  if (path >= kResampleAvx2 && find_grouping(ratio, dest_count, grouping)) {
    // Phase groups while the pattern holds; a block that breaks it (or the source's end) goes
    // the ways below, and the groups take over again after it.
    while (i < dest_count) {
      i = path == kResampleAvx512 ? avx512::grouped_run(a, grouping, i, dest_count, dest)
                                  : avx2::grouped_run(a, grouping, i, dest_count, dest);
      const uint64_t block = static_cast<uint64_t>(grouping.l) * kUngroupedOutputs;
      i = outputs_until(path, a, i, dest_count - i > block ? i + block : dest_count, dest);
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
#ifdef PELLIX_AUDIO_AVX2
  // Asking the processor costs a few thousand cycles where it is virtualized, so only calls of
  // about 2^18 multiply-adds or more ask.
  if (half_taps > 0 && dest_count >= (uint64_t{1} << 18) / (2 * static_cast<uint64_t>(half_taps))) {
    path = widest_vectors();
  }
#endif
#endif
  return resample_on_path(path, source, source_count, ratio, table, phases, half_taps, dest,
                          dest_count);
}
