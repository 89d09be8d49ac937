/*
 * convert_tiles: a PGM image of 16x16 tiles in, a converted (twiddled) tile bank out.
 *
 *   convert_tiles INPUT.pgm OUTPUT.bank [SHEET.pgm]
 *
 * INPUT is a binary PGM image ("P5") whose width and height are multiples of 16. Each 16x16
 * square, left to right and top to bottom, becomes one tile of 4-bit pixels (the grey levels are
 * scaled to 0..15). The tiles are compressed with pellix_lz_opt into a tile bank, the bank is
 * converted with pellix_convert_tiles, and the converted bank is written to OUTPUT. With SHEET,
 * the converted bank is read back (decoded and untwiddled) into a contact sheet: a PGM image of
 * the tiles with a one-pixel gap between them, for a person to look at. docs/formats.md
 * describes the tile, stream and bank formats.
 */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pellix.h"

enum { kTileSide = 16, kTileBytes = 128 };

/* A grey image, one byte per pixel, rows top to bottom. */
typedef struct {
  uint8_t *pixels;
  int width, height, maxval;
} Image;

static int fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("convert_tiles: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  return 0;
}

static uint32_t get_le32(const uint8_t *p) {
  return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}
static void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> 8 * i);
}

/* Reads one number of a PGM header, skipping white space and comments ("#" to the line end). */
static int read_header_number(FILE *f, int *value) {
  int c = fgetc(f);
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#') {
    if (c == '#') {
      while (c != '\n' && c != EOF) c = fgetc(f);
    }
    c = fgetc(f);
  }
  if (c < '0' || c > '9') return 0;
  *value = 0;
  for (; c >= '0' && c <= '9'; c = fgetc(f)) {
    if (*value > 100000) return 0;
    *value = *value * 10 + (c - '0');
  }
  return c == ' ' || c == '\t' || c == '\r' || c == '\n'; /* one white space ends each number */
}

/* A binary PGM: "P5", width, height, the largest grey value (255 at most here: one byte a
 * pixel), one white-space character, then the pixels. */
static int read_pgm(const char *name, Image *image) {
  FILE *f = fopen(name, "rb");
  if (!f) return fail("%s: cannot open", name);
  char magic[2] = {0, 0};
  int ok = fread(magic, 1, 2, f) == 2 && magic[0] == 'P' && magic[1] == '5';
  if (!ok) {
    fclose(f);
    return fail("%s: not a binary PGM image (it must start with \"P5\")", name);
  }
  ok = read_header_number(f, &image->width) && read_header_number(f, &image->height) &&
       read_header_number(f, &image->maxval);
  if (!ok || image->maxval < 1 || image->maxval > 255) {
    fclose(f);
    return fail("%s: unreadable PGM header, or more than 8 bits a pixel", name);
  }
  if (image->width == 0 || image->height == 0 || image->width % kTileSide != 0 ||
      image->height % kTileSide != 0) {
    fclose(f);
    return fail("%s: %dx%d pixels; width and height must be multiples of 16", name, image->width,
                image->height);
  }
  const size_t size = (size_t)image->width * image->height;
  image->pixels = malloc(size);
  ok = image->pixels && fread(image->pixels, 1, size, f) == size;
  fclose(f);
  return ok ? 1 : fail("%s: the image ends before its last pixel", name);
}

/* The tile whose top-left pixel is (left, top), as a PackedTile: pixel (x, y) in byte 8y + x/2,
 * the low nibble for even x. Grey levels are scaled to 0..15 with rounding. */
static void pack_tile(const Image *image, int left, int top, uint8_t tile[kTileBytes]) {
  memset(tile, 0, kTileBytes);
  for (int y = 0; y < kTileSide; ++y) {
    for (int x = 0; x < kTileSide; ++x) {
      const int grey = image->pixels[(size_t)(top + y) * image->width + left + x];
      const int value = (grey * 15 + image->maxval / 2) / image->maxval;
      tile[8 * y + x / 2] |= (uint8_t)(value << (x % 2 ? 4 : 0));
    }
  }
}

/* Decodes the tile LZ stream that starts at bank[start] into the 128 bytes of one tile. Fails
 * (returns 0) if the stream would read past the bank's end or a copy would reach before the
 * tile's first byte. pellix exports no decoder: this one follows docs/formats.md. */
static int decode_tile_stream(const uint8_t *bank, uint64_t size, uint64_t start,
                              uint8_t tile[kTileBytes]) {
  uint8_t out[kTileBytes + 16]; /* the last token may run up to 15 bytes past the tile */
  uint64_t in = start;
  int pos = 0, flags_left = 0;
  uint8_t flags = 0;
  while (pos < kTileBytes) {
    if (flags_left == 0) { /* a flag byte announces the next eight tokens, bit 0 first */
      if (in >= size) return 0;
      flags = bank[in++];
      flags_left = 8;
    }
    if (in >= size) return 0;
    const uint8_t token = bank[in];
    if ((flags & 1) == 0) { /* literal */
      out[pos++] = token;
      in += 1;
    } else if (token < 0x10) { /* run: token + 1 copies of the next byte */
      if (in + 1 >= size) return 0;
      memset(out + pos, bank[in + 1], token + 1u);
      pos += token + 1;
      in += 2;
    } else { /* copy: (token & 15) bytes from (token >> 4) bytes back, one at a time */
      const int distance = token >> 4, length = token & 15;
      if (distance > pos) return 0;
      for (int k = 0; k < length; ++k, ++pos) out[pos] = out[pos - distance];
      in += 1;
    }
    flags >>= 1;
    --flags_left;
  }
  memcpy(tile, out, kTileBytes);
  return 1;
}

static int write_file(const char *name, const uint8_t *data, size_t size) {
  FILE *f = fopen(name, "wb");
  if (!f) return fail("%s: cannot create", name);
  int written = fwrite(data, 1, size, f) == size;
  /* A full disk may show only when the data leave the buffer: check the flush and the close. */
  written = fflush(f) == 0 && !ferror(f) && written;
  written = fclose(f) == 0 && written;
  return written ? 1 : fail("%s: cannot write (disk full?)", name);
}

/* Reads the converted bank back, tile by tile, into a PGM image with the input's arrangement
 * and a one-pixel gap (grey 128) between the tiles. */
static int write_contact_sheet(const char *name, const uint8_t *bank, uint64_t size,
                               int tiles_across, int tiles_down) {
  const int width = tiles_across * (kTileSide + 1) - 1;
  const int height = tiles_down * (kTileSide + 1) - 1;
  char header[64];
  const int header_size = snprintf(header, sizeof header, "P5\n%d %d\n255\n", width, height);
  uint8_t *sheet = malloc((size_t)header_size + (size_t)width * height);
  if (!sheet) return fail("out of memory");
  memcpy(sheet, header, (size_t)header_size);
  uint8_t *pixels = sheet + header_size;
  memset(pixels, 128, (size_t)width * height);

  const uint32_t tiles = get_le32(bank) / 4; /* the first offset is the table's size */
  for (uint32_t k = 0; k < tiles; ++k) {
    uint8_t twiddled[kTileBytes], packed[kTileBytes];
    if (!decode_tile_stream(bank, size, get_le32(bank + 4 * k), twiddled)) {
      free(sheet);
      return fail("tile %u of the converted bank does not decode", (unsigned)k);
    }
    pellix_untwiddle(twiddled, packed);
    const int left = (int)(k % tiles_across) * (kTileSide + 1);
    const int top = (int)(k / tiles_across) * (kTileSide + 1);
    for (int y = 0; y < kTileSide; ++y) {
      for (int x = 0; x < kTileSide; ++x) {
        const int value = (packed[8 * y + x / 2] >> (x % 2 ? 4 : 0)) & 15;
        pixels[(size_t)(top + y) * width + left + x] = (uint8_t)(value * 17); /* 0..15 -> 0..255 */
      }
    }
  }
  const int written = write_file(name, sheet, (size_t)header_size + (size_t)width * height);
  free(sheet);
  return written;
}

/* The input bank: a table of one little-endian 32-bit offset per tile, counted from the bank's
 * start, then the tiles' streams in tile order. A 128-byte tile compresses to at most
 * PELLIX_LZ_BOUND(128) = 144 bytes. */
static int build_bank(const Image *image, uint8_t **bank, uint64_t *size) {
  const int tiles_across = image->width / kTileSide;
  const uint32_t tiles = (uint32_t)tiles_across * (uint32_t)(image->height / kTileSide);
  /* Offsets and the room figure are 32-bit: a bank holds at most 28,825,283 tiles. */
  if (tiles > PELLIX_MOST_TILES) return fail("more tiles than one bank can hold");
  *bank = malloc(4 * (size_t)tiles + (size_t)tiles * PELLIX_LZ_BOUND(kTileBytes));
  if (!*bank) return fail("out of memory");
  *size = 4 * (uint64_t)tiles;
  for (uint32_t k = 0; k < tiles; ++k) {
    uint8_t tile[kTileBytes];
    pack_tile(image, (int)(k % tiles_across) * kTileSide, (int)(k / tiles_across) * kTileSide,
              tile);
    put_le32(*bank + 4 * k, (uint32_t)*size);
    *size += pellix_lz_opt(tile, kTileBytes, *bank + *size);
  }
  return 1;
}

/* pellix_tiles_room gives the capacity that the conversion demands (149 bytes a tile); the
 * converted bank is never longer than 148 bytes a tile. */
static int convert_bank(const uint8_t *bank, uint64_t size, uint8_t **converted,
                        uint64_t *converted_size) {
  const uint32_t room = pellix_tiles_room(bank, size);
  *converted = malloc(room ? room : 1);
  if (!*converted) return fail("out of memory");
  *converted_size = pellix_convert_tiles(bank, size, *converted, room);
  return *converted_size != 0 || fail("the tile bank could not be converted");
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    fputs("usage: convert_tiles INPUT.pgm OUTPUT.bank [SHEET.pgm]\n", stderr);
    return 2;
  }
  Image image = {NULL, 0, 0, 0};
  uint8_t *bank = NULL, *converted = NULL;
  uint64_t size = 0, converted_size = 0;
  int ok = read_pgm(argv[1], &image) && build_bank(&image, &bank, &size) &&
           convert_bank(bank, size, &converted, &converted_size) &&
           write_file(argv[2], converted, converted_size);
  if (ok) {
    printf("%s: %d tiles in a bank of %llu bytes -> %s: %llu bytes\n", argv[1],
           (image.width / kTileSide) * (image.height / kTileSide), (unsigned long long)size,
           argv[2], (unsigned long long)converted_size);
  }
  if (ok && argc == 4) {
    ok = write_contact_sheet(argv[3], converted, converted_size, image.width / kTileSide,
                             image.height / kTileSide);
    if (ok) printf("contact sheet: %s\n", argv[3]);
  }
  free(converted);
  free(bank);
  free(image.pixels);
  return ok ? 0 : 1;
}
