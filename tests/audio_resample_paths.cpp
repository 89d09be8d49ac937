// Every implementation of the resampler against the straightforward model, bit for bit: the
// plain one, the SSE2 groups, the AVX2 and AVX-512 paths with their phase groups and periods
// (each only where the processor has it), and the NEON path with its own (in AArch64 builds).
// The vector paths take runs of outputs whose taps lie inside the source, a group at a time, with
// the source converted to doubles a stretch at a time; the cases below reach their ends, the
// stretch's refills and its fallback, odd tap counts, and sums that depend on the order of the
// additions.
#include <fenv.h>
#include <math.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "audio/resample.h"
#include "support/audio_reference.h"

namespace {

constexpr int32_t kUnwritten = 0x5A5A5A5A;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kTwoTo53 = 9007199254740992.0;

const char *path_name(ResamplePath path) {
  switch (path) {
    case kResamplePlain:
      return "plain";
    case kResampleSse2:
      return "sse2";
    case kResampleAvx2:
      return "avx2";
    case kResampleAvx512:
      return "avx512";
    case kResampleNeon:
      return "neon";
  }
  return "?";
}

struct Call {
  std::vector<int32_t> source;
  int64_t source_count;
  double ratio;
  std::vector<double> table;
  int32_t phases;
  int32_t half_taps;
  uint64_t dest_count;
};

class ResamplePaths : public testing::TestWithParam<ResamplePath> {
 protected:
  void SetUp() override {
    if (!resample_path_available(GetParam())) {
      GTEST_SKIP() << "the " << path_name(GetParam()) << " path is not in this build or processor";
    }
  }

  // The path's output, checked against the model, with a guard sample behind it. `shift` moves
  // the source, the table and the destination by that many elements from their allocation, so
  // that vector loads and stores meet every alignment.
  void expect_model(const Call &c, const std::string &what, size_t shift = 0) {
    std::vector<int32_t> source(shift + c.source.size());
    std::copy(c.source.begin(), c.source.end(), source.begin() + shift);
    std::vector<double> table(shift + c.table.size());
    std::copy(c.table.begin(), c.table.end(), table.begin() + shift);
    std::vector<int32_t> dest(shift + c.dest_count + 1, kUnwritten);
    ASSERT_EQ(resample_on_path(GetParam(), source.data() + shift, c.source_count, c.ratio,
                               table.data() + shift, c.phases, c.half_taps, dest.data() + shift,
                               c.dest_count),
              c.dest_count)
        << what;
    ASSERT_EQ(dest.back(), kUnwritten) << what;
    dest.pop_back();
    dest.erase(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(shift));
    const std::vector<int32_t> model = audio_ref::resample(
        c.source, c.source_count, c.ratio, c.table, c.phases, c.half_taps, c.dest_count);
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(dest[i], model[i]) << what << ", output " << i;
    }
  }
};

std::vector<double> random_table(std::mt19937_64 &rng, int32_t phases, int32_t half_taps,
                                 bool specials) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> table(2 * static_cast<size_t>(half_taps) * (phases > 0 ? phases : 1));
  for (double &c : table) {
    const unsigned pick = static_cast<unsigned>(rng() % 400);
    c = !specials || pick > 2 ? unit(rng) : (pick == 0 ? kNaN : (pick == 1 ? kInf : -kInf));
  }
  return table;
}

// Random calls of every shape: ratios from far below to far above 1, tap counts from 2 to 600
// (odd and even H), sources shorter than the taps up to several stretches long, outputs that run
// past the source's end, samples in and far outside the 16-bit range, coefficients that are not
// numbers or infinite.
TEST_P(ResamplePaths, MatchesTheModelOnRandomCalls) {
  std::mt19937_64 rng(23);
  const double ratios[] = {
      0.5, 2.0, 1.0, 48000.0 / 44100.0, 44100.0 / 48000.0, 0.3, 3.7, 1.0 / 3.0, 0.01, 0.125, 8.0};
  const int32_t half_taps_choices[] = {1, 2, 3, 4, 5, 8, 16, 17, 31, 64, 130, 300};
  for (int round = 0; round < 160; ++round) {
    Call c;
    c.half_taps = half_taps_choices[rng() % (sizeof half_taps_choices / sizeof(int32_t))];
    c.phases = round % 7 == 0 ? 0 : static_cast<int32_t>(1 + rng() % 300);
    c.ratio = round % 5 == 4 ? 0.05 + 6.0 * static_cast<double>(rng() % 10000) / 10000.0
                             : ratios[rng() % (sizeof ratios / sizeof(double))];
    c.source_count = static_cast<int64_t>(rng() % (round % 3 == 0 ? 200 : 6000));
    c.source.resize(static_cast<size_t>(c.source_count));
    const bool full_range = round % 4 == 1;
    for (int32_t &s : c.source) {
      s = full_range ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 65536) - 32768;
    }
    c.table = random_table(rng, c.phases, c.half_taps, round % 3 != 2);
    // Enough outputs to reach past the source's end, and some that stop short of it; at most
    // about 2^21 products, for the model's sake.
    const double span = static_cast<double>(c.source_count + c.half_taps) * c.ratio;
    c.dest_count =
        static_cast<uint64_t>(span * static_cast<double>(rng() % 1200) / 1000.0) + rng() % 40;
    const uint64_t most = (uint64_t{1} << 21) / (2 * static_cast<uint64_t>(c.half_taps));
    if (c.dest_count > most) c.dest_count = most;
    expect_model(c, "round " + std::to_string(round) + " ratio " + std::to_string(c.ratio) + " H " +
                        std::to_string(c.half_taps) + " P " + std::to_string(c.phases) +
                        " source " + std::to_string(c.source_count) + " outputs " +
                        std::to_string(c.dest_count));
  }
}

// Ratios of exactly l / m, which the AVX2 and AVX-512 paths take by phase groups in blocks of
// what 2048 samples of streams hold (up to 2016 outputs of each phase), and others beside them:
// long sources (several blocks, then the source's end), short ones (no whole block, or fewer
// samples than taps), tap counts that the chained sums take (2H of 8, 16 and 32) and others, phase
// counts from 0 to 256, samples in and far outside the 16-bit range and zeros of both signs,
// coefficients that are not numbers or infinite, every alignment of the buffers. 7/3 and 7/6 break
// the pattern at outputs 28, 35, 63, ... (the position of output 28 at 7/3 rounds just below 12),
// so the phase groups' blocks fall back (7/3) and the periods compute those outputs alone (7/6).
TEST_P(ResamplePaths, MatchesTheModelOnGroupedRatios) {
  std::mt19937_64 rng(31);
  const double ratios[] = {0.5,
                           2.0,
                           1.0,
                           1.0 / 3.0,
                           3.0,
                           4.0,
                           2.0 / 3.0,
                           3.0 / 2.0,
                           7.0 / 3.0,
                           7.0 / 6.0,
                           5.0 / 8.0,
                           8.0,
                           0.125,
                           44100.0 / 48000.0,
                           48000.0 / 44100.0,
                           0.4999999999999999};
  const int32_t half_taps_choices[] = {1, 2, 3, 4, 5, 8, 12, 16, 17, 31, 64, 139};
  for (int round = 0; round < 240; ++round) {
    Call c;
    c.ratio = round % 9 == 8 ? 0.1 + 4.0 * static_cast<double>(rng() % 10000) / 10000.0
                             : ratios[rng() % (sizeof ratios / sizeof(double))];
    c.half_taps = half_taps_choices[rng() % (sizeof half_taps_choices / sizeof(int32_t))];
    c.phases = round % 5 == 0 ? 0 : static_cast<int32_t>(rng() % 257);
    c.source_count = static_cast<int64_t>(round % 4 == 0 ? rng() % 300 : 2000 + rng() % 6000);
    c.source.resize(static_cast<size_t>(c.source_count));
    const bool full_range = round % 6 == 1;
    const bool zeros = round % 6 == 2;
    for (int32_t &s : c.source) {
      s = full_range ? static_cast<int32_t>(rng())
                     : (zeros && rng() % 2 ? 0 : static_cast<int32_t>(rng() % 65536) - 32768);
    }
    c.table = random_table(rng, c.phases, c.half_taps, round % 3 == 0);
    if (zeros) {
      for (double &t : c.table) t = rng() % 3 == 0 ? -0.0 : t;
    }
    const double span = static_cast<double>(c.source_count + c.half_taps) * c.ratio;
    c.dest_count =
        static_cast<uint64_t>(span * static_cast<double>(rng() % 1200) / 1000.0) + rng() % 40;
    const uint64_t most = (uint64_t{1} << 21) / (2 * static_cast<uint64_t>(c.half_taps));
    if (c.dest_count > most) c.dest_count = most;
    expect_model(c,
                 "round " + std::to_string(round) + " ratio " + std::to_string(c.ratio) + " H " +
                     std::to_string(c.half_taps) + " P " + std::to_string(c.phases) + " source " +
                     std::to_string(c.source_count) + " outputs " + std::to_string(c.dest_count),
                 static_cast<size_t>(round % 8));
  }
}

// The rate pairs a port meets, whose ratios are l / m with l or m above 8 (the periods of the AVX2
// and AVX-512 paths: 160/147, 441/320, ...) or up to 8 (phase groups), each also one and two
// doubles away (no longer l / m, so they go the general way, or another l / m), and a few more:
// short periods taken several at a time (3/10), the largest l and m (1024/1023), and ratios just
// past them. Calls of several blocks of eight periods, every alignment of the buffers, outputs
// that run past the source's end, coefficients that are not numbers or infinite.
TEST_P(ResamplePaths, MatchesTheModelOnPeriodRatios) {
  std::mt19937_64 rng(53);
  const double pairs[][2] = {{44100, 22050}, {22050, 44100}, {11025, 44100}, {37800, 44100},
                             {18900, 44100}, {32000, 44100}, {48000, 44100}, {44100, 48000},
                             {44100, 32000}, {24000, 44100}, {10, 3},        {147, 640},
                             {1023, 1024},   {1024, 1023},   {1025, 1024},   {8000, 44100}};
  std::vector<double> ratios;
  for (const auto &pair : pairs) {
    const double ratio = pair[1] / pair[0];
    ratios.push_back(ratio);
    ratios.push_back(nextafter(ratio, 0.0));
    ratios.push_back(nextafter(nextafter(ratio, 0.0), 0.0));
    ratios.push_back(nextafter(ratio, 1e9));
    ratios.push_back(nextafter(nextafter(ratio, 1e9), 1e9));
  }
  const int32_t half_taps_choices[] = {1, 2, 3, 8, 16, 16, 17, 31, 64, 94, 95, 96, 190};
  for (int round = 0; round < 200; ++round) {
    Call c;
    // Every pair's exact ratio often, its neighbours less.
    const size_t pick = rng() % ratios.size();
    c.ratio = round % 3 == 0 ? ratios[pick] : ratios[pick - pick % 5];
    c.half_taps = half_taps_choices[rng() % (sizeof half_taps_choices / sizeof(int32_t))];
    c.phases = round % 7 == 0 ? 0 : (round % 2 ? 256 : static_cast<int32_t>(rng() % 300));
    c.source_count = static_cast<int64_t>(round % 5 == 0 ? rng() % 3000 : 4000 + rng() % 40000);
    c.source.resize(static_cast<size_t>(c.source_count));
    const bool full_range = round % 6 == 1;
    for (int32_t &s : c.source) {
      s = full_range ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 65536) - 32768;
    }
    c.table = random_table(rng, c.phases, c.half_taps, round % 4 == 0);
    const double span = static_cast<double>(c.source_count + c.half_taps) * c.ratio;
    c.dest_count =
        static_cast<uint64_t>(span * static_cast<double>(800 + rng() % 400) / 1000.0) + rng() % 40;
    const uint64_t most = (uint64_t{1} << 22) / (2 * static_cast<uint64_t>(c.half_taps));
    if (c.dest_count > most) c.dest_count = most;
    char ratio_text[40];
    snprintf(ratio_text, sizeof ratio_text, "%.17g", c.ratio);
    expect_model(c,
                 "round " + std::to_string(round) + " ratio " + ratio_text + " H " +
                     std::to_string(c.half_taps) + " P " + std::to_string(c.phases) + " source " +
                     std::to_string(c.source_count) + " outputs " + std::to_string(c.dest_count),
                 static_cast<size_t>(round % 8));
  }
}

// Near a phase boundary the rounding of i / ratio puts an output on one side or the other,
// depending on where the position lies within its power of two: at 160/147, from 48 kHz to
// 44.1 kHz, a fifth of the outputs lie on a boundary, and over positions up to 2^18 the side
// changes many times, inside blocks too. Long calls with few taps, each pair of the table.
TEST_P(ResamplePaths, LongCallsAcrossTheRoundingOfPositions) {
  std::mt19937_64 rng(59);
  const double pairs[][2] = {{44100, 48000}, {48000, 44100}, {32000, 44100},
                             {44100, 32000}, {24000, 44100}, {37800, 44100}};
  for (const auto &pair : pairs) {
    Call c;
    c.ratio = pair[1] / pair[0];
    c.half_taps = 2;
    c.phases = 256;
    c.table = random_table(rng, c.phases, c.half_taps, false);
    c.source_count = 1 << 18;
    c.source.resize(static_cast<size_t>(c.source_count));
    for (int32_t &s : c.source) s = static_cast<int32_t>(rng() % 65536) - 32768;
    c.dest_count = static_cast<uint64_t>(static_cast<double>(c.source_count) * c.ratio) + 10;
    expect_model(c, "ratio " + std::to_string(pair[1]) + " / " + std::to_string(pair[0]), 3);
  }
}

// 2^53 + 1 rounds back to 2^53, so a sum of 1, 2^53, 1, -2^53, ... comes out as the defined
// one only when each output adds its products in tap order; a lane that took another output's
// product, or another order, gives another value. Whole runs of outputs, with tap counts that
// are multiples of four and that leave two over, over sources long enough for phase groups and
// their chains.
TEST_P(ResamplePaths, AddsEachOutputsProductsInTapOrder) {
  for (int32_t half_taps : {2, 3, 4, 5, 8, 16, 17}) {
    for (double ratio : {1.0, 0.75, 2.0, 0.5, 4.0, 160.0 / 147.0, 147.0 / 160.0}) {
      Call c;
      c.half_taps = half_taps;
      c.phases = 1;
      c.ratio = ratio;
      const double pattern[4] = {1.0, kTwoTo53, 1.0, -kTwoTo53};
      for (int32_t t = 0; t < 2 * half_taps; ++t) c.table.push_back(pattern[t % 4]);
      c.source.assign(6000, 1);
      for (size_t s = 0; s < c.source.size(); s += 7) c.source[s] = 3;  // vary the sums
      c.source_count = static_cast<int64_t>(c.source.size());
      c.dest_count = static_cast<uint64_t>(6050 * ratio);
      expect_model(c, "H " + std::to_string(half_taps) + " ratio " + std::to_string(ratio));
    }
  }
}

// A product rounded before it is added, not fused with the addition: 3 times the double nearest
// 1024/3 is 1024 - 2^-44 exactly, which rounds to 1024, so -1023 + 3 * (1024/3) gives 1; fused
// into one multiply-add it gives 1 - 2^-44, which truncates to 0. The pair sits on the last two
// taps, after taps of zero coefficients, so that every tap count and ratio that the phase groups,
// their chains and pairs of phases, the periods and the general groups take meets it; the
// samples alternate between -1023 and 3, so that half the outputs read the pair in that order.
TEST_P(ResamplePaths, RoundsEachProductBeforeAddingIt) {
  ASSERT_EQ(-1023.0 + 3.0 * (1024.0 / 3.0), 1.0);
  for (int32_t half_taps : {1, 2, 3, 4, 8, 16, 17}) {
    for (double ratio : {1.0, 2.0, 0.5, 4.0, 3.0, 7.0 / 3.0, 160.0 / 147.0, 0.3}) {
      Call c;
      c.half_taps = half_taps;
      c.phases = 1;
      c.ratio = ratio;
      c.table.assign(2 * static_cast<size_t>(half_taps), 0.0);
      c.table[2 * half_taps - 2] = 1.0;
      c.table[2 * half_taps - 1] = 1024.0 / 3.0;
      c.source.resize(6000);
      for (size_t s = 0; s < c.source.size(); ++s) c.source[s] = s % 2 ? 3 : -1023;
      c.source_count = static_cast<int64_t>(c.source.size());
      c.dest_count = static_cast<uint64_t>(6050 * ratio);
      expect_model(c, "H " + std::to_string(half_taps) + " ratio " + std::to_string(ratio));
    }
  }
}

// A coefficient that is not a number, or infinite, spoils only the outputs whose taps meet it
// inside the source: its neighbours in the same group of lanes keep their values.
TEST_P(ResamplePaths, SpecialCoefficientsStayInTheirOwnLane) {
  std::mt19937_64 rng(4);
  for (double special : {kNaN, kInf, -kInf}) {
    Call c;
    c.half_taps = 8;
    c.phases = 16;
    c.ratio = 48000.0 / 44100.0;
    c.table = random_table(rng, c.phases, c.half_taps, false);
    c.table[5 * 16 + 3] = special;  // one tap of one phase
    c.source.resize(3000);
    for (int32_t &s : c.source) s = static_cast<int32_t>(rng() % 20001) - 10000;
    c.source[1500] = 0;  // infinity times a zero sample is not a number
    c.source_count = 3000;
    c.dest_count = 3300;
    expect_model(c, "special " + std::to_string(special));
  }
}

// A group's taps fill the stretch of converted samples (512 of them) exactly, or just miss it and
// read the source directly: tap counts around 512 at ratios whose groups spread over 5 to 22
// samples.
TEST_P(ResamplePaths, TapCountsAroundTheStretch) {
  std::mt19937_64 rng(17);
  for (int32_t half_taps = 243; half_taps <= 257; ++half_taps) {
    for (double ratio : {1.0, 0.5}) {
      Call c;
      c.half_taps = half_taps;
      c.phases = 3;
      c.ratio = ratio;
      c.table = random_table(rng, c.phases, c.half_taps, false);
      c.source.resize(1400);
      for (int32_t &s : c.source) s = static_cast<int32_t>(rng() % 65536) - 32768;
      c.source_count = 1400;
      c.dest_count = static_cast<uint64_t>(1500 * ratio);
      expect_model(c, "H " + std::to_string(half_taps) + " ratio " + std::to_string(ratio));
    }
  }
}

// Positions at or beyond 2^31 are located one output at a time (the paired location truncates
// to 32 bits). Outputs 0 to 20 lie inside a long source; the rest lie far past its end.
TEST_P(ResamplePaths, LocatesPositionsBeyondTwoTo31) {
  std::mt19937_64 rng(9);
  Call c;
  c.ratio = 1e-5;
  c.half_taps = 4;
  c.phases = 32;
  c.table = random_table(rng, c.phases, c.half_taps, false);
  c.source_count = 2000000;
  c.source.resize(static_cast<size_t>(c.source_count));
  for (int32_t &s : c.source) s = static_cast<int32_t>(rng() % 65536) - 32768;
  c.dest_count = 21500;  // the last position, 2.15e9, lies beyond 2^31
  ASSERT_GT(static_cast<double>(c.dest_count - 1) / c.ratio, 2147483648.0);
  expect_model(c, "positions beyond 2^31");
}

// Rounded upward, frac * P can reach P when frac lies just below 1 (at a ratio one ulp above 3,
// output 3 stands at 1 - 2^-53); that row is read as row P - 1. The table is sized exactly, for
// the address sanitizer; ratios 2 and 1/2 take the phase groups, 160/147 and 320/441 the periods.
TEST_P(ResamplePaths, RowsStayInTheTableInEveryRoundingMode) {
  std::mt19937_64 rng(41);
  const double ratios[] = {nextafter(3.0, 4.0), 2.0, 0.5, 160.0 / 147.0, 320.0 / 441.0};
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    for (const double ratio : ratios) {
      for (const int32_t phases : {3, 255, 1000}) {
        Call c;
        c.ratio = ratio;
        c.phases = phases;
        c.half_taps = phases == 255 ? 1 : 16;
        c.table = random_table(rng, c.phases, c.half_taps, false);
        c.source_count = 3000;
        c.source.resize(static_cast<size_t>(c.source_count));
        for (int32_t &s : c.source) s = static_cast<int32_t>(rng() % 65536) - 32768;
        c.dest_count = static_cast<uint64_t>(static_cast<double>(c.source_count) * ratio);
        ASSERT_EQ(fesetround(mode), 0);
        expect_model(c, "mode " + std::to_string(mode) + " ratio " + std::to_string(ratio) + " P " +
                            std::to_string(phases));
        const bool failed = HasFatalFailure();
        fesetround(FE_TONEAREST);
        if (failed) return;
      }
    }
  }
  // The case the rule is for does arise: upward, output 3's row is computed as P.
  volatile double ratio = nextafter(3.0, 4.0);
  ASSERT_EQ(fesetround(FE_UPWARD), 0);
  const double row = 3.0 / ratio * 255.0;
  fesetround(FE_TONEAREST);
  EXPECT_EQ(row, 255.0);
}

// The paths that pellix_resample takes are the widest this processor and its system offer: AVX2
// where the processor has it and the system saves the 256-bit registers (XCR0 bits 1 and 2),
// AVX-512 where it has AVX-512F and the system also saves the mask and upper registers (bits 5
// to 7); NEON in every AArch64 build. Written apart from the library's own detection, from the
// compiler's view of the processor and the system's register state, so that a detection that
// settles for narrower vectors (or offers wider ones) fails here.
TEST(ResamplePathChoice, TakesTheWidestVectorsOnOffer) {
  EXPECT_TRUE(resample_path_available(kResamplePlain));
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(PELLIX_AUDIO_PORTABLE)
  __builtin_cpu_init();
  unsigned xcr0 = 0;
  if (__builtin_cpu_supports("avx")) {  // the processor then has xgetbv, and the system enables it
    unsigned high;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  }
  const bool avx2 = __builtin_cpu_supports("avx2") && (xcr0 & 0x6) == 0x6;
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && (xcr0 & 0xE0) == 0xE0;
  EXPECT_TRUE(resample_path_available(kResampleSse2));
  EXPECT_EQ(resample_path_available(kResampleAvx2), avx2);
  EXPECT_EQ(resample_path_available(kResampleAvx512), avx512);
  EXPECT_FALSE(resample_path_available(kResampleNeon));
#elif defined(__aarch64__)
  EXPECT_TRUE(resample_path_available(kResampleNeon));
  EXPECT_FALSE(resample_path_available(kResampleSse2));
#endif
}

INSTANTIATE_TEST_SUITE_P(Resample, ResamplePaths,
                         testing::Values(kResamplePlain, kResampleSse2, kResampleAvx2,
                                         kResampleAvx512, kResampleNeon),
                         [](const testing::TestParamInfo<ResamplePath> &param) {
                           return std::string(path_name(param.param));
                         });

}  // namespace
