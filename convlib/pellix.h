/*
 * pellix: stateless conversion routines for tile graphics and sound, over caller-owned memory.
 *
 * Contract shared by every export:
 *  - Plain C functions. Sizes and counts are 64-bit; byte buffers need no alignment and
 *    multi-byte fields inside them are little-endian.
 *  - A call reads only its input buffers and writes only its output buffer. It allocates
 *    nothing, keeps no pointer beyond the call, touches no file, clock or environment and
 *    keeps no state between calls.
 *  - Threads: every export is reentrant. Any number of threads may call any exports at once,
 *    provided no buffer written by one call is read or written by another at that time.
 *  - Output sizes are the caller's obligation, except for pellix_convert_tiles, which receives
 *    a capacity. Routines that can reject their input return 0; the others cannot fail.
 *  - SampleBuffer: an array of int32_t, one mono PCM sample each, normally within -32768..32767.
 */
#ifndef PELLIX_H
#define PELLIX_H

#include <stdint.h>

/* PELLIX_STATIC: the functions are linked in from a static archive, not imported from the DLL. */
#if defined(_WIN32) && defined(PELLIX_STATIC)
#  define PELLIX_API
#elif defined(_WIN32)
#  if defined(PELLIX_BUILDING)
#    define PELLIX_API __declspec(dllexport)
#  else
#    define PELLIX_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define PELLIX_API __attribute__((visibility("default")))
#else
#  define PELLIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version number: always 1. */
PELLIX_API int32_t pellix_version(void);

/* ---- Tiles ------------------------------------------------------------------------------
 * PackedTile: 16x16 pixels at 4 bits, 128 bytes, 8 bytes a row, rows top to bottom; pixel
 * (x, y) is in byte 8y + x/2, the low nibble for even x.
 * TwiddledTile: the same 256 nibbles in twiddled order; nibble n (byte n/2, low nibble for
 * even n) holds pixel (x, y) where the bits of n, from the top, are x3 y3 x2 y2 x1 y1 x0 y0.
 */

/* Reorders the PackedTile at `packed` (128 bytes, read) into the TwiddledTile at `twiddled`
 * (128 bytes, written). The buffers must not overlap. Returns `packed`. Cannot fail. */
PELLIX_API const uint8_t *pellix_twiddle(const uint8_t *packed, uint8_t *twiddled);

/* The exact inverse: TwiddledTile at `twiddled` (read) into PackedTile at `packed` (written).
 * The buffers must not overlap. Returns `twiddled`. Cannot fail. */
PELLIX_API const uint8_t *pellix_untwiddle(const uint8_t *twiddled, uint8_t *packed);

/* Room that pellix_lz_opt needs at `dst` for `n` input bytes: n + ceil(n / 8). */
#define PELLIX_LZ_BOUND(n) ((n) + ((n) + 7) / 8)

/* Compresses `n` bytes at `src` into a tile LZ stream at `dst` with an optimal parse.
 * dst must hold PELLIX_LZ_BOUND(n) bytes (4608 for n = 4096); only the first `result` bytes
 * are written. Returns the stream length; 0, with nothing written, when n is 0 or above 4096.
 * Uses about 21 KB of stack. */
PELLIX_API uint64_t pellix_lz_opt(const uint8_t *src, uint64_t n, uint8_t *dst);

/* Output capacity that pellix_convert_tiles requires for this bank: 149 bytes per tile, with
 * the tile count taken from the first offset (first little-endian 32-bit word / 4). Reads the
 * first 4 bytes only. Returns 0 when size is below 4, and 0 for banks of more than 28,825,283
 * tiles, whose figure does not fit 32 bits; pellix_convert_tiles refuses those banks. */
PELLIX_API uint32_t pellix_tiles_room(const uint8_t *bank, uint64_t size);

/* Converts a tile bank of row-order tiles into one of twiddled tiles: every tile stream is
 * decoded, twiddled and re-encoded with pellix_lz_opt's parse, behind a new offset table.
 * bank/size: the input bank; no read reaches bank + size, whatever the bank holds.
 * out/room: the output area and its capacity; no write reaches out + room. The areas must not
 * overlap. Returns the output bank's length, or 0 on failure: size below 4, a table longer
 * than size, no tiles, more than 28,825,283 tiles, room below pellix_tiles_room(bank, size)
 * (nothing is written in these cases), or a tile stream that does not decode (out then holds
 * a partial, invalid bank). */
PELLIX_API uint64_t pellix_convert_tiles(const uint8_t *bank, uint64_t size, uint8_t *out,
                                         uint64_t room);

/* ---- Audio ------------------------------------------------------------------------------ */

/* Decodes VAG ADPCM blocks (16 bytes, 28 samples each; no file header) into `out`, which must
 * hold 28 * floor(length / 16) samples. Stops after a block whose end flag is set; a trailing
 * partial block is never read. Returns the number of samples written (a multiple of 28);
 * 0 when length is below 16. */
PELLIX_API uint64_t pellix_vag_decode(const uint8_t *data, uint64_t length, int32_t *out);

/* Resamples `source` (source_count samples) by `ratio` (output rate / source rate) through a
 * polyphase table of `phases` rows of 2 * half_taps doubles, writing exactly dest_count
 * samples, each within -32768..32767. Output i is computed at source position i / ratio; taps
 * outside the source are silence. The table must hold max(phases, 1) * 2 * half_taps doubles.
 * Rejected arguments write dest_count zeros: half_taps of 0 or below, a ratio that is not
 * positive and finite, a negative phase count, or a last position (dest_count - 1) / ratio at
 * or beyond 2^63. dest must not overlap source or table. Returns dest_count. */
PELLIX_API uint64_t pellix_resample(const int32_t *source, int64_t source_count, double ratio,
                                    const double *table, int32_t phases, int32_t half_taps,
                                    int32_t *dest, uint64_t dest_count);

/* Multiplies `count` samples by `gain`, rounding to nearest with ties to even, and stores the
 * low 32 bits of each result (no clamping). dest may equal source (in place); partial overlap
 * is not supported. A product that is not finite or reaches 2^63 in magnitude saturates to
 * INT64 min/max (NaN gives 0) before its low 32 bits are taken. */
PELLIX_API void pellix_scale(const int32_t *source, uint64_t count, double gain, int32_t *dest);

/* Encodes `count` samples into AICA 4-bit ADPCM (two codes a byte, low nibble first). Zeroes
 * then fills exactly (count + 1) / 2 bytes of `out`; later bytes are untouched. Samples are
 * expected within -32768..32767; one outside that range is not clamped but steps toward its
 * true value (its difference from the reconstruction is taken in 64 bits, never wrapped). */
PELLIX_API void pellix_aica_encode(const int32_t *samples, uint64_t count, uint8_t *out);

#ifdef __cplusplus
}
#endif

#endif /* PELLIX_H */
