// The line protocol that a front end reads from dravex: progress lines, "done" and the error pair.
#ifndef DRAVEX_PROTOCOL_H
#define DRAVEX_PROTOCOL_H

#include <stdint.h>

// The fixed messages of the error pair. Front ends match them, so each is written here only.
constexpr char kUsage[] = "usage: dravex <image.chd> <out_dir>";
constexpr char kCannotOpen[] = "cannot open the CHD";
constexpr char kNotCdImage[] = "not a CD / GD-ROM CHD";
constexpr char kHunkTooSmall[] = "hunk smaller than a CD frame";
constexpr char kUnreadableMetadata[] = "unreadable track metadata";
constexpr char kUnsupportedType[] = "unsupported track type";
constexpr char kTooFewTracks[] = "not a GD-ROM image (fewer than 3 tracks)";
constexpr char kHighDensityAreaTaken[] =
    "not a GD-ROM image (tracks 1 and 2 reach past frame 45000)";
constexpr char kOutOfMemory[] = "out of memory";
constexpr char kCannotWrite[] = "cannot write";
constexpr char kReadError[] = "read error (damaged CHD?)";
constexpr char kWriteError[] = "write error (disk full?)";
// The details of kNotCdImage for an image of CD frames larger than any disc's image.
constexpr char kHunkTooLarge[] = "hunks larger than 1 MiB";
// The detail of kNotCdImage for hunks that end inside a frame.
constexpr char kHunkNotWholeFrames[] = "hunks not a whole number of frames";
constexpr char kTooManyFrames[] = "more than 2097152 frames";
// The detail of kCannotWrite for an empty output directory, whose paths would lie in the root.
constexpr char kEmptyOutputDirectory[] = "empty output directory";
// The detail of kWriteError when standard output itself cannot be written.
constexpr char kStandardOutput[] = "standard output";

// Prints "dravex: <message>[: <detail>]" to standard error, then "error <message>" to standard
// output. `detail` is null for a message that carries none. Control characters of the detail
// (which may come from the image or a path) are written as escapes, \n, \r or \xhh, so that
// each stream gets one line.
void report_error(const char *message, const char *detail);

// The same pair with the path "<dir>/<name>" as detail, however long it is.
void report_path_error(const char *message, const char *dir, const char *name);

// Reports that standard output cannot be written: the standard-error line alone,
// "dravex: write error (disk full?): standard output", as standard output cannot carry the
// "error" line.
void report_output_error();

// Prints "progress <done>/<total>" and flushes standard output, as the front end must see it at
// once. False when standard output did not take the line.
bool print_progress(uint64_t done, uint64_t total);

// Prints the final pair, "progress <total>/<total>" and "done", and flushes standard output.
// False when standard output did not take it.
bool print_done(uint64_t total);

#endif  // DRAVEX_PROTOCOL_H
