// Polyphase resampling: worked examples, the guards on arguments outside the contract, and
// bit-exact agreement with the straightforward model on random inputs.
#include <float.h>
#include <math.h>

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
const double kTwoTo53 = 9007199254740992.0;

struct ResampleCase {
  const char *name;
  double ratio;
  int32_t phases;
  int32_t half_taps;
  std::vector<double> table;
  std::vector<int32_t> source;
  int64_t source_count;  // -1: the whole source
  std::vector<int32_t> expected;
};

// Runs one case into a buffer with a guard sample behind it.
std::vector<int32_t> run(const ResampleCase &c) {
  const int64_t count =
      c.source_count == -1 ? static_cast<int64_t>(c.source.size()) : c.source_count;
  std::vector<int32_t> dest(c.expected.size() + 1, kUnwritten);
  EXPECT_EQ(pellix_resample(c.source.data(), count, c.ratio, c.table.data(), c.phases, c.half_taps,
                            dest.data(), c.expected.size()),
            c.expected.size())
      << c.name;
  EXPECT_EQ(dest.back(), kUnwritten) << c.name;
  dest.pop_back();
  return dest;
}

TEST(Resample, WorkedExamples) {
  const std::vector<int32_t> tens = {10, 20, 30, 40};
  const std::vector<int32_t> thousands = {1000, 2000, 3000, 4000};
  // clang-format off
  const ResampleCase cases[] = {
      {"identity", 1, 1, 1, {1, 0}, tens, -1, {10, 20, 30, 40}},
      {"right neighbour", 1, 1, 1, {0, 1}, tens, -1, {20, 30, 40, 0}},
      {"phase count 0 reads row 0", 1, 0, 1, {0, 1}, tens, -1, {20, 30, 40, 0}},
      {"delay by one", 1, 1, 2, {1, 0, 0, 0}, tens, -1, {0, 10, 20, 30}},
      {"four-tap average", 1, 1, 2, {0.25, 0.25, 0.25, 0.25}, thousands, -1,
       {1500, 2500, 2250, 1750}},
      {"upsample by 2", 2, 2, 1, {1, 0, 0.5, 0.5}, thousands, -1,
       {1000, 1500, 2000, 2500, 3000, 3500, 4000, 2000}},
      {"downsample by 2", 0.5, 1, 1, {1, 0}, thousands, -1, {1000, 3000, 0}},
      {"clamped high", 1, 1, 1, {1, 1}, {30000, 30000}, -1, {32767, 30000}},
      {"clamped low", 1, 1, 1, {1, 1}, {-30000, -30000}, -1, {-32768, -30000}},
      {"truncated toward zero", 1, 1, 1, {0.5, 0}, {3, -3}, -1, {1, -1}},
      {"source count below the buffer", 1, 1, 1, {0, 1}, tens, 2, {20, 0, 0, 0}},
      {"empty source", 1, 1, 1, {1, 1}, tens, 0, {0, 0, 0}},
      {"negative source count", 1, 1, 1, {1, 1}, tens, -5, {0, 0}},
      // A tap outside the source is skipped, not multiplied: its NaN never reaches the sum.
      {"NaN outside the source", 1, 1, 2, {kNaN, 1, 0, 0}, {10, 20}, -1, {10, 0}},
      {"infinity times zero", 1, 1, 1, {kInf, 0}, {0, 5}, -1, {0, 32767}},
      {"minus infinity", 1, 1, 1, {-kInf, 0}, {0, 5}, -1, {0, -32768}},
      // 2^53 + 1 rounds back to 2^53, so only the sum in tap order cancels to 0; any other
      // grouping of the four products gives 1.
      {"additions in tap order", 1, 1, 2, {1, kTwoTo53, 1, -kTwoTo53},
       std::vector<int32_t>(12, 1), -1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32767, 32767}},
  };
  // clang-format on
  for (const ResampleCase &c : cases) EXPECT_EQ(run(c), c.expected) << c.name;
}

TEST(Resample, ArgumentsOutsideTheContractGiveSilence) {
  const double smallest = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char *name;
    double ratio;
    int32_t phases;
    int32_t half_taps;
  };
  const Case cases[] = {
      {"no taps", 1, 1, 0},
      {"negative half tap count", 1, 1, -2},
      {"zero ratio", 0, 1, 1},
      {"negative ratio", -1, 1, 1},
      {"infinite ratio", kInf, 1, 1},
      {"NaN ratio", kNaN, 1, 1},
      {"negative phase count", 1, -1, 1},
      {"last position infinite", smallest, 1, 1},
      {"last position exactly 2^63", ldexp(1.0, -63), 1, 1},
  };
  const std::vector<int32_t> source = {1000, 2000, 3000, 4000};
  const std::vector<double> table = {1, 1};
  for (const Case &c : cases) {
    std::vector<int32_t> dest(3, kUnwritten);
    EXPECT_EQ(pellix_resample(source.data(), 4, c.ratio, table.data(), c.phases, c.half_taps,
                              dest.data(), 2),
              2u)
        << c.name;
    EXPECT_EQ(dest, (std::vector<int32_t>{0, 0, kUnwritten})) << c.name;
  }
  int32_t untouched = kUnwritten;
  EXPECT_EQ(pellix_resample(source.data(), 4, 1, table.data(), 1, 1, &untouched, 0), 0u);
  EXPECT_EQ(untouched, kUnwritten);
}

// Positions just below 2^63 with the widest filter: the tap window must be found without
// overflowing (ip + H would pass 2^63), and an empty source means no coefficient is read.
TEST(Resample, PositionsNearTheLimitWithTheWidestFilter) {
  const double ratio = nextafter(ldexp(1.0, -63), 1.0);
  ASSERT_LT(1.0 / ratio, ldexp(1.0, 63));
  const double table[1] = {kNaN};
  const int32_t source[1] = {1000};
  int32_t dest[2] = {kUnwritten, kUnwritten};
  EXPECT_EQ(pellix_resample(source, 0, ratio, table, 0, INT32_MAX, dest, 2), 2u);
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(dest[1], 0);
}

// The largest fraction below 1 times the phase count still truncates to P - 1, so the last
// row is read and nothing past the table (which is sized exactly, for the address sanitizer).
TEST(Resample, LargestFractionSelectsTheLastPhase) {
  const double ratio = nextafter(3.0, 4.0);
  ASSERT_EQ(3.0 / ratio, nextafter(1.0, 0.0));
  for (int32_t phases : {1, 2, 3, 255, 65537, 1000003}) {
    std::vector<double> table(2 * static_cast<size_t>(phases), 0.0);
    table[table.size() - 2] = 1.0;  // the last row picks the sample at ip
    const int32_t source[2] = {1234, 5678};
    int32_t dest[4];
    pellix_resample(source, 2, ratio, table.data(), phases, 1, dest, 4);
    EXPECT_EQ(dest[3], 1234) << phases;
  }
}

TEST(Resample, MatchesTheReferenceOnRandomInputs) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double ratios[] = {
      0.5, 2.0, 1.0, 22050.0 / 44100.0, 44100.0 / 22050.0, 48000.0 / 44100.0, 0.3, 3.7, 1.0 / 3.0};
  for (int round = 0; round < 300; ++round) {
    const int64_t source_count = static_cast<int64_t>(rng() % 500);
    const int32_t half_taps = 1 + static_cast<int32_t>(rng() % 20);
    const int32_t phases = static_cast<int32_t>(rng() % 70);
    const double ratio =
        round % 4 == 3 ? 0.2 + 5 * (unit(rng) + 1) / 2 : ratios[rng() % (sizeof ratios / 8)];
    const uint64_t dest_count = rng() % 600;
    std::vector<int32_t> source(static_cast<size_t>(source_count));
    const bool full_range = round % 5 == 0;  // sums far outside 16 bits, clamped
    for (auto &s : source) {
      s = full_range ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 65536) - 32768;
    }
    std::vector<double> table(2 * static_cast<size_t>(half_taps) * (phases > 0 ? phases : 1));
    for (auto &c : table) c = unit(rng);

    std::vector<int32_t> dest(dest_count + 1, kUnwritten);
    ASSERT_EQ(pellix_resample(source.data(), source_count, ratio, table.data(), phases, half_taps,
                              dest.data(), dest_count),
              dest_count);
    ASSERT_EQ(dest.back(), kUnwritten);
    dest.pop_back();
    ASSERT_EQ(dest, audio_ref::resample(source, source_count, ratio, table, phases, half_taps,
                                        dest_count))
        << "round " << round << " ratio " << ratio << " H " << half_taps << " P " << phases;
  }
}

}  // namespace
