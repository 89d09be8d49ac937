// Tile bank conversion. A bank is a table of little-endian 32-bit offsets, one per tile, followed
// by the tiles' LZ streams; the first offset divided by 4 is the tile count. The input's streams
// may lie anywhere inside the bank (in any order, shared, overlapping, even inside the table);
// the output's follow the table back to back in tile order.
//
// Room: 149 bytes a tile, 4 for the offset and at most 144 for a 128-byte tile's stream, with
// one to spare. It is tested once, before anything is written, so each stream is encoded
// straight into its final place. The figure is a 32-bit value: banks of more tiles than it can
// cover are refused, which also keeps every output offset below 2^32.
#include "pellix.h"
#include "tiles/tile_lz.h"
#include "tiles/twiddle.h"

static_assert(PELLIX_MOST_TILES == 0xFFFFFFFFu / PELLIX_TILE_ROOM,
              "the largest bank's room fits 32 bits");
static_assert(PELLIX_TILE_ROOM >= 4 + PELLIX_LZ_BOUND(kTileBytes), "a table entry and a stream");

namespace {

inline uint32_t load_le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void store_le32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

uint32_t pellix_tiles_room(const uint8_t *bank, uint64_t size) {
  if (size < 4) return 0;
  const uint32_t tiles = load_le32(bank) / 4;
  // Every bank that pellix_convert_tiles refuses on its first entry and size alone gets 0, so a
  // caller that allocates this figure first never asks for room that will not be used.
  if (tiles > PELLIX_MOST_TILES || uint64_t{4} * tiles > size) return 0;
  return tiles * PELLIX_TILE_ROOM;
}

uint64_t pellix_convert_tiles(const uint8_t *bank, uint64_t size, uint8_t *out, uint64_t room) {
  if (size < 4) return 0;
  const uint32_t first = load_le32(bank);
  const uint32_t tiles = first / 4;
  // Checked before the table is compared with size, so that nothing past the first entry is
  // read for a bank that is refused.
  if (tiles > PELLIX_MOST_TILES) return 0;
  if (uint64_t{4} * tiles > size) return 0;
  if (room < uint64_t{tiles} * PELLIX_TILE_ROOM) return 0;
  if (tiles == 0) return 0;

  uint8_t decoded[kTileLzScratch];
  uint8_t twiddled[kTileBytes];
  uint32_t pos = 4 * tiles;
  for (uint32_t k = 0; k < tiles; ++k) {
    store_le32(out + 4 * uint64_t{k}, pos);
    // Entry 0 is read whole: a first entry of 4N + 2 means N tiles, with tile 0 at 4N + 2.
    if (!tile_lz_decode(bank, size, load_le32(bank + 4 * uint64_t{k}), decoded)) return 0;
    twiddle_tile(decoded, twiddled);
    pos += static_cast<uint32_t>(tile_lz_encode(twiddled, kTileBytes, out + pos));
  }
  return pos;
}
