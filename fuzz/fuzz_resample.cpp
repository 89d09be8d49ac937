// The resampler and gain with parameters, table and samples chosen by the fuzzer: no access
// outside the buffers (each sized exactly), no undefined conversion, every resampled value in
// the 16-bit range and the destination count returned.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "pellix.h"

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
  // Small bounds, some of them reaching past the contract: negative counts and tap numbers,
  // and any ratio at all (NaN, infinities, denormals, negatives).
  const int64_t source_count = static_cast<int64_t>(in.take<uint8_t>() % 80) - 8;
  const uint64_t dest_count = in.take<uint8_t>() % 128;
  const int32_t phases = static_cast<int32_t>(in.take<uint8_t>() % 20) - 2;
  const int32_t half_taps = static_cast<int32_t>(in.take<uint8_t>() % 12) - 2;
  const uint8_t ratio_kind = in.take<uint8_t>();
  double ratio = in.take<double>();
  if (ratio_kind & 1) ratio = 0.125 + (in.take<uint16_t>() / 4096.0);  // mostly sensible ones
  const double gain = in.take<double>();

  const size_t rows = phases > 1 ? static_cast<size_t>(phases) : 1;
  const size_t taps = half_taps > 0 ? 2 * static_cast<size_t>(half_taps) : 0;
  std::vector<double> table(rows * taps);
  const bool raw_table = ratio_kind & 2;  // raw doubles, or small steps in [-1, 1]
  for (double &c : table) c = raw_table ? in.take<double>() : in.take<int8_t>() / 128.0;

  std::vector<int32_t> source(source_count > 0 ? static_cast<size_t>(source_count) : 0);
  for (int32_t &s : source) s = in.take<int32_t>();

  std::vector<int32_t> dest(dest_count);
  if (pellix_resample(source.data(), source_count, ratio, table.empty() ? nullptr : table.data(),
                      phases, half_taps, dest.data(), dest_count) != dest_count) {
    abort();
  }
  for (int32_t v : dest) {
    if (v < -32768 || v > 32767) abort();
  }

  std::vector<int32_t> scaled(source.size());
  pellix_scale(source.data(), source.size(), gain, scaled.data());
  pellix_scale(source.data(), source.size(), gain, source.data());  // in place: the same
  if (scaled != source) abort();
  return 0;
}
