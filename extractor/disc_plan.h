// The plan of an extraction: where every track lies on the disc and in the image, what its file
// is called, and which progress lines it owes. A pure function of the track table; the writer
// (extract.h) only carries it out.
#ifndef DRAVEX_DISC_PLAN_H
#define DRAVEX_DISC_PLAN_H

#include <stdint.h>

#include "track_table.h"

// Bytes of one CD frame in the image: 2352 bytes of sector data, then 96 bytes of subcode.
enum { kFrameBytes = 2448, kSectorBytes = 2352 };

// Track file names are "track01.bin" to "track99.raw".
enum { kTrackNameSize = 16 };

struct TrackPlan {
  // The descriptor line: "<number> <start_lba> <mode> 2352 <file_name> 0".
  int32_t start_lba;
  int mode;  // 4 for data, 0 for audio
  char file_name[kTrackNameSize];
  // The image frames visited, first_frame + 0 to first_frame + visit_frames - 1, in order. The
  // first skip_frames of them (a stored pregap) are read but not written. first_frame carries the
  // image's frame arithmetic as it is: a row behind rows of negative size lies "below" frame 0
  // and wraps far beyond the image, where its hunks cannot be read.
  uint64_t first_frame;
  uint32_t visit_frames;  // at most INT32_MAX
  uint32_t skip_frames;   // at most visit_frames
  bool swap_bytes;        // exchange the bytes of each 16-bit sample (audio stored MSB first)
  // A MODE1 track: the image holds each sector's 2048 user bytes at the start of the frame, and
  // the file gets the raw Mode 1 sector made around them (cd_sector.h), at disc address
  // start_lba + its index in the file.
  bool raw_mode1;
  // Progress lines of the row: after the written frame j (j from first_report on, every
  // report_stride frames, while j < visit_frames) comes the line for progress_base + j frames.
  uint64_t progress_base;
  uint64_t first_report;   // visit_frames or more: the row owes no line
  uint64_t report_stride;  // at least 1
};

struct DiscPlan {
  TrackPlan rows[kMaxTracks];
  int count;
  // Sum of the rows' `frames`, each sign-extended: the denominator of every progress line.
  uint64_t total_frames;
};

// Plans the extraction of `table` into `plan`. Two layouts place the tracks on the disc: with
// GD-ROM metadata every track starts where the frames (pad frames included) of the earlier tracks
// end; with CD metadata the gaps between tracks are rebuilt and the third track opens the
// high-density area at 45000. Disc addresses wrap as 32-bit two's complement values for a table
// that check_layout refuses.
void plan_disc(const TrackTable *table, DiscPlan *plan);

enum LayoutFault {
  kLayoutPossible,
  // The row would start, or its frames on the disc would end, outside 0 .. 2^31 - 1.
  kAddressOutOfRange,
  // The row would start inside the one before it: in the CD layout, the third track at 45000
  // when the first two reach past it.
  kInsideThePreviousTrack,
};

struct LayoutCheck {
  LayoutFault fault;
  int row;  // the first row at fault
};

// Whether the tracks of `table`, placed as plan_disc places them, make a disc that can be: each
// at an address of the descriptor, none inside another.
LayoutCheck check_layout(const TrackTable *table);

// Frames a row takes in the image: `frames` rounded up to a multiple of 4, with its sign.
int64_t stored_frames(int32_t frames);

#endif  // DRAVEX_DISC_PLAN_H
