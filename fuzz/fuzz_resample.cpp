// The resampler with parameters, table and samples chosen by the fuzzer: no access
// outside the buffers (each sized exactly), no undefined conversion, every resampled value in
// the 16-bit range and the destination count returned; every implementation of the resampler
// that this build and processor have writes the same outputs (the phase groups and periods of the
// AVX paths among them, for ratios of l / m), and for arguments inside the contract they are the
// model's.
#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "audio/resample.h"
#include "pellix.h"
#include "support/audio_reference.h"

namespace {

// Reads the next bytes of the input as a value, zero when the input runs out.
struct Reader {
  const uint8_t *data;
  size_t size;
  template <typename T>
  T take() {
    T v{};
    const size_t n = size < sizeof v ? size : sizeof v;
    memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  // Bounds reaching past the contract: negative counts and tap numbers, and any ratio at all
  // (NaN, infinities, denormals, negatives). Half tap counts up to 298, so that a group of
  // outputs can outgrow the stretch of converted samples.
  const int64_t source_count = static_cast<int64_t>(in.take<uint16_t>() % 1600) - 8;
  uint64_t dest_count = in.take<uint16_t>() % 2000;
  const int32_t phases = static_cast<int32_t>(in.take<uint8_t>() % 40) - 2;
  const uint8_t taps_byte = in.take<uint8_t>();
  const int32_t half_taps = taps_byte < 240 ? static_cast<int32_t>(taps_byte % 24) - 2
                                            : 238 + 4 * static_cast<int32_t>(taps_byte - 239);
  const uint8_t kind = in.take<uint8_t>();
  double ratio = in.take<double>();
  if (kind & 1) ratio = 0.0625 + (in.take<uint16_t>() / 4096.0);  // mostly sensible ones
  if (kind & 16) {
    // l / m with l and m from 1 to 8, which the AVX paths take by phase groups; or, with bit 32,
    // the ratio of a pair of rates, whose periods the AVX paths take a period to a lane.
    const uint8_t lm = in.take<uint8_t>();
    ratio = static_cast<double>(1 + lm % 8) / static_cast<double>(1 + (lm >> 4) % 8);
    if (kind & 32) {
      static const double kRates[][2] = {{44100, 48000}, {48000, 44100}, {32000, 44100},
                                         {44100, 32000}, {24000, 44100}, {10, 3},
                                         {1023, 1024},   {147, 640}};
      const double *rates = kRates[lm % (sizeof kRates / sizeof kRates[0])];
      ratio = rates[1] / rates[0];
      if (lm & 64) ratio = nextafter(ratio, lm & 128 ? 0.0 : 2.0);  // a neighbour: not l / m
    }
  }
  in.take<double>();  // formerly a gain: read so that the seeds keep their layout

  // The model's work grows with outputs times taps: keep each input quick.
  const size_t taps = half_taps > 0 ? 2 * static_cast<size_t>(half_taps) : 0;
  if (taps > 0 && dest_count * taps > 150000) dest_count = 150000 / taps;

  // Table and samples from the input, or, for the larger ones, from a generator seeded by it.
  std::mt19937_64 rng(in.take<uint32_t>());
  const size_t rows = phases > 1 ? static_cast<size_t>(phases) : 1;
  std::vector<double> table(rows * taps);
  for (double &c : table) {
    switch ((kind >> 1) & 3) {
      case 0:
        c = in.take<double>();
        break;  // raw doubles
      case 1:
        c = in.take<int8_t>() / 128.0;
        break;
      default: {
        const uint64_t r = rng();
        c = r % 512 == 0
                ? (r & 512 ? HUGE_VAL : -HUGE_VAL)
                : (r % 509 == 0 ? NAN : static_cast<double>(r >> 11) / 9007199254740992.0 - 0.5);
      }
    }
  }
  std::vector<int32_t> source(source_count > 0 ? static_cast<size_t>(source_count) : 0);
  const bool generated = kind & 8;
  for (int32_t &s : source) {
    s = generated ? static_cast<int32_t>(rng() % 65536) - 32768 : in.take<int32_t>();
  }

  const double *table_data = table.empty() ? nullptr : table.data();
  std::vector<int32_t> first(dest_count);
  if (pellix_resample(source.data(), source_count, ratio, table_data, phases, half_taps,
                      first.data(), dest_count) != dest_count) {
    abort();
  }
  for (int32_t v : first) {
    if (v < -32768 || v > 32767) abort();
  }
  for (ResamplePath path :
       {kResamplePlain, kResampleSse2, kResampleAvx2, kResampleAvx512, kResampleNeon}) {
    if (!resample_path_available(path)) continue;
    std::vector<int32_t> dest(dest_count);
    if (resample_on_path(path, source.data(), source_count, ratio, table_data, phases, half_taps,
                         dest.data(), dest_count) != dest_count ||
        dest != first) {
      abort();
    }
  }
  const bool inside_contract = half_taps > 0 && phases >= 0 && ratio > 0 && ratio <= DBL_MAX &&
                               static_cast<double>(dest_count) / ratio < 9.2e18;
  if (inside_contract && first != audio_ref::resample(source, source_count, ratio, table, phases,
                                                      half_taps, dest_count)) {
    abort();
  }

  return 0;
}
