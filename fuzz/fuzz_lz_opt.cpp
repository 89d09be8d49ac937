// The encoder on any input of 1 to 4096 bytes: the stream fits n + ceil(n / 8) bytes in an
// exactly sized buffer, decodes back to the input with nothing left over, and is byte for byte
// what the plain candidate loop writes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "pellix.h"
#include "support/tiles_lz_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > PELLIX_LZ_MAX_INPUT) return 0;
  std::vector<uint8_t> in(data, data + size);  // exactly sized, so reads past it are caught
  const size_t bound = size + (size + 7) / 8;
  std::vector<uint8_t> stream(bound > 0 ? bound : 1);
  const uint64_t written = pellix_lz_opt(in.data(), size, stream.data());
  if (size == 0) {
    if (written != 0) abort();
    return 0;
  }
  if (written == 0 || written > bound) abort();
  stream.resize(written);

  std::vector<uint8_t> back;
  size_t consumed = 0;
  if (!lz_reference::decode(stream.data(), stream.size(), size, &back, &consumed)) abort();
  if (back != in || consumed != written) abort();
  if (lz_reference::encode(in.data(), size) != stream) abort();
  return 0;
}
