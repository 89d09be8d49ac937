// The least an extraction can do: decompress every hunk once and write every frame's 2352 sector
// bytes with one write each, into one file. dravex is timed against it.
// Usage: extractor_floor <image.chd> <out_file>
#include <stdio.h>
#include <stdlib.h>

#include <libchdr/chd.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: extractor_floor <image.chd> <out_file>\n");
    return 1;
  }
  chd_file *image = nullptr;
  if (chd_open(argv[1], CHD_OPEN_READ, nullptr, &image) != CHDERR_NONE) {
    fprintf(stderr, "extractor_floor: cannot open %s\n", argv[1]);
    return 1;
  }
  const chd_header *header = chd_get_header(image);
  const uint32_t frame_bytes = 2448, sector_bytes = 2352;
  const uint32_t frames_per_hunk = header->hunkbytes / frame_bytes;
  unsigned char *hunk = (unsigned char *)malloc(header->hunkbytes);
  FILE *out = fopen(argv[2], "wb");
  if (!hunk || !out || frames_per_hunk == 0) {
    fprintf(stderr, "extractor_floor: cannot start\n");
    return 1;
  }
  for (uint32_t h = 0; h < header->totalhunks; ++h) {
    if (chd_read(image, h, hunk) != CHDERR_NONE) {
      fprintf(stderr, "extractor_floor: cannot read hunk %u\n", h);
      return 1;
    }
    for (uint32_t f = 0; f < frames_per_hunk; ++f) {
      if (fwrite(hunk + f * frame_bytes, 1, sector_bytes, out) != sector_bytes) {
        fprintf(stderr, "extractor_floor: cannot write\n");
        return 1;
      }
    }
  }
  if (fclose(out) != 0) {
    fprintf(stderr, "extractor_floor: cannot write\n");
    return 1;
  }
  chd_close(image);
  free(hunk);
  return 0;
}
