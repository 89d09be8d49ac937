// Inputs shared by the audio benchmarks and the instruction-count driver: VAG blocks without an
// end flag, the examples' windowed-sinc polyphase table, and a sine with noise in the 16-bit
// range.
#ifndef PELLIX_BENCH_AUDIO_INPUTS_H
#define PELLIX_BENCH_AUDIO_INPUTS_H

#include <math.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "polyphase_table.h"

namespace audio_bench {

constexpr int32_t kPhases = kTablePhases;
constexpr int32_t kHalfTaps = kTableHalfTaps;
constexpr size_t kVagBlocks = 37448;  // 1,048,544 samples
constexpr size_t kSamples = 1 << 20;

inline std::vector<uint8_t> vag_blocks(size_t blocks) {
  std::mt19937 rng(1);
  std::vector<uint8_t> data(16 * blocks);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < blocks; ++i) {
    data[16 * i] = static_cast<uint8_t>((rng() % 5) << 4 | (2 + rng() % 10));
    data[16 * i + 1] = 0;
  }
  return data;
}

// The examples' windowed-sinc table for resampling by `ratio` (output rate / source rate).
inline std::vector<double> filter_table(double ratio) {
  std::vector<double> table(size_t{kPhases} * 2 * kHalfTaps);
  build_polyphase_table(table.data(), kPhases, kHalfTaps, ratio);
  return table;
}

inline std::vector<int32_t> signal(size_t count, double rate) {
  std::mt19937 rng(2);
  std::vector<int32_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    out[i] = static_cast<int32_t>(12000 * sin(2 * 3.14159265358979323846 * 440 * t) +
                                  6000 * sin(2 * 3.14159265358979323846 * 3100 * t)) +
             static_cast<int32_t>(rng() % 4001) - 2000;
  }
  return out;
}

// Outputs whose 2H taps all lie inside a source of `source_count` samples.
inline uint64_t inner_outputs(int64_t source_count, double ratio, uint64_t dest_count) {
  uint64_t n = 0;
  for (uint64_t i = 0; i < dest_count; ++i) {
    const int64_t ip = static_cast<int64_t>(static_cast<double>(i) / ratio);
    if (ip - kHalfTaps + 1 >= 0 && ip + kHalfTaps < source_count) ++n;
  }
  return n;
}

}  // namespace audio_bench

#endif
