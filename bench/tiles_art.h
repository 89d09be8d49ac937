// Deterministic test material for the tile benchmarks: 4-bit tiles that look like game art (a
// few colours, horizontal runs, dithered areas, outlined shapes, a little noise), banks of them,
// and byte buffers of mixed content.
#ifndef PELLIX_BENCH_TILES_ART_H
#define PELLIX_BENCH_TILES_ART_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pellix.h"

namespace tiles_art {

struct Rng {
  uint64_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 11);
  }
  unsigned below(unsigned n) { return next() % n; }
};

inline void set_pixel(uint8_t *tile, unsigned x, unsigned y, unsigned v) {
  uint8_t &b = tile[8 * y + x / 2];
  b = static_cast<uint8_t>(x & 1 ? (b & 0x0F) | (v << 4) : (b & 0xF0) | v);
}

// One PackedTile of 128 bytes.
inline void make_tile(Rng &rng, uint8_t *tile) {
  unsigned palette[5];
  const unsigned colours = 2 + rng.below(4);
  for (unsigned i = 0; i < colours; ++i) palette[i] = rng.below(16);
  unsigned px[256];
  // Rows of runs whose lengths vary; often a row repeats the one above.
  for (unsigned y = 0; y < 16; ++y) {
    if (y > 0 && rng.below(3) == 0) {
      for (unsigned x = 0; x < 16; ++x) px[16 * y + x] = px[16 * (y - 1) + x];
      continue;
    }
    unsigned x = 0;
    while (x < 16) {
      const unsigned len = 1 + rng.below(rng.below(2) ? 12 : 4);
      const unsigned c = palette[rng.below(colours)];
      for (unsigned i = 0; i < len && x < 16; ++i) px[16 * y + x++] = c;
    }
  }
  // A dithered rectangle between two colours.
  if (rng.below(2)) {
    const unsigned x0 = rng.below(12), y0 = rng.below(12);
    const unsigned w = 2 + rng.below(16 - x0 - 1), h = 2 + rng.below(16 - y0 - 1);
    const unsigned a = palette[rng.below(colours)], b = palette[rng.below(colours)];
    for (unsigned y = y0; y < y0 + h && y < 16; ++y) {
      for (unsigned x = x0; x < x0 + w && x < 16; ++x) px[16 * y + x] = (x + y) & 1 ? a : b;
    }
  }
  // An outlined box.
  if (rng.below(3) == 0) {
    const unsigned x0 = rng.below(10), y0 = rng.below(10), s = 3 + rng.below(6);
    const unsigned edge = palette[0];
    for (unsigned i = 0; i < s && x0 + i < 16; ++i) {
      px[16 * y0 + x0 + i] = edge;
      if (y0 + s - 1 < 16) px[16 * (y0 + s - 1) + x0 + i] = edge;
    }
    for (unsigned i = 0; i < s && y0 + i < 16; ++i) {
      px[16 * (y0 + i) + x0] = edge;
      if (x0 + s - 1 < 16) px[16 * (y0 + i) + x0 + s - 1] = edge;
    }
  }
  // Noise: a few stray pixels of any colour.
  const unsigned stray = rng.below(12);
  for (unsigned i = 0; i < stray; ++i) px[rng.below(256)] = rng.below(16);
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 16; ++x) set_pixel(tile, x, y, px[16 * y + x]);
  }
}

// A bank of `tiles` art tiles, each compressed with the library's encoder.
inline std::vector<uint8_t> make_bank(unsigned tiles, uint64_t seed = 0x7ad5u) {
  Rng rng{seed};
  std::vector<uint8_t> bank(4 * size_t{tiles});
  uint8_t tile[128], stream[PELLIX_LZ_BOUND(128)];
  for (unsigned k = 0; k < tiles; ++k) {
    make_tile(rng, tile);
    const uint64_t len = pellix_lz_opt(tile, 128, stream);
    const uint32_t at = static_cast<uint32_t>(bank.size());
    for (int i = 0; i < 4; ++i) bank[4 * size_t{k} + i] = static_cast<uint8_t>(at >> (8 * i));
    bank.insert(bank.end(), stream, stream + len);
  }
  return bank;
}

// n bytes in blocks of 64: art tiles' bytes, plain noise, runs and short repeating patterns.
inline std::vector<uint8_t> make_mixed(size_t n, uint64_t seed = 0x3c1u) {
  Rng rng{seed};
  std::vector<uint8_t> out;
  uint8_t tile[128];
  while (out.size() < n) {
    switch (rng.below(4)) {
      case 0:
        make_tile(rng, tile);
        out.insert(out.end(), tile, tile + 64);
        break;
      case 1:
        for (int i = 0; i < 64; ++i) out.push_back(static_cast<uint8_t>(rng.next()));
        break;
      case 2:
        for (size_t left = 64; left > 0;) {
          const size_t run = 1 + rng.below(20);
          const size_t len = run < left ? run : left;
          out.insert(out.end(), len, static_cast<uint8_t>(rng.below(4)));
          left -= len;
        }
        break;
      default: {
        const unsigned period = 2 + rng.below(10);
        uint8_t unit[12];
        for (unsigned i = 0; i < period; ++i) unit[i] = static_cast<uint8_t>(rng.next());
        for (unsigned i = 0; i < 64; ++i) out.push_back(unit[i % period]);
        break;
      }
    }
  }
  out.resize(n);
  return out;
}

}  // namespace tiles_art

#endif
