#include "extract.h"

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

#include "protocol.h"

namespace {

// The third track of a CD-layout image opens the GD-ROM high-density area.
const int32_t kHighDensityStart = 45000;
// Between a data and an audio track a CD has a gap of at least two seconds.
const int32_t kFewestKindChangeGap = 150;
const int kDataTrackMode = 4;
const int kAudioTrackMode = 0;
// About 200 intermediate progress lines per run.
const uint64_t kProgressLines = 200;
const uint64_t kNoHunk = UINT64_MAX;
enum { kPathSize = 4096 };
const char kDescriptorName[] = "disc.gdi";

int32_t add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

int32_t sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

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
  report_path_error("cannot write", dir, name);
  return false;
}

}  // namespace

int64_t stored_frames(int32_t frames) { return ((int64_t)frames + 3) & ~(int64_t)3; }

uint64_t count_total_frames(const TrackTable *table) {
  uint64_t total = 0;
  for (int row = 0; row < table->count; ++row) total += (uint64_t)(int64_t)table->rows[row].frames;
  return total;
}

TrackLayout layout_track(const TrackTable *table, int row, int32_t gd_position, int32_t next_lba) {
  const TrackEntry &entry = table->rows[row];
  TrackLayout layout;
  layout.span = sub32(entry.frames, entry.pad_frames);
  if (table->uses_gd_metadata) {
    layout.skip = 0;
    layout.start_lba = gd_position;
  } else {
    layout.skip = entry.pregap_in_data ? entry.pregap_frames : 0;
    if (row == 0) {
      layout.start_lba = 0;
    } else if (row == 2) {
      layout.start_lba = kHighDensityStart;
    } else {
      int32_t gap = entry.pregap_frames;
      if (entry.is_audio != table->rows[row - 1].is_audio && gap < kFewestKindChangeGap)
        gap = kFewestKindChangeGap;
      layout.start_lba = add32(next_lba, gap);
    }
  }
  layout.advance = sub32(layout.span, layout.skip);
  return layout;
}

bool extract_disc(chd_file *image, uint32_t hunkbytes, uint8_t *hunk_buffer,
                  const TrackTable *table, uint64_t total_frames, const char *out_dir) {
  // An empty directory would make the paths "/disc.gdi" and "/track01.bin": the root of the file
  // system, or on Windows of the current drive. Refused before anything is made or opened.
  if (out_dir[0] == '\0') return fail("cannot write", "empty output directory", nullptr, nullptr);
  make_directory(out_dir);
  char descriptor_path[kPathSize];
  FILE *descriptor =
      build_path(descriptor_path, out_dir, kDescriptorName) ? fopen(descriptor_path, "w") : nullptr;
  if (!descriptor) return fail_to_open(out_dir, kDescriptorName, nullptr);
  if (fprintf(descriptor, "%d\n", table->count) < 0)
    return fail("write error (disk full?)", descriptor_path, descriptor, nullptr);

  const uint64_t frames_per_hunk = hunkbytes / kFrameBytes;
  const uint64_t progress_step = total_frames / kProgressLines;
  uint64_t processed_frames = 0;
  uint64_t last_reported = 0;
  uint64_t cached_hunk = kNoHunk;  // survives from one track to the next
  uint64_t source_base = 0;        // image frame of the current row's first frame
  int32_t gd_position = 0;
  int32_t next_lba = 0;
  uint8_t frame[kSectorBytes];

  for (int row = 0; row < table->count; ++row) {
    const TrackEntry &entry = table->rows[row];
    const TrackLayout layout = layout_track(table, row, gd_position, next_lba);
    char name[32];
    snprintf(name, sizeof name, "track%02d.%s", row + 1, entry.is_audio ? "raw" : "bin");
    char track_path[kPathSize];
    FILE *track = build_path(track_path, out_dir, name) ? fopen(track_path, "wb") : nullptr;
    if (!track) return fail_to_open(out_dir, name, descriptor);
    // Images with the older GD-ROM metadata already hold audio least significant byte first.
    const bool swap = entry.is_audio && !table->uses_old_gd_metadata;

    for (int32_t j = 0; j < layout.span; ++j) {
      const uint64_t k = source_base + (uint64_t)j;
      const uint64_t hunk = k / frames_per_hunk;
      if (hunk != cached_hunk) {
        // A hunk number beyond 32 bits is out of range; it must not wrap to another hunk.
        const chd_error status = hunk > UINT32_MAX ? CHDERR_HUNK_OUT_OF_RANGE
                                                   : chd_read(image, (uint32_t)hunk, hunk_buffer);
        if (status != CHDERR_NONE)
          return fail("read error (damaged CHD?)", chd_error_string(status), descriptor, track);
        cached_hunk = hunk;
      }
      if (j >= layout.skip) {
        const uint8_t *sector = hunk_buffer + (k - hunk * frames_per_hunk) * kFrameBytes;
        if (swap) {
          copy_swapped(frame, sector);
          sector = frame;
        }
        if (fwrite(sector, 1, kSectorBytes, track) != kSectorBytes)
          return fail("write error (disk full?)", track_path, descriptor, track);
        if (processed_frames - last_reported >= progress_step) {
          print_progress(processed_frames, total_frames, true);
          last_reported = processed_frames;
        }
      }
      ++processed_frames;
    }
    // Pad frames and the filler up to a multiple of 4 are stepped over without being read.
    source_base += (uint64_t)stored_frames(entry.frames);
    gd_position = add32(gd_position, entry.frames);
    processed_frames += (uint64_t)(int64_t)entry.pad_frames;

    if (!close_written(track))
      return fail("write error (disk full?)", track_path, descriptor, nullptr);
    if (fprintf(descriptor, "%d %d %d %d %s 0\n", row + 1, layout.start_lba,
                entry.is_audio ? kAudioTrackMode : kDataTrackMode, (int)kSectorBytes, name) < 0)
      return fail("write error (disk full?)", descriptor_path, descriptor, nullptr);
    next_lba = add32(layout.start_lba, layout.advance);
  }
  if (!close_written(descriptor))
    return fail("write error (disk full?)", descriptor_path, nullptr, nullptr);
  return true;
}
