// VAG ADPCM: 16-byte blocks of 28 samples. Byte 0 holds the shift (low nibble) and the filter
// index (high nibble), byte 1 the flags (bit 0 ends the sound), bytes 2 to 15 the 4-bit codes,
// low nibble first. Each code is sign-extended from the top of a 16-bit word, shifted right by
// the block's shift and added to a prediction from the two previous output samples.
#include <stdint.h>

#include "audio/hints.h"
#include "pellix.h"

namespace {

enum { kVagBlockBytes = 16, kVagBlockSamples = 28 };

// Prediction weights in 1/64 for the newest and the previous sample. Filter indices 5 to 15 have
// no row and decode without prediction.
constexpr int32_t kFilterWeights[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// `code_bits` holds the 4-bit code in bits 28 to 31 and zeros below. Read as a signed word and
// shifted right by 16 + shift, it is the code sign-extended from the top of a 16-bit word and
// then shifted right by the block's shift: two floor divisions compose into one.
//
// Each sample waits on the one before it, so only that product stays on the chain from sample
// to sample: the code's value and the older sample's product are added beforehand, the code's
// value times 64 inside the sum, since (x + 64 t) >> 6 is (x >> 6) + t. A sum outside the 16-bit
// range, rare in real sound, takes a branch to the clamp instead of delaying every sample.
inline int32_t decode_one(uint32_t code_bits, int32_t shift, int32_t w1, int32_t w2, int32_t &s1,
                          int32_t &s2) {
  const int32_t t = static_cast<int32_t>(code_bits) >> shift;
  const int32_t ahead = static_cast<int32_t>(static_cast<uint32_t>(t) << 6) + w2 * s2 + 32;
  // Right shifts of negative values are arithmetic on every supported compiler (and defined
  // so from C++20): the prediction rounds toward minus infinity.
  int32_t v = (w1 * s1 + ahead) >> 6;
  if (PELLIX_UNLIKELY(static_cast<uint32_t>(v + 32768) > 65535u)) v = v < 0 ? -32768 : 32767;
  s2 = s1;
  s1 = v;
  return v;
}

}  // namespace

uint64_t pellix_vag_decode(const uint8_t *data, uint64_t length, int32_t *out) {
  const uint64_t blocks = length / kVagBlockBytes;
  int32_t s1 = 0;
  int32_t s2 = 0;
  uint64_t written = 0;
  for (uint64_t b = 0; b < blocks; ++b) {
    const uint8_t *block = data + b * kVagBlockBytes;
    const unsigned filter = block[0] >> 4;
    const int32_t shift = 16 + (block[0] & 15);
    const int32_t w1 = filter < 5 ? kFilterWeights[filter][0] : 0;
    const int32_t w2 = filter < 5 ? kFilterWeights[filter][1] : 0;
    for (int j = 0; j < kVagBlockSamples / 2; ++j) {
      const uint32_t byte = block[2 + j];
      out[written + 2 * j] = decode_one(byte << 28, shift, w1, w2, s1, s2);
      out[written + 2 * j + 1] = decode_one((byte & 0xF0u) << 24, shift, w1, w2, s1, s2);
    }
    written += kVagBlockSamples;
    if (block[1] & 1) break;
  }
  return written;
}
