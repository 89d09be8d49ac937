#include "protocol.h"

#include <stdio.h>

void report_error(const char *message, const char *detail) {
  fprintf(stderr, "dravex: %s%s%s\n", message, detail ? ": " : "", detail ? detail : "");
  printf("error %s\n", message);
}

void report_path_error(const char *message, const char *dir, const char *name) {
  fprintf(stderr, "dravex: %s: %s/%s\n", message, dir, name);
  printf("error %s\n", message);
}

void print_progress(uint64_t done, uint64_t total, bool flush) {
  printf("progress %llu/%llu\n", static_cast<unsigned long long>(done),
         static_cast<unsigned long long>(total));
  if (flush) fflush(stdout);
}
