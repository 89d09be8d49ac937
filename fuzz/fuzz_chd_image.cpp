// Whole CHD images of any bytes through what dravex does with an image: the header read alone
// (hunks beyond what dravex accepts end there), then the image opened from memory through libchdr's
// core-file callbacks (an image that opens must have the same header read alone), the header
// checks, the track table and the plan, then the hunk reads of the extraction in its order (up to
// its first failure), then every hunk of the image in turn, also of images whose header dravex
// refuses. Output files are not written. The work is capped per input: at most kMostReads hunk
// reads and kDecodeBudget bytes of hunks decoded, but always one hunk, however large. Checks: a
// track table that reads keeps within kMostFramesToRead frames to read and places its tracks on a
// possible disc, and the plan visits no more; every hunk read twice, into buffers filled with
// different bytes, gives the same result, and on success the same bytes, so no byte of a hunk that
// libchdr reports as read is left unwritten. Faults inside libchdr (in the fuzzing tree it is built
// with the sanitizers too) end the run as they do in the code under test.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <libchdr/chd.h>

#include "disc_plan.h"
#include "extract.h"
#include "track_table.h"

namespace {

const int kMostReads = 64;
const uint64_t kDecodeBudget = uint64_t{4} << 20;

// The input as a read-only file for libchdr.
struct MemoryFile {
  const uint8_t *data;
  uint64_t size;
  uint64_t position;
};

uint64_t memory_size(void *file) { return static_cast<MemoryFile *>(file)->size; }

size_t memory_read(void *buffer, size_t size, size_t count, void *file) {
  MemoryFile *memory = static_cast<MemoryFile *>(file);
  if (size == 0 || memory->position >= memory->size) return 0;
  const uint64_t whole = (memory->size - memory->position) / size;
  const size_t items = whole < count ? static_cast<size_t>(whole) : count;
  memcpy(buffer, memory->data + memory->position, items * size);
  memory->position += items * size;
  return items;
}

int memory_close(void *) { return 0; }

// Like fseek: a position beyond the end is allowed (reads there return nothing), one before the
// start is not.
int memory_seek(void *file, int64_t offset, int whence) {
  MemoryFile *memory = static_cast<MemoryFile *>(file);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = memory->position;
  if (whence == SEEK_END) base = memory->size;
  if (offset < 0 && static_cast<uint64_t>(-(offset + 1)) + 1 > base) return -1;
  memory->position = base + static_cast<uint64_t>(offset);
  return 0;
}

const core_file_callbacks kMemoryCallbacks = {memory_size, memory_read, memory_close, memory_seek};

// Reads hunks twice, into buffers filled with different bytes, within the decode budget.
struct HunkReader {
  chd_file *image;
  uint32_t hunkbytes;
  uint8_t *first;
  uint8_t *second;
  int reads;
  uint64_t decoded;

  // False when the budget is spent; otherwise `status` is libchdr's result.
  bool read(uint32_t hunk, chd_error *status) {
    if (reads > 0 && (reads == kMostReads || decoded + 2 * uint64_t{hunkbytes} > kDecodeBudget))
      return false;
    ++reads;
    decoded += 2 * uint64_t{hunkbytes};
    memset(first, 0x00, hunkbytes);
    memset(second, 0xFF, hunkbytes);
    *status = chd_read(image, hunk, first);
    if (chd_read(image, hunk, second) != *status) abort();
    if (*status == CHDERR_NONE && memcmp(first, second, hunkbytes) != 0) abort();
    return true;
  }
};

// The hunk reads of the extraction, as extract_disc makes them, up to the first that fails.
void read_as_extraction(const DiscPlan &plan, HunkReader *reader) {
  const uint64_t frames_per_hunk = reader->hunkbytes / kFrameBytes;
  uint64_t cached_hunk = UINT64_MAX;
  for (int row = 0; row < plan.count; ++row) {
    const TrackPlan &track = plan.rows[row];
    for (uint32_t j = 0; j < track.visit_frames; ++j) {
      const uint64_t hunk = (track.first_frame + j) / frames_per_hunk;
      if (hunk == cached_hunk) continue;
      chd_error status;
      if (hunk > UINT32_MAX || !reader->read(static_cast<uint32_t>(hunk), &status) ||
          status != CHDERR_NONE)
        return;
      cached_hunk = hunk;
    }
  }
}

// A stream over the input's bytes: in memory where the C library can (fmemopen), in a temporary
// file on Windows, whose C library cannot.
FILE *stream_of(const uint8_t *data, size_t size) {
#ifdef _WIN32
  FILE *file = tmpfile();
  if (file && (fwrite(data, 1, size, file) != size || fseek(file, 0, SEEK_SET) != 0)) {
    fclose(file);
    return nullptr;
  }
  return file;
#else
  return fmemopen(const_cast<uint8_t *>(data), size, "rb");
#endif
}

}  // namespace

// dravex reports on standard output and standard error; libFuzzer's mask keeps its own output
// and the sanitizers' reports on a copy of standard error and silences the rest.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static std::vector<char *> arguments;
  static char quiet[] = "-close_fd_mask=3";
  arguments.assign(*argv, *argv + *argc);
  arguments.push_back(quiet);
  arguments.push_back(nullptr);
  *argc += 1;
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // dravex reads the header alone before it opens the image; an image that opens has the same
  // header read alone.
  MemoryFile header_file = {data, size, 0};
  chd_header header_alone;
  const chd_error header_status =
      chd_read_header_core_file_callbacks(&kMemoryCallbacks, &header_file, &header_alone);
  // Hunks beyond kMostHunkBytes (up to 128 MiB, a buffer of that size for every codec) are
  // refused before opening, so such images are not opened: they would only make the fuzzer slow.
  if (header_status == CHDERR_NONE && header_alone.hunkbytes > kMostHunkBytes) return 0;
  MemoryFile file = {data, size, 0};
  chd_file *image = nullptr;
  if (chd_open_core_file_callbacks(&kMemoryCallbacks, &file, CHD_OPEN_READ, nullptr, &image) !=
      CHDERR_NONE)
    return 0;
  // An image that dravex refuses for its header still has its hunks read, so that libchdr's
  // readers meet every hunk size.
  const chd_header *header = chd_get_header(image);
  if (header_status != CHDERR_NONE || header_alone.hunkbytes != header->hunkbytes ||
      header_alone.totalhunks != header->totalhunks || header_alone.unitbytes != header->unitbytes)
    abort();
  const bool accepted = check_image_header(header);
  HunkReader reader = {image, header->hunkbytes, nullptr, nullptr, 0, 0};
  reader.first = static_cast<uint8_t *>(malloc(reader.hunkbytes));
  reader.second = static_cast<uint8_t *>(malloc(reader.hunkbytes));

  // The track table reads the metadata through a stream of its own over the same bytes.
  FILE *stream = size > 0 ? stream_of(data, size) : nullptr;
  TrackTable table;
  TrackTexts texts;
  if (accepted && stream && reader.first && reader.second &&
      read_track_table(image, stream, &table, &texts) &&
      check_layout(&table).fault == kLayoutPossible) {
    uint64_t frames_in_all = 0;
    for (int row = 0; row < table.count; ++row) frames_in_all += frames_to_read(table.rows[row]);
    if (frames_in_all > kMostFramesToRead) abort();
    DiscPlan plan;
    plan_disc(&table, &plan);
    uint64_t visits = 0;
    for (int row = 0; row < plan.count; ++row) visits += plan.rows[row].visit_frames;
    if (visits != frames_in_all) abort();
    read_as_extraction(plan, &reader);
  }
  chd_error status;
  for (uint32_t hunk = 0; reader.first && reader.second && hunk < header->totalhunks; ++hunk)
    if (!reader.read(hunk, &status)) break;

  if (stream) fclose(stream);
  free(reader.first);
  free(reader.second);
  chd_close(image);
  return 0;
}
