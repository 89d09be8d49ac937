/*
 * pellix: stateless conversion routines for tile graphics and sound, over caller-owned memory.
 *
 * This header is the contract. The byte layouts it names (PackedTile, TwiddledTile,
 * TileLzStream, TileBank, VagBlock, the polyphase filter table, AicaAdpcmStream) are set out
 * with decoders and worked examples in docs/formats.md; TileLzStream's grammar is given here
 * alone, at pellix_lz_opt. examples/ holds programs that use the exports (convert_tiles.c,
 * convert_audio.c, polyphase_table.c, frontend.py). bindings/ holds the exports for Python
 * (pellix.py) and C# (Pellix.cs), with outputs sized and arguments checked by this header's rules.
 *
 * Contract shared by every export:
 *  - Plain C functions. Sizes and counts are 64-bit; byte buffers need no alignment and
 *    multi-byte fields inside them are little-endian.
 *  - A call reads only its input buffers and writes only its output buffer. It allocates
 *    nothing, keeps no pointer beyond the call, touches no file, clock or environment variable
 *    and keeps no state between calls. It leaves the floating-point control settings as it
 *    found them (the rounding mode, x86's FTZ and DAZ bits, Arm's FZ bit), but not the sticky
 *    exception flags: a call that computes in doubles (pellix_resample, pellix_scale) may raise
 *    inexact, and overflow, underflow or invalid with such operands, and no call clears a flag.
 *    A caller that tests the flags (fetestexcept) clears them before the code it watches and
 *    counts these calls among their causes.
 *  - Threads: every export is reentrant. Any number of threads may call any exports at once,
 *    provided no buffer written by one call is read or written by another at that time.
 *  - Output sizes are the caller's obligation, except for pellix_convert_tiles, which receives
 *    a capacity. Routines that can reject their input return 0, except pellix_resample, which
 *    writes zeros instead; the others cannot fail.
 *  - A pointer through which a call reads or writes nothing may be NULL: an input of count or
 *    size 0 (pellix_resample's source when source_count is 0 or below, a bank whose size is
 *    below 4, VAG data shorter than 16 bytes) and an output that receives nothing (dest_count or
 *    count 0).
 *  - SampleBuffer: an array of int32_t, one mono PCM sample each, normally within -32768..32767.
 */
#ifndef PELLIX_H
#define PELLIX_H

#include <stdint.h>

/* PELLIX_STATIC: the functions are linked in from a static archive, not imported from the DLL. */
#if defined(_WIN32) && defined(PELLIX_STATIC)
#define PELLIX_API
#elif defined(_WIN32)
#if defined(PELLIX_BUILDING)
#define PELLIX_API __declspec(dllexport)
#else
#define PELLIX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define PELLIX_API __attribute__((visibility("default")))
#else
#define PELLIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The release these files belong to, as the archive's name and the library's file version give
 * it: major, minor and patch, then the three as one number (major * 10000 + minor * 100 + patch,
 * for comparisons in #if) and as a string. A program compiled against this header may run with
 * a later release of the same major version. */
#define PELLIX_VERSION_MAJOR 1
#define PELLIX_VERSION_MINOR 0
#define PELLIX_VERSION_PATCH 0
#define PELLIX_VERSION_NUMBER \
  (PELLIX_VERSION_MAJOR * 10000 + PELLIX_VERSION_MINOR * 100 + PELLIX_VERSION_PATCH)
#define PELLIX_VERSION_STRING "1.0.0"

/* The library's interface number: always 1. It is the release's major version
 * (PELLIX_VERSION_MAJOR) and the number in the library's SONAME, libpellix.so.1. */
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

/* The longest input pellix_lz_opt takes, in bytes. */
#define PELLIX_LZ_MAX_INPUT 4096u

/* Room that pellix_lz_opt needs at `dst` for `n` input bytes: n + ceil(n / 8). */
#define PELLIX_LZ_BOUND(n) ((n) + ((n) + 7) / 8)

/* Output room that pellix_convert_tiles asks for each tile of a bank, and the most tiles a bank
 * may hold: the room of a larger bank would not fit 32 bits. */
#define PELLIX_TILE_ROOM 149u
#define PELLIX_MOST_TILES 28825283u /* 0xFFFFFFFF / PELLIX_TILE_ROOM */

/* Compresses `n` bytes at `src` into a TileLzStream at `dst` with an optimal parse.
 *
 * TileLzStream: groups of one flag byte and up to eight tokens (only the last group may hold
 * fewer); bit j of the flag byte, bit 0 first, gives the kind of the group's token j:
 *   bit 0: literal, one byte, copied as it is;
 *   bit 1, first byte 0x00-0x0F: run, two bytes: (count - 1), value; count copies of the value;
 *   bit 1, first byte 0x10-0xFF: copy, one byte: distance (1-15) in the high nibble, length
 *     (0-15) in the low nibble; length bytes, each the output byte `distance` places back, one
 *     at a time (so a copy may overlap its own output).
 * No header, length or end marker: the reader must know the decoded length (128 for a tile).
 * A copy never reaches before the stream's first output byte. pellix exports no decoder;
 * docs/formats.md gives one. The parse is the cheapest at 9 bits a literal or copy and 17 a
 * run, with fixed tie-breaks, so the same input always gives the same stream.
 *
 * dst must hold PELLIX_LZ_BOUND(n) bytes (4608 for n = 4096); only the first `result` bytes
 * are written. Returns the stream length; 0, with nothing written, when n is 0 or above
 * PELLIX_LZ_MAX_INPUT (4096). The limit exists because the parse keeps a cost and a choice per
 * input position in the call's own stack frame, sized for 4096 positions, so that nothing is
 * allocated: a call uses about 21 KB of stack. */
PELLIX_API uint64_t pellix_lz_opt(const uint8_t *src, uint64_t n, uint8_t *dst);

/* Output capacity that pellix_convert_tiles requires for this bank: PELLIX_TILE_ROOM (149)
 * bytes per tile, with the tile count taken from the first offset (first little-endian 32-bit
 * word / 4). A tile takes 4 bytes of table and at most 144 of stream (PELLIX_LZ_BOUND(128), all
 * literals), 148 in all; the 149th is spare. Reads the first 4 bytes only. Returns 0 for every
 * bank that pellix_convert_tiles refuses on those bytes and size alone: size below 4, no tiles,
 * a table longer than size, and more than PELLIX_MOST_TILES (28,825,283) tiles, whose figure
 * would not fit 32 bits. */
PELLIX_API uint32_t pellix_tiles_room(const uint8_t *bank, uint64_t size);

/* Converts a tile bank of row-order tiles into one of twiddled tiles: every tile stream is
 * decoded, twiddled and re-encoded with pellix_lz_opt's parse, behind a new offset table.
 *
 * TileBank: a table of N little-endian unsigned 32-bit offsets, then the tiles' TileLzStreams;
 * N is the first offset / 4 (rounded down). Offset k is counted from the bank's start and
 * locates the stream of tile k, which decodes to 128 bytes. In the input (PackedTiles) the
 * streams may lie anywhere in the bank, in any order, shared or overlapping; tile 0's stream is
 * read at the first offset's exact value. In the output (TwiddledTiles) offset 0 is 4N and the
 * streams follow the table back to back in tile order, each exactly what pellix_lz_opt writes
 * for the twiddled tile: stream k ends where stream k + 1 begins, the last at the result. To
 * show an output tile, decode its stream and pass it to pellix_untwiddle.
 *
 * bank/size: the input bank; no read reaches bank + size, whatever the bank holds.
 * out/room: the output area and its capacity; no write reaches out + room. The areas must not
 * overlap. Returns the output bank's length, or 0 on failure: size below 4, a table longer
 * than size, no tiles, more than PELLIX_MOST_TILES, room below pellix_tiles_room(bank, size)
 * (nothing is written in these cases), or a tile stream that does not decode (out then holds
 * a partial, invalid bank). */
PELLIX_API uint64_t pellix_convert_tiles(const uint8_t *bank, uint64_t size, uint8_t *out,
                                         uint64_t room);

/* ---- Audio ------------------------------------------------------------------------------ */

/* Decodes VAG ADPCM blocks (16 bytes, 28 samples each; no file header) into `out`, which must
 * hold 28 * floor(length / 16) samples. Stops after a block whose end flag is set; a trailing
 * partial block is never read. Returns the number of samples written (a multiple of 28);
 * 0 when length is below 16.
 *
 * VagBlock: byte 0 holds the shift (low nibble, 0-15) and the filter index (high nibble);
 * byte 1 is the flag byte, whose bit 0 marks the sound's last block (bits 1-7 are ignored);
 * bytes 2-15 hold 28 4-bit two's-complement codes, code 2j in the low nibble of byte 2 + j and
 * code 2j + 1 in its high nibble. Filters 0-4 weigh the last two output samples s1 and s2 by
 * (0, 0), (60, 0), (115, -52), (98, -55), (122, -60), in 1/64; filters 5-15 predict nothing.
 * Each code c (-8..7) gives, in 32-bit arithmetic with arithmetic right shifts (rounding toward
 * minus infinity):
 *   v = ((c * 4096) >> shift) + ((w1 * s1 + w2 * s2 + 32) >> 6), clamped to -32768..32767;
 * then s2 = s1, s1 = v. s1 and s2 start at 0 in every call and run on across blocks. A VAG
 * file's 48-byte header (big-endian sample rate at byte 16) is not part of the input: pass the
 * blocks after it. */
PELLIX_API uint64_t pellix_vag_decode(const uint8_t *data, uint64_t length, int32_t *out);

/* Resamples `source` (source_count samples) by `ratio` (output rate / source rate) through a
 * polyphase table of `phases` rows of 2 * half_taps doubles, writing exactly dest_count
 * samples, each within -32768..32767.
 *
 * Output i stands at source position pos = i / ratio (a double division, afresh for each i);
 * let ip be its integer part and frac = pos - ip. The row is p = floor(frac * phases), with no
 * interpolation between rows; a phases of 0 acts as 1 (row 0 only), and a p of phases or more
 * (frac * phases rounded upward, possible only in that rounding mode) is read as row
 * phases - 1, so the row always lies in the table. Row p starts at table element
 * p * 2 * half_taps, and its tap t (0 .. 2 * half_taps - 1) weighs source sample
 * ip - half_taps + 1 + t; taps outside the source are silence (skipped). The products are
 * rounded to double and added in tap order. A sum that is not a number gives 0; any other is
 * clamped to -32768..32767 and then truncated toward zero (unlike pellix_scale, which rounds).
 * Every double operation rounds by the rounding mode in force: to nearest, unless the caller
 * has set another. Subnormal values are flushed to zero where the caller has set that (x86's
 * FTZ and DAZ bits, Arm's FZ bit); where operands are flushed (DAZ, FZ), a subnormal ratio
 * counts as 0 and is rejected.
 * The table must hold max(phases, 1) * 2 * half_taps doubles.
 *
 * The library builds no table. A good one is a windowed sinc, each row normalised to a sum of
 * 1, cut off below the lower of the two Nyquist frequencies (half the source rate, half the
 * output rate); examples/polyphase_table.c builds one and docs/formats.md explains the choices.
 * To cover the whole source, ask for source_count * output rate / source rate outputs.
 *
 * Rejected arguments write dest_count zeros: half_taps of 0 or below, a ratio that is not
 * positive and finite, a negative phase count, or a last position (dest_count - 1) / ratio at
 * or beyond 2^63. dest must not overlap source or table. Returns dest_count.
 * That last position is computed as every output's position is: dest_count - 1 is converted to
 * a double, which rounds it by the rounding mode in force when it is not one exactly (above
 * 2^53 only some integers are), the double is divided by ratio, and the quotient, rounded in
 * that mode too, is compared with 2^63 exactly. So in the default mode dest_count = 2^63 with a
 * ratio of 1 is rejected: 2^63 - 1 becomes the double 2^63. A source_count of 0 or below makes
 * every output 0 without reading source.
 *
 * The source is converted to doubles a stretch at a time in the call's own stack frame: a call
 * uses at most about 32 KB of stack. */
PELLIX_API uint64_t pellix_resample(const int32_t *source, int64_t source_count, double ratio,
                                    const double *table, int32_t phases, int32_t half_taps,
                                    int32_t *dest, uint64_t dest_count);

/* Multiplies `count` samples by `gain`, rounding to nearest with ties to even, and stores the
 * low 32 bits of each result (no clamping). The product is rounded to a double by the rounding
 * mode in force, like every double operation (to nearest unless the caller has set another);
 * its rounding to an integer is always to nearest with ties to even, whatever the mode. dest
 * may equal source (in place); partial overlap is not supported. A product that is not finite
 * or reaches 2^63 in magnitude saturates to INT64 min/max (NaN gives 0) before its low 32 bits
 * are taken. */
PELLIX_API void pellix_scale(const int32_t *source, uint64_t count, double gain, int32_t *dest);

/* Encodes `count` samples into AICA 4-bit ADPCM (two codes a byte, low nibble first). Writes
 * exactly (count + 1) / 2 whole bytes of `out`; later bytes are untouched. Samples are
 * expected within -32768..32767; one outside that range is not clamped but steps toward its
 * true value (its difference from the reconstruction is taken in 64 bits, never wrapped).
 *
 * AicaAdpcmStream: the code of sample i is in byte i / 2, the low nibble for even i; with an
 * odd count the last high nibble is 0. Bit 3 of a code means "step down", bits 0-2 are the
 * magnitude m. Each call writes one whole stream, starting from sample p = 0 and step s = 127.
 * A player rebuilds each sample by: delta = ((2m + 1) * s) >> 3; p = p - delta or p + delta,
 * clamped to -32768..32767; s = (s * factor[m]) >> 8, clamped to 127..24576, with factor =
 * 230, 230, 230, 230, 307, 409, 512, 614. Each code is chosen against the sample a player has
 * rebuilt so far, p, not against the input, so an error is made good at the next sample rather
 * than piling up: the code steps toward the input v (up when v equals p), and its magnitude is,
 * of h - 1, h and h + 1 (within 0..7) for h = floor(4 |v - p| / s), the one whose rebuilt sample
 * lies nearest v, the smaller on a tie. For v within 16 bits that is the nearest of all eight
 * magnitudes in that direction. The other direction is never tried, though near full scale, where
 * the clamp cuts its step short, one of its codes can land nearer (docs/formats.md). Players accept
 * the stream in a WAV file with format tag 0x0020, one channel, 4 bits per sample and block align 1
 * (docs/formats.md). */
PELLIX_API void pellix_aica_encode(const int32_t *samples, uint64_t count, uint8_t *out);

#ifdef __cplusplus
}
#endif

#endif /* PELLIX_H */
