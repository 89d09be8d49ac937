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

struct EdcTable {
  uint32_t entry[256];
};

// The CRC of each byte value, eight steps of the shift register at once.
constexpr EdcTable make_edc_table() {
  EdcTable table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kEdcPolynomialReversed : 0);
    table.entry[byte] = crc;
  }
  return table;
}

constexpr EdcTable kEdcTable = make_edc_table();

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
// significant byte) and 13 + 2n, and codes the two byte planes alike, each on its own. P codes
// the 43 columns of words 0 to 1031 laid out in 24 rows of 43; Q the 26 diagonals of words 0 to
// 1117 (the P parity included), each of 43 words, taken 44 words apart and wrapping at 1118.
const int kPColumns = 43, kPColumnWords = 24;
const int kQDiagonals = 26, kQDiagonalWords = 43;
const int kQCoveredWords = 1118;
const int kPParityWord = (kMode1PParityOffset - kHeaderOffset) / 2;  // 1032
const int kQParityWord = (kMode1QParityOffset - kHeaderOffset) / 2;  // 1118

// Adds two parity words to each of `vectors` vectors of `length` words, vector v starting at word
// v * `start_step` and going on `element_step` words at a time. The parity pair of vector v goes
// to words `parity_word` + v and `parity_word` + `vectors` + v. Each vector with its parity pair,
// c_0 .. c_(n-1), is a codeword of the Reed-Solomon code whose checks are: the sum of the c_i is 0,
// and the sum of c_i * alpha^(n-1-i) is 0.
void add_parity(uint8_t *sector, int vectors, int length, int start_step, int element_step,
                int parity_word) {
  uint8_t *words = sector + kHeaderOffset;
  for (int plane = 0; plane < 2; ++plane) {
    for (int v = 0; v < vectors; ++v) {
      int word = v * start_step;
      uint8_t sum = 0;
      uint8_t weighted = 0;
      for (int i = 0; i < length; ++i) {
        const uint8_t symbol = words[2 * word + plane];
        sum ^= symbol;
        weighted = kTimesAlpha.entry[weighted ^ symbol];
        word += element_step;
        if (word >= kQCoveredWords) word -= kQCoveredWords;
      }
      // By Horner's rule weighted is now the sum of c_i * alpha^(length-i). With p and q the parity
      // pair, the checks are sum + p + q = 0 and alpha * weighted + alpha * p + q = 0, so (alpha +
      // 1) * p = alpha * weighted + sum, and q = sum + p.
      const uint8_t p = kOverAlphaPlusOne.entry[kTimesAlpha.entry[weighted] ^ sum];
      words[2 * (parity_word + v) + plane] = p;
      words[2 * (parity_word + vectors + v) + plane] = static_cast<uint8_t>(p ^ sum);
    }
  }
}

uint8_t bcd(uint64_t value) { return static_cast<uint8_t>(value / 10 * 16 + value % 10); }

}  // namespace

uint32_t cd_edc(const uint8_t *data, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kEdcTable.entry[(crc ^ data[i]) & 0xFF];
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

  add_parity(sector, kPColumns, kPColumnWords, 1, kPColumns, kPParityWord);
  add_parity(sector, kQDiagonals, kQDiagonalWords, kPColumns, kPColumns + 1, kQParityWord);
}
