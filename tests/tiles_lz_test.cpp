// Tile LZ codec: the encoder's exact output, its agreement with the plain candidate loop, round
// trips, and the tile decoder's acceptance rules.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "pellix.h"
#include "support/tiles_lz_reference.h"
#include "tiles/tile_lz.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGuard = 0xE7;

Bytes repeat(const Bytes &unit, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// Encodes through the export into an area with guard bytes behind the bound, and checks that
// nothing past the returned length was written.
Bytes encode(const Bytes &in) {
  const size_t bound = in.size() + (in.size() + 7) / 8;
  Bytes area(bound + 32, kGuard);
  const uint64_t written = pellix_lz_opt(in.data(), in.size(), area.data());
  EXPECT_LE(written, bound);
  for (size_t i = written; i < area.size(); ++i) {
    if (area[i] != kGuard) {
      ADD_FAILURE() << "byte " << i << " written beyond the stream of " << written;
      break;
    }
  }
  area.resize(written);
  return area;
}

// Inputs of the kinds the encoder meets: runs, short periods, few-colour noise, plain noise,
// and mixtures of them, in pieces of random lengths.
Bytes structured(std::mt19937 &rng, size_t n) {
  Bytes out;
  while (out.size() < n) {
    const size_t piece = 1 + rng() % 40;
    switch (rng() % 6) {
      case 0:  // a run
        out.insert(out.end(), piece, static_cast<uint8_t>(rng() % 4));
        break;
      case 1: {  // a short period, up to 17 bytes so that some periods are out of reach
        const size_t period = 1 + rng() % 17;
        Bytes unit(period);
        for (auto &b : unit) b = static_cast<uint8_t>(rng() % 3);
        for (size_t i = 0; i < piece * 2; ++i) out.push_back(unit[i % period]);
        break;
      }
      case 2:  // few values
        for (size_t i = 0; i < piece; ++i) out.push_back(static_cast<uint8_t>(rng() % 3));
        break;
      case 3:  // noise
        for (size_t i = 0; i < piece; ++i) out.push_back(static_cast<uint8_t>(rng()));
        break;
      case 4:  // a repeat of something recent
        if (!out.empty()) {
          const size_t back = 1 + rng() % (out.size() < 20 ? out.size() : 20);
          for (size_t i = 0; i < piece; ++i) out.push_back(out[out.size() - back]);
        }
        break;
      default:  // pairs, like dithered pixels
        for (size_t i = 0; i < piece; ++i) out.push_back(i & 1 ? 0x12 : 0x21);
        break;
    }
  }
  out.resize(n);
  return out;
}

TEST(TileLzEncode, Examples) {
  Bytes period16;
  for (int i = 0; i < 128; ++i) period16.push_back(static_cast<uint8_t>(i % 16));
  Bytes worst;
  for (int g = 0; g < 8; ++g) {
    worst.push_back(0);
    for (int i = 0; i < 8; ++i) worst.push_back(static_cast<uint8_t>(i));
    worst.push_back(0);
    for (int i = 8; i < 16; ++i) worst.push_back(static_cast<uint8_t>(i));
  }
  struct Case {
    const char *name;
    Bytes input, expected;
  };
  const Case cases[] = {
      {"one literal", {0x41}, {0x00, 0x41}},
      {"run of 2", {0x41, 0x41}, {0x01, 0x01, 0x41}},
      {"run of 3", Bytes(3, 0x41), {0x01, 0x02, 0x41}},
      {"run of 16", Bytes(16, 0x41), {0x01, 0x0F, 0x41}},
      {"17 equal: literal first wins the tie", Bytes(17, 0x41), {0x02, 0x41, 0x0F, 0x41}},
      {"18 equal: run, then copy", Bytes(18, 0x41), {0x03, 0x02, 0x41, 0x1F}},
      {"128 zeros",
       Bytes(128, 0x00),
       {0xFF, 0x07, 0x00, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x01, 0x1F}},
      {"period 2: shorter copy first", repeat({0x41, 0x42}, 13), {0x0C, 0x41, 0x42, 0x29, 0x2F}},
      {"no repeats", {0x41, 0x42, 0x43}, {0x00, 0x41, 0x42, 0x43}},
      {"period 16: all literals", period16, worst},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(encode(c.input), c.expected) << c.name;
  }
  EXPECT_EQ(worst.size(), 144u);
}

TEST(TileLzEncode, RefusesEmptyAndOversizedInput) {
  const Bytes big(4097, 0x41);
  Bytes area(8, kGuard);
  EXPECT_EQ(pellix_lz_opt(big.data(), 0, area.data()), 0u);
  EXPECT_EQ(pellix_lz_opt(big.data(), 4097, area.data()), 0u);
  EXPECT_EQ(pellix_lz_opt(big.data(), uint64_t{1} << 40, area.data()), 0u);
  EXPECT_EQ(area, Bytes(8, kGuard));
}

// The encoder takes shortcuts through the candidates; the plain loop settles every tie.
TEST(TileLzEncode, AgreesWithThePlainCandidateLoop) {
  std::mt19937 rng(11);
  std::vector<Bytes> inputs;
  for (size_t n : {1, 2, 15, 16, 17, 31, 128, 129, 1000, 4095, 4096}) {
    inputs.push_back(Bytes(n, 0x00));
    inputs.push_back(structured(rng, n));
  }
  for (int i = 0; i < 400; ++i) {
    inputs.push_back(structured(rng, 1 + rng() % (i < 300 ? 300 : 4096)));
  }
  for (int i = 0; i < 100; ++i) {
    Bytes noise(1 + rng() % 600);
    const unsigned values = 1 + rng() % 4;  // few distinct values: many equal-cost parses
    for (auto &b : noise) b = static_cast<uint8_t>(rng() % values);
    inputs.push_back(noise);
  }
  for (unsigned period = 1; period <= 18; ++period) {
    Bytes unit(period);
    for (auto &b : unit) b = static_cast<uint8_t>(rng());
    inputs.push_back(repeat(unit, 300 / period + 1));
  }
  for (const Bytes &in : inputs) {
    ASSERT_EQ(encode(in), lz_reference::encode(in.data(), in.size())) << "length " << in.size();
  }
}

TEST(TileLzEncode, EveryLengthRoundTripsWithinBound) {
  std::mt19937 rng(5);
  for (size_t n = 1; n <= 4096; ++n) {
    const Bytes in = structured(rng, n);
    const Bytes stream = encode(in);
    Bytes back;
    ASSERT_TRUE(lz_reference::decode(stream.data(), stream.size(), n, &back)) << n;
    ASSERT_EQ(back, in) << n;
  }
}

// Builds a stream from tokens: 'L' literal byte, 'R' run (count - 1, value), 'C' copy byte.
struct Token {
  char kind;
  uint8_t first, value;
};

Bytes stream_of(const std::vector<Token> &tokens) {
  Bytes out;
  size_t flag_at = 0;
  for (size_t j = 0; j < tokens.size(); ++j) {
    if (j % 8 == 0) {
      flag_at = out.size();
      out.push_back(0);
    }
    if (tokens[j].kind != 'L') out[flag_at] |= static_cast<uint8_t>(1u << (j % 8));
    out.push_back(tokens[j].first);
    if (tokens[j].kind == 'R') out.push_back(tokens[j].value);
  }
  return out;
}

// Decodes with the stream at the end of an exactly sized buffer behind `start` filler bytes.
bool decode_at_end(const Bytes &stream, Bytes *tile, size_t start = 3) {
  Bytes region(start, 0x5A);
  region.insert(region.end(), stream.begin(), stream.end());
  uint8_t scratch[kTileLzScratch];
  memset(scratch, kGuard, sizeof scratch);
  const bool ok = tile_lz_decode(region.data(), region.size(), start, scratch);
  tile->assign(scratch, scratch + kTileLzScratch);
  return ok;
}

TEST(TileLzDecode, Cases) {
  const Token lit{'L', 0x41, 0};
  const Token copy_15{'C', 0x1F, 0};
  struct Case {
    const char *name;
    std::vector<Token> tokens;
    Bytes tile;  // the 128 bytes decoded; empty when the stream must fail
  };
  const Bytes all_41(128, 0x41);
  std::vector<Token> zero_copy_ok = {lit, {'C', 0x10, 0}};
  std::vector<Token> zero_copy_far = {lit, {'C', 0x20, 0}};
  for (int i = 0; i < 9; ++i) {
    zero_copy_ok.push_back(copy_15);
    zero_copy_far.push_back(copy_15);
  }
  std::vector<Token> past_the_end(7, Token{'R', 0x0F, 0x11});  // 112 bytes
  past_the_end.push_back({'R', 0x0E, 0x22});                   // 127
  past_the_end.push_back({'R', 0x0F, 0x33});                   // 143: 15 past the tile
  Bytes past_the_end_tile(112, 0x11);
  past_the_end_tile.insert(past_the_end_tile.end(), 15, 0x22);
  past_the_end_tile.push_back(0x33);
  const Case cases[] = {
      {"copy of length 0 within reach", zero_copy_ok, all_41},
      {"copy of length 0 beyond reach", zero_copy_far, {}},
      {"copy at distance 3 after one literal", {lit, {'C', 0x33, 0}, {'R', 0x0F, 0}}, {}},
      {"copy as the first token", {{'C', 0x11, 0}}, {}},
      {"ends before 128 bytes",
       {lit, {'R', 0x0F, 0}, copy_15, copy_15, copy_15, copy_15, copy_15, copy_15, {'C', 0x1E, 0}},
       {}},
      {"the last run reaches 15 bytes past the tile", past_the_end, past_the_end_tile},
  };
  for (const Case &c : cases) {
    Bytes tile;
    EXPECT_EQ(decode_at_end(stream_of(c.tokens), &tile), !c.tile.empty()) << c.name;
    if (!c.tile.empty()) {
      EXPECT_EQ(Bytes(tile.begin(), tile.begin() + 128), c.tile) << c.name;
    }
  }
}

// Every proper prefix of a complete stream fails (down to a run missing only its value byte);
// the complete stream succeeds with nothing read past its last token.
TEST(TileLzDecode, TruncatedStreamsFail) {
  std::mt19937 rng(3);
  Bytes tile_in = structured(rng, 128);
  tile_in[127] = tile_in[126] = 0x77;  // ends with a run: its value byte is the last byte
  tile_in[125] = 0x01;
  const Bytes stream = encode(tile_in);
  ASSERT_LT(stream[stream.size() - 2], 0x10);
  Bytes tile;
  ASSERT_TRUE(decode_at_end(stream, &tile));
  EXPECT_EQ(Bytes(tile.begin(), tile.begin() + 128), tile_in);
  for (size_t len = 0; len < stream.size(); ++len) {
    EXPECT_FALSE(decode_at_end(Bytes(stream.begin(), stream.begin() + len), &tile)) << len;
  }
}

// Any 128-byte input round-trips through the tile decoder; random streams decode exactly as
// the plain decoder says, reading nothing past the exactly sized buffer.
TEST(TileLzDecode, AgreesWithThePlainDecoder) {
  std::mt19937 rng(9);
  for (int i = 0; i < 2000; ++i) {
    const Bytes tile_in = structured(rng, 128);
    Bytes tile;
    ASSERT_TRUE(decode_at_end(encode(tile_in), &tile, i % 5));
    ASSERT_EQ(Bytes(tile.begin(), tile.begin() + 128), tile_in);

    Bytes noise(rng() % 200);
    for (auto &b : noise) b = static_cast<uint8_t>(rng() % 4 ? rng() % 0x30 : rng());
    Bytes expected;
    const bool expected_ok = lz_reference::decode(noise.data(), noise.size(), 128, &expected);
    ASSERT_EQ(decode_at_end(noise, &tile, 0), expected_ok);
    if (expected_ok) {
      ASSERT_EQ(Bytes(tile.begin(), tile.begin() + 128),
                Bytes(expected.begin(), expected.begin() + 128));
    }
  }
}

}  // namespace
