// Phase groups, for a ratio of exactly l / m with l and m up to 8 (halving, doubling, 7/3...).
// Output i + l stands m source samples after output i at the same phase. A block takes n outputs
// of each of the l phases, outputs i + q + j * l (q below l, j below n), after checking that
// each of them lies where the pattern says, by the same operations as locate(). The source under
// the block is converted to doubles once and split into m streams, stream s holding samples
// base + s, base + s + m, ...: the samples under tap t of the outputs j, j + 1, ... of one phase
// are then contiguous in one stream, and one vector multiplication by a broadcast coefficient
// forms tap t's products of V::kLanes outputs. Each lane adds its own output's products in tap
// order, as the plain path does.
//
// Written once over V, the vector operations of one instruction set (the contract is in
// resample_parts.h; resample_avx2.cpp, resample_avx512.cpp and resample_neon.cpp compile this).
// Internal linkage, for the reason given in resample_plain.h.
#ifndef PELLIX_AUDIO_RESAMPLE_GROUPED_H
#define PELLIX_AUDIO_RESAMPLE_GROUPED_H

#include <stdint.h>

#include "audio/hints.h"
#include "audio/resample_plain.h"

namespace {

template <class V>
struct Grouped {
  using Vec = typename V::Vec;
  using Mask = typename V::Mask;
  static constexpr int kLanes = V::kLanes;

  // The streams of one block: 16 KB of stack. A block takes as many outputs of a phase as they
  // hold: longer blocks spread their setup, and the chains' wasted ends, over more outputs.
  static constexpr int64_t kStreamSamples = 2048;
  // Rows of kRow vectors: enough independent sums to keep the additions busy, few enough for the
  // registers, with room for the coefficient and the samples.
  static constexpr int kRow = 8;
  static constexpr int64_t kRowOutputs = kRow * kLanes;
  // Vectors of each phase when two phases share their samples (whole rows of them): eight with
  // 32 registers, four with 16.
  static constexpr int kPairVectors = V::kRegisters >= 32 ? kRow : kRow / 2;
  // Vectors of each phase when four phases share their samples, as those of a x4 do (with 32
  // registers).
  static constexpr int kQuadVectors = kPairVectors / 2;

  struct Blocks {
    int64_t l;
    int64_t m;
    bool exact_reciprocal;  // ratio a power of two: i / ratio == i * (1 / ratio) exactly
    double reciprocal;
    int64_t n;       // outputs of each phase in a block
    int64_t stride;  // doubles from one stream to the next
  };

  // Tap t of one row of one phase, for every accumulator: samples from `x` on, kLanes apart.
  // V::keep holds the broadcast coefficient in a register rather than folded into each
  // multiplication as a memory operand, which would load it again for every vector.
  static PELLIX_ALWAYS_INLINE void add_tap(Vec *acc, const double *x, double c) {
    Vec cb = V::broadcast(c);
    V::keep(cb);
    for (int r = 0; r < kRow; ++r) acc[r] = V::add(acc[r], V::mul(V::load(x + r * kLanes), cb));
  }

  // Tap t of kPairVectors vectors of two phases whose taps start at the same sample, as the
  // phases of a doubling do: each vector of samples serves both. V::keep holds that one load in
  // a register; left alone, the compiler folds it into both multiplications and loads it
  // twice. The first tap's products start the sums (kFirst). That skips adding them to 0.0, which
  // only turns a product of -0.0 into +0.0: later sums differ at most in the sign of a zero, and
  // a zero of either sign gives the output 0.
  template <bool kFirst = false>
  static PELLIX_ALWAYS_INLINE void add_tap_to_pair(Vec *acc0, Vec *acc1, const double *x, double c0,
                                                   double c1) {
    Vec cb0 = V::broadcast(c0);
    Vec cb1 = V::broadcast(c1);
    V::keep(cb0);
    V::keep(cb1);
    for (int r = 0; r < kPairVectors; ++r) {
      Vec samples = V::load(x + r * kLanes);
      V::keep(samples);
      if (kFirst) {
        acc0[r] = V::mul(samples, cb0);
        acc1[r] = V::mul(samples, cb1);
      } else {
        acc0[r] = V::add(acc0[r], V::mul(samples, cb0));
        acc1[r] = V::add(acc1[r], V::mul(samples, cb1));
      }
    }
  }

  // The sums of one row: outputs j0 to j0 + kRowOutputs - 1 of one phase, whose tap d of the
  // block's samples (d = first tap - base + t) lies in stream d % m at d / m + j. kM is m when it
  // is known at compile time (1 and 2, the common halving and doubling), 0 otherwise.
  template <int kM>
  static PELLIX_ALWAYS_INLINE void row_sums(Vec *acc, const double *streams, int64_t stride,
                                            int64_t m, int64_t d0, const double *coefficients,
                                            int64_t taps) {
    for (int r = 0; r < kRow; ++r) acc[r] = V::zero();
    if (kM == 1) {
      const double *x = streams + d0;
      for (int64_t t = 0; t < taps; ++t) add_tap(acc, x + t, coefficients[t]);
    } else if (kM == 2) {
      // Taps alternate between the two streams; the tap count is even.
      const double *x0 = streams + (d0 & 1) * stride + (d0 >> 1);
      const double *x1 = streams + ((d0 + 1) & 1) * stride + ((d0 + 1) >> 1);
      for (int64_t t = 0; t < taps; t += 2, ++x0, ++x1) {
        add_tap(acc, x0, coefficients[t]);
        add_tap(acc, x1, coefficients[t + 1]);
      }
    } else {
      int64_t s = d0 % m;
      const double *x = streams + s * stride + d0 / m;
      for (int64_t t = 0; t < taps; ++t) {
        add_tap(acc, x, coefficients[t]);
        if (++s < m) {
          x += stride;
        } else {
          s = 0;
          x -= (m - 1) * stride - 1;
        }
      }
    }
  }

  // The sums of kPairVectors vectors of each of two phases with the same first tap.
  template <int kM>
  static PELLIX_ALWAYS_INLINE void pair_row_sums(Vec *acc0, Vec *acc1, const double *streams,
                                                 int64_t stride, int64_t m, int64_t d0,
                                                 const double *c0, const double *c1, int64_t taps) {
    if (kM == 1) {
      const double *x = streams + d0;
      add_tap_to_pair<true>(acc0, acc1, x, c0[0], c1[0]);
      for (int64_t t = 1; t < taps; ++t) add_tap_to_pair(acc0, acc1, x + t, c0[t], c1[t]);
    } else {
      for (int r = 0; r < kPairVectors; ++r) acc0[r] = acc1[r] = V::zero();
      int64_t s = d0 % m;
      const double *x = streams + s * stride + d0 / m;
      for (int64_t t = 0; t < taps; ++t) {
        add_tap_to_pair(acc0, acc1, x, c0[t], c1[t]);
        if (++s < m) {
          x += stride;
        } else {
          s = 0;
          x -= (m - 1) * stride - 1;
        }
      }
    }
  }

  // The sums of kQuadVectors vectors of each of four phases with the same first tap, m = 1 (as
  // in a x4): each vector of samples serves all four, kept in a register as in add_tap_to_pair.
  static PELLIX_ALWAYS_INLINE void quad_row_sums(Vec (*acc)[kQuadVectors], const double *x,
                                                 const double *const *rows, int64_t taps) {
    for (int p = 0; p < 4; ++p) {
      for (int r = 0; r < kQuadVectors; ++r) acc[p][r] = V::zero();
    }
    for (int64_t t = 0; t < taps; ++t) {
      Vec c[4];
      for (int p = 0; p < 4; ++p) {
        c[p] = V::broadcast(rows[p][t]);
        V::keep(c[p]);
      }
      for (int r = 0; r < kQuadVectors; ++r) {
        Vec samples = V::load(x + t + r * kLanes);
        V::keep(samples);
        for (int p = 0; p < 4; ++p) acc[p][r] = V::add(acc[p][r], V::mul(samples, c[p]));
      }
    }
  }

  // Chained sums, where one load of samples serves several taps. With the lanes of vector r of a
  // phase at stream positions j + r * kLanes, tap t + G of vector r (G = m * kLanes) reads the
  // samples of tap t of vector r + 1. So in a chain of vectors where vector r runs G * r taps
  // behind vector 0, one vector of samples per step serves all: at step u of chunk c, vector
  // c - w is at tap w * G + u, for w below kSlots = 2H / G. Each vector still adds its taps in
  // order, from chunk r to chunk r + kSlots - 1, in slot r % kSlots, which the unrolling by kSlots
  // names statically. The slots of vectors before the first and after the last of the chain add
  // products of samples that other vectors use, and are never stored. kChains chains run side by
  // side, for enough independent sums, and share the broadcast coefficients. With kPhases = 2,
  // the chains also carry the sums of the next phase, whose taps start at the same sample (as in
  // a doubling): each load then serves 2 kSlots sums.
  template <int kM, int kSlots, int kChains, int kPhases>
  struct Chains {
    const double *x[kM];  // what step k of a round of m steps reads: the streams in turn
    const double *row[kPhases];
    int64_t chain_step;  // stream positions from one chain to the next
    int64_t vectors;     // vectors of one chain
    int32_t *out;
    int64_t l;
    Vec slot[kPhases][kChains][kSlots];
  };

  // Chunk c + kOffset, whose new vector takes slot kOffset, and the chunks after it up to
  // c + kSlots - 1.
  template <int kOffset, int kM, int kSlots, int kChains, int kPhases>
  static PELLIX_ALWAYS_INLINE void chain_chunk(Chains<kM, kSlots, kChains, kPhases> &ch,
                                               int64_t c) {
    constexpr int64_t kGap = kM * kLanes;
    if (c + kOffset >= ch.vectors + kSlots - 1) return;
    for (int p = 0; p < kPhases; ++p) {
      for (int s = 0; s < kChains; ++s) ch.slot[p][s][kOffset] = V::zero();
    }
    const int64_t at = (c + kOffset) * kLanes;  // where step 0 of this chunk reads, in each stream
    for (int64_t u = 0; u < kGap; u += kM) {
      for (int k = 0; k < kM; ++k) {
        Vec coefficient[kPhases][kSlots];
        for (int p = 0; p < kPhases; ++p) {
          for (int w = 0; w < kSlots; ++w) {
            coefficient[p][w] = V::broadcast(ch.row[p][w * kGap + u + k]);
            V::keep(coefficient[p][w]);
          }
        }
        for (int s = 0; s < kChains; ++s) {
          Vec samples = V::load(ch.x[k] + at + u / kM + s * ch.chain_step);
          V::keep(samples);
          for (int p = 0; p < kPhases; ++p) {
            for (int w = 0; w < kSlots; ++w) {
              Vec &sum = ch.slot[p][s][(kOffset - w + kSlots) % kSlots];
              sum = V::add(sum, V::mul(samples, coefficient[p][w]));
            }
          }
        }
      }
    }
    // Vector c + kOffset - kSlots + 1 has its last tap.
    const int64_t done = c + kOffset - kSlots + 1;
    if (done >= 0 && done < ch.vectors) {
      constexpr int kLast = (kOffset + 1) % kSlots;
      for (int s = 0; s < kChains; ++s) {
        int32_t *to = ch.out + (s * ch.vectors + done) * kLanes * ch.l;
        if (kPhases == 2) {
          V::store_interleaved(ch.slot[0][s][kLast], ch.slot[kPhases - 1][s][kLast], to);
        } else if (ch.l == 1) {
          V::store_samples(ch.slot[0][s][kLast], to);
        } else {
          int32_t sums[kLanes];
          V::store_samples(ch.slot[0][s][kLast], sums);
          for (int j = 0; j < kLanes; ++j) to[j * ch.l] = sums[j];
        }
      }
    }
    if constexpr (kOffset + 1 < kSlots) chain_chunk<kOffset + 1>(ch, c);
  }

  // Out of line, so that each kind has the registers to itself. With two phases, l is 2.
  template <int kM, int kSlots, int kChains, int kPhases>
  static PELLIX_NOINLINE void chain_sums(const double *streams, int64_t stride, int64_t d0,
                                         const double *const *rows, int64_t vectors, int32_t *out,
                                         int64_t l) {
    Chains<kM, kSlots, kChains, kPhases> ch;
    for (int k = 0; k < kM; ++k) ch.x[k] = streams + ((d0 + k) % kM) * stride + (d0 + k) / kM;
    for (int p = 0; p < kPhases; ++p) ch.row[p] = rows[p];
    ch.chain_step = vectors * kLanes;
    ch.vectors = vectors;
    ch.out = out;
    ch.l = l;
    for (int p = 0; p < kPhases; ++p) {
      for (int s = 0; s < kChains; ++s) {
        for (int w = 0; w < kSlots; ++w) ch.slot[p][s][w] = V::zero();
      }
    }
    for (int64_t c = 0; c < vectors + kSlots - 1; c += kSlots) chain_chunk<0>(ch, c);
  }

  // The chained sums of all n outputs of phase q, where they pay: with 32 registers, for m of 1
  // or 2 and 2H of G or 2G; false otherwise. (They gain about a tenth there; with 16 registers
  // the chains spill.)
  template <int kM>
  static PELLIX_ALWAYS_INLINE bool chained_phase(const double *streams, int64_t stride, int64_t d0,
                                                 const double *coefficients, int64_t taps,
                                                 int64_t n, int32_t *out, int64_t l) {
    if constexpr (kM == 0 || V::kRegisters < 32) {
      return false;
    } else {
      const int64_t vectors = n / kLanes;  // a multiple of kRow
      if (taps == kM * kLanes) {
        chain_sums<kM, 1, 8, 1>(streams, stride, d0, &coefficients, vectors / 8, out, l);
      } else if (taps == 2 * kM * kLanes) {
        chain_sums<kM, 2, 4, 1>(streams, stride, d0, &coefficients, vectors / 4, out, l);
      } else {
        return false;
      }
      return true;
    }
  }

  // The chained sums of phases q and q + 1 of a doubling (l = 2, m = 1, the same first tap), with
  // 32 registers and 2H of 2G or 4G; false otherwise. Each load then serves 4 kSlots sums of both
  // phases.
  template <int kM>
  static PELLIX_ALWAYS_INLINE bool chained_pair(const double *streams, int64_t d0,
                                                const double *const *rows, int64_t taps, int64_t n,
                                                int32_t *out, int64_t l) {
    if constexpr (kM != 1 || V::kRegisters < 32) {
      return false;
    } else {
      if (l != 2) return false;
      const int64_t vectors = n / kLanes;  // a multiple of kRow
      if (taps == 2 * kLanes) {
        chain_sums<1, 2, 4, 2>(streams, 0, d0, rows, vectors / 4, out, l);
      } else if (taps == 4 * kLanes) {
        chain_sums<1, 4, 2, 2>(streams, 0, d0, rows, vectors / 2, out, l);
      } else {
        return false;
      }
      return true;
    }
  }

  // Whether outputs i + q + j * l (j below n) lie where the pattern puts them: integer part
  // ip_q + j * m and phase phase_q, from the position computed as locate() does (a division, or a
  // multiplication by the reciprocal where that is exact). All indices and integer parts are
  // integers below 2^53, exact as doubles.
  //
  // With W the integer part the pattern wants, f = pos - W and y = f * P (both rounded), the
  // output follows the pattern exactly when phase_q <= y < phase_q + 1, which costs two
  // comparisons instead of two truncations and two comparisons. If W <= pos < W + 1, W is the
  // integer part, f is locate()'s exact fraction and y its product, whose truncation is the
  // phase. Otherwise y falls outside: below W, f is at most -2^-53 (W is at least 1) and y
  // negative; at or past W + 1, f is at least 1 and y at least P, above phase_q + 1. With P = 0
  // every phase is 0, and y = f (P taken as 1) checks the integer part alone.
  static PELLIX_ALWAYS_INLINE bool phase_holds(const ResampleArgs &a, const Blocks &g,
                                               uint64_t first_index, int64_t ip, int64_t phase,
                                               int64_t n) {
    // A ratio that is a power of two places every output exactly, in every rounding mode: the
    // positions (i + j * l) / ratio are the exact (i / ratio) + j * m, so each output of the
    // phase has the same fraction, hence the same phase, as the first.
    if (g.exact_reciprocal) return true;
    // Independent verdicts, so that the comparisons, each masked by the one before, overlap: four
    // with 32 registers, two with 16 (each measured the faster there).
    constexpr int kVerdicts = V::kRegisters >= 32 ? 4 : 2;
    const Vec step_index = V::broadcast(static_cast<double>(g.l * kLanes * kVerdicts));
    const Vec step_ip = V::broadcast(static_cast<double>(g.m * kLanes * kVerdicts));
    const Vec ratio = V::broadcast(g.exact_reciprocal ? g.reciprocal : a.ratio);
    const Vec phases = V::broadcast(a.phases >= 1.0 ? a.phases : 1.0);
    const Vec low = V::broadcast(static_cast<double>(phase));
    const Vec high = V::broadcast(static_cast<double>(phase + 1));
    Vec index[kVerdicts], want_ip[kVerdicts];
    Mask holds[kVerdicts];
    for (int v = 0; v < kVerdicts; ++v) {
      index[v] = V::ramp(static_cast<double>(first_index + static_cast<uint64_t>(v * kLanes * g.l)),
                         static_cast<double>(g.l));
      want_ip[v] = V::ramp(static_cast<double>(ip + v * kLanes * g.m), static_cast<double>(g.m));
      holds[v] = V::every_lane();
    }
    // n is a multiple of kRowOutputs, hence of kLanes * kVerdicts.
    for (int64_t j = 0; j < n; j += kLanes * kVerdicts) {
      for (int v = 0; v < kVerdicts; ++v) {
        const Vec pos = g.exact_reciprocal ? V::mul(index[v], ratio) : V::div(index[v], ratio);
        holds[v] = V::within(holds[v], V::mul(V::sub(pos, want_ip[v]), phases), low, high);
        index[v] = V::add(index[v], step_index);
        want_ip[v] = V::add(want_ip[v], step_ip);
      }
    }
    for (int v = 1; v < kVerdicts; ++v) holds[0] = V::intersect(holds[0], holds[v]);
    return V::holds_everywhere(holds[0]);
  }

  // Where a block lies: n outputs of each of the l phases from output i on, phase q's first tap
  // and row, and the first sample of the streams (phase 0's first tap).
  struct Block {
    int64_t n;
    int64_t base;
    int64_t first[kGroupedMostL];
    const double *row[kGroupedMostL];
  };

  // Lays out the block from output i: false where no whole row of each phase fits the call or the
  // source, or where the outputs do not follow the pattern.
  static PELLIX_ALWAYS_INLINE bool plan_block(const ResampleArgs &a, const Blocks &g, uint64_t i,
                                              uint64_t dest_count, Block &b) {
    const int64_t l = g.l, m = g.m;
    // Outputs of each phase in this block: g.n, or as many whole rows as the call has left.
    b.n = g.n;
    const uint64_t left = (dest_count - i) / static_cast<uint64_t>(l);
    if (left < static_cast<uint64_t>(b.n)) b.n = static_cast<int64_t>(left - left % kRowOutputs);
    if (b.n < kRowOutputs) return false;
    for (int64_t q = 0; q < l; ++q) {
      const TapWindow w = locate(a, i + static_cast<uint64_t>(q));
      b.first[q] = w.first;
      b.row[q] = w.row;
    }
    // Taps of the first output inside the source, and of the last (first[l - 1] + (n - 1) m,
    // once the pattern holds), with fewer rows near the source's end; the phases no more than m
    // samples apart, as the streams allow.
    b.base = b.first[0];
    if (b.base < 0 || b.first[l - 1] > a.inner_last || b.first[l - 1] - b.base > m) return false;
    const int64_t inside = (a.inner_last - b.first[l - 1]) / m + 1;
    if (inside < b.n) b.n = inside - inside % kRowOutputs;
    if (b.n < kRowOutputs) return false;
    for (int64_t q = 0; q < l; ++q) {
      if (!phase_holds(a, g, i + static_cast<uint64_t>(q), b.first[q] + a.half_taps - 1,
                       (b.row[q] - a.table) / a.taps, b.n)) {
        return false;
      }
    }
    return true;
  }

  // The block's samples, base to the last output's last tap, converted and split into the m
  // streams: stream s holds samples base + s, base + s + m, ...
  static PELLIX_ALWAYS_INLINE void split_streams(const ResampleArgs &a, const Blocks &g,
                                                 const Block &b, double *streams) {
    const int64_t m = g.m;
    const int32_t *from = a.source + b.base;
    const int64_t count = b.first[g.l - 1] + (b.n - 1) * m + a.taps - b.base;
    if (m == 1) {
      int64_t k = 0;
      // Unrolled: a step of the loop is short, and its counting weighs on it.
#pragma GCC unroll 4
      for (; count - k >= kLanes; k += kLanes) V::convert(from + k, streams + k);
      for (; k < count; ++k) streams[k] = static_cast<double>(from[k]);
    } else if (m == 2) {
      double *even = streams, *odd = streams + g.stride;
      int64_t k = 0;
#pragma GCC unroll 4
      for (; count - 2 * k >= 2 * kLanes; k += kLanes) {
        V::convert_pairs(from + 2 * k, even + k, odd + k);
      }
      for (; 2 * k < count; ++k) {
        even[k] = static_cast<double>(from[2 * k]);
        if (2 * k + 1 < count) odd[k] = static_cast<double>(from[2 * k + 1]);
      }
    } else {
      for (int64_t s = 0; s < m; ++s) {
        double *to = streams + s * g.stride;
        for (int64_t k = 0; s + k * m < count; ++k) to[k] = static_cast<double>(from[s + k * m]);
      }
    }
  }

  // Whether phase q shares its first tap with phase q + 1, so that the two go as a pair.
  static PELLIX_ALWAYS_INLINE bool pairs_with_next(const Blocks &g, const Block &b, int64_t q) {
    return q + 1 < g.l && b.first[q + 1] == b.first[q];
  }

  // The phases whose whole block the chained sums take, computed and marked in `chained`; out is
  // the block's first output.
  template <int kM>
  static PELLIX_ALWAYS_INLINE void chain_phases(const ResampleArgs &a, const Blocks &g,
                                                const Block &b, const double *streams, int32_t *out,
                                                bool *chained) {
    for (int64_t q = 0; q < g.l; ++q) {
      if (pairs_with_next(g, b, q)) {
        chained[q] = chained[q + 1] =
            chained_pair<kM>(streams, b.first[q] - b.base, b.row + q, a.taps, b.n, out + q, g.l);
        ++q;
        continue;
      }
      chained[q] = chained_phase<kM>(streams, g.stride, b.first[q] - b.base, b.row[q], a.taps, b.n,
                                     out + q, g.l);
    }
  }

  // Row j0 of all four phases of a x4 at once (m = 1, the same first tap), stored in output
  // order; out is the block's first output.
  static PELLIX_ALWAYS_INLINE void quad_row(const ResampleArgs &a, const Block &b,
                                            const double *streams, int64_t j0, int32_t *out) {
    for (int64_t part = 0; part < kRowOutputs; part += kQuadVectors * kLanes) {
      Vec acc[4][kQuadVectors];
      quad_row_sums(acc, streams + (b.first[0] - b.base) + j0 + part, b.row, a.taps);
      int32_t *to = out + (j0 + part) * 4;
      for (int r = 0; r < kQuadVectors; ++r) {
        V::store_interleaved4(acc[0][r], acc[1][r], acc[2][r], acc[3][r], to + 4 * r * kLanes);
      }
    }
  }

  // Row j0 of phases q and q + 1, which share their first tap.
  template <int kM>
  static PELLIX_ALWAYS_INLINE void pair_row(const ResampleArgs &a, const Blocks &g, const Block &b,
                                            const double *streams, int64_t q, int64_t j0,
                                            int32_t *out) {
    const int64_t l = g.l;
    for (int64_t half = 0; half < kRowOutputs; half += kPairVectors * kLanes) {
      Vec acc0[kPairVectors], acc1[kPairVectors];
      pair_row_sums<kM>(acc0, acc1, streams + j0 + half, g.stride, g.m, b.first[q] - b.base,
                        b.row[q], b.row[q + 1], a.taps);
      int32_t *to = out + q + (j0 + half) * l;
      if (l == 2) {
        for (int r = 0; r < kPairVectors; ++r) {
          V::store_interleaved(acc0[r], acc1[r], to + 2 * r * kLanes);
        }
      } else {
        int32_t sums0[kPairVectors * kLanes], sums1[kPairVectors * kLanes];
        for (int r = 0; r < kPairVectors; ++r) {
          V::store_samples(acc0[r], sums0 + r * kLanes);
          V::store_samples(acc1[r], sums1 + r * kLanes);
        }
        for (int64_t j = 0; j < kPairVectors * kLanes; ++j) {
          to[j * l] = sums0[j];
          to[j * l + 1] = sums1[j];
        }
      }
    }
  }

  // Row j0 of phase q alone.
  template <int kM>
  static PELLIX_ALWAYS_INLINE void single_row(const ResampleArgs &a, const Blocks &g,
                                              const Block &b, const double *streams, int64_t q,
                                              int64_t j0, int32_t *out) {
    const int64_t l = g.l;
    Vec acc[kRow];
    row_sums<kM>(acc, streams + j0, g.stride, g.m, b.first[q] - b.base, b.row[q], a.taps);
    int32_t *to = out + q + j0 * l;
    if (l == 1) {
      for (int r = 0; r < kRow; ++r) V::store_samples(acc[r], to + r * kLanes);
    } else {
      int32_t sums[kRowOutputs];
      for (int r = 0; r < kRow; ++r) V::store_samples(acc[r], sums + r * kLanes);
      for (int64_t j = 0; j < kRowOutputs; ++j) to[j * l] = sums[j];
    }
  }

  // Blocks of g.n outputs of every phase (the last ones shorter) from output i on, while the
  // outputs follow the pattern and their taps lie inside the source. Returns the index of the
  // first output not written.
  template <int kM>
  static PELLIX_ALWAYS_INLINE uint64_t blocks(const ResampleArgs &a, const Blocks &g, uint64_t i,
                                              uint64_t dest_count, int32_t *dest) {
    alignas(64) double streams[kStreamSamples];
    Block b;
    while (plan_block(a, g, i, dest_count, b)) {
      split_streams(a, g, b, streams);
      int32_t *out = dest + i;
      bool chained[kGroupedMostL] = {};
      chain_phases<kM>(a, g, b, streams, out, chained);
      // The rest row by row: a x4's four phases at once where they share their first tap (with
      // 16 registers, two vectors of each phase are too few sums in flight: pairs of phases are
      // faster there), phases that share their first tap in pairs, the others alone.
      const bool quads = kM == 1 && V::kRegisters >= 32 && g.l == 4 && b.first[3] == b.first[0];
      for (int64_t j0 = 0; j0 < b.n; j0 += kRowOutputs) {
        if (quads) {
          quad_row(a, b, streams, j0, out);
          continue;
        }
        for (int64_t q = 0; q < g.l; ++q) {
          if (chained[q]) continue;
          if (pairs_with_next(g, b, q)) {
            pair_row<kM>(a, g, b, streams, q, j0, out);
            ++q;
          } else {
            single_row<kM>(a, g, b, streams, q, j0, out);
          }
        }
      }
      i += static_cast<uint64_t>(g.l * b.n);
    }
    return i;
  }

  // Out of line, so that the streams take stack only while they are in use.
  static PELLIX_NOINLINE uint64_t run(const ResampleArgs &a, const RatioPeriod &period, uint64_t i,
                                      uint64_t dest_count, int32_t *dest) {
    // Outputs per phase in a block: as many whole rows as the streams hold (with AVX-512 and
    // H = 16, 1984 for a doubling and 960 for a halving). Stream positions reach (m + 2H - 1) / m
    // beyond the block's n outputs.
    Blocks g;
    g.l = period.l;
    g.m = period.m;
    // Powers of two: l or m is then 1.
    g.exact_reciprocal = (g.l & (g.l - 1)) == 0 && (g.m & (g.m - 1)) == 0;
    g.reciprocal = static_cast<double>(g.m) / static_cast<double>(g.l);
    const int64_t room = kStreamSamples / g.m - (g.m + a.taps - 1) / g.m;
    g.n = room - room % kRowOutputs;
    if (g.n < kRowOutputs) return i;
    g.stride = g.n + (g.m + a.taps - 1) / g.m;
    if (g.m == 1) return blocks<1>(a, g, i, dest_count, dest);
    if (g.m == 2) return blocks<2>(a, g, i, dest_count, dest);
    return blocks<0>(a, g, i, dest_count, dest);
  }
};

}  // namespace

#endif
