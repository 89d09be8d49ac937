// Twiddled order puts the bits of y on the even and the bits of x on the odd bit positions of
// the nibble index, so each twiddled byte holds a vertical pair of pixels: (x, y) in its low
// nibble and (x, y + 1) in its high nibble, for even y. The byte index of that pair is
//   B = x0 + 4 x1 + 16 x2 + 64 x3   (the bits of x, spread two apart)
//     + 2 y1 + 8 y2 + 32 y3         (the bits of y / 2, spread two apart, one position up)
// Both directions work on two rows at a time: the 16 nibbles of a row are spread out to one
// per byte and the two rows are merged into the 16 bytes of their vertical pairs.
#include "tiles/twiddle.h"

#include <string.h>

#include "pellix.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "pellix reads tiles as little-endian words"
#endif

namespace {

// Bits 2k and 2k + 1 of the byte index from bit k of x and of y / 2 (k = 0 to 3).
constexpr unsigned spread_bits(unsigned v) {
  return (v & 1u) | ((v & 2u) << 1) | ((v & 4u) << 2) | ((v & 8u) << 3);
}
constexpr unsigned pair_byte(unsigned x, unsigned pair_row) {
  return spread_bits(x) | (spread_bits(pair_row) << 1);
}

// Eight nibbles (low nibble first) to the low halves of eight bytes.
inline uint64_t nibbles_to_bytes(uint32_t v) {
  uint64_t w = v;
  w = (w | (w << 16)) & 0x0000FFFF0000FFFFull;
  w = (w | (w << 8)) & 0x00FF00FF00FF00FFull;
  w = (w | (w << 4)) & 0x0F0F0F0F0F0F0F0Full;
  return w;
}

// The low halves of eight bytes back to eight nibbles.
inline uint32_t bytes_to_nibbles(uint64_t w) {
  w &= 0x0F0F0F0F0F0F0F0Full;
  w = (w | (w >> 4)) & 0x00FF00FF00FF00FFull;
  w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
  w = (w | (w >> 16)) & 0x00000000FFFFFFFFull;
  return static_cast<uint32_t>(w);
}

inline uint64_t load64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void twiddle_tile(const uint8_t *packed, uint8_t *twiddled) {
  memset(twiddled, 0, TILE_BYTES);
  for (unsigned pair_row = 0; pair_row < 8; ++pair_row) {
    const uint64_t top = load64(packed + 16 * pair_row);     // row 2 * pair_row
    const uint64_t bottom = load64(packed + 16 * pair_row + 8);  // the row below it
    for (unsigned half = 0; half < 2; ++half) {  // pixels 0-7, then 8-15
      const unsigned shift = 32 * half;
      const uint64_t pairs = nibbles_to_bytes(static_cast<uint32_t>(top >> shift)) |
                             (nibbles_to_bytes(static_cast<uint32_t>(bottom >> shift)) << 4);
      for (unsigned i = 0; i < 8; ++i) {
        twiddled[pair_byte(8 * half + i, pair_row)] |= static_cast<uint8_t>(pairs >> (8 * i));
      }
    }
  }
}

void untwiddle_tile(const uint8_t *twiddled, uint8_t *packed) {
  memset(packed, 0, TILE_BYTES);
  for (unsigned pair_row = 0; pair_row < 8; ++pair_row) {
    uint64_t top = 0;
    uint64_t bottom = 0;
    for (unsigned half = 0; half < 2; ++half) {
      uint64_t pairs = 0;
      for (unsigned i = 0; i < 8; ++i) {
        pairs |= static_cast<uint64_t>(twiddled[pair_byte(8 * half + i, pair_row)]) << (8 * i);
      }
      const unsigned shift = 32 * half;
      top |= static_cast<uint64_t>(bytes_to_nibbles(pairs)) << shift;
      bottom |= static_cast<uint64_t>(bytes_to_nibbles(pairs >> 4)) << shift;
    }
    for (unsigned i = 0; i < 8; ++i) {
      packed[16 * pair_row + i] |= static_cast<uint8_t>(top >> (8 * i));
      packed[16 * pair_row + 8 + i] |= static_cast<uint8_t>(bottom >> (8 * i));
    }
  }
}

const uint8_t *pellix_twiddle(const uint8_t *packed, uint8_t *twiddled) {
  twiddle_tile(packed, twiddled);
  return packed;
}

const uint8_t *pellix_untwiddle(const uint8_t *twiddled, uint8_t *packed) {
  untwiddle_tile(twiddled, packed);
  return twiddled;
}
