// The encoder on samples chosen by the fuzzer, anywhere in the 32-bit range: it writes exactly
// (count + 1) / 2 bytes into an exactly sized buffer, its codes are the model's, and a player
// that knows only the codes rebuilds the reconstruction the model tracked.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "pellix.h"
#include "support/audio_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the rest becomes samples: 32-bit values as they stand, 16-bit
  // values, or a walk that adds each 16-bit value, divided by 2^(byte >> 4), to the last sample
  // and holds it within the 16-bit range (slow signals, levels close to either end).
  const uint8_t mode = data[0];
  const uint8_t *p = data + 1;
  const size_t n = size - 1;
  std::vector<int32_t> samples;
  if ((mode & 3) == 0) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
      int32_t v;
      memcpy(&v, p + i, 4);
      samples.push_back(v);
    }
  } else {
    int32_t level = 0;
    for (size_t i = 0; i + 2 <= n; i += 2) {
      int16_t v;
      memcpy(&v, p + i, 2);
      if ((mode & 3) == 1) {
        samples.push_back(v);
      } else {
        level += v >> (mode >> 4);
        level = level < -32768 ? -32768 : (level > 32767 ? 32767 : level);
        samples.push_back(level);
      }
    }
  }

  const size_t bytes = (samples.size() + 1) / 2;
  std::vector<uint8_t> out(bytes > 0 ? bytes : 1, 0xA5);  // exactly sized, so overruns are caught
  pellix_aica_encode(samples.data(), samples.size(), out.data());
  out.resize(bytes);
  const audio_ref::AicaResult model = audio_ref::aica_encode(samples);
  if (out != model.bytes) abort();
  if (audio_ref::aica_decode(out, samples.size()) != model.tracked) abort();
  return 0;
}
