// The writing of an extraction: disc.gdi and the track files, as the plan (disc_plan.h) says.
#ifndef DRAVEX_EXTRACT_H
#define DRAVEX_EXTRACT_H

#include <stdint.h>

#include <libchdr/chd.h>

#include "disc_plan.h"

// Accepts an image made of CD frames whose hunks hold at least one frame each (frames are located
// by dividing by the frames per hunk). Otherwise reports the error pair and returns false.
bool check_image_header(chd_file *image);

// Creates `out_dir` and writes disc.gdi and the track files into it, reading the image through
// `hunk_buffer` (hunkbytes bytes) and printing the intermediate progress lines. On failure the
// error pair has been reported, the open files are closed and false is returned; what was
// written stays on disk.
bool extract_disc(chd_file *image, uint32_t hunkbytes, uint8_t *hunk_buffer, const DiscPlan *plan,
                  const char *out_dir);

#endif  // DRAVEX_EXTRACT_H
