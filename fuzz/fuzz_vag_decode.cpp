// Any bytes decode without reading past the input or writing past 28 samples per whole block,
// every sample lies in the 16-bit range, and the samples are the model's.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "pellix.h"
#include "support/audio_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Exactly the room the caller must provide, so that the address sanitizer sees an overrun.
  std::vector<int32_t> out(28 * (size / 16));
  const uint64_t n = pellix_vag_decode(data, size, out.data());
  if (n > out.size() || n % 28 != 0 || (size >= 16 && n == 0)) abort();
  for (uint64_t i = 0; i < n; ++i) {
    if (out[i] < -32768 || out[i] > 32767) abort();
  }
  out.resize(n);
  if (out != audio_ref::vag_decode(std::vector<uint8_t>(data, data + size))) abort();
  return 0;
}
