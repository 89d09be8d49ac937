/* A C program that uses the installed pellix: the header must be valid C and link as is. */
#include <pellix.h>
#include <stdio.h>
#include <string.h>

/* The stream's PELLIX_LZ_BOUND(2) size and the calls below need the installed header and library
   to compile and link from C. */
int main(void) {
  const uint8_t pair[2] = {0x41, 0x41};
  const uint8_t expected_stream[3] = {0x01, 0x01, 0x41};
  uint8_t stream[PELLIX_LZ_BOUND(2)];
  uint8_t tile[128], twiddled[128], back[128];
  int32_t samples[28];
  uint8_t codes[14];
  unsigned i;

  /* 37 is odd, so i * 37 mod 256 gives 128 distinct bytes, and the round trip would show a lost or
     repeated byte. */
  for (i = 0; i < sizeof tile; ++i) tile[i] = (uint8_t)(i * 37u);
  if (pellix_version() != 1) return puts("version"), 1;
  /* Both calls must return their input pointer as well as invert each other. */
  if (pellix_twiddle(tile, twiddled) != tile || pellix_untwiddle(twiddled, back) != twiddled ||
      memcmp(tile, back, sizeof tile) != 0)
    return puts("twiddle"), 1;
  if (pellix_lz_opt(pair, 2, stream) != 3 || memcmp(stream, expected_stream, 3) != 0)
    return puts("lz_opt"), 1;
  if (pellix_tiles_room(tile, 2) != 0 || pellix_convert_tiles(tile, 2, back, sizeof back) != 0)
    return puts("tiles"), 1;
  /* Sixteen zero bytes make one VAG block, which must decode to 28 samples. */
  memset(tile, 0, 16);
  if (pellix_vag_decode(tile, 16, samples) != 28) return puts("vag"), 1;
  /* With ratio 1.0, a NULL table, one phase and zero half taps, resampling in place must still
     give all 28 samples. */
  if (pellix_resample(samples, 28, 1.0, NULL, 1, 0, samples, 28) != 28) return puts("resample"), 1;
  /* These two results go unchecked: 28 samples fill 14 code bytes, two per byte. */
  pellix_scale(samples, 28, 2.0, samples);
  pellix_aica_encode(samples, 28, codes);
  puts("consumer ok");
  return 0;
}
