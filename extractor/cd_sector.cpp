#include "cd_sector.h"

#include <string.h>

// The ECC is libchdr's: the same code rebuilds the ECC of the sectors that its CD codecs
// stored without it, so the two cannot differ. Its header declares C functions without saying so.
extern "C" {
#include <libchdr/cdrom.h>
}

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

void write_sector_address(uint8_t *msf, uint32_t address) {
  const uint64_t position =
      (address + kLeadingFrames) % (kHeaderMinutes * kSecondsPerMinute * kFramesPerSecond);
  msf[0] = bcd(position / (kSecondsPerMinute * kFramesPerSecond));
  msf[1] = bcd(position / kFramesPerSecond % kSecondsPerMinute);
  msf[2] = bcd(position % kFramesPerSecond);
}

void make_mode1_sector(uint8_t *sector, const uint8_t *user, uint32_t address) {
  memcpy(sector, kSync, sizeof kSync);
  write_sector_address(sector + kHeaderOffset, address);
  sector[kHeaderOffset + 3] = kMode1;
  memcpy(sector + kMode1UserOffset, user, kMode1UserBytes);

  const uint32_t edc = cd_edc(sector, kMode1EdcOffset);
  for (int i = 0; i < 4; ++i) sector[kMode1EdcOffset + i] = static_cast<uint8_t>(edc >> (8 * i));
  memset(sector + kMode1EdcOffset + 4, 0, kMode1PParityOffset - (kMode1EdcOffset + 4));

  ecc_generate(sector);
}
