#include "protocol.h"

#include <stdio.h>

namespace {

// Writes `text` with every control character (below 0x20, and 0x7F) as an escape, so that a
// detail taken from the image or a path cannot break the line. Other bytes, UTF-8 included, are
// written as they are.
void write_escaped(FILE *stream, const char *text) {
  const char *run = text;
  for (const char *c = text; *c != '\0'; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte != 0x7F) continue;
    fwrite(run, 1, static_cast<size_t>(c - run), stream);
    if (byte == '\n') {
      fputs("\\n", stream);
    } else if (byte == '\r') {
      fputs("\\r", stream);
    } else {
      fprintf(stream, "\\x%02x", byte);
    }
    run = c + 1;
  }
  fputs(run, stream);
}

// Standard output took everything written to it so far: the write, the flush and the stream's
// error flag are all checked, as C runtimes differ in which of them shows a failure.
bool flushed_stdout(bool written) {
  if (fflush(stdout) != 0) written = false;
  return written && !ferror(stdout);
}

// The error line is flushed at once, as progress lines are: the run ends right after it, and a
// front end should not depend on the C library's flush at exit (wine's, under load, once lost it).
void print_error_line(const char *message) {
  printf("error %s\n", message);
  fflush(stdout);
}

}  // namespace

void report_error(const char *message, const char *detail) {
  fprintf(stderr, "dravex: %s", message);
  if (detail) {
    fputs(": ", stderr);
    write_escaped(stderr, detail);
  }
  fputc('\n', stderr);
  print_error_line(message);
}

void report_path_error(const char *message, const char *dir, const char *name) {
  fprintf(stderr, "dravex: %s: ", message);
  write_escaped(stderr, dir);
  fputc('/', stderr);
  write_escaped(stderr, name);
  fputc('\n', stderr);
  print_error_line(message);
}

void report_output_error() { fprintf(stderr, "dravex: %s: %s\n", kWriteError, kStandardOutput); }

bool print_progress(uint64_t done, uint64_t total) {
  const int written = printf("progress %llu/%llu\n", static_cast<unsigned long long>(done),
                             static_cast<unsigned long long>(total));
  return flushed_stdout(written >= 0);
}

bool print_done(uint64_t total) {
  const unsigned long long count = total;
  const int written = printf("progress %llu/%llu\ndone\n", count, count);
  return flushed_stdout(written >= 0);
}
