/* What the library itself gives for the cases the bindings' tests run: every export once, on
 * the header's examples, called from C. One line per export, "<name> <result>", with byte
 * outputs in lower-case hex and sample outputs as decimal numbers separated by blanks; the
 * Python and C# tests print the same lines through their bindings and compare. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "pellix.h"

static void print_bytes(const char *name, const uint8_t *bytes, uint64_t n) {
  printf("%s ", name);
  for (uint64_t i = 0; i < n; ++i) printf("%02x", bytes[i]);
  printf("\n");
}

static void print_samples(const char *name, const int32_t *samples, uint64_t n) {
  printf("%s", name);
  for (uint64_t i = 0; i < n; ++i) printf(" %d", (int)samples[i]);
  printf("\n");
}

int main(void) {
  /* A PackedTile whose every pixel holds its own x; bytes 0 to 127 as a TwiddledTile. */
  uint8_t packed[128], twiddled[128], out_tile[128];
  for (int i = 0; i < 128; ++i) {
    packed[i] = (uint8_t)((2 * (i % 8)) | (2 * (i % 8) + 1) << 4);
    twiddled[i] = (uint8_t)i;
  }
  /* 300 bytes: a repeating ramp, a run, then noise-like bytes. */
  uint8_t lz_input[300], lz_output[PELLIX_LZ_BOUND(300)];
  for (int i = 0; i < 300; ++i)
    lz_input[i] = (uint8_t)(i < 100 ? i % 13 : i < 200 ? 0x5A : (i * 37) & 0xFF);
  /* A bank of two tiles: the x tile above (eight literals, then eight copies of 15 bytes from
   * 8 back) and an all-zero tile (eight runs of 16). */
  static const uint8_t bank[] = {
      0x08, 0x00, 0x00, 0x00, 0x1a, 0x00, 0x00, 0x00, /* offsets 8 and 26 */
      0x00, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0xff, 0x8f, 0x8f,
      0x8f, 0x8f, 0x8f, 0x8f, 0x8f, 0x8f, 0xff, 0x0f, 0x00, 0x0f, 0x00, 0x0f,
      0x00, 0x0f, 0x00, 0x0f, 0x00, 0x0f, 0x00, 0x0f, 0x00, 0x0f, 0x00};
  uint8_t converted[2 * PELLIX_TILE_ROOM];
  /* Three VAG blocks and 5 bytes more: shift 2 with filter 1, then shift 12 with filter 4 and
   * the end flag, so the third block is never read. */
  uint8_t vag[53];
  for (int i = 0; i < 53; ++i) vag[i] = (uint8_t)(17 * i + 3);
  vag[0] = 0x12, vag[1] = 0x00, vag[16] = 0x4c, vag[17] = 0x01, vag[32] = 0x00, vag[33] = 0x00;
  int32_t vag_samples[28 * 3];

  const int32_t source[] = {1000, 2000, 3000, 4000};
  const double table[] = {1.0, 0.0, 0.5, 0.5};
  int32_t resampled[8];
  const int32_t to_scale[] = {1, 3, 5, 7, -1, -3, -5};
  int32_t scaled[7];
  const int32_t ramp[] = {0, 1000, 2000, 3000, 4000, 5000};
  uint8_t aica[3];

  printf("pellix_version %d\n", (int)pellix_version());
  pellix_twiddle(packed, out_tile);
  print_bytes("pellix_twiddle", out_tile, 128);
  pellix_untwiddle(twiddled, out_tile);
  print_bytes("pellix_untwiddle", out_tile, 128);
  print_bytes("pellix_lz_opt", lz_output, pellix_lz_opt(lz_input, sizeof lz_input, lz_output));
  printf("pellix_tiles_room %u\n", (unsigned)pellix_tiles_room(bank, sizeof bank));
  print_bytes("pellix_convert_tiles", converted,
              pellix_convert_tiles(bank, sizeof bank, converted, sizeof converted));
  print_samples("pellix_vag_decode", vag_samples, pellix_vag_decode(vag, sizeof vag, vag_samples));
  print_samples("pellix_resample", resampled,
                pellix_resample(source, 4, 2.0, table, 2, 1, resampled, 8));
  pellix_scale(to_scale, 7, 0.5, scaled);
  print_samples("pellix_scale", scaled, 7);
  pellix_aica_encode(ramp, 6, aica);
  print_bytes("pellix_aica_encode", aica, 3);
  return 0;
}
