// Gain: rounding half to even whatever the caller's rounding mode, the low 32 bits of products
// beyond 32 bits, saturation beyond 64, and bit-exact agreement with the model, in place too.
#include <fenv.h>
#include <float.h>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "pellix.h"
#include "support/audio_reference.h"

namespace {

constexpr int32_t kUnwritten = 0x5A5A5A5A;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(Scale, RoundsHalfToEvenWithoutClamping) {
  struct Case {
    double gain;
    std::vector<int32_t> source;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {0.5, {1, 3, 5, 7, -1, -3, -5}, {0, 2, 2, 4, 0, -2, -2}},
      {1.5, {1, 3, 5, 7}, {2, 4, 8, 10}},
      {2, {30000, -30000}, {60000, -60000}},
      {-1, {-32768}, {32768}},
      {1, {INT32_MIN, -1, 0, 1, INT32_MAX}, {INT32_MIN, -1, 0, 1, INT32_MAX}},
      {0.6, {1, -1, 2, -2}, {1, -1, 1, -1}},
      // Products beyond 32 bits keep their low 32 bits.
      {4294967296.0, {3, -3}, {0, 0}},
      {2, {INT32_MAX, INT32_MIN}, {-2, 0}},
      {1 << 16, {0x18000}, {INT32_MIN}},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> dest(c.source.size() + 1, kUnwritten);
    pellix_scale(c.source.data(), c.source.size(), c.gain, dest.data());
    EXPECT_EQ(dest.back(), kUnwritten);
    dest.pop_back();
    EXPECT_EQ(dest, c.expected) << "gain " << c.gain;
  }
}

// The rounding steps are the routine's own: a caller's rounding mode cannot change them. The
// products here are exact, so the mode leaves them alone too.
TEST(Scale, RoundsHalfToEvenWhateverTheCallersRoundingMode) {
  const std::vector<int32_t> source = {1, 3, 5, 7, -1, -3, -5, 9};
  const std::vector<int32_t> expected = {0, 2, 2, 4, 0, -2, -2, 4};
  for (int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
    std::vector<int32_t> dest(source.size());
    ASSERT_EQ(fesetround(mode), 0);
    pellix_scale(source.data(), source.size(), 0.5, dest.data());
    fesetround(FE_TONEAREST);
    EXPECT_EQ(dest, expected) << "rounding mode " << mode;
  }
}

// Products at or beyond 2^63 in magnitude saturate to the 64-bit range, whose low 32 bits are
// -1 at the top and 0 at the bottom; not-a-number gives 0.
TEST(Scale, ProductsBeyond64BitsSaturate) {
  struct Case {
    double gain;
    int32_t sample;
    int32_t expected;
  };
  // clang-format off
  const Case cases[] = {
      {1e300, 1, -1},          {1e300, -1, 0},     {1e300, 0, 0},
      {kInf, 1, -1},           {-kInf, 1, 0},      {kInf, 0, 0},  // inf * 0 is NaN
      {kNaN, 5, 0},            {-4294967296.0, INT32_MIN, -1},    // exactly +2^63
      {4294967296.0, INT32_MIN, 0},                               // exactly -2^63, in range
      {DBL_MAX, INT32_MAX, -1},
  };
  // clang-format on
  for (const Case &c : cases) {
    const int32_t pair[2] = {c.sample, c.sample};  // through the paired path too
    int32_t out[3] = {kUnwritten, kUnwritten, kUnwritten};
    pellix_scale(pair, 1, c.gain, out);
    pellix_scale(pair, 2, c.gain, out + 1);
    EXPECT_EQ(out[0], c.expected) << c.gain << " * " << c.sample;
    EXPECT_EQ(out[1], c.expected) << c.gain << " * " << c.sample;
    EXPECT_EQ(out[2], c.expected) << c.gain << " * " << c.sample;
  }
}

TEST(Scale, MatchesTheReferenceInAndOutOfPlace) {
  std::mt19937_64 rng(5);
  const double gains[] = {0.5, 1.5, -2.5, 0.25, 1.0 / 3.0, 0.1, 1, -1, 3e5, -7e9, 1e-3, 0.75};
  for (int round = 0; round < 300; ++round) {
    const double gain = round % 3 == 2 ? std::uniform_real_distribution<double>(-8, 8)(rng)
                                       : gains[rng() % (sizeof gains / 8)];
    std::vector<int32_t> source(rng() % 70);
    for (auto &s : source) {
      s = round % 2 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 65536) - 32768;
    }
    std::vector<int32_t> expected;
    for (int32_t s : source) expected.push_back(audio_ref::scale_one(s, gain));

    std::vector<int32_t> dest(source.size() + 1, kUnwritten);
    pellix_scale(source.data(), source.size(), gain, dest.data());
    EXPECT_EQ(dest.back(), kUnwritten);
    dest.pop_back();
    EXPECT_EQ(dest, expected) << "gain " << gain;

    pellix_scale(source.data(), source.size(), gain, source.data());
    EXPECT_EQ(source, expected) << "in place, gain " << gain;
  }
}

}  // namespace
