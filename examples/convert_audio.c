/*
 * convert_audio: a VAG file or a 16-bit PCM WAV file in, an AICA ADPCM WAV file out.
 *
 *   convert_audio INPUT OUTPUT.wav RATE [GAIN]
 *
 * INPUT is a VAG file or a mono 16-bit PCM WAV file. Its sound is decoded (pellix_vag_decode; WAV
 * samples are taken as they are), resampled to RATE samples per second (pellix_resample, through
 * the table that polyphase_table.c builds), multiplied by GAIN (pellix_scale; 1 if not given) and
 * encoded (pellix_aica_encode) into a WAV file with format tag 0x0020. docs/formats.md describes
 * every format used here.
 */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pellix.h"
#include "polyphase_table.h"

/* A whole input file in memory. */
typedef struct {
  uint8_t *data;
  size_t size;
} Bytes;

/* Mono sound in the form that pellix reads and writes: one int32_t per sample. */
typedef struct {
  int32_t *samples;
  uint64_t count;
  uint32_t rate;
} Sound;

static int fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("convert_audio: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  return 0;
}

static uint32_t get_be32(const uint8_t *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
static uint32_t get_le32(const uint8_t *p) {
  return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}
static uint32_t get_le16(const uint8_t *p) { return (uint32_t)p[1] << 8 | p[0]; }
static void put_le16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void put_le32(uint8_t *p, uint32_t v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}

static int read_file(const char *name, Bytes *file) {
  FILE *f = fopen(name, "rb");
  if (!f) return fail("%s: cannot open", name);
  file->size = 0;
  file->data = NULL;
  size_t capacity = 0, got;
  do {
    if (file->size == capacity) {
      capacity = capacity ? 2 * capacity : 65536;
      uint8_t *grown = realloc(file->data, capacity);
      if (!grown) {
        fclose(f);
        return fail("%s: out of memory", name);
      }
      file->data = grown;
    }
    got = fread(file->data + file->size, 1, capacity - file->size, f);
    file->size += got;
  } while (got > 0);
  const int failed = ferror(f);
  fclose(f);
  return failed ? fail("%s: cannot read", name) : 1;
}

/* A VAG file: a 48-byte header whose fields are big-endian ("VAGp" at 0, the size of the block
 * data at 12, the sample rate at 16), then 16-byte VAG blocks of 28 samples each. */
enum { kVagHeaderBytes = 48 };

static int is_vag(const Bytes *file) {
  return file->size >= kVagHeaderBytes && memcmp(file->data, "VAGp", 4) == 0;
}

static int decode_vag(const char *name, const Bytes *file, Sound *sound) {
  uint64_t length = file->size - kVagHeaderBytes;
  const uint32_t stated = get_be32(file->data + 12);
  if (stated != 0 && stated < length) length = stated; /* never read past the file */
  sound->rate = get_be32(file->data + 16);
  /* pellix_vag_decode writes up to 28 samples per whole block; it stops after the block whose
   * end flag is set. */
  sound->samples = malloc((length / 16 * 28 + 1) * sizeof *sound->samples);
  if (!sound->samples) return fail("%s: out of memory", name);
  sound->count = pellix_vag_decode(file->data + kVagHeaderBytes, length, sound->samples);
  return 1;
}

/* A WAV file: "RIFF", a size, "WAVE", then chunks, each a 4-byte id, a little-endian 32-bit size
 * and that many bytes, padded to an even length. "fmt " describes the samples, "data" holds
 * them. */
static int is_wav(const Bytes *file) {
  return file->size >= 12 && memcmp(file->data, "RIFF", 4) == 0 &&
         memcmp(file->data + 8, "WAVE", 4) == 0;
}

static int read_wav(const char *name, const Bytes *file, Sound *sound) {
  const uint8_t *format = NULL, *data = NULL;
  uint64_t data_size = 0;
  for (size_t pos = 12; pos + 8 <= file->size;) {
    const uint8_t *chunk = file->data + pos;
    uint64_t size = get_le32(chunk + 4);
    if (size > file->size - pos - 8) size = file->size - pos - 8; /* a cut file */
    if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16) format = chunk + 8;
    if (memcmp(chunk, "data", 4) == 0) {
      data = chunk + 8;
      data_size = size;
      break;
    }
    pos += 8 + size + (size & 1);
  }
  if (!format || !data) return fail("%s: WAV file without a \"fmt \" and a \"data\" chunk", name);
  const uint32_t tag = get_le16(format), channels = get_le16(format + 2);
  const uint32_t bits = get_le16(format + 14);
  if (tag != 1 || bits != 16) {
    return fail("%s: WAV samples are not 16-bit PCM (format tag 0x%04x, %u bits)", name,
                (unsigned)tag, (unsigned)bits);
  }
  if (channels != 1) {
    return fail("%s: WAV file has %u channels; only mono sound is converted", name,
                (unsigned)channels);
  }
  sound->rate = get_le32(format + 4);
  sound->count = data_size / 2;
  sound->samples = malloc((sound->count + 1) * sizeof *sound->samples);
  if (!sound->samples) return fail("%s: out of memory", name);
  for (uint64_t i = 0; i < sound->count; ++i) {
    const int32_t v = (int32_t)get_le16(data + 2 * i); /* 16-bit two's complement */
    sound->samples[i] = v >= 32768 ? v - 65536 : v;
  }
  return 1;
}

/* AICA ADPCM in a WAV file, as players accept it: format tag 0x0020, one channel, 4 bits per
 * sample, block align 1. A "fact" chunk gives the sample count, which the data size alone
 * leaves open when the count is odd. */
enum { kAicaWavHeaderBytes = 58 };

static int write_aica_wav(const char *name, const uint8_t *codes, uint64_t count, uint32_t rate) {
  if (count > UINT32_MAX - 64) return fail("%s: too much sound for a WAV file", name);
  const uint32_t data_size = (uint32_t)((count + 1) / 2);
  uint8_t header[kAicaWavHeaderBytes];
  memcpy(header, "RIFF", 4);
  put_le32(header + 4, kAicaWavHeaderBytes - 8 + data_size + (data_size & 1));
  memcpy(header + 8, "WAVEfmt ", 8);
  put_le32(header + 16, 18);             /* size of the format */
  put_le16(header + 20, 0x0020);         /* format tag: AICA (4-bit) ADPCM */
  put_le16(header + 22, 1);              /* channels */
  put_le32(header + 24, rate);           /* samples per second */
  put_le32(header + 28, (rate + 1) / 2); /* bytes per second, two samples a byte */
  put_le16(header + 32, 1);              /* block align: one byte */
  put_le16(header + 34, 4);              /* bits per sample */
  put_le16(header + 36, 0);              /* no further format bytes */
  memcpy(header + 38, "fact", 4);
  put_le32(header + 42, 4);
  put_le32(header + 46, (uint32_t)count);
  memcpy(header + 50, "data", 4);
  put_le32(header + 54, data_size);

  FILE *f = fopen(name, "wb");
  if (!f) return fail("%s: cannot create", name);
  int written = fwrite(header, 1, sizeof header, f) == sizeof header &&
                fwrite(codes, 1, data_size, f) == data_size &&
                ((data_size & 1) == 0 || fputc(0, f) != EOF); /* pad to an even size */
  /* A full disk may show only when the data leave the buffer: check the flush and the close. */
  written = fflush(f) == 0 && !ferror(f) && written;
  written = fclose(f) == 0 && written;
  return written ? 1 : fail("%s: cannot write (disk full?)", name);
}

/* VAG or WAV, by the file's first bytes. */
static int read_sound(const char *name, const Bytes *file, Sound *sound) {
  int ok;
  if (is_vag(file)) {
    ok = decode_vag(name, file, sound);
  } else if (is_wav(file)) {
    ok = read_wav(name, file, sound);
  } else {
    return fail("%s: neither a VAG file (\"VAGp\" header) nor a WAV file (\"RIFF\" ... \"WAVE\")",
                name);
  }
  if (ok && sound->rate == 0) return fail("%s: sample rate 0", name);
  return ok;
}

static int convert_and_write(const char *input, const Sound *sound, const char *output,
                             uint32_t rate, double gain) {
  /* Output i lies at source position i / ratio: with this count the last output still lies
   * inside the source. Near both ends some taps fall outside the source and count as silence. */
  const double ratio = (double)rate / sound->rate;
  const uint64_t count = sound->count * rate / sound->rate;
  if (count == 0) return fail("%s: no sound to convert", input);

  double *table = malloc((size_t)kTablePhases * 2 * kTableHalfTaps * sizeof *table);
  int32_t *resampled = malloc(count * sizeof *resampled);
  uint8_t *codes = malloc((count + 1) / 2);
  int ok = (table && resampled && codes) || fail("out of memory");
  if (ok) {
    build_polyphase_table(table, kTablePhases, kTableHalfTaps, ratio);
    pellix_resample(sound->samples, (int64_t)sound->count, ratio, table, kTablePhases,
                    kTableHalfTaps, resampled, count);
    /* Rounds to nearest, in place. A gain above 1 can take samples beyond 16 bits; the encoder
     * then holds its output at the 16-bit limits. */
    pellix_scale(resampled, count, gain, resampled);
    pellix_aica_encode(resampled, count, codes);
    ok = write_aica_wav(output, codes, count, rate);
  }
  if (ok) {
    printf("%s: %llu samples at %lu Hz -> %s: %llu samples at %lu Hz\n", input,
           (unsigned long long)sound->count, (unsigned long)sound->rate, output,
           (unsigned long long)count, (unsigned long)rate);
  }
  free(codes);
  free(resampled);
  free(table);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    fputs("usage: convert_audio INPUT OUTPUT.wav RATE [GAIN]\n", stderr);
    return 2;
  }
  char *end;
  const long rate = strtol(argv[3], &end, 10);
  if (*end != '\0' || rate < 1000 || rate > 384000) {
    fail("RATE must be a whole number of samples per second from 1000 to 384000");
    return 2;
  }
  double gain = 1.0;
  if (argc == 5) {
    gain = strtod(argv[4], &end);
    if (*end != '\0' || end == argv[4]) {
      fail("GAIN must be a number, such as 0.5");
      return 2;
    }
  }

  Bytes file = {NULL, 0};
  Sound sound = {NULL, 0, 0};
  const int ok = read_file(argv[1], &file) && read_sound(argv[1], &file, &sound) &&
                 convert_and_write(argv[1], &sound, argv[2], (uint32_t)rate, gain);
  free(sound.samples);
  free(file.data);
  return ok ? 0 : 1;
}
