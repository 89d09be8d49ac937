// Tile bank conversion: the room figure, the checks made before anything is written, partial
// output after a bad tile, and hostile banks against a plain model of the conversion.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pellix.h"
#include "support/tiles_lz_reference.h"
#include "tiles/tile_lz.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGuard = 0xE7;

void put32(Bytes &b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes le32(uint32_t v) {
  Bytes b;
  put32(b, 0, v);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Sixteen runs of 8 zeros: a valid, wasteful stream of an all-zero tile.
const Bytes kZeroTileRuns = [] {
  const Bytes group = {0xFF, 0x07, 0x00, 0x07, 0x00, 0x07, 0x00, 0x07, 0x00,
                       0x07, 0x00, 0x07, 0x00, 0x07, 0x00, 0x07, 0x00};
  return cat({group, group});
}();
const Bytes kZeroTileBest = {0xFF, 0x07, 0x00, 0x1F, 0x1F, 0x1F,
                             0x1F, 0x1F, 0x1F, 0x1F, 0x01, 0x1F};

struct Converted {
  uint64_t result;
  Bytes out;  // the whole output area, guard bytes included
};

// Converts with the bank in an exactly sized buffer and `guard` bytes behind the room.
Converted convert(const Bytes &bank, uint64_t room, size_t guard = 64) {
  const Bytes exact(bank);
  Converted c{0, Bytes(room + guard, kGuard)};
  c.result = pellix_convert_tiles(exact.data(), exact.size(), c.out.data(), room);
  return c;
}

// The conversion written out plainly: decode, twiddle, encode with the plain candidate loop.
Converted model(const Bytes &bank, uint64_t room, size_t guard = 64) {
  Converted c{0, Bytes(room + guard, kGuard)};
  if (bank.size() < 4) return c;
  auto get32 = [&](size_t at) {
    return uint32_t{bank[at]} | uint32_t{bank[at + 1]} << 8 | uint32_t{bank[at + 2]} << 16 |
           uint32_t{bank[at + 3]} << 24;
  };
  const uint64_t tiles = get32(0) / 4;
  if (tiles > PELLIX_MOST_TILES || 4 * tiles > bank.size() || room < tiles * PELLIX_TILE_ROOM ||
      tiles == 0)
    return c;
  uint64_t pos = 4 * tiles;
  for (uint64_t k = 0; k < tiles; ++k) {
    for (int i = 0; i < 4; ++i) c.out[4 * k + i] = static_cast<uint8_t>(pos >> (8 * i));
    const uint64_t start = get32(4 * k);
    Bytes tile;
    if (start >= bank.size() ||
        !lz_reference::decode(bank.data() + start, bank.size() - start, 128, &tile)) {
      return c;
    }
    uint8_t twiddled[128];
    pellix_twiddle(tile.data(), twiddled);
    const Bytes stream = lz_reference::encode(twiddled, 128);
    memcpy(c.out.data() + pos, stream.data(), stream.size());
    pos += stream.size();
  }
  c.result = pos;
  return c;
}

// Only the first entry is read, so a size beyond the buffer is fine where the figure is asked.
TEST(TilesRoom, Figures) {
  struct Case {
    Bytes bank;
    uint32_t room;
    uint64_t size = 0;  // the size passed; 0 for the bank's own
  };
  const Case cases[] = {
      {{}, 0},
      {{0x08, 0x00, 0x00}, 0},
      {le32(0), 0},
      {le32(3), 0},
      {le32(4), 149},
      {le32(7), 149},
      {cat({le32(12), Bytes(8, 0)}), 3 * 149},  // the table fills the bank
      {cat({le32(12), Bytes(7, 0)}), 0},        // a table longer than the bank
      {cat({le32(400), Bytes(2, 0)}), 0},
      {{0x0C, 0x5B, 0xDF, 0x06}, 0},                          // 28,825,283 tiles in 4 bytes
      {le32(28825283u * 4 + 3), 4294967167u, 28825283u * 4},  // the largest bank the figure covers
      {le32(28825283u * 4), 0, 28825283u * 4 - 1},
      {le32(28825284u * 4), 0, UINT64_MAX},  // one tile more: refused
      {le32(0xFFFFFFFFu), 0, UINT64_MAX},
  };
  for (const Case &c : cases) {
    const uint64_t size = c.size != 0 ? c.size : c.bank.size();
    EXPECT_EQ(pellix_tiles_room(c.bank.data(), size), c.room) << "size " << size;
  }
}

// Banks refused before anything is written: the result is 0 and the output area keeps every
// byte. Banks of more tiles than the 32-bit room figure covers are refused after reading the
// first entry only, so a huge size over a 4-byte buffer is safe (the sanitizer build checks the
// reads) and a huge room writes nothing either. A bank refused on its first entry and size
// alone also has a room figure of 0, so a caller allocates nothing for it.
TEST(ConvertTiles, RefusalsWriteNothing) {
  struct Case {
    const char *name;
    Bytes bank;
    uint64_t room;
    bool huge;        // size and room UINT64_MAX
    bool short_room;  // refused for the room alone
  };
  const Case cases[] = {
      {"empty", {}, 1000, false, false},
      {"three bytes", {0x04, 0x00, 0x00}, 1000, false, false},
      {"first entry 0", cat({le32(0), kZeroTileRuns}), 1000, false, false},
      {"first entry 3", cat({le32(3), kZeroTileRuns}), 1000, false, false},
      {"table longer than the bank", cat({le32(8), Bytes(3, 0)}), 1000, false, false},
      {"table a byte longer than the bank", cat({le32(12), Bytes(7, 0)}), 1000, false, false},
      {"28,825,283 tiles in 4 bytes", {0x0C, 0x5B, 0xDF, 0x06}, UINT64_MAX, false, false},
      {"room a byte short, one tile", cat({le32(4), kZeroTileRuns}), 148, false, true},
      {"room a byte short, two tiles", cat({le32(8), le32(8), kZeroTileRuns}), 2 * 149 - 1, false,
       true},
      {"one tile more than the figure covers", le32(28825284u * 4), 0, true, false},
      {"first entry 0xFFFFFFFC", le32(0xFFFFFFFCu), 0, true, false},
  };
  for (const Case &c : cases) {
    const Bytes exact(c.bank);
    Bytes out(1000 + 64, kGuard);
    const uint64_t size = c.huge ? UINT64_MAX : exact.size();
    const uint64_t room = c.huge ? UINT64_MAX : c.room;
    EXPECT_EQ(pellix_convert_tiles(exact.data(), size, out.data(), room), 0u) << c.name;
    EXPECT_EQ(out, Bytes(1000 + 64, kGuard)) << c.name;
    if (!c.short_room) {
      EXPECT_EQ(pellix_tiles_room(exact.data(), size), 0u) << c.name;
    }
  }
}

// Banks that convert, in exactly the room they ask for: the result and the whole output area,
// guard bytes included, match the model; where the output is known byte for byte, it is given.
TEST(ConvertTiles, AcceptedBanks) {
  Bytes tile(128);
  for (size_t i = 0; i < 128; ++i) tile[i] = static_cast<uint8_t>(i * 7);
  const Bytes literals = lz_reference::encode(tile.data(), 128);
  ASSERT_EQ(literals.size(), 144u);  // all literals: groups of 9 bytes
  Bytes runs(7 * 2, 0);              // seven runs of 16 zeros, one of 15, one of 16 ones
  for (int i = 0; i < 7; ++i) runs[2 * i] = 0x0F;
  const Bytes past_the_end = cat({Bytes{0xFF}, runs, Bytes{0x0E, 0x00, 0x01, 0x0F, 0x11}});

  struct Case {
    const char *name;
    Bytes bank;
    uint32_t tiles;
    Bytes expected;  // the output bank, where given
  };
  const Case cases[] = {
      {"one tile, re-encoded in its cheapest form", cat({le32(4), kZeroTileRuns}), 1,
       cat({le32(4), kZeroTileBest})},
      {"a shared stream is written twice", cat({le32(8), le32(8), kZeroTileRuns}), 2,
       cat({le32(8), le32(20), kZeroTileBest, kZeroTileBest})},
      // Tile 0 is read from offset 10, after two stray bytes; tile 1 starts inside tile 0's
      // stream, at its second group, and takes its last group from the bytes after it.
      {"first entry not a multiple of four",
       cat({le32(10), le32(10 + 9), Bytes{0xAA, 0xBB}, literals, Bytes(9, 0x00)}),
       2,
       {}},
      {"the last run reaches 15 bytes past the tile", cat({le32(4), past_the_end}), 1, {}},
  };
  for (const Case &c : cases) {
    const uint64_t room = uint64_t{c.tiles} * 149;
    ASSERT_EQ(pellix_tiles_room(c.bank.data(), c.bank.size()), room) << c.name;
    const Converted got = convert(c.bank, room);
    const Converted want = model(c.bank, room);
    EXPECT_NE(got.result, 0u) << c.name;
    EXPECT_EQ(got.result, want.result) << c.name;
    EXPECT_EQ(got.out, want.out) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(Bytes(got.out.begin(), got.out.begin() + c.expected.size()), c.expected) << c.name;
      EXPECT_EQ(got.result, c.expected.size()) << c.name;
    }
  }
}

TEST(ConvertTiles, TableOnlyBank) {
  const Converted c = convert(le32(4), 149);
  EXPECT_EQ(c.result, 0u);
  EXPECT_EQ(c.out, cat({le32(4), Bytes(149 + 64 - 4, kGuard)}));
}

TEST(ConvertTiles, FailingTileLeavesEntriesUpToItAndEarlierStreams) {
  // The bad stream starts with a copy, which has nothing to reach back to. Entry 0 is 12 or 14:
  // three tiles either way.
  const Bytes bad = {0x01, 0x1F};
  for (uint32_t failing = 0; failing < 3; ++failing) {
    Bytes bank;
    for (uint32_t k = 0; k < 3; ++k) put32(bank, 4 * k, k == failing ? 12 : 14);
    bank = cat({bank, bad, kZeroTileRuns});
    const Converted c = convert(bank, 3 * 149);
    EXPECT_EQ(c.result, 0u);
    Bytes expected(c.out.size(), kGuard);  // entries 0 to failing, streams before it
    for (uint32_t k = 0; k <= failing; ++k) put32(expected, 4 * k, 12 + 12 * k);
    for (uint32_t k = 0; k < failing; ++k) {
      std::copy(kZeroTileBest.begin(), kZeroTileBest.end(), expected.begin() + 12 + 12 * k);
    }
    EXPECT_EQ(c.out, expected) << "failing tile " << failing;
  }
}

// Random banks, well formed and hostile (entries anywhere, truncated or garbage streams), in
// exactly sized buffers: the result and every byte of the output area match the model, no byte
// past the room is written, and the bytes past size are never looked at.
TEST(ConvertTiles, RandomBanksMatchThePlainModel) {
  std::mt19937 rng(21);
  for (int round = 0; round < 1500; ++round) {
    const uint32_t tiles = 1 + rng() % 5;
    Bytes bank(4 * tiles);
    std::vector<uint32_t> starts;
    while (bank.size() < 4 * tiles + 400) {
      starts.push_back(static_cast<uint32_t>(bank.size()));
      Bytes tile(128);
      const unsigned colours = 1 + rng() % 16;
      for (size_t i = 0; i < 128; ++i) {
        tile[i] = i && rng() % 3 ? tile[i - 1] : static_cast<uint8_t>(rng() % colours * 0x11);
      }
      Bytes stream = lz_reference::encode(tile.data(), 128);
      if (rng() % 4 == 0) stream[rng() % stream.size()] = static_cast<uint8_t>(rng());
      if (rng() % 8 == 0) stream.resize(rng() % stream.size());
      bank.insert(bank.end(), stream.begin(), stream.end());
      if (rng() % 4 == 0) bank.push_back(static_cast<uint8_t>(rng()));
    }
    for (uint32_t k = 0; k < tiles; ++k) {
      uint32_t start = starts[rng() % starts.size()];
      if (rng() % 10 == 0) start = static_cast<uint32_t>(rng() % (bank.size() + 4));
      if (rng() % 50 == 0) start = static_cast<uint32_t>(rng());
      put32(bank, 4 * k, start);
    }
    put32(bank, 0, 4 * tiles + (rng() % 2 ? rng() % 4 : 0));  // entry 0 sets the tile count
    bank.resize(bank.size() - rng() % 40);  // cut the last streams short now and then
    if (bank.size() < 4 * tiles) continue;

    const uint64_t room = pellix_tiles_room(bank.data(), bank.size()) + rng() % 3;
    const Converted got = convert(bank, room);
    const Converted want = model(bank, room);
    ASSERT_EQ(got.result, want.result) << "round " << round;
    ASSERT_EQ(got.out, want.out) << "round " << round;

    // The same bank followed by other bytes in memory gives the same output.
    Bytes padded = bank;
    padded.insert(padded.end(), 64, 0x10);
    Bytes out(room + 64, kGuard);
    ASSERT_EQ(pellix_convert_tiles(padded.data(), bank.size(), out.data(), room), want.result);
    ASSERT_EQ(out, want.out);
  }
}

}  // namespace
