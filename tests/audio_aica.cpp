// AICA ADPCM encoding: worked examples, the output area, agreement with the model and with
// what a player rebuilds, and the quality of the result on real signals.
#include <math.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "audio_reference.h"
#include "pellix.h"

namespace {

constexpr uint8_t kUnwritten = 0xA5;

std::vector<uint8_t> encode(const std::vector<int32_t> &samples) {
  const size_t size = (samples.size() + 1) / 2;
  std::vector<uint8_t> out(size + 1, kUnwritten);
  pellix_aica_encode(samples.data(), samples.size(), out.data());
  EXPECT_EQ(out[size], kUnwritten) << "wrote past (count + 1) / 2 bytes";
  out.pop_back();
  return out;
}

TEST(AicaEncode, WorkedExamples) {
  struct Case {
    const char *name;
    std::vector<int32_t> samples;
    std::vector<uint8_t> expected;
  };
  std::vector<int32_t> alternating;
  for (int i = 0; i < 12; ++i) alternating.push_back(i % 2 ? -32768 : 32767);
  const Case cases[] = {
      {"tie goes to the smaller magnitude", {31}, {0x00}},
      {"tie, downward", {-31}, {0x08}},
      {"back to zero", {31, 0}, {0x80}},
      {"silence steps up on a zero difference", {0, 0, 0, 0}, {0x80, 0x80}},
      {"odd count", {15, 15, 15}, {0x00, 0x08}},
      {"full scale up", {32767}, {0x07}},
      {"full scale down", {-32768}, {0x0F}},
      {"held at the top", std::vector<int32_t>(10, 32767), {0x77, 0x77, 0x77, 0x00, 0x00}},
      {"delta beyond 16 bits is not clamped", alternating, std::vector<uint8_t>(6, 0xF7)},
      {"ramp", {0, 1000, 2000, 3000, 4000, 5000}, {0x70, 0x77, 0x14}},
      // Inputs are not clamped: the difference is exact, so a huge input still steps up.
      {"far beyond 16 bits", {-32768, INT32_MAX}, {0x7F}},
      {"far below 16 bits", {32767, INT32_MIN}, {0xF7}},
  };
  for (const Case &c : cases) EXPECT_EQ(encode(c.samples), c.expected) << c.name;
}

TEST(AicaEncode, ZeroesExactlyItsOwnBytes) {
  uint8_t untouched = kUnwritten;
  pellix_aica_encode(nullptr, 0, &untouched);
  EXPECT_EQ(untouched, kUnwritten);

  // Old contents inside the area are cleared, not merged; the odd count's high nibble is 0.
  const std::vector<int32_t> samples = {0, 0, 0};
  uint8_t out[3] = {0xFF, 0xFF, 0xFF};
  pellix_aica_encode(samples.data(), samples.size(), out);
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0xFF);
}

// Random signals of every character: the codes match the model, and a player that knows only
// the codes rebuilds exactly the reconstruction the encoder tracked.
TEST(AicaEncode, PlayerRebuildsWhatTheEncoderTracked) {
  std::mt19937 rng(3);
  for (int round = 0; round < 250; ++round) {
    std::vector<int32_t> samples(rng() % 700);
    const int kind = round % 5;
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      switch (kind) {
        case 0: samples[i] = static_cast<int32_t>(rng() % 65536) - 32768; break;
        case 1: samples[i] = static_cast<int32_t>(rng() % 201) - 100; break;
        case 2:
          phase += 0.01 + (rng() % 100) * 0.001;
          samples[i] = static_cast<int32_t>(32767 * sin(phase));
          break;
        case 3: samples[i] = static_cast<int32_t>(rng()); break;  // far outside 16 bits
        default:  // full-scale 16-bit noise with a rare sample far outside
          samples[i] = rng() % 97 ? static_cast<int32_t>(rng() % 65536) - 32768
                                  : static_cast<int32_t>(rng());
          break;
      }
    }
    const auto model = audio_ref::aica_encode(samples);
    const auto bytes = encode(samples);
    ASSERT_EQ(bytes, model.bytes) << "round " << round;
    ASSERT_EQ(audio_ref::aica_decode(bytes, samples.size()), model.tracked) << "round " << round;
  }
}

// The encoder takes a faster path for stretches whose samples all fit 16 bits; one sample far
// outside, placed at the edges of those stretches, must not change a code before or after it.
TEST(AicaEncode, OneSampleFarOutsideAtEveryPlace) {
  std::mt19937 rng(5);
  std::vector<int32_t> noise(601);
  for (int32_t &v : noise) v = static_cast<int32_t>(rng() % 65536) - 32768;
  for (size_t at : {size_t{0}, size_t{255}, size_t{256}, size_t{257}, size_t{511}, size_t{512},
                    noise.size() - 1}) {
    for (int32_t far : {INT32_MAX, INT32_MIN, 40000, -40000}) {
      std::vector<int32_t> samples = noise;
      samples[at] = far;
      ASSERT_EQ(encode(samples), audio_ref::aica_encode(samples).bytes)
          << "sample " << far << " at " << at;
    }
  }
}

double snr_db(const std::vector<int32_t> &signal, const std::vector<int32_t> &rebuilt) {
  double power = 0, noise = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    power += double(signal[i]) * signal[i];
    noise += double(signal[i] - rebuilt[i]) * (signal[i] - rebuilt[i]);
  }
  return 10 * log10(power / noise);
}

TEST(AicaEncode, RoundTripsSignalsWithAReasonableSignalToNoiseRatio) {
  const double pi = 3.14159265358979323846;
  std::vector<int32_t> sine(44100);
  for (size_t i = 0; i < sine.size(); ++i) {
    sine[i] = static_cast<int32_t>(lround(20000 * sin(2 * pi * 440 * i / 44100.0)));
  }
  std::mt19937 rng(9);
  std::vector<int32_t> noise(44100);
  for (auto &s : noise) s = static_cast<int32_t>(rng() % 16001) - 8000;

  EXPECT_GT(snr_db(sine, audio_ref::aica_decode(encode(sine), sine.size())), 35.0);
  EXPECT_GT(snr_db(noise, audio_ref::aica_decode(encode(noise), noise.size())), 10.0);
}

}  // namespace
