/*
 * What the library's exports make of a sound, for checking the output of convert_audio:
 *
 *   audio_reference vag|pcm16 INPUT SOURCE_RATE RATE GAIN OUTPUT
 *
 * INPUT holds bare VAG blocks or little-endian 16-bit samples. They are decoded, resampled
 * through the examples' table, scaled and encoded by the exports in that order, and OUTPUT
 * receives the AICA ADPCM bytes that convert_audio's "data" chunk must hold.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pellix.h"
#include "polyphase_table.h"

int main(int argc, char **argv) {
  if (argc != 7) {
    fputs("usage: audio_reference vag|pcm16 INPUT SOURCE_RATE RATE GAIN OUTPUT\n", stderr);
    return 2;
  }
  const int is_vag = strcmp(argv[1], "vag") == 0;
  const uint64_t source_rate = strtoull(argv[3], NULL, 10), rate = strtoull(argv[4], NULL, 10);
  const double gain = strtod(argv[5], NULL);

  FILE *in = fopen(argv[2], "rb");
  if (!in) {
    perror(argv[2]);
    return 1;
  }
  static uint8_t bytes[1 << 24];
  const size_t size = fread(bytes, 1, sizeof bytes, in);
  fclose(in);

  int32_t *source = malloc((size / 16 * 28 + size / 2 + 1) * sizeof *source);
  uint64_t source_count;
  if (is_vag) {
    source_count = pellix_vag_decode(bytes, size, source);
  } else {
    source_count = size / 2;
    for (uint64_t i = 0; i < source_count; ++i)
      source[i] = (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }

  const uint64_t count = source_count * rate / source_rate;
  const double ratio = (double)rate / (double)source_rate;
  double *table = malloc((size_t)kTablePhases * 2 * kTableHalfTaps * sizeof *table);
  int32_t *resampled = malloc((count + 1) * sizeof *resampled);
  uint8_t *codes = malloc(count / 2 + 1);
  build_polyphase_table(table, kTablePhases, kTableHalfTaps, ratio);
  pellix_resample(source, (int64_t)source_count, ratio, table, kTablePhases, kTableHalfTaps,
                  resampled, count);
  pellix_scale(resampled, count, gain, resampled);
  pellix_aica_encode(resampled, count, codes);

  FILE *out = fopen(argv[6], "wb");
  const int written = out && fwrite(codes, 1, (count + 1) / 2, out) == (count + 1) / 2;
  if (out) fclose(out);
  free(codes);
  free(resampled);
  free(table);
  free(source);
  return written ? 0 : 1;
}
