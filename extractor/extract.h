// The writing of an extraction: disc.gdi and the track files, as the plan (disc_plan.h) says.
#ifndef DRAVEX_EXTRACT_H
#define DRAVEX_EXTRACT_H

#include <stdint.h>

#include <libchdr/chd.h>

#include "disc_plan.h"
#include "track_table.h"

// Hunks of CD images are at most this large: chdman makes them of at most 1 MiB, and other
// makers keep to its sizes. A larger hunk would only make every codec's buffers larger (each
// holds a hunk), so it is refused before the image is opened.
enum { kMostHunkBytes = 1 << 20 };

// An image's hunks hold at most this many frames: twice the most a track list reads
// (kMostFramesToRead), which leaves room for the pad frames of GD-ROM rows and the filler frames
// after each track, which are stored but not read. The map of a larger image would cost memory for
// frames that are never read.
enum { kMostImageFrames = 2 * kMostFramesToRead };

// Accepts an image made of CD frames whose hunks hold at least one frame each (frames are located
// by dividing by the frames per hunk) and whole frames only, are at most kMostHunkBytes long and
// hold at most kMostImageFrames frames in all. Otherwise reports the error pair and returns false.
// Looks at the header alone, so that an image is refused before it is opened and its map read.
bool check_image_header(const chd_header *header);

// Creates `out_dir` and writes disc.gdi and the track files into it, reading the image through
// `hunk_buffer` (hunkbytes bytes) and printing the intermediate progress lines. On failure the
// error pair has been reported, the open files are closed and false is returned; what was
// written stays on disk.
bool extract_disc(chd_file *image, uint32_t hunkbytes, uint8_t *hunk_buffer, const DiscPlan *plan,
                  const char *out_dir);

#endif  // DRAVEX_EXTRACT_H
