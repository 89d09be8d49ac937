// Placement of rows on the disc and in the image.
#include <string.h>

#include <initializer_list>

#include <gtest/gtest.h>

#include "extract.h"

namespace {

// One track's fields in the order the tests' brace lists give them; make_table copies each one
// into a TrackEntry.
struct Row {
  const char *type;
  int32_t frames, pad_frames, pregap_frames;
  int pregap_in_data;
};

TrackTable make_table(std::initializer_list<Row> rows, int uses_gd_metadata) {
  TrackTable table;
  // Zeroing first leaves count at 0 and every field that a Row does not carry at zero.
  memset(&table, 0, sizeof table);
  for (const Row &row : rows) {
    TrackEntry &entry = table.rows[table.count++];
    strcpy(entry.type, row.type);
    entry.frames = row.frames;
    entry.pad_frames = row.pad_frames;
    entry.pregap_frames = row.pregap_frames;
    entry.pregap_in_data = row.pregap_in_data;
    // Only the exact type "AUDIO" is audio, so a row of "MODE1" after one of "AUDIO" counts as
    // another kind.
    entry.is_audio = strcmp(row.type, "AUDIO") == 0;
  }
  table.uses_gd_metadata = uses_gd_metadata;
  return table;
}

// Runs the rows through layout_track the way the extraction does.
void expect_layout(const TrackTable &table, std::initializer_list<TrackLayout> expected) {
  ASSERT_EQ((int)expected.size(), table.count);
  // gd_position sums the frames of the rows before this one, and next_lba is where the previous
  // track ended on the disc.
  int32_t gd_position = 0, next_lba = 0;
  int row = 0;
  for (const TrackLayout &want : expected) {
    SCOPED_TRACE(row);
    const TrackLayout got = layout_track(&table, row, gd_position, next_lba);
    EXPECT_EQ(got.start_lba, want.start_lba);
    EXPECT_EQ(got.span, want.span);
    EXPECT_EQ(got.skip, want.skip);
    EXPECT_EQ(got.advance, want.advance);
    // This adds raw frames, not the span: in the GD test, row 0 adds 450 although its span is 300.
    gd_position += table.rows[row].frames;
    next_lba = got.start_lba + got.advance;
    ++row;
  }
}

// Row 1: an audio track follows a data track, so it starts at 300 + 150 = 450, skips its 150
// stored pregap frames and advances 900 - 150 = 750. Row 6: it starts at 547260 + 20 = 547280 and
// advances 10 - 20 = -10. Row 8: it starts at 547430 - 7 = 547423.
TEST(LayoutTrack, CdRebuildsGapsAndOpensTheHighDensityAreaWithTrack3) {
  const TrackTable table = make_table({{"MODE1_RAW", 300, 0, 0, 0},
                                       {"AUDIO", 900, 0, 150, 1},
                                       {"MODE1_RAW", 500000, 0, 0, 0},
                                       {"AUDIO", 2000, 0, 150, 1},
                                       {"AUDIO", 100, 0, 0, 0},    // same kind: no gap
                                       {"MODE1", 10, 0, 20, 0},    // other kind: at least 150
                                       {"MODE1", 10, 0, 20, 1},    // same kind: its pregap
                                       {"AUDIO", 10, 0, -500, 0},  // signed: other kind, 150
                                       {"AUDIO", 10, 0, -7, 0}},   // same kind: -7 as it is
                                      0);
  expect_layout(table, {{0, 300, 0, 300},
                        {450, 900, 150, 750},
                        {45000, 500000, 0, 500000},
                        {545150, 2000, 150, 1850},
                        {547000, 100, 0, 100},
                        {547250, 10, 0, 10},
                        {547280, 10, 20, -10},
                        {547420, 10, 0, 10},
                        {547423, 10, 0, 10}});
}

// Row 1 starts at 40000 + 150 = 40150 and ends at 49150, yet row 2 still starts at 45000.
TEST(LayoutTrack, CdTrack3StartsAt45000EvenBehindTheEarlierTracks) {
  const TrackTable table = make_table({{"MODE1", 40000, 0, 0, 0},
                                       {"AUDIO", 9000, 0, 0, 0},
                                       {"AUDIO", 4, 0, 0, 0},
                                       {"AUDIO", 4, 0, 0, 0}},
                                      0);
  expect_layout(table,
                {{0, 40000, 0, 40000}, {40150, 9000, 0, 9000}, {45000, 4, 0, 4}, {45004, 4, 0, 4}});
}

TEST(LayoutTrack, GdFollowsTheFrameCountsPadIncluded) {
  // Pregap fields play no part in this layout.
  const TrackTable table = make_table({{"MODE1_RAW", 450, 150, 0, 0},
                                       {"AUDIO", 44550, 43550, 150, 1},
                                       {"MODE1_RAW", 500000, 0, 0, 0}},
                                      1);
  // Each span is frames minus pad frames (450 - 150 = 300, 44550 - 43550 = 1000), and row 2 starts
  // at 450 + 44550 = 45000.
  expect_layout(table, {{0, 300, 0, 300}, {450, 1000, 0, 1000}, {45000, 500000, 0, 500000}});
  EXPECT_EQ(count_total_frames(&table), 545000u);
}

// 2147483647 becomes 2147483648, one past the int32_t range, so the result has a wider type; -5
// becomes -4.
TEST(StoredFrames, RoundsUpToWholeGroupsOfFourWithTheSign) {
  EXPECT_EQ(stored_frames(0), 0);
  EXPECT_EQ(stored_frames(450), 452);
  EXPECT_EQ(stored_frames(452), 452);
  EXPECT_EQ(stored_frames(2147483647), 2147483648);
  EXPECT_EQ(stored_frames(-5), -4);
  const TrackTable table =
      make_table({{"MODE1", -1, 0, 0, 0}, {"MODE1", 3, 0, 0, 0}, {"MODE1", 0, 0, 0, 0}}, 1);
  // The total adds frames as they are: -1 + 3 + 0 = 2, not the sum of the stored_frames values.
  EXPECT_EQ(count_total_frames(&table), 2u);
}

}  // namespace
