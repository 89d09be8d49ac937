// The parts of the resampler for AArch64's Advanced SIMD, which every such processor has: its
// vector operations (two doubles a vector, 32 registers), and the general path's groups of eight
// outputs, the phase groups and the periods over them. resample.cpp takes them on every call.
//
// The library is compiled with -ffp-contract=off: arm_neon.h writes vmulq_f64 and vaddq_f64 as
// plain operators on vectors, which the compiler could otherwise fuse into one multiply-add.
// Every operation here rounds as the plain path's scalar one does, in the caller's rounding
// mode, and FPCR's FZ flushes the vector and the scalar operands alike.
#include <stdint.h>

#include "audio/resample_parts.h"

#ifdef PELLIX_AUDIO_NEON
#include <arm_neon.h>

#include "audio/hints.h"
#include "audio/resample_general.h"
#include "audio/resample_grouped.h"
#include "audio/resample_periods.h"

namespace {

struct Neon {
  using Vec = float64x2_t;
  using Mask = uint64x2_t;  // lanes of all ones or all zeros
  static constexpr int kLanes = 2;
  static constexpr int kRegisters = 32;

  // Nothing to hold: AArch64's arithmetic takes no operand from memory, so no load is repeated
  // in each use, and a broadcast held in a register costs a dup where the multiplication can
  // take the coefficient from lane 0 of its own load.
  static PELLIX_ALWAYS_INLINE void keep(Vec &) {}

  static PELLIX_ALWAYS_INLINE Vec zero() { return vdupq_n_f64(0.0); }
  static PELLIX_ALWAYS_INLINE Vec broadcast(double v) { return vdupq_n_f64(v); }
  static PELLIX_ALWAYS_INLINE Vec load(const double *p) { return vld1q_f64(p); }
  static PELLIX_ALWAYS_INLINE Vec add(Vec x, Vec y) { return vaddq_f64(x, y); }
  static PELLIX_ALWAYS_INLINE Vec sub(Vec x, Vec y) { return vsubq_f64(x, y); }
  static PELLIX_ALWAYS_INLINE Vec mul(Vec x, Vec y) { return vmulq_f64(x, y); }
  static PELLIX_ALWAYS_INLINE Vec div(Vec x, Vec y) { return vdivq_f64(x, y); }
  // Two coefficients in one load; each multiplication takes one lane of them.
  using Pair = float64x2_t;
  static PELLIX_ALWAYS_INLINE Pair load_pair(const double *p) { return vld1q_f64(p); }
  template <int k>
  static PELLIX_ALWAYS_INLINE Vec mul_by(Vec x, Pair pair) {
    return vmulq_laneq_f64(x, pair, k);
  }
  static PELLIX_ALWAYS_INLINE Vec ramp(double start, double step) {
    const double lanes[2] = {0.0, 1.0};
    return add(broadcast(start), mul(broadcast(step), vld1q_f64(lanes)));
  }

  // Two outputs at a time, by the operations of locate(): the truncation toward zero to 64 bits
  // is one instruction here. Limiting frac * P to P - 1 before the truncation gives locate()'s
  // row (frac * P >= 0, never a NaN).
  template <int kOutputs>
  static PELLIX_ALWAYS_INLINE void locate(const ResampleArgs &a, uint64_t i, int64_t *first,
                                          int64_t *row_offset) {
    const Vec ratio = broadcast(a.ratio);
    const Vec phases = broadcast(a.phases);
    const Vec last_row = broadcast(static_cast<double>(a.last_row));
    const int64x2_t from_ip = vdupq_n_s64(1 - a.half_taps);
    const uint32_t taps = static_cast<uint32_t>(a.taps);  // 2H < 2^32
    Vec index = ramp(static_cast<double>(i), 1.0);
    for (int k = 0; k < kOutputs; k += 2) {
      const Vec pos = div(index, ratio);
      const int64x2_t ip = vcvtq_s64_f64(pos);
      const Vec frac = sub(pos, vcvtq_f64_s64(ip));
      const uint64x2_t phase = vcvtq_u64_f64(vminq_f64(mul(frac, phases), last_row));
      vst1q_s64(first + k, vaddq_s64(ip, from_ip));
      // phase * 2H as 64-bit products of 32-bit lanes (phase < 2^31).
      vst1q_s64(row_offset + k, vreinterpretq_s64_u64(vmull_n_u32(vmovn_u64(phase), taps)));
      index = add(index, broadcast(2.0));
    }
  }

  static PELLIX_ALWAYS_INLINE Mask every_lane() { return vdupq_n_u64(~uint64_t{0}); }
  static PELLIX_ALWAYS_INLINE Mask intersect(Mask x, Mask y) { return vandq_u64(x, y); }
  static PELLIX_ALWAYS_INLINE Mask within(Mask m, Vec x, Vec low, Vec high) {
    return intersect(m, intersect(vcleq_f64(low, x), vcltq_f64(x, high)));
  }
  static PELLIX_ALWAYS_INLINE bool holds_everywhere(Mask m) {
    return (vgetq_lane_u64(m, 0) & vgetq_lane_u64(m, 1)) == ~uint64_t{0};
  }
  static PELLIX_ALWAYS_INLINE unsigned lanes_outside(Mask m) {
    return (vgetq_lane_u64(m, 0) ? 0u : 1u) | (vgetq_lane_u64(m, 1) ? 0u : 2u);
  }

  // to_sample() on two lanes. fmin and fmax give a NaN for a NaN, and the conversion, which
  // truncates toward zero whatever the rounding mode, gives 0 for it.
  static PELLIX_ALWAYS_INLINE int32x2_t samples(Vec sum) {
    const Vec limited = vmaxq_f64(vminq_f64(sum, broadcast(32767.0)), broadcast(-32768.0));
    return vmovn_s64(vcvtq_s64_f64(limited));
  }
  static PELLIX_ALWAYS_INLINE void store_samples(Vec sum, int32_t *out) {
    vst1_s32(out, samples(sum));
  }
  static PELLIX_ALWAYS_INLINE void store_interleaved(Vec sum0, Vec sum1, int32_t *out) {
    int32x2x2_t v;
    v.val[0] = samples(sum0);
    v.val[1] = samples(sum1);
    vst2_s32(out, v);
  }
  static PELLIX_ALWAYS_INLINE void store_interleaved4(Vec sum0, Vec sum1, Vec sum2, Vec sum3,
                                                      int32_t *out) {
    int32x2x4_t v;
    v.val[0] = samples(sum0);
    v.val[1] = samples(sum1);
    v.val[2] = samples(sum2);
    v.val[3] = samples(sum3);
    vst4_s32(out, v);
  }
  static PELLIX_ALWAYS_INLINE void store_transposed(const Vec *sums, int32_t *to,
                                                    int64_t lane_step) {
    for (int u = 0; u < 8; u += 4) {
      const int32x2x2_t low = vtrn_s32(samples(sums[u]), samples(sums[u + 1]));
      const int32x2x2_t high = vtrn_s32(samples(sums[u + 2]), samples(sums[u + 3]));
      vst1q_s32(to + u, vcombine_s32(low.val[0], high.val[0]));
      vst1q_s32(to + lane_step + u, vcombine_s32(low.val[1], high.val[1]));
    }
  }

  static PELLIX_ALWAYS_INLINE Vec two_samples(const double *x) { return vld1q_f64(x); }
  static PELLIX_ALWAYS_INLINE Vec two_samples(const int32_t *x) {
    return vcvtq_f64_s64(vmovl_s32(vld1_s32(x)));
  }
  static PELLIX_ALWAYS_INLINE void convert(const int32_t *from, double *to) {
    vst1q_f64(to, two_samples(from));
  }
  static PELLIX_ALWAYS_INLINE void convert_pairs(const int32_t *from, double *even, double *odd) {
    const int32x2x2_t split = vld2_s32(from);
    vst1q_f64(even, vcvtq_f64_s64(vmovl_s32(split.val[0])));
    vst1q_f64(odd, vcvtq_f64_s64(vmovl_s32(split.val[1])));
  }
  static PELLIX_ALWAYS_INLINE void convert_transposed(const int32_t *from, int64_t lane_step,
                                                      double *to) {
    const int32x2x2_t v = vtrn_s32(vld1_s32(from), vld1_s32(from + lane_step));
    vst1q_f64(to, vcvtq_f64_s64(vmovl_s32(v.val[0])));
    vst1q_f64(to + 2, vcvtq_f64_s64(vmovl_s32(v.val[1])));
  }

  // The general path's groups: eight outputs in four pairs of lanes, each lane adding its own
  // output's products in tap order. Four sums in flight cover the additions' latency; 32
  // registers hold their pointers and vectors.
  static constexpr int kPairs = 4;
  static constexpr int kGroupOutputs = 2 * kPairs;

  // Adds taps t and t + 1 of outputs a and b to their lanes of acc, tap t first.
  template <typename Sample>
  static PELLIX_ALWAYS_INLINE Vec add_two_taps(Vec acc, const Sample *xa, const Sample *xb,
                                               const double *ca, const double *cb) {
    const Vec pa = mul(two_samples(xa), vld1q_f64(ca));
    const Vec pb = mul(two_samples(xb), vld1q_f64(cb));
    acc = add(acc, vzip1q_f64(pa, pb));
    return add(acc, vzip2q_f64(pa, pb));
  }

  template <typename Sample>
  static PELLIX_ALWAYS_INLINE void outputs(const Sample *const *x, const double *const *row,
                                           int64_t taps, int32_t *out) {
    Vec acc[kPairs];
    for (int k = 0; k < kPairs; ++k) acc[k] = zero();
    for (int64_t t = 0; t < taps; t += 2) {
      for (int k = 0; k < kPairs; ++k) {
        acc[k] = add_two_taps(acc[k], x[2 * k] + t, x[2 * k + 1] + t, row[2 * k] + t,
                              row[2 * k + 1] + t);
      }
    }
    for (int k = 0; k < kPairs; ++k) store_samples(acc[k], out + 2 * k);
  }
};

// The phase groups' operations: each vector loaded by an ldr of its own, never an ldp of two.
// The Cortex-A55 model of the arm64 cost benchmark (bench/arm64_cost) takes 6 cycles for a pair
// of q registers against 1 for each alone, and the compiler pairs the loads of neighbouring
// vectors of a row by itself. The periods' loads, at addresses in registers, never pair.
struct NeonSingleLoads : Neon {
  static PELLIX_ALWAYS_INLINE Vec load(const double *p) {
    Vec v;
    __asm__("ldr %q0, %1" : "=w"(v) : "m"(*reinterpret_cast<const Vec *>(p)));
    return v;
  }
};

}  // namespace

namespace neon {

uint64_t general_run(const ResampleArgs &a, uint64_t i, uint64_t dest_count, int32_t *dest) {
  return general_outputs<Neon>(a, i, dest_count, dest);
}

uint64_t grouped_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                     uint64_t dest_count, int32_t *dest) {
  return Grouped<NeonSingleLoads>::run(a, period, i, dest_count, dest);
}

uint64_t period_run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                    uint64_t dest_count, int32_t *dest) {
  return Periods<Neon>::run(a, period, i, dest_count, dest);
}

}  // namespace neon

#endif  // PELLIX_AUDIO_NEON
