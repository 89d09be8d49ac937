// Straightforward models of the audio routines, written for clarity rather than speed, that the
// tests compare the library against bit for bit; and a decoder of AICA ADPCM streams.
#ifndef PELLIX_TESTS_AUDIO_REFERENCE_H
#define PELLIX_TESTS_AUDIO_REFERENCE_H

#include <fenv.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace audio_ref {

// Division rounded toward minus infinity.
inline int64_t floor_div(int64_t x, int64_t d) {
  const int64_t q = x / d;
  return (x % d != 0 && (x < 0) != (d < 0)) ? q - 1 : q;
}

inline int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline std::vector<int32_t> vag_decode(const std::vector<uint8_t> &data) {
  static const int64_t weights[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
  std::vector<int32_t> out;
  int64_t s1 = 0, s2 = 0;
  for (size_t offset = 0; offset + 16 <= data.size(); offset += 16) {
    const uint8_t *block = &data[offset];
    const int shift = block[0] & 15;
    const int filter = block[0] >> 4;
    const int64_t w1 = filter < 5 ? weights[filter][0] : 0;
    const int64_t w2 = filter < 5 ? weights[filter][1] : 0;
    for (int j = 0; j < 28; ++j) {
      const int c = j % 2 == 0 ? block[2 + j / 2] & 15 : block[2 + j / 2] >> 4;
      const int64_t t = c < 8 ? c * 4096 : c * 4096 - 65536;
      const int64_t prediction = floor_div(w1 * s1 + w2 * s2 + 32, 64);
      const int64_t v = clamp(floor_div(t, int64_t(1) << shift) + prediction, -32768, 32767);
      out.push_back(static_cast<int32_t>(v));
      s2 = s1;
      s1 = v;
    }
    if (block[1] & 1) break;
  }
  return out;
}

// Valid arguments only: H >= 1, P >= 0, a positive finite ratio, positions below 2^63.
inline std::vector<int32_t> resample(const std::vector<int32_t> &source, int64_t source_count,
                                     double ratio, const std::vector<double> &table, int32_t phases,
                                     int32_t half_taps, uint64_t dest_count) {
  std::vector<int32_t> out;
  for (uint64_t i = 0; i < dest_count; ++i) {
    const double pos = static_cast<double>(i) / ratio;
    const int64_t ip = static_cast<int64_t>(pos);
    const double frac = pos - static_cast<double>(ip);
    // A row computed as P or more (frac * P rounded upward) is the last row.
    const int64_t last_row = phases > 0 ? phases - 1 : 0;
    const int64_t phase =
        std::min(static_cast<int64_t>(frac * static_cast<double>(phases)), last_row);
    double sum = 0.0;
    for (int64_t t = 0; t < 2 * int64_t(half_taps); ++t) {
      const int64_t s = ip - half_taps + 1 + t;
      if (s < 0 || s >= source_count) continue;
      const double product = static_cast<double>(source[s]) * table[phase * 2 * half_taps + t];
      sum = sum + product;
    }
    int32_t v;
    if (isnan(sum)) {
      v = 0;
    } else {
      v = static_cast<int32_t>(fmin(fmax(sum, -32768.0), 32767.0));
    }
    out.push_back(v);
  }
  return out;
}

// Gain, from the C library's rounding: the product rounded to a double in the rounding mode
// in force (as every double operation is), then to the nearest integer, ties to even, by
// nearbyint in the default mode whatever mode was in force; a result beyond the 64-bit range
// saturates, not-a-number gives 0, and the low 32 bits are kept.
inline int32_t scale_one(int32_t x, double gain) {
  // volatile: the product must be made before the mode changes, not moved past the change.
  const volatile double p = static_cast<double>(x) * gain;
  const int mode = fegetround();
  fesetround(FE_TONEAREST);
  const double r = nearbyint(p);
  fesetround(mode);
  const double limit = ldexp(1.0, 63);
  const int64_t wide = isnan(r)     ? 0
                       : r >= limit ? INT64_MAX
                       : r < -limit ? INT64_MIN
                                    : static_cast<int64_t>(r);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

constexpr int64_t kAicaFactor[8] = {230, 230, 230, 230, 307, 409, 512, 614};

// One step of the AICA reconstruction rule; returns the rebuilt sample.
inline int64_t aica_step(int code, int64_t &p, int64_t &s) {
  const int m = code & 7;
  const int64_t delta = ((2 * m + 1) * s) >> 3;
  p = clamp(code & 8 ? p - delta : p + delta, -32768, 32767);
  s = clamp((s * kAicaFactor[m]) >> 8, 127, 24576);
  return p;
}

struct AicaResult {
  std::vector<uint8_t> bytes;
  std::vector<int32_t> tracked;  // the reconstruction after each sample
};

inline AicaResult aica_encode(const std::vector<int32_t> &samples) {
  AicaResult result;
  result.bytes.assign((samples.size() + 1) / 2, 0);
  int64_t p = 0, s = 127;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int64_t v = samples[i];
    const int64_t d = v - p;
    const bool down = d < 0;
    const int64_t a = down ? -d : d;
    const int64_t h = (8 * a / s) / 2;
    const int64_t lo = h >= 7 ? 6 : (h > 0 ? h - 1 : 0);
    const int64_t hi = h + 1 < 7 ? h + 1 : 7;
    int64_t best = lo, best_error = -1;
    for (int64_t k = lo; k <= hi; ++k) {
      const int64_t delta = ((2 * k + 1) * s) >> 3;
      const int64_t r = clamp(down ? p - delta : p + delta, -32768, 32767);
      const int64_t error = r > v ? r - v : v - r;
      if (best_error < 0 || error < best_error) {
        best = k;
        best_error = error;
      }
    }
    const int code = static_cast<int>(best) | (down ? 8 : 0);
    result.bytes[i / 2] |= static_cast<uint8_t>(code << (i % 2 ? 4 : 0));
    result.tracked.push_back(static_cast<int32_t>(aica_step(code, p, s)));
  }
  return result;
}

// What a player rebuilds from `count` codes.
inline std::vector<int32_t> aica_decode(const std::vector<uint8_t> &bytes, size_t count) {
  std::vector<int32_t> out;
  int64_t p = 0, s = 127;
  for (size_t i = 0; i < count; ++i) {
    const int code = (bytes[i / 2] >> (i % 2 ? 4 : 0)) & 15;
    out.push_back(static_cast<int32_t>(aica_step(code, p, s)));
  }
  return out;
}

}  // namespace audio_ref

#endif
