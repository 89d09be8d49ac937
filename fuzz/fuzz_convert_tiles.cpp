// Tile bank conversion on any bytes. The bank and the output area are exactly sized, so any
// read at or past size and any write at or past the room are caught. A bank that converts
// yields a well-formed bank whose every tile is the twiddled form of the input's tile, and which
// twiddling the untwiddled tile gives back.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "pellix.h"
#include "tiles/tile_lz.h"

namespace {

uint32_t get32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bank(data, data + size);
  const uint32_t room = pellix_tiles_room(bank.data(), size);
  const uint64_t tiles = size >= 4 ? get32(bank.data()) / 4 : 0;
  const bool table_fits = tiles <= PELLIX_MOST_TILES && 4 * tiles <= size;
  if (room != (table_fits ? tiles * PELLIX_TILE_ROOM : 0)) abort();

  // A table longer than the bank is refused before anything is written or read past the first
  // entry; a one-byte area shows that nothing is written.
  if (!table_fits) {
    uint8_t sentinel = 0xA5;
    if (pellix_convert_tiles(bank.data(), size, &sentinel, room) != 0 || sentinel != 0xA5) abort();
    return 0;
  }

  std::vector<uint8_t> out(room);
  const uint64_t length = pellix_convert_tiles(bank.data(), size, out.data(), room);
  if (length > room) abort();
  if (room > 0) {  // one byte less room: refused, nothing written
    std::vector<uint8_t> short_out(room - 1, 0x5A);
    if (pellix_convert_tiles(bank.data(), size, short_out.data(), room - 1) != 0) abort();
    for (uint8_t b : short_out) {
      if (b != 0x5A) abort();
    }
  }
  if (length == 0) return 0;

  // Every output tile decodes, ends where the next begins, and untwiddles to the input tile.
  uint8_t in_tile[kTileLzScratch], out_tile[kTileLzScratch], back[128];
  if (get32(out.data()) != 4 * tiles) abort();
  for (uint64_t k = 0; k < tiles; ++k) {
    const uint32_t start = get32(out.data() + 4 * k);
    const uint32_t end = k + 1 < tiles ? get32(out.data() + 4 * (k + 1)) : length;
    if (start >= end || end - start > 144) abort();
    if (!tile_lz_decode(bank.data(), size, get32(bank.data() + 4 * k), in_tile)) abort();
    if (!tile_lz_decode(out.data(), end, start, out_tile)) abort();
    pellix_untwiddle(out_tile, back);
    if (memcmp(back, in_tile, 128) != 0) abort();
    // And twiddling it again gives the output tile: the two orders are each other's inverse.
    uint8_t again[128];
    pellix_twiddle(back, again);
    if (memcmp(again, out_tile, 128) != 0) abort();
  }
  return 0;
}
