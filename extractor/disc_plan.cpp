#include "disc_plan.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

// The third track of a CD-layout image opens the GD-ROM high-density area.
const int32_t kHighDensityStart = 45000;
// Between a data and an audio track a CD has a gap of at least two seconds.
const int32_t kFewestKindChangeGap = 150;
const int kDataTrackMode = 4;
const int kAudioTrackMode = 0;
// About 200 intermediate progress lines per run.
const uint64_t kProgressLines = 200;

uint32_t at_least_zero(int32_t frames) { return frames > 0 ? static_cast<uint32_t>(frames) : 0; }

// Where a row goes, in frames: its address on the disc, the leading visited frames that are not
// written (a stored pregap) and how far it moves the next CD-layout address. Computed in 64 bits,
// where no sum of 99 rows' 32-bit counts overflows: the descriptor takes the low 32 bits, which
// are what 32-bit arithmetic wrapping at every step would give.
struct RowLayout {
  int64_t start_lba, skip, advance;
};

// `gd_position`: sum of `frames` of the earlier rows; `next_lba`: where the previous row ended on
// the disc in the CD layout.
RowLayout layout_row(const TrackTable *table, int row, int64_t gd_position, int64_t next_lba) {
  const TrackEntry &entry = table->rows[row];
  RowLayout layout;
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
      layout.start_lba = next_lba + gap;
    }
  }
  layout.advance = int64_t{entry.frames} - entry.pad_frames - layout.skip;
  return layout;
}

// A progress line follows a written frame when at least `step` frames were processed since the
// last line (all counts unsigned 64-bit, as they wrap with absurd metadata). Within a row the
// frames count up one by one, so its lines fall at a first frame and then every `step` frames
// (every frame when the step is 0). `last_reported` is the count of the last line before the
// row and comes back as the last line's count after it.
void plan_progress(TrackPlan *track, uint64_t step, uint64_t *last_reported) {
  const uint64_t since_last = track->progress_base + track->skip_frames - *last_reported;
  const uint64_t first = track->skip_frames + (since_last >= step ? 0 : step - since_last);
  track->report_stride = step > 0 ? step : 1;
  if (first >= track->visit_frames) {
    track->first_report = track->visit_frames;
    return;
  }
  track->first_report = first;
  const uint64_t lines_after_first = (track->visit_frames - 1 - first) / track->report_stride;
  *last_reported = track->progress_base + first + lines_after_first * track->report_stride;
}

}  // namespace

int64_t stored_frames(int32_t frames) { return (int64_t{frames} + 3) & ~int64_t{3}; }

void plan_disc(const TrackTable *table, DiscPlan *plan) {
  memset(plan, 0, sizeof *plan);
  plan->count = table->count;
  for (int row = 0; row < table->count; ++row)
    plan->total_frames += static_cast<uint64_t>(int64_t{table->rows[row].frames});
  const uint64_t step = plan->total_frames / kProgressLines;

  uint64_t first_frame = 0;  // image frame of the row's first frame
  uint64_t processed = 0;    // frames visited so far, plus the pad frames of finished rows
  uint64_t last_reported = 0;
  int64_t gd_position = 0;
  int64_t next_lba = 0;
  for (int row = 0; row < table->count; ++row) {
    const TrackEntry &entry = table->rows[row];
    const RowLayout layout = layout_row(table, row, gd_position, next_lba);
    TrackPlan &track = plan->rows[row];
    track.start_lba = static_cast<int32_t>(static_cast<uint32_t>(layout.start_lba));
    track.mode = entry.is_audio ? kAudioTrackMode : kDataTrackMode;
    snprintf(track.file_name, sizeof track.file_name, "track%02d.%s", row + 1,
             entry.is_audio ? "raw" : "bin");
    track.first_frame = first_frame;
    track.visit_frames = frames_to_read(entry);
    const uint32_t skip = at_least_zero(static_cast<int32_t>(layout.skip));
    track.skip_frames = skip < track.visit_frames ? skip : track.visit_frames;
    // Images with the older GD-ROM metadata already hold audio least significant byte first.
    track.swap_bytes = entry.is_audio && !table->uses_old_gd_metadata;
    track.raw_mode1 = strcmp(entry.type, "MODE1") == 0;
    track.progress_base = processed;
    plan_progress(&track, step, &last_reported);

    // Pad frames and the filler up to a multiple of 4 are stepped over without being read, and
    // pad frames count as processed.
    first_frame += static_cast<uint64_t>(stored_frames(entry.frames));
    processed += track.visit_frames + static_cast<uint64_t>(int64_t{entry.pad_frames});
    gd_position += entry.frames;
    next_lba = layout.start_lba + layout.advance;
  }
}

LayoutCheck check_layout(const TrackTable *table) {
  int64_t gd_position = 0;
  int64_t next_lba = 0;
  for (int row = 0; row < table->count; ++row) {
    const TrackEntry &entry = table->rows[row];
    // In the CD layout the third track opens the high-density area: tracks before it that reach
    // past its start would hold it, which no disc does.
    if (!table->uses_gd_metadata && row == 2 && next_lba > kHighDensityStart)
      return {kInsideThePreviousTrack, row};
    const RowLayout layout = layout_row(table, row, gd_position, next_lba);
    // The frames the row takes on the disc: with GD-ROM metadata all of them, pad frames
    // included; in the CD layout those written.
    const int64_t end = table->uses_gd_metadata ? layout.start_lba + entry.frames
                                                : layout.start_lba + layout.advance;
    if (layout.start_lba < 0 || end < layout.start_lba || end > INT32_MAX)
      return {kAddressOutOfRange, row};
    gd_position += entry.frames;
    next_lba = layout.start_lba + layout.advance;
  }
  return {kLayoutPossible, 0};
}
