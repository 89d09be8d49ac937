// Gain: rounding half to even whatever rounding mode the caller left set, the low 32 bits of
// products beyond 32 bits, saturation beyond 64, and bit-exact agreement with the model, in place
// too.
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

// An inexact product rounds to a double by the rounding mode in force, like every double
// operation of the library; the rounding to an integer is the routine's own and must not depend
// on the mode. Gains a unit in the last place beside halves give products just beside halves and
// wholes, where a directed mode moves them; random gains give ordinary inexact ones. The model
// rounds its product in the same mode, so the two agree only if the integer step ignores it.
TEST(Scale, RoundsToAnIntegerAsTheDefaultModeDoesWhateverModeTheCallerLeftSet) {
  std::mt19937_64 rng(21);
  std::vector<double> gains = {0.5, 1.5, 0.1, 1.0 / 3.0};
  for (double g : {0.5, 1.5, 2.5, 0.75, -0.5, -1.5}) {
    gains.push_back(nextafter(g, -10.0));
    gains.push_back(nextafter(g, 10.0));
  }
  for (int k = 0; k < 12; ++k) gains.push_back(std::uniform_real_distribution<double>(-4, 4)(rng));
  std::vector<int32_t> source;
  for (int32_t x = -41; x <= 41; x += 2) source.push_back(x);  // odd: products near halves
  for (int k = 0; k < 40; ++k) source.push_back(static_cast<int32_t>(rng() % 65536) - 32768);
  for (int k = 0; k < 9; ++k) source.push_back(static_cast<int32_t>(rng()));

  for (int mode : {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
    int changed_by_mode = 0;  // results that an integer rounding in the mode would change
    for (double gain : gains) {
      std::vector<int32_t> expected;
      std::vector<double> in_mode;
      std::vector<int32_t> dest(source.size());
      std::vector<int32_t> in_place = source;
      ASSERT_EQ(fesetround(mode), 0);
      for (int32_t x : source) {
        expected.push_back(audio_ref::scale_one(x, gain));
        volatile double factor = gain;  // multiplied here, in the mode, not ahead of time
        in_mode.push_back(nearbyint(static_cast<double>(x) * factor));
      }
      pellix_scale(source.data(), source.size(), gain, dest.data());
      pellix_scale(in_place.data(), in_place.size(), gain, in_place.data());
      fesetround(FE_TONEAREST);
      EXPECT_EQ(dest, expected) << "gain " << gain << ", rounding mode " << mode;
      EXPECT_EQ(in_place, expected) << "in place, gain " << gain << ", rounding mode " << mode;
      for (size_t i = 0; i < source.size(); ++i)
        changed_by_mode += fabs(in_mode[i]) < 32768 && in_mode[i] != expected[i];
    }
    if (mode != FE_TONEAREST) {
      EXPECT_GT(changed_by_mode, 0) << "rounding mode " << mode;
    }
  }
}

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
