#include "cd_sector.h"

#include <string.h>

namespace {

const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
const int kHeaderOffset = 12;
const uint8_t kMode1 = 1;

// The EDC polynomial with its bits reversed (x^0 in the top bit, x^31 in the lowest), as a CRC
// that takes the bits of each byte least significant first needs it: 0x8001801B reversed.
const uint32_t kEdcPolynomialReversed = 0xD8018001;

// A CD's program area starts 150 frames (two seconds) into the disc's time line; minutes go up to
// 159 in the header's notation.
const uint64_t kLeadingFrames = 150;
const uint64_t kFramesPerSecond = 75;
const uint64_t kSecondsPerMinute = 60;
const uint64_t kHeaderMinutes = 160;

// entry[0][b]: the CRC register after byte b entered an empty register, eight steps of the shift
// register at once. entry[k][b]: the same followed by k zero bytes, so that eight bytes can be
// taken together, each through its own table ("slicing by 8").
struct EdcTables {
  uint32_t entry[8][256];
};

constexpr EdcTables make_edc_tables() {
  EdcTables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kEdcPolynomialReversed : 0);
    tables.entry[0][byte] = crc;
  }
  for (int k = 1; k < 8; ++k) {
    for (int byte = 0; byte < 256; ++byte) {
      const uint32_t before = tables.entry[k - 1][byte];
      tables.entry[k][byte] = (before >> 8) ^ tables.entry[0][before & 0xFF];
    }
  }
  return tables;
}

constexpr EdcTables kEdc = make_edc_tables();

// GF(2^8) of the ECC: field polynomial x^8 + x^4 + x^3 + x^2 + 1, primitive element alpha = x.
struct ByteTable {
  uint8_t entry[256];
};

constexpr uint8_t times_alpha(unsigned value) {
  return static_cast<uint8_t>((value << 1) ^ ((value & 0x80) ? 0x11D : 0));
}

constexpr ByteTable make_times_alpha_table() {
  ByteTable table{};
  for (unsigned value = 0; value < 256; ++value) table.entry[value] = times_alpha(value);
  return table;
}

// Division by alpha + 1: (alpha + 1) * v is v + alpha * v.
constexpr ByteTable make_over_alpha_plus_one_table() {
  ByteTable table{};
  for (unsigned value = 0; value < 256; ++value) table.entry[value ^ times_alpha(value)] = value;
  return table;
}

constexpr ByteTable kTimesAlpha = make_times_alpha_table();
constexpr ByteTable kOverAlphaPlusOne = make_over_alpha_plus_one_table();

// The ECC sees bytes 12 to 2351 as 1170 words of 16 bits, word n being bytes 12 + 2n (its less
// significant byte) and 13 + 2n, and codes the two byte planes alike, each on its own; a vector
// of one plane is called a byte vector here. P codes the 43 columns of words 0 to 1031 laid out
// in 24 rows of 43 words: its 86 byte vectors run down the 86 bytes of a row. Q codes 26
// diagonals of 43 words over words 0 to 1117 (the P parity included): diagonal d's m-th word is
// (44m + 43d) mod 1118. Each vector c_0 .. c_(n-1), its parity pair last, is a codeword of the
// Reed-Solomon code whose checks are: the sum of the c_i is 0, and the sum of
// c_i * alpha^(n-1-i) is 0.
const int kPRowBytes = 86, kPRows = 24;
const int kQVectors = 26, kQVectorWords = 43, kQCoveredWords = 1118;
const int kQWordStep = 44, kQDiagonalStep = 43;

// Byte vector v has taken its data symbols: `sum` is their sum, `weighted` the sum of
// c_i * alpha^(k-i) for k data symbols (Horner's rule). The checks want sum + p + q = 0 and
// alpha * weighted + alpha * p + q = 0, so (alpha + 1) * p = alpha * weighted + sum and
// q = sum + p. p goes to `first`, q to `second`.
void store_parity(uint8_t sum, uint8_t weighted, uint8_t *first, uint8_t *second) {
  const uint8_t p = kOverAlphaPlusOne.entry[kTimesAlpha.entry[weighted] ^ sum];
  *first = p;
  *second = static_cast<uint8_t>(p ^ sum);
}

// Row by row, so that the 86 byte vectors advance side by side rather than one after another.
void add_p_parity(uint8_t *sector) {
  uint8_t *bytes = sector + kHeaderOffset;
  uint8_t sum[kPRowBytes] = {};
  uint8_t weighted[kPRowBytes] = {};
  for (int row = 0; row < kPRows; ++row) {
    const uint8_t *symbols = bytes + row * kPRowBytes;
    for (int v = 0; v < kPRowBytes; ++v) {
      sum[v] ^= symbols[v];
      weighted[v] = kTimesAlpha.entry[weighted[v] ^ symbols[v]];
    }
  }
  uint8_t *parity = sector + kMode1PParityOffset;
  for (int v = 0; v < kPRowBytes; ++v)
    store_parity(sum[v], weighted[v], parity + v, parity + kPRowBytes + v);
}

// Byte vector 2d + plane is diagonal d's bytes of that plane; its m-th symbols of all diagonals
// are taken together.
void add_q_parity(uint8_t *sector) {
  uint8_t *bytes = sector + kHeaderOffset;
  uint8_t sum[2 * kQVectors] = {};
  uint8_t weighted[2 * kQVectors] = {};
  for (int m = 0; m < kQVectorWords; ++m) {
    int word = m * kQWordStep % kQCoveredWords;
    for (int v = 0; v < 2 * kQVectors; v += 2) {
      for (int plane = 0; plane < 2; ++plane) {
        const uint8_t symbol = bytes[2 * word + plane];
        sum[v + plane] ^= symbol;
        weighted[v + plane] = kTimesAlpha.entry[weighted[v + plane] ^ symbol];
      }
      word += kQDiagonalStep;
      if (word >= kQCoveredWords) word -= kQCoveredWords;
    }
  }
  uint8_t *parity = sector + kMode1QParityOffset;
  for (int v = 0; v < 2 * kQVectors; ++v)
    store_parity(sum[v], weighted[v], parity + v, parity + 2 * kQVectors + v);
}

uint8_t bcd(uint64_t value) { return static_cast<uint8_t>(value / 10 * 16 + value % 10); }

}  // namespace

uint32_t cd_edc(const uint8_t *data, size_t size) {
  uint32_t crc = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint32_t low = crc ^ (uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 |
                                uint32_t{data[i + 2]} << 16 | uint32_t{data[i + 3]} << 24);
    crc = kEdc.entry[7][low & 0xFF] ^ kEdc.entry[6][(low >> 8) & 0xFF] ^
          kEdc.entry[5][(low >> 16) & 0xFF] ^ kEdc.entry[4][low >> 24] ^
          kEdc.entry[3][data[i + 4]] ^ kEdc.entry[2][data[i + 5]] ^ kEdc.entry[1][data[i + 6]] ^
          kEdc.entry[0][data[i + 7]];
  }
  for (; i < size; ++i) crc = (crc >> 8) ^ kEdc.entry[0][(crc ^ data[i]) & 0xFF];
  return crc;
}

void make_mode1_sector(uint8_t *sector, const uint8_t *user, uint32_t address) {
  memcpy(sector, kSync, sizeof kSync);
  const uint64_t position =
      (address + kLeadingFrames) % (kHeaderMinutes * kSecondsPerMinute * kFramesPerSecond);
  sector[kHeaderOffset] = bcd(position / (kSecondsPerMinute * kFramesPerSecond));
  sector[kHeaderOffset + 1] = bcd(position / kFramesPerSecond % kSecondsPerMinute);
  sector[kHeaderOffset + 2] = bcd(position % kFramesPerSecond);
  sector[kHeaderOffset + 3] = kMode1;
  memcpy(sector + kMode1UserOffset, user, kMode1UserBytes);

  const uint32_t edc = cd_edc(sector, kMode1EdcOffset);
  for (int i = 0; i < 4; ++i) sector[kMode1EdcOffset + i] = static_cast<uint8_t>(edc >> (8 * i));
  memset(sector + kMode1EdcOffset + 4, 0, kMode1PParityOffset - (kMode1EdcOffset + 4));

  add_p_parity(sector);
  add_q_parity(sector);
}
