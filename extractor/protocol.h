// The line protocol that a front end reads from dravex: progress lines, "done" and the error pair.
#pragma once

#include <stdint.h>

// Prints "dravex: <message>[: <detail>]" to standard error, then "error <message>" to standard
// output. `detail` is null for a message that carries none.
void report_error(const char *message, const char *detail);

// The same pair with the path "<dir>/<name>" as detail, however long it is.
void report_path_error(const char *message, const char *dir, const char *name);

// Prints "progress <done>/<total>"; `flush` is set for the intermediate lines that the front end
// must see at once.
void print_progress(uint64_t done, uint64_t total, bool flush);
