// Placement of the tracks on the GD-ROM address space, and the writing of disc.gdi and the track
// files.
#pragma once

#include <stdint.h>

#include <libchdr/chd.h>

#include "track_table.h"

// Bytes of one CD frame in the image: 2352 bytes of sector data, then 96 bytes of subcode.
enum { kFrameBytes = 2448, kSectorBytes = 2352 };

// Where one row goes, all in frames.
struct TrackLayout {
  int32_t start_lba;  // address written into the descriptor
  int32_t span;       // frames of the row that are visited
  int32_t skip;       // leading visited frames that are not written (a stored pregap)
  int32_t advance;    // how far the row moves the next CD-layout address
};

// Layout of row `row` given the sum of `frames` of the earlier rows (`gd_position`) and the end of
// the previous row on the disc (`next_lba`). Counters wrap as 32-bit two's complement values, as
// absurd metadata may make them overflow.
TrackLayout layout_track(const TrackTable *table, int row, int32_t gd_position, int32_t next_lba);

// Frames a row takes in the image: `frames` rounded up to a multiple of 4, with its sign.
int64_t stored_frames(int32_t frames);

// Sum of `frames` over the rows, each sign-extended: the denominator of the progress lines.
uint64_t count_total_frames(const TrackTable *table);

// Creates `out_dir` and writes disc.gdi and the track files into it, printing the intermediate
// progress lines. On failure the error pair has been reported, the open files are closed and false
// is returned; what was written stays on disk.
bool extract_disc(chd_file *image, uint32_t hunkbytes, uint8_t *hunk_buffer,
                  const TrackTable *table, uint64_t total_frames, const char *out_dir);
