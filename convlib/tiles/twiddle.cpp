// Twiddled order puts the bits of y on the even and the bits of x on the odd bit positions of
// the nibble index, so each twiddled byte holds a vertical pair of pixels: (x, y) in its low
// nibble and (x, y + 1) in its high nibble, for even y. The byte index of that pair is
//   B = x0 + 4 x1 + 16 x2 + 64 x3   (the bits of x, spread two apart)
//     + 2 y1 + 8 y2 + 32 y3         (the bits of y / 2, spread two apart, one position up)
// Both directions work on four rows at a time (y = 4m to 4m + 3) and half a row (x = 8h to
// 8h + 7): the nibbles of each row are spread out to one per byte, two rows make the bytes of
// their vertical pairs, and those bytes land two by two (x even and odd) in runs of eight
// bytes: B = 64h + 8 spread(m) + 16 x2 + 4 x1 + 2 y1 + x0, with x1 and x0 the bits of x - 8h.
// So every destination byte is stored exactly once, by whole 64-bit words.
#include "tiles/twiddle.h"

#include "machine.h"
#include "pellix.h"

namespace {

// Bits 2k and 2k + 1 of the byte index from bit k of x and of y / 2 (k = 0 to 3).
constexpr unsigned spread_bits(unsigned v) {
  return (v & 1u) | ((v & 2u) << 1) | ((v & 4u) << 2) | ((v & 8u) << 3);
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

// Two 16-bit units of a to units 0 and 2, those of b to units 1 and 3.
inline uint64_t interleave_units(uint32_t a, uint32_t b) {
  const auto spread = [](uint64_t w) { return (w | (w << 16)) & 0x0000FFFF0000FFFFull; };
  return spread(a) | (spread(b) << 16);
}

// Units 0 and 2 of w to the two units of the result.
inline uint32_t even_units(uint64_t w) {
  w &= 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(w | (w >> 16));
}

}  // namespace

void twiddle_tile(const uint8_t *packed, uint8_t *twiddled) {
  for (unsigned m = 0; m < 4; ++m) {
    const uint64_t row0 = load64(packed + 32 * m);
    const uint64_t row1 = load64(packed + 32 * m + 8);
    const uint64_t row2 = load64(packed + 32 * m + 16);
    const uint64_t row3 = load64(packed + 32 * m + 24);
    for (unsigned h = 0; h < 2; ++h) {
      const unsigned shift = 32 * h;
      // Bytes of the vertical pairs of rows 4m, 4m + 1 and of rows 4m + 2, 4m + 3.
      const uint64_t upper = nibbles_to_bytes(static_cast<uint32_t>(row0 >> shift)) |
                             (nibbles_to_bytes(static_cast<uint32_t>(row1 >> shift)) << 4);
      const uint64_t lower = nibbles_to_bytes(static_cast<uint32_t>(row2 >> shift)) |
                             (nibbles_to_bytes(static_cast<uint32_t>(row3 >> shift)) << 4);
      uint8_t *out = twiddled + 64 * h + 8 * spread_bits(m);
      store64(out, interleave_units(static_cast<uint32_t>(upper), static_cast<uint32_t>(lower)));
      store64(out + 16, interleave_units(static_cast<uint32_t>(upper >> 32),
                                         static_cast<uint32_t>(lower >> 32)));
    }
  }
}

void untwiddle_tile(const uint8_t *twiddled, uint8_t *packed) {
  for (unsigned m = 0; m < 4; ++m) {
    uint64_t rows[4] = {0, 0, 0, 0};
    for (unsigned h = 0; h < 2; ++h) {
      const uint8_t *in = twiddled + 64 * h + 8 * spread_bits(m);
      const uint64_t first = load64(in);
      const uint64_t second = load64(in + 16);
      const uint64_t upper = even_units(first) | static_cast<uint64_t>(even_units(second)) << 32;
      const uint64_t lower =
          even_units(first >> 16) | static_cast<uint64_t>(even_units(second >> 16)) << 32;
      const unsigned shift = 32 * h;
      rows[0] |= static_cast<uint64_t>(bytes_to_nibbles(upper)) << shift;
      rows[1] |= static_cast<uint64_t>(bytes_to_nibbles(upper >> 4)) << shift;
      rows[2] |= static_cast<uint64_t>(bytes_to_nibbles(lower)) << shift;
      rows[3] |= static_cast<uint64_t>(bytes_to_nibbles(lower >> 4)) << shift;
    }
    for (unsigned r = 0; r < 4; ++r) store64(packed + 32 * m + 8 * r, rows[r]);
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
