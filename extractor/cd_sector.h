// Raw CD-ROM sectors of Mode 1 (ECMA-130): what a track of 2048-byte sectors looks like as the
// 2352-byte sectors of a raw dump.
#ifndef DRAVEX_CD_SECTOR_H
#define DRAVEX_CD_SECTOR_H

#include <stddef.h>
#include <stdint.h>

// A raw Mode 1 sector, 2352 bytes:
//   0    sync: 00, ten FF, 00
//   12   header: the sector's address + 150 as BCD minutes, seconds and frames, then the mode, 1
//   16   2048 bytes of user data
//   2064 EDC over bytes 0 to 2063, little-endian
//   2068 eight zero bytes
//   2076 ECC: 172 bytes of P parity, then 104 bytes of Q parity, over bytes 12 to 2075 (and P)
enum {
  kMode1UserOffset = 16,
  kMode1UserBytes = 2048,
  kMode1EdcOffset = 2064,
  kMode1PParityOffset = 2076,
  kMode1QParityOffset = 2248,
};

// The EDC of `size` bytes: a CRC of 32 bits, polynomial x^32 + x^31 + x^16 + x^15 + x^4 + x^3 +
// x + 1, bits taken least significant first, starting from 0, nothing added at the end.
uint32_t cd_edc(const uint8_t *data, size_t size);

// Writes into `msf` the three address bytes of a sector header, BCD minutes, seconds and frames,
// for disc address `address` (in frames, the first frame of the program area being 0). Addresses
// are written as a disc's 150 leading frames further on; a GD-ROM's high-density area passes
// minute 99, and its minutes' tens digit goes on counting in the upper half of the byte (minute
// 122 is C2). Beyond minute 159 the minutes start again from 0.
void write_sector_address(uint8_t *msf, uint32_t address);

// Writes into `sector` (2352 bytes) the raw Mode 1 sector at disc address `address` that carries
// the 2048 bytes at `user`; the address as write_sector_address() writes it. `user` may not
// overlap `sector`.
void make_mode1_sector(uint8_t *sector, const uint8_t *user, uint32_t address);

#endif  // DRAVEX_CD_SECTOR_H
