// Gain with a gain and samples chosen by the fuzzer, NaN, infinities and products far beyond 64
// bits among them: each result is the model's (round half to even, saturate, keep 32 bits), in
// the paired path and the single one alike, and in place the same as into another buffer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "pellix.h"
#include "support/audio_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < sizeof(double)) return 0;
  double gain;
  memcpy(&gain, data, sizeof gain);
  std::vector<int32_t> source((size - sizeof gain) / sizeof(int32_t));
  if (!source.empty()) memcpy(source.data(), data + sizeof gain, source.size() * sizeof(int32_t));

  std::vector<int32_t> scaled(source.size());
  pellix_scale(source.data(), source.size(), gain, scaled.data());
  for (size_t i = 0; i < source.size(); ++i) {
    if (scaled[i] != audio_ref::scale_one(source[i], gain)) abort();
  }
  pellix_scale(source.data(), source.size(), gain, source.data());
  if (source != scaled) abort();
  return 0;
}
