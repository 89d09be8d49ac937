// Our patches make libchdr's hunk checksum and its ECC rebuild faster and must not change a byte:
// the checksum against a bit-by-bit CRC, the ECC against libchdr's own code before the patches.
#include <stdint.h>
#include <string.h>

#include <random>

#include <gtest/gtest.h>

#include "cd_sector.h"

extern "C" {
#include <libchdr/cdrom.h>

// Not in libchdr's headers: the CRC-16 of every hunk and V5 map.
uint16_t crc16(const void *data, uint32_t length);
// libchdr's ecc_generate() before our patches (the tests' build renames it).
void unpatched_ecc_generate(uint8_t *sector);
}

namespace {

// CRC-16 with polynomial 0x1021, register starting at FFFF, bits most significant first.
uint16_t crc16_bit_by_bit(const uint8_t *data, size_t size) {
  unsigned crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= unsigned{data[i]} << 8;
    for (int bit = 0; bit < 8; ++bit) crc = ((crc << 1) ^ ((crc & 0x8000) ? 0x1021 : 0)) & 0xFFFF;
  }
  return static_cast<uint16_t>(crc);
}

TEST(LibchdrCrc16, GivesTheBitByBitValues) {
  // The check value that catalogues of CRCs give for this one over "123456789".
  EXPECT_EQ(crc16("123456789", 9), 0x29B1);
  EXPECT_EQ(crc16_bit_by_bit(reinterpret_cast<const uint8_t *>("123456789"), 9), 0x29B1);
  std::mt19937 random(16);
  // A CD hunk (8 frames of 2448 bytes) and its end, every short length at every alignment.
  static uint8_t data[8 * 2448 + 8];
  for (uint8_t &byte : data) byte = static_cast<uint8_t>(random());
  EXPECT_EQ(crc16(data, 8 * 2448), crc16_bit_by_bit(data, 8 * 2448));
  for (uint32_t start = 0; start < 8; ++start)
    for (uint32_t size = 0; size <= 40; ++size)
      ASSERT_EQ(crc16(data + start, size), crc16_bit_by_bit(data + start, size))
          << start << " " << size;
}

// libchdr rebuilds the ECC of any sector its CD codecs stored without it, whatever the sector
// holds; only a mode byte of 2 changes the sums (the header counts as zeros).
TEST(LibchdrEccGenerate, GivesTheBytesOfTheUnpatchedCode) {
  std::mt19937 random(21);
  auto check = [](const uint8_t *sector, const char *kind) {
    uint8_t patched[2352], unpatched[2352];
    memcpy(patched, sector, sizeof patched);
    memcpy(unpatched, sector, sizeof unpatched);
    ecc_generate(patched);
    unpatched_ecc_generate(unpatched);
    ASSERT_EQ(memcmp(patched, unpatched, sizeof patched), 0) << kind;
  };
  uint8_t sector[2352];
  // Random bytes under every mode byte.
  for (int mode = 0; mode < 256; ++mode) {
    for (int round = 0; round < 4; ++round) {
      for (uint8_t &byte : sector) byte = static_cast<uint8_t>(random());
      sector[15] = static_cast<uint8_t>(mode);
      check(sector, "random bytes");
    }
  }
  // The kinds of sectors a disc holds: Mode 1 as dravex writes it, Mode 2 Form 1 (subheader
  // twice at 16, 2048 bytes, EDC), Mode 2 Form 2, Mode 0 (zeros), and blank and full sectors.
  uint8_t user[kMode1UserBytes];
  for (uint8_t &byte : user) byte = static_cast<uint8_t>(random());
  make_mode1_sector(sector, user, 549149);
  check(sector, "mode 1");
  for (int form = 1; form <= 2; ++form) {
    for (int i = 16; i < 2352; ++i) sector[i] = static_cast<uint8_t>(random());
    const uint8_t subheader[4] = {0, 0, static_cast<uint8_t>(form == 1 ? 0x08 : 0x20), 0};
    memcpy(sector + 16, subheader, 4);
    memcpy(sector + 20, subheader, 4);
    sector[15] = 2;
    check(sector, form == 1 ? "mode 2 form 1" : "mode 2 form 2");
  }
  memset(sector + 16, 0, 2352 - 16);
  sector[15] = 0;
  check(sector, "mode 0");
  for (int fill : {0x00, 0xFF}) {
    memset(sector, fill, sizeof sector);
    check(sector, "filled");
  }
}

}  // namespace
