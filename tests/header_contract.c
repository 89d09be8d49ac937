/* What pellix.h promises beside each export's own contract, checked in C as callers compile it:
 * the version macros name the release that the build system sets (its version is the argument)
 * and the interface number pellix_version() returns; what the tile reorders return; and a pointer
 * through which a call reads or writes nothing may be NULL. */
#include <pellix.h>
#include <stdio.h>
#include <string.h>

/* The number is meant for #if. */
#if PELLIX_VERSION_NUMBER < 10000
#error "PELLIX_VERSION_NUMBER is not a release of major version 1 or later"
#endif

static int failures;

static void expect(int ok, const char *what) {
  if (!ok) {
    printf("FAIL: %s\n", what);
    ++failures;
  }
}

static void check_version(const char *release) {
  char parts[64];
  unsigned major = 0, minor = 0, patch = 0;
  snprintf(parts, sizeof parts, "%d.%d.%d", PELLIX_VERSION_MAJOR, PELLIX_VERSION_MINOR,
           PELLIX_VERSION_PATCH);
  expect(strcmp(parts, release) == 0, "MAJOR.MINOR.PATCH equal the build's release version");
  expect(strcmp(PELLIX_VERSION_STRING, release) == 0, "PELLIX_VERSION_STRING equals it");
  expect(sscanf(release, "%u.%u.%u", &major, &minor, &patch) == 3 &&
             PELLIX_VERSION_NUMBER == major * 10000 + minor * 100 + patch,
         "PELLIX_VERSION_NUMBER is major * 10000 + minor * 100 + patch");
  expect(pellix_version() == PELLIX_VERSION_MAJOR, "pellix_version() is the major version");
}

/* The tile reorders return their source, so that calls can be chained. */
static void check_tile_results(void) {
  uint8_t packed[128], twiddled[128];
  memset(packed, 0x21, sizeof packed);
  expect(pellix_twiddle(packed, twiddled) == packed, "twiddle returns packed");
  expect(pellix_untwiddle(twiddled, packed) == twiddled, "untwiddle returns twiddled");
}

/* Each export with NULL for every buffer the call does not reach; under the sanitizers an
 * address made from NULL is reported too. */
static void check_null_buffers(void) {
  const double identity[2] = {1.0, 0.0};
  const int32_t samples[4] = {100, 200, 300, 400};
  int32_t dest[4];
  uint8_t codes[2];
  int i;

  expect(pellix_lz_opt(NULL, 0, NULL) == 0, "lz_opt of nothing");
  expect(pellix_tiles_room(NULL, 3) == 0, "tiles_room of a bank below 4 bytes");
  expect(pellix_convert_tiles(NULL, 3, NULL, 0) == 0, "convert_tiles of a bank below 4 bytes");
  expect(pellix_vag_decode(NULL, 15, NULL) == 0, "vag_decode of less than a block");
  expect(pellix_resample(samples, 4, 1.0, identity, 1, 1, NULL, 0) == 0, "resample into nothing");
  /* A call of no samples writes nothing, whichever side is NULL. */
  memset(dest, 0x55, sizeof dest);
  pellix_scale(NULL, 0, 2.0, dest);
  pellix_scale(samples, 0, 2.0, NULL);
  pellix_scale(NULL, 0, 2.0, NULL);
  expect(dest[0] == 0x55555555 && dest[3] == 0x55555555, "scale of nothing writes nothing");
  memset(codes, 0x55, sizeof codes);
  pellix_aica_encode(NULL, 0, codes);
  pellix_aica_encode(samples, 0, NULL);
  pellix_aica_encode(NULL, 0, NULL);
  expect(codes[0] == 0x55 && codes[1] == 0x55, "aica_encode of nothing writes nothing");
  /* No source at all: silence, for an empty and a negative count. */
  for (i = 0; i < 2; ++i) {
    memset(dest, 0x55, sizeof dest);
    expect(pellix_resample(NULL, i == 0 ? 0 : -5, 1.0, identity, 1, 1, dest, 4) == 4 &&
               dest[0] == 0 && dest[1] == 0 && dest[2] == 0 && dest[3] == 0,
           "resample of no source gives silence");
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    puts("usage: header_contract <release version>");
    return 2;
  }
  check_version(argv[1]);
  check_tile_results();
  check_null_buffers();
  if (failures == 0) puts("header contract ok");
  return failures == 0 ? 0 : 1;
}
