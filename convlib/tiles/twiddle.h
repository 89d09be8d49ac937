// Twiddled tile order, shared by the exports and by tile bank conversion.
#ifndef PELLIX_TILES_TWIDDLE_H
#define PELLIX_TILES_TWIDDLE_H

#include <stdint.h>

enum { kTileBytes = 128 };

// PackedTile (row order) to TwiddledTile, and back. 128 bytes each; no overlap.
void twiddle_tile(const uint8_t *packed, uint8_t *twiddled);
void untwiddle_tile(const uint8_t *twiddled, uint8_t *packed);

#endif
