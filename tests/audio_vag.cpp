// VAG ADPCM decoding: block walking, the end flag, code expansion, prediction and clamping.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pellix.h"
#include "support/audio_reference.h"

namespace {

constexpr int32_t kUnwritten = 0x5A5A5A5A;

// One 16-byte block; codes are raw 4-bit values, missing ones are 0.
std::vector<uint8_t> block(uint8_t shift_filter, uint8_t flags, const std::vector<int> &codes) {
  std::vector<uint8_t> b(16, 0);
  b[0] = shift_filter;
  b[1] = flags;
  for (size_t j = 0; j < codes.size(); ++j) {
    b[2 + j / 2] |= static_cast<uint8_t>((codes[j] & 15) << (j % 2 ? 4 : 0));
  }
  return b;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Decodes `data` into a buffer of exactly 28 * floor(size / 16) samples plus one guard sample,
// checks the guard and returns the samples written.
std::vector<int32_t> decode(const std::vector<uint8_t> &data) {
  const size_t room = 28 * (data.size() / 16);
  std::vector<int32_t> out(room + 1, kUnwritten);
  const uint64_t n = pellix_vag_decode(data.data(), data.size(), out.data());
  EXPECT_LE(n, room);
  EXPECT_EQ(out[room], kUnwritten) << "wrote past 28 samples per whole block";
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(VagDecode, InputsShorterThanABlockWriteNothing) {
  const std::vector<uint8_t> bytes(15, 0x11);
  int32_t out[4] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
  for (uint64_t length = 0; length < 16; ++length) {
    EXPECT_EQ(pellix_vag_decode(bytes.data(), length, out), 0u) << length;
  }
  for (int32_t v : out) EXPECT_EQ(v, kUnwritten);
}

TEST(VagDecode, DecodesWholeBlocksUntilTheEndFlag) {
  struct Case {
    const char *name;
    std::vector<uint8_t> flags;  // one flag byte per whole block
    size_t trailing;             // bytes of a partial block after them
    size_t expected;
  };
  const Case cases[] = {
      {"one block and 15 stray bytes", {0}, 15, 28},
      {"two blocks and 15 stray bytes", {0, 0}, 15, 56},
      {"end flag in the first of three", {1, 0, 0}, 0, 28},
      {"flag 0x02 does not stop", {2, 0, 0}, 0, 84},
      {"flag 0x04 does not stop", {4, 0}, 0, 56},
      {"flag 0x06 does not stop", {6, 0}, 0, 56},
      {"flag 0x03 stops", {0, 3, 0}, 0, 56},
      {"flag 0x07 stops", {7, 0}, 0, 28},
      {"end flag in the last block", {0, 0, 1}, 9, 84},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> data;
    for (uint8_t f : c.flags) {
      const auto b = block(0x0C, f, {1, 2, 3});
      data.insert(data.end(), b.begin(), b.end());
    }
    data.resize(data.size() + c.trailing, 0xFF);
    EXPECT_EQ(decode(data).size(), c.expected) << c.name;
  }
}

TEST(VagDecode, ExpandsShiftsAndPredicts) {
  struct Case {
    uint8_t shift_filter;
    std::vector<int> codes;
    std::vector<int32_t> expected;  // the first samples of the block
  };
  const std::vector<int> sevens(28, 7), eights(28, 8);
  std::vector<int32_t> clamped_up(28, 32767);
  clamped_up[0] = 28672;
  const Case cases[] = {
      {0x00, {1, 7}, {4096, 28672}},                     // data byte 0x71
      {0x0C, {1, 8, 0, 15}, {1, -8, 0, -1}},             // shift 12
      {0x0D, {7, 8, 1, 15}, {3, -4, 0, -1}},             // 13, applied as it stands
      {0x0E, {7, 8, 1, 15}, {1, -2, 0, -1}},             // 14
      {0x0F, {7, 8, 1, 15}, {0, -1, 0, -1}},             // 15
      {0x1C, {15, 0, 0, 0}, {-1, -1, -1, -1}},           // prediction rounds down
      {0x40, sevens, clamped_up},                        // clamped at the top
      {0x40, eights, std::vector<int32_t>(28, -32768)},  // and at the bottom
      {0x5C, {15, 0, 0}, {-1, 0, 0}},                    // filter 5: no prediction
      {0xFC, {15, 0, 0}, {-1, 0, 0}},                    // filter 15 likewise
      {0x2C, {15, 0, 0}, {-1, -2, -3}},                  // 115/64 and -52/64
  };
  for (const Case &c : cases) {
    const auto out = decode(block(c.shift_filter, 1, c.codes));
    ASSERT_EQ(out.size(), 28u);
    const std::vector<int32_t> head(out.begin(), out.begin() + c.expected.size());
    EXPECT_EQ(head, c.expected) << "shift/filter byte " << int(c.shift_filter);
  }
}

TEST(VagDecode, HistoryRunsAcrossBlocks) {
  std::vector<int> first(28, 0);
  first[27] = 7;
  const auto out = decode(concat({block(0x0C, 0, first), block(0x1C, 0, {}), block(0x1C, 1, {})}));
  ASSERT_EQ(out.size(), 84u);
  EXPECT_EQ(out[26], 0);
  for (size_t i = 27; i < out.size(); ++i) EXPECT_EQ(out[i], 7) << i;
}

// Every shift/filter byte, each block's codes running through all sixteen values from the state
// the blocks before it left; the loud codes of the small shifts drive the sums past both ends of
// the 16-bit range, where the clamp takes over.
TEST(VagDecode, EveryShiftAndFilterMatchesTheReference) {
  for (int order = 0; order < 2; ++order) {
    std::vector<uint8_t> data;
    for (int k = 0; k < 256; ++k) {
      const int shift_filter = order == 0 ? k : 255 - k;
      std::vector<int> codes(28);
      for (int j = 0; j < 28; ++j) codes[j] = (shift_filter * 7 + j * (order == 0 ? 3 : 5)) & 15;
      const auto b = block(static_cast<uint8_t>(shift_filter), k == 255 ? 1 : 0, codes);
      data.insert(data.end(), b.begin(), b.end());
    }
    EXPECT_EQ(decode(data), audio_ref::vag_decode(data)) << "order " << order;
  }
}

TEST(VagDecode, MatchesTheReferenceOnRandomBlocks) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> data(rng() % 400);
    for (auto &b : data) b = static_cast<uint8_t>(rng());
    // Mostly no end flag, so that runs of many blocks carry their history.
    for (size_t off = 1; off < data.size(); off += 16) {
      if (rng() % 16) data[off] &= 0xFE;
    }
    EXPECT_EQ(decode(data), audio_ref::vag_decode(data)) << "round " << round;
  }
}

}  // namespace
