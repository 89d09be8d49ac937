// AICA ADPCM encoding: worked examples, the output area, the rule of choice the contract states,
// agreement with the model and with what a player rebuilds, and the quality of the result on
// real signals.
#include <math.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pellix.h"
#include "support/audio_reference.h"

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
        case 0:
          samples[i] = static_cast<int32_t>(rng() % 65536) - 32768;
          break;
        case 1:
          samples[i] = static_cast<int32_t>(rng() % 201) - 100;
          break;
        case 2:
          phase += 0.01 + (rng() % 100) * 0.001;
          samples[i] = static_cast<int32_t>(32767 * sin(phase));
          break;
        case 3:  // far outside 16 bits
          samples[i] = static_cast<int32_t>(rng());
          break;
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

// Samples well inside the 16-bit range take a faster step than the others; one sample far
// outside, at the start, inside or at the end of full-scale noise, must not change a code before
// or after it.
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

// Near either end of the 16-bit range a candidate's reconstruction is clamped, which can change
// which one is nearest; the encoder takes its fast step only for samples far enough inside. From
// states of every kind, one more sample at every distance from an end of the range must give the
// model's code.
void expect_model_at_distances(std::vector<int32_t> samples, int32_t last_distance, int32_t stride,
                               bool top, bool bottom) {
  samples.push_back(0);  // the sample under test
  for (int32_t distance = 0; distance <= last_distance; distance += distance < 600 ? 1 : stride) {
    for (int end = 0; end < 2; ++end) {
      if (!(end == 0 ? top : bottom)) continue;
      samples.back() = end == 0 ? 32767 - distance : -32768 + distance;
      ASSERT_EQ(encode(samples), audio_ref::aica_encode(samples).bytes)
          << "after " << samples.size() - 1 << " samples ending " << samples[samples.size() - 2]
          << ", last sample " << samples.back();
    }
  }
}

// The least step, 127, with the predictor at every value close to an end. At that step the
// moves of magnitudes 0, 1 and 3 are 15, 47 and 111 and leave the step at 127, so a player's
// predictor can be walked there: some moves of 47 (for every remainder modulo 15), moves of 111
// up to near the end, then moves of 15, trying the sample under test after each.
TEST(AicaEncode, SamplesNearTheEndsAtTheLeastStep) {
  for (int32_t sign : {1, -1}) {
    for (int first_moves = 0; first_moves < 15; ++first_moves) {
      std::vector<int32_t> samples;
      int32_t p = 0;
      const auto move = [&](int32_t by) {
        p += by;
        samples.push_back(sign * p);  // an input exactly one move away gets that move
      };
      for (int k = 0; k < first_moves; ++k) move(47);
      while (p < 32767 - 420) move(111);
      while (p < 32767 - 300) move(15);
      for (; p <= 32767 - 15; move(15)) {
        ASSERT_EQ(audio_ref::aica_decode(encode(samples), samples.size()).back(), sign * p);
        expect_model_at_distances(samples, 60, 1, sign > 0, sign < 0);
      }
    }
  }
}

// Steps of every size: silence, noise, levels held at an end (where the clamp keeps the step
// large) and jumps away from them. Distances up to beyond the largest step.
TEST(AicaEncode, SamplesAtEveryDistanceFromTheEndsOfTheRange) {
  std::mt19937 rng(12);
  std::vector<std::vector<int32_t>> prefixes = {{0}, std::vector<int32_t>(9, 0)};
  for (int32_t level = 32767; level > 32560; level -= 23) {
    prefixes.push_back(std::vector<int32_t>(40, level));
    prefixes.push_back(std::vector<int32_t>(40, -1 - level));
    std::vector<int32_t> jump(40, level);
    jump.push_back(level - 3000 - static_cast<int32_t>(rng() % 6000));
    prefixes.push_back(jump);
  }
  for (int32_t size : {2000, 65536}) {
    std::vector<int32_t> noise(25);
    for (int32_t &v : noise) v = static_cast<int32_t>(rng() % size) - size / 2;
    prefixes.push_back(noise);
  }
  for (const std::vector<int32_t> &prefix : prefixes) {
    expect_model_at_distances(prefix, 9400, 7, true, true);
  }
}

// What the contract says of each choice, checked against a player's state rather than the model:
// the code steps toward the input from the sample rebuilt so far (up when they are equal), and
// of the eight magnitudes in that direction it is the nearest, the smaller on a tie. The other
// direction is never tried, although near full scale, where the clamp cuts its step short, it
// can land nearer: on a 440 Hz sine of amplitude 40000 clipped to 16 bits, 4,200 times in the
// first second.
TEST(AicaEncode, NearestInTheDirectionOfTheInputAndNeverTheOther) {
  const double pi = 3.14159265358979323846;
  std::vector<int32_t> clipped(44100);
  for (size_t i = 0; i < clipped.size(); ++i) {
    const long v = lround(40000 * sin(2 * pi * 440 * i / 44100.0));
    clipped[i] = static_cast<int32_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
  }
  const std::vector<uint8_t> bytes = encode(clipped);
  int64_t p = 0, s = 127;
  int other_nearer = 0;
  for (size_t i = 0; i < clipped.size(); ++i) {
    const int64_t v = clipped[i];
    const auto error = [&](int code) {
      int64_t q = p, t = s;
      const int64_t r = audio_ref::aica_step(code, q, t);
      return r > v ? r - v : v - r;
    };
    const int code = (bytes[i / 2] >> (i % 2 ? 4 : 0)) & 15;
    const int down = code & 8;
    ASSERT_EQ(down != 0, v < p) << "sample " << i;
    int64_t nearest_other = INT64_MAX;
    for (int m = 0; m < 8; ++m) {
      const int64_t e = error(down | m);
      ASSERT_TRUE(e > error(code) || (e == error(code) && m >= (code & 7)))
          << "sample " << i << ": magnitude " << m << " is nearer than code " << code;
      const int64_t e_other = error((down ^ 8) | m);
      nearest_other = e_other < nearest_other ? e_other : nearest_other;
    }
    other_nearer += nearest_other < error(code);
    audio_ref::aica_step(code, p, s);
  }
  EXPECT_EQ(other_nearer, 4200);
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
