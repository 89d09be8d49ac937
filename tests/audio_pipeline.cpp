// The whole sound path, VAG blocks to AICA ADPCM through a rate change and gain, checked
// against the models.
#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <vector>

#include "pellix.h"
#include "polyphase_table.h"
#include "support/audio_reference.h"

namespace {

constexpr int32_t kPhases = kTablePhases;
constexpr int32_t kHalfTaps = kTableHalfTaps;

struct Path {
  std::vector<int32_t> decoded, resampled, scaled;
  std::vector<uint8_t> encoded;
};

// Blocks of every filter with moderate shifts, the last one flagged as the end, followed by
// blocks that must not be decoded.
std::vector<uint8_t> synthetic_vag(unsigned seed, size_t blocks) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(16 * (blocks + 3));
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < blocks + 3; ++i) {
    data[16 * i] = static_cast<uint8_t>((rng() % 5) << 4 | (4 + rng() % 8));
    data[16 * i + 1] = i + 1 == blocks ? 1 : 0;
  }
  return data;
}

Path run_library(const std::vector<uint8_t> &vag, const std::vector<double> &table) {
  Path p;
  p.decoded.resize(28 * (vag.size() / 16));
  p.decoded.resize(pellix_vag_decode(vag.data(), vag.size(), p.decoded.data()));
  p.resampled.resize(2 * p.decoded.size());
  pellix_resample(p.decoded.data(), static_cast<int64_t>(p.decoded.size()), 44100.0 / 22050.0,
                  table.data(), kPhases, kHalfTaps, p.resampled.data(), p.resampled.size());
  p.scaled.resize(p.resampled.size());
  pellix_scale(p.resampled.data(), p.resampled.size(), 0.8, p.scaled.data());
  p.encoded.resize((p.scaled.size() + 1) / 2);
  pellix_aica_encode(p.scaled.data(), p.scaled.size(), p.encoded.data());
  return p;
}

TEST(AudioPath, VagToAicaMatchesTheModels) {
  std::vector<double> table(kPhases * 2 * kHalfTaps);
  build_polyphase_table(table.data(), kPhases, kHalfTaps, 2.0);
  const auto vag = synthetic_vag(1, 200);
  const Path p = run_library(vag, table);

  ASSERT_EQ(p.decoded.size(), 200u * 28);
  EXPECT_EQ(p.decoded, audio_ref::vag_decode(vag));
  EXPECT_EQ(p.resampled, audio_ref::resample(p.decoded, static_cast<int64_t>(p.decoded.size()), 2.0,
                                             table, kPhases, kHalfTaps, p.resampled.size()));
  std::vector<int32_t> scaled;
  for (int32_t s : p.resampled) scaled.push_back(audio_ref::scale_one(s, 0.8));
  EXPECT_EQ(p.scaled, scaled);
  const auto model = audio_ref::aica_encode(p.scaled);
  EXPECT_EQ(p.encoded, model.bytes);
  // What the path is for: a player of the stream hears the decoded sound, rate-changed and
  // scaled, with no more noise than the ADPCM's own (at least 30 dB under the signal).
  const std::vector<int32_t> heard = audio_ref::aica_decode(p.encoded, p.scaled.size());
  double power = 0, noise = 0;
  for (size_t i = 0; i < p.scaled.size(); ++i) {
    power += double(p.scaled[i]) * p.scaled[i];
    noise += double(p.scaled[i] - heard[i]) * (p.scaled[i] - heard[i]);
  }
  EXPECT_GT(power, 0.0);
  EXPECT_GT(10 * log10(power / noise), 30.0);  // 35.9 dB today
}

}  // namespace
