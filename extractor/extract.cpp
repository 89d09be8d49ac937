#include "extract.h"

#include <stdio.h>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

#include "cd_sector.h"
#include "protocol.h"

namespace {

const uint64_t kNoHunk = UINT64_MAX;
enum { kPathSize = 4096 };
const char kDescriptorName[] = "disc.gdi";

void make_directory(const char *path) {
  // The result is not examined: an existing directory is fine, and one that could not be made
  // shows up when the descriptor cannot be opened.
#ifdef _WIN32
  _mkdir(path);
#else
  mkdir(path, 0777);
#endif
}

// A path that does not fit is refused rather than used cut, which would write another file.
bool build_path(char (&path)[kPathSize], const char *dir, const char *name) {
  int length = snprintf(path, kPathSize, "%s/%s", dir, name);
  return length >= 0 && length < kPathSize;
}

// The image holds CD audio samples most significant byte first; track files hold them least
// significant byte first.
void copy_swapped(uint8_t *to, const uint8_t *from) {
  for (int i = 0; i < kSectorBytes; i += 2) {
    to[i] = from[i + 1];
    to[i + 1] = from[i];
  }
}

// Closes whatever is still open, then reports: everything written so far reaches the disk.
bool fail(const char *message, const char *detail, FILE *descriptor, FILE *track) {
  if (track) fclose(track);
  if (descriptor) fclose(descriptor);
  report_error(message, detail);
  return false;
}

// The same when standard output failed: only the standard-error line can still be written.
bool fail_output(FILE *descriptor, FILE *track) {
  if (track) fclose(track);
  if (descriptor) fclose(descriptor);
  report_output_error();
  return false;
}

// Flushes and closes `file`; false if any of it failed. Runtimes differ in where a failed write
// shows: some only in fclose, and one (wine's msvcrt) only in fflush, with fwrite returning the
// full count, ferror 0 and fclose 0 when the data fit its buffer. So all three are checked.
bool close_written(FILE *file) {
  bool written = fflush(file) == 0;
  if (ferror(file)) written = false;
  if (fclose(file) != 0) written = false;
  return written;
}

// The same for a file that could not be opened: the detail is its whole path, even one that
// did not fit the path buffer.
bool fail_to_open(const char *dir, const char *name, FILE *descriptor) {
  if (descriptor) fclose(descriptor);
  report_path_error(kCannotWrite, dir, name);
  return false;
}

}  // namespace

bool check_image_header(const chd_header *header) {
  if (header->unitbytes != kFrameBytes) {
    report_error(kNotCdImage, nullptr);
    return false;
  }
  if (header->hunkbytes < kFrameBytes) {
    report_error(kHunkTooSmall, nullptr);
    return false;
  }
  // Every writer makes hunks of whole units. In a hunk that ends inside a frame, the frames after
  // its first whole ones would be read from the wrong place.
  if (header->hunkbytes % kFrameBytes != 0) {
    report_error(kNotCdImage, kHunkNotWholeFrames);
    return false;
  }
  if (header->hunkbytes > kMostHunkBytes) {
    report_error(kNotCdImage, kHunkTooLarge);
    return false;
  }
  const uint64_t hunks_to_hold =
      (uint64_t{kMostImageFrames} - 1) / (header->hunkbytes / kFrameBytes) + 1;
  if (header->totalhunks > hunks_to_hold) {
    report_error(kNotCdImage, kTooManyFrames);
    return false;
  }
  return true;
}

bool extract_disc(chd_file *image, uint32_t hunkbytes, uint8_t *hunk_buffer, const DiscPlan *plan,
                  const char *out_dir) {
  // An empty directory would make the paths "/disc.gdi" and "/track01.bin": the root of the file
  // system, or on Windows of the current drive. Refused before anything is made or opened.
  if (out_dir[0] == '\0') return fail(kCannotWrite, kEmptyOutputDirectory, nullptr, nullptr);
  make_directory(out_dir);
  char descriptor_path[kPathSize];
  FILE *descriptor =
      build_path(descriptor_path, out_dir, kDescriptorName) ? fopen(descriptor_path, "w") : nullptr;
  if (!descriptor) return fail_to_open(out_dir, kDescriptorName, nullptr);
  if (fprintf(descriptor, "%d\n", plan->count) < 0)
    return fail(kWriteError, descriptor_path, descriptor, nullptr);

  const uint64_t frames_per_hunk = hunkbytes / kFrameBytes;
  uint64_t cached_hunk = kNoHunk;  // survives from one track to the next
  uint8_t frame[kSectorBytes];

  for (int row = 0; row < plan->count; ++row) {
    const TrackPlan &track_plan = plan->rows[row];
    char track_path[kPathSize];
    FILE *track =
        build_path(track_path, out_dir, track_plan.file_name) ? fopen(track_path, "wb") : nullptr;
    if (!track) return fail_to_open(out_dir, track_plan.file_name, descriptor);

    uint64_t next_report = track_plan.first_report;
    for (uint32_t j = 0; j < track_plan.visit_frames; ++j) {
      const uint64_t k = track_plan.first_frame + j;
      const uint64_t hunk = k / frames_per_hunk;
      if (hunk != cached_hunk) {
        // A hunk number beyond 32 bits is out of range; it must not wrap to another hunk.
        const chd_error status = hunk > UINT32_MAX
                                     ? CHDERR_HUNK_OUT_OF_RANGE
                                     : chd_read(image, static_cast<uint32_t>(hunk), hunk_buffer);
        if (status != CHDERR_NONE)
          return fail(kReadError, chd_error_string(status), descriptor, track);
        cached_hunk = hunk;
      }
      if (j < track_plan.skip_frames) continue;
      const uint8_t *sector = hunk_buffer + (k - hunk * frames_per_hunk) * kFrameBytes;
      if (track_plan.swap_bytes) {
        copy_swapped(frame, sector);
        sector = frame;
      } else if (track_plan.raw_mode1) {
        // Disc addresses wrap as 32-bit values, like the start addresses.
        make_mode1_sector(
            frame, sector,
            static_cast<uint32_t>(track_plan.start_lba) + (j - track_plan.skip_frames));
        sector = frame;
      }
      if (fwrite(sector, 1, kSectorBytes, track) != kSectorBytes)
        return fail(kWriteError, track_path, descriptor, track);
      if (j == next_report) {
        if (!print_progress(track_plan.progress_base + j, plan->total_frames))
          return fail_output(descriptor, track);
        next_report += track_plan.report_stride;
      }
    }

    if (!close_written(track)) return fail(kWriteError, track_path, descriptor, nullptr);
    if (fprintf(descriptor, "%d %d %d %d %s 0\n", row + 1, track_plan.start_lba, track_plan.mode,
                static_cast<int>(kSectorBytes), track_plan.file_name) < 0)
      return fail(kWriteError, descriptor_path, descriptor, nullptr);
  }
  if (!close_written(descriptor)) return fail(kWriteError, descriptor_path, nullptr, nullptr);
  return true;
}
