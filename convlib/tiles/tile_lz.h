// The tile LZ codec: the encoder behind pellix_lz_opt and the decoder that tile bank conversion
// uses. The stream is TileLzStream, whose grammar pellix.h sets out at pellix_lz_opt;
// docs/formats.md gives a decoder in pseudo-code and the parse's tie-breaks.
#ifndef PELLIX_TILES_TILE_LZ_H
#define PELLIX_TILES_TILE_LZ_H

#include <stdint.h>

// A tile decodes into 128 bytes, but its last token may run up to 15 bytes past them.
enum { kTileLzScratch = 144 };

// pellix_lz_opt's work, with its contract (pellix.h).
uint64_t tile_lz_encode(const uint8_t *src, uint64_t n, uint8_t *dst);

// Decodes one 128-byte tile from the stream that starts at input[start] into tile, a scratch
// area of kTileLzScratch bytes. Never reads input at or beyond size. Fails (returns false) when
// the stream ends early or a copy reaches before the tile's first byte; tile then holds a
// partial result.
bool tile_lz_decode(const uint8_t *input, uint64_t size, uint64_t start, uint8_t *tile);

#endif
