// Raw Mode 1 sectors: the EDC against the published check value of its CRC and a bit-by-bit
// CRC, the ECC as the code's parity checks with a plain field multiplication, and whole sectors
// and every header address against libchdr's CD code as Debian ships it, before our patches.
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cd_sector.h"

extern "C" {
#include <libchdr/cdrom.h>

// libchdr's ecc_generate() before our patches (the tests' build renames it).
void unpatched_ecc_generate(uint8_t *sector);
}

namespace {

// The EDC one bit at a time, straight from its polynomial (bits least significant first).
uint32_t edc_bit_by_bit(const uint8_t *data, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
  }
  return crc;
}

// In GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1, by shifts and additions.
uint8_t field_multiply(uint8_t a, uint8_t b) {
  unsigned product = 0, factor = a;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= factor;
    factor <<= 1;
    if (factor & 0x100) factor ^= 0x11D;
  }
  return static_cast<uint8_t>(product);
}

// The two checks of a vector c_0 .. c_(n-1): the sum of the c_i, and the sum of c_i * 2^(n-1-i).
void expect_codeword(const uint8_t *symbols, int n) {
  uint8_t sum = 0, weighted = 0;
  for (int i = 0; i < n; ++i) {
    sum ^= symbols[i];
    weighted = static_cast<uint8_t>(field_multiply(weighted, 2) ^ symbols[i]);
  }
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(weighted, 0);
}

// Byte `plane` of word n of the ECC's words, which start at the header.
uint8_t word_byte(const uint8_t *sector, int n, int plane) { return sector[12 + 2 * n + plane]; }

TEST(CdEdc, GivesTheCheckValueOfItsCrcAndTheBitByBitValues) {
  // The value that catalogues of CRCs give for this one (CD-ROM EDC) over "123456789".
  const uint8_t *text = reinterpret_cast<const uint8_t *>("123456789");
  EXPECT_EQ(cd_edc(text, 9), 0x6EC2EDC4u);
  EXPECT_EQ(edc_bit_by_bit(text, 9), 0x6EC2EDC4u);
  EXPECT_EQ(cd_edc(nullptr, 0), 0u);
  // Every length up to a few steps of eight bytes, so that each tail is taken.
  uint8_t data[40];
  for (int i = 0; i < 40; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t size = 0; size <= sizeof data; ++size)
    EXPECT_EQ(cd_edc(data, size), edc_bit_by_bit(data, size)) << size;
}

TEST(MakeMode1Sector, LaysOutSyncHeaderDataEdcAndEcc) {
  uint8_t user[kMode1UserBytes];
  for (int i = 0; i < kMode1UserBytes; ++i) user[i] = static_cast<uint8_t>(i * 7 + i / 256);
  for (uint32_t address : {0u, 45000u, 549149u}) {
    SCOPED_TRACE(address);
    uint8_t sector[2352];
    memset(sector, 0xA5, sizeof sector);
    make_mode1_sector(sector, user, address);
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(memcmp(sector, sync, 12), 0);
    EXPECT_EQ(sector[15], 1);
    EXPECT_EQ(memcmp(sector + kMode1UserOffset, user, kMode1UserBytes), 0);
    const uint32_t edc = edc_bit_by_bit(sector, kMode1EdcOffset);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sector[kMode1EdcOffset + i], (edc >> (8 * i)) & 0xFF);
    for (int i = 2068; i < kMode1PParityOffset; ++i) EXPECT_EQ(sector[i], 0);

    for (int plane = 0; plane < 2; ++plane) {
      // P: 43 vectors of 26 words, word 43 * m + column.
      for (int column = 0; column < 43; ++column) {
        uint8_t vector[26];
        for (int m = 0; m < 26; ++m) vector[m] = word_byte(sector, 43 * m + column, plane);
        expect_codeword(vector, 26);
      }
      // Q: 26 vectors of 43 words along diagonals, word (44 * m + 43 * diagonal) mod 1118, then
      // the parity words 1118 + diagonal and 1144 + diagonal.
      for (int diagonal = 0; diagonal < 26; ++diagonal) {
        uint8_t vector[45];
        for (int m = 0; m < 43; ++m)
          vector[m] = word_byte(sector, (44 * m + 43 * diagonal) % 1118, plane);
        vector[43] = word_byte(sector, 1118 + diagonal, plane);
        vector[44] = word_byte(sector, 1144 + diagonal, plane);
        expect_codeword(vector, 45);
      }
    }
  }
}

TEST(MakeMode1Sector, WritesTheAddressTwoSecondsOnAsBcd) {
  struct Case {
    uint32_t address;
    uint8_t minute, second, frame;
  };
  const Case cases[] = {
      {0, 0x00, 0x02, 0x00},
      {74, 0x00, 0x02, 0x74},
      {4349, 0x00, 0x59, 0x74},
      {45000, 0x10, 0x02, 0x00},
      {449849, 0x99, 0x59, 0x74},
      // A GD-ROM's high-density area goes on past minute 99.
      {449850, 0xA0, 0x00, 0x00},
      {549149, 0xC2, 0x03, 0x74},
      {719849, 0xF9, 0x59, 0x74},
      // Beyond minute 159 the minutes start again.
      {719850, 0x00, 0x00, 0x00},
      {4294967295u, 0x37, 0x12, 0x45},  // (2^32 - 1 + 150) mod 720000 = 167445
  };
  uint8_t user[kMode1UserBytes] = {};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    uint8_t sector[2352];
    make_mode1_sector(sector, user, c.address);
    EXPECT_EQ(sector[12], c.minute);
    EXPECT_EQ(sector[13], c.second);
    EXPECT_EQ(sector[14], c.frame);
  }
}

// libchdr turns a frame count into BCD minutes, seconds and frames without wrapping: minute 160
// gives the tens digit 16, which falls out of the three bytes, leaving the minute 0 that dravex
// writes after minute 159.
TEST(WriteSectorAddress, AgreesWithLibchdrAtEveryAddressOfAGdRom) {
  for (uint32_t address = 0; address < 720000; ++address) {
    uint8_t msf[3];
    write_sector_address(msf, address);
    const uint32_t expected = lba_to_msf(address + 150) & 0xFFFFFF;
    const uint32_t written = uint32_t{msf[0]} << 16 | uint32_t{msf[1]} << 8 | msf[2];
    if (written != expected) {
      ADD_FAILURE() << "address " << address << ": " << std::hex << written << " instead of "
                    << expected;
      break;
    }
  }
}

// The sector libchdr would rebuild from the same header, data and EDC: sync and ECC by its own
// code before our patches.
TEST(MakeMode1Sector, GivesTheSectorOfUnpatchedLibchdr) {
  std::mt19937 random(25);
  std::vector<uint32_t> addresses = {0, 44999, 45000, 449849, 449850, 549149, 719849, 719999};
  for (uint32_t address = 0; address < 720000; address += 997) addresses.push_back(address);
  for (uint32_t address : addresses) {
    SCOPED_TRACE(address);
    uint8_t user[kMode1UserBytes];
    for (uint8_t &byte : user) byte = static_cast<uint8_t>(random());
    uint8_t sector[2352];
    make_mode1_sector(sector, user, address);

    uint8_t expected[2352] = {};
    memset(expected + 1, 0xFF, 10);
    const uint32_t msf = lba_to_msf(address + 150);
    expected[12] = static_cast<uint8_t>(msf >> 16);
    expected[13] = static_cast<uint8_t>(msf >> 8);
    expected[14] = static_cast<uint8_t>(msf);
    expected[15] = 1;
    memcpy(expected + kMode1UserOffset, user, kMode1UserBytes);
    const uint32_t edc = edc_bit_by_bit(expected, kMode1EdcOffset);
    for (int i = 0; i < 4; ++i)
      expected[kMode1EdcOffset + i] = static_cast<uint8_t>(edc >> (8 * i));
    unpatched_ecc_generate(expected);
    ASSERT_EQ(memcmp(sector, expected, sizeof sector), 0);
  }
}

}  // namespace
