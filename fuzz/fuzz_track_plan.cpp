// Metadata texts of any bytes through the entry parser and the extraction plan. Each input line
// is one entry: its first byte picks the kind of metadata, the rest (at most 511 bytes, as the
// image reader reads them) is the text. Rows are taken as the image reader takes them, up to the
// first entry that does not parse, at most 99; the plan must hold for any such table, however
// absurd its counts: visits and skips never negative and never beyond 32 bits, a stride, the
// files' names, addresses in order when the layout is possible, every frame counted when no row's
// count wraps, and the progress lines of the pacing rule applied frame by frame.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "disc_plan.h"
#include "support/progress_model.h"
#include "track_table.h"

namespace {

// Fills `table` from the input's lines as the image reader would.
void read_rows(const uint8_t *data, size_t size, TrackTable *table) {
  memset(table, 0, sizeof *table);
  const uint8_t *end = data + size;
  while (data < end && table->count < kMaxTracks) {
    const uint8_t *line_end = static_cast<const uint8_t *>(memchr(data, '\n', end - data));
    if (!line_end) line_end = end;
    const size_t line = static_cast<size_t>(line_end - data);
    const MetadataKind kind = static_cast<MetadataKind>(line > 0 ? data[0] % 3 : 0);
    char text[kMetadataTextSize];
    const size_t length =
        line > kMetadataTextSize ? kMetadataTextSize - 1 : (line > 0 ? line - 1 : 0);
    memcpy(text, data + 1, length);
    text[length] = '\0';
    char type_token[kMetadataTextSize];
    if (parse_track_entry(text, kind, &table->rows[table->count], type_token) != kTrackAccepted)
      return;
    if (kind != kCdMetadata) table->uses_gd_metadata = 1;
    if (kind == kOldGdMetadata) table->uses_old_gd_metadata = 1;
    ++table->count;
    data = line_end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TrackTable table;
  read_rows(data, size, &table);
  DiscPlan plan;
  plan_disc(&table, &plan);
  if (plan.count != table.count) abort();

  uint64_t total = 0, counted = 0, visits = 0;
  bool any_wraps = false;
  for (int row = 0; row < plan.count; ++row) {
    const TrackEntry &entry = table.rows[row];
    const TrackPlan &track = plan.rows[row];
    if (track.visit_frames > INT32_MAX || track.skip_frames > track.visit_frames) abort();
    if (track.report_stride == 0) abort();
    if (track.first_report < track.visit_frames && track.first_report < track.skip_frames) abort();
    char name[kTrackNameSize];
    snprintf(name, sizeof name, "track%02d.%s", row + 1, entry.is_audio ? "raw" : "bin");
    if (strcmp(name, track.file_name) != 0) abort();
    if (track.swap_bytes != (entry.is_audio && !table.uses_old_gd_metadata)) abort();
    if (track.raw_mode1 != (strcmp(entry.type, "MODE1") == 0)) abort();

    const int64_t span = int64_t{entry.frames} - entry.pad_frames;
    any_wraps = any_wraps || span < 0 || span > INT32_MAX;
    total += static_cast<uint64_t>(int64_t{entry.frames});
    counted += track.visit_frames + static_cast<uint64_t>(int64_t{entry.pad_frames});
    visits += track.visit_frames;
  }
  if (plan.total_frames != total) abort();
  // A table whose layout is possible puts every track's written frames at addresses within
  // 0 .. 2^31 - 1, each track after the written frames of the one before.
  if (check_layout(&table).fault == kLayoutPossible) {
    int64_t previous_end = 0;
    for (int row = 0; row < plan.count; ++row) {
      const TrackPlan &track = plan.rows[row];
      const int64_t end = int64_t{track.start_lba} + track.visit_frames - track.skip_frames;
      if (track.start_lba < previous_end || end > INT32_MAX) abort();
      previous_end = end;
    }
  }
  // Frames visited plus pad frames add up to the total unless a row's count is negative or wraps.
  if (!any_wraps && counted != total) abort();
  // Frame by frame only where that stays quick.
  if (visits <= (1u << 16) &&
      progress_model::planned_lines(plan) != progress_model::lines(table, plan))
    abort();
  return 0;
}
