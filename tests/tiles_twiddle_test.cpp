// Twiddled tile order through the exported functions.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <random>

#include "pellix.h"

namespace {

using Tile = std::array<uint8_t, 128>;

// An even index reads the low nibble and an odd one the high nibble: index 3 is the high half of
// byte 1.
unsigned get_nibble(const Tile &t, unsigned index) {
  return (t[index / 2] >> (4 * (index & 1))) & 15;
}

void set_nibble(Tile &t, unsigned index, unsigned v) {
  const unsigned shift = 4 * (index & 1);
  // The old nibble is cleared before v is ORed in, so v must be below 16.
  t[index / 2] = static_cast<uint8_t>((t[index / 2] & ~(15u << shift)) | (v << shift));
}

// Nibble index of pixel (x, y): from the top bit down, x3 y3 x2 y2 x1 y1 x0 y0.
unsigned twiddled_index(unsigned x, unsigned y) {
  unsigned n = 0;
  // Bit k of y goes to bit 2k and bit k of x to bit 2k+1. For (5, 9) the set bits are 0, 1, 5 and
  // 6, which gives 99.
  for (unsigned k = 0; k < 4; ++k) n |= ((y >> k) & 1) << (2 * k) | ((x >> k) & 1) << (2 * k + 1);
  return n;
}

Tile random_tile(std::mt19937 &rng) {
  Tile t;
  for (auto &b : t) b = static_cast<uint8_t>(rng());
  return t;
}

Tile twiddle(const Tile &packed) {
  Tile out;
  out.fill(0xCC);  // the destination is cleared before it is filled
  // The call returns its source pointer, and both helpers check that.
  EXPECT_EQ(pellix_twiddle(packed.data(), out.data()), packed.data());
  return out;
}

Tile untwiddle(const Tile &twiddled) {
  Tile out;
  // The fill differs from twiddle's, so a byte left unwritten shows up in either direction.
  out.fill(0x33);
  EXPECT_EQ(pellix_untwiddle(twiddled.data(), out.data()), twiddled.data());
  return out;
}

TEST(Twiddle, SinglePixelsLandAtTheirTwiddledNibble) {
  struct Case {
    unsigned n, byte, high, x, y;
  };
  // n is the twiddled nibble, byte is n/2 and high is n&1, for the packed pixel at (x, y). For
  // example, n=85 is the high half of byte 42, at (0, 15).
  const Case cases[] = {
      {0, 0, 0, 0, 0},    {1, 0, 1, 0, 1},   {2, 1, 0, 1, 0},     {3, 1, 1, 1, 1},
      {4, 2, 0, 0, 2},    {5, 2, 1, 0, 3},   {6, 3, 0, 1, 2},     {7, 3, 1, 1, 3},
      {8, 4, 0, 2, 0},    {9, 4, 1, 2, 1},   {10, 5, 0, 3, 0},    {11, 5, 1, 3, 1},
      {85, 42, 1, 0, 15}, {99, 49, 1, 5, 9}, {170, 85, 0, 15, 0}, {255, 127, 1, 15, 15}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    Tile packed{};
    set_nibble(packed, 16 * c.y + c.x, 0x9);
    Tile expected{};
    expected[c.byte] = static_cast<uint8_t>(c.high ? 0x90 : 0x09);
    EXPECT_EQ(twiddle(packed), expected);
    EXPECT_EQ(untwiddle(expected), packed);
  }
}

TEST(Twiddle, PackedBytesOfSetPixels) {
  struct Case {
    unsigned packed_byte;
    uint8_t packed_value;
    unsigned twiddled_byte;
    uint8_t twiddled_value;
  };
  // Packed byte 0 set to 0xF0 is pixel (1, 0). It twiddles to nibble 2, the low half of byte 1.
  // Byte 7 set to 0xF0 is (15, 0), nibble 170, low in byte 85.
  const Case cases[] = {
      {0, 0xF0, 1, 0x0F}, {8, 0x0F, 0, 0xF0}, {7, 0xF0, 85, 0x0F}, {127, 0xF0, 127, 0xF0}};
  for (const Case &c : cases) {
    Tile packed{};
    packed[c.packed_byte] = c.packed_value;
    Tile expected{};
    expected[c.twiddled_byte] = c.twiddled_value;
    EXPECT_EQ(twiddle(packed), expected) << "packed byte " << c.packed_byte;
  }
}

TEST(Twiddle, CoordinatePatterns) {
  Tile by_x{}, by_y{};
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 16; ++x) {
      set_nibble(by_x, 16 * y + x, x);
      set_nibble(by_y, 16 * y + x, y);
    }
  }
  // Twiddled nibbles 2m and 2m+1 differ only in y's low bit, so each byte repeats one x value. The
  // first 16 bytes cover x 0 to 3 and y 0 to 7.
  const uint8_t x_head[16] = {0x00, 0x11, 0x00, 0x11, 0x22, 0x33, 0x22, 0x33,
                              0x00, 0x11, 0x00, 0x11, 0x22, 0x33, 0x22, 0x33};
  // Each byte holds an even y low and the next y high: byte 0 is 0x10.
  const uint8_t y_head[16] = {0x10, 0x10, 0x32, 0x32, 0x10, 0x10, 0x32, 0x32,
                              0x54, 0x54, 0x76, 0x76, 0x54, 0x54, 0x76, 0x76};
  EXPECT_EQ(memcmp(twiddle(by_x).data(), x_head, 16), 0);
  EXPECT_EQ(memcmp(twiddle(by_y).data(), y_head, 16), 0);
  EXPECT_EQ(twiddle(Tile{}), Tile{});
}

// Against the pixel-by-pixel definition, and both compositions give the tile back.
TEST(Twiddle, MatchesDefinitionAndInverts) {
  std::mt19937 rng(7);
  // Each of 500 random tiles is checked against a tile built with twiddled_index, and both orders
  // of composition must return the input.
  for (int i = 0; i < 500; ++i) {
    const Tile packed = random_tile(rng);
    Tile expected{};
    for (unsigned y = 0; y < 16; ++y) {
      for (unsigned x = 0; x < 16; ++x) {
        set_nibble(expected, twiddled_index(x, y), get_nibble(packed, 16 * y + x));
      }
    }
    const Tile twiddled = twiddle(packed);
    ASSERT_EQ(twiddled, expected);
    ASSERT_EQ(untwiddle(twiddled), packed);
    ASSERT_EQ(twiddle(untwiddle(packed)), packed);
  }
}

}  // namespace
