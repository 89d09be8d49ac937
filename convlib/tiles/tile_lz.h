// Tile LZ stream: groups of one flag byte and up to eight tokens, no header and no end marker;
// the reader knows the decoded length from its context.
//   flag bit 0: literal, one byte.
//   flag bit 1, first byte 0x00-0x0F: run of (byte + 1) copies of the next byte (1 to 16).
//   flag bit 1, first byte 0x10-0xFF: copy of (byte & 15) bytes from (byte >> 4) bytes back,
//     one byte at a time, so a copy may overlap its own output.
// Flag bit j describes token j of its group, bit 0 first.
#ifndef PELLIX_TILES_TILE_LZ_H
#define PELLIX_TILES_TILE_LZ_H

#include <stdint.h>

// A tile decodes into 128 bytes, but its last token may run up to 15 bytes past them.
enum { kTileLzScratch = 144 };

// Compresses n bytes at src with the cheapest parse (literal 9 bits, run 17, copy 9; ties go to
// the literal, then the shorter run, then the nearer and shorter copy). dst must hold
// n + ceil(n / 8) bytes; only the first `result` bytes are written. Returns the stream length,
// or 0 with nothing written when n is 0 or above PELLIX_LZ_MAX_INPUT. Needs about 21 KB of stack.
uint64_t tile_lz_encode(const uint8_t *src, uint64_t n, uint8_t *dst);

// Decodes one 128-byte tile from the stream that starts at input[start] into tile, a scratch
// area of kTileLzScratch bytes. Never reads input at or beyond size. Fails (returns false) when
// the stream ends early or a copy reaches before the tile's first byte; tile then holds a
// partial result.
bool tile_lz_decode(const uint8_t *input, uint64_t size, uint64_t start, uint8_t *tile);

#endif
