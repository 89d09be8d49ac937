// hunk_probe IMAGE FIRST LAST: prints "<hunk> <libchdr's error text>" for each hunk from FIRST to
// LAST that libchdr cannot read. The end-to-end fixtures use it to damage one chosen hunk.
#include <stdio.h>
#include <stdlib.h>

#include <libchdr/chd.h>

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: hunk_probe IMAGE FIRST LAST\n");
    return 2;
  }
  chd_file *image = nullptr;
  const chd_error opened = chd_open(argv[1], CHD_OPEN_READ, nullptr, &image);
  if (opened != CHDERR_NONE) {
    fprintf(stderr, "hunk_probe: %s: %s\n", argv[1], chd_error_string(opened));
    return 1;
  }
  void *buffer = malloc(chd_get_header(image)->hunkbytes);
  const unsigned long last = strtoul(argv[3], nullptr, 10);
  for (unsigned long hunk = strtoul(argv[2], nullptr, 10); buffer && hunk <= last; ++hunk) {
    const chd_error status = chd_read(image, static_cast<uint32_t>(hunk), buffer);
    if (status != CHDERR_NONE) printf("%lu %s\n", hunk, chd_error_string(status));
  }
  free(buffer);
  chd_close(image);
  return buffer ? 0 : 1;
}
