// The plan of an extraction, from the track table alone: placement on the disc and in the image,
// file names, byte order, and the progress lines.
#include <string.h>

#include <initializer_list>

#include <gtest/gtest.h>

#include "disc_plan.h"
#include "support/progress_model.h"

namespace {

// One track row as given to make_table; a type of exactly "AUDIO" marks the track as audio.
struct Row {
  const char *type;
  int32_t frames, pad_frames, pregap_frames;
  int pregap_in_data;
};

// Zeroes the whole table first, so every field a row does not set is 0, then appends rows in
// order; the caller keeps within table.rows and within the size of the type field.
TrackTable make_table(std::initializer_list<Row> rows, int uses_gd_metadata,
                      int uses_old_gd_metadata = 0) {
  TrackTable table;
  memset(&table, 0, sizeof table);
  for (const Row &row : rows) {
    TrackEntry &entry = table.rows[table.count++];
    strcpy(entry.type, row.type);
    entry.frames = row.frames;
    entry.pad_frames = row.pad_frames;
    entry.pregap_frames = row.pregap_frames;
    entry.pregap_in_data = row.pregap_in_data;
    entry.is_audio = strcmp(row.type, "AUDIO") == 0;
  }
  table.uses_gd_metadata = uses_gd_metadata;
  table.uses_old_gd_metadata = uses_old_gd_metadata;
  return table;
}

// Copies out the plan that plan_disc fills from the table.
DiscPlan plan_of(const TrackTable &table) {
  DiscPlan plan;
  plan_disc(&table, &plan);
  return plan;
}

// The three placement fields a test compares: start on the disc, frames visited and frames
// skipped.
struct Placement {
  int32_t start_lba;
  uint32_t visit_frames, skip_frames;
};

// The row count is asserted first so the loop never reads past plan.count, then rows are compared
// in order.
void expect_placements(const DiscPlan &plan, std::initializer_list<Placement> expected) {
  ASSERT_EQ(static_cast<int>(expected.size()), plan.count);
  int row = 0;
  for (const Placement &want : expected) {
    SCOPED_TRACE(row);
    EXPECT_EQ(plan.rows[row].start_lba, want.start_lba);
    EXPECT_EQ(plan.rows[row].visit_frames, want.visit_frames);
    EXPECT_EQ(plan.rows[row].skip_frames, want.skip_frames);
    ++row;
  }
}

// CD layout: a track after another of the other kind, data or audio, starts at least 150 frames
// on; a track of the same kind adds its own pregap; and track 3 always opens at 45000.
TEST(PlanDisc, CdRebuildsGapsAndOpensTheHighDensityAreaWithTrack3) {
  const DiscPlan plan = plan_of(make_table({{"MODE1_RAW", 300, 0, 0, 0},
                                            {"AUDIO", 900, 0, 150, 1},
                                            {"MODE1_RAW", 500000, 0, 0, 0},
                                            {"AUDIO", 2000, 0, 150, 1},
                                            {"AUDIO", 100, 0, 0, 0},    // same kind: no gap
                                            {"MODE1", 10, 0, 20, 0},    // other kind: at least 150
                                            {"MODE1", 10, 0, 20, 1},    // same kind: its pregap
                                            {"AUDIO", 10, 0, -500, 0},  // signed: other kind, 150
                                            {"AUDIO", 10, 0, -7, 0},    // same kind: -7 as it is
                                            {"AUDIO", 10, 0, 30, 1}},   // a pregap past the end
                                           0));
  // Expected values traced: a start is the previous start, plus frames minus stored pregap, plus
  // the gap. Row 1: 300 + 150 = 450, advance 900 - 150 = 750. Row 6: 547250 + 10 + 20 = 547280,
  // skipping 10 of its 20 pregap frames. Row 7: 547280 - 10 + 150 = 547420. Row 8: 547420 + 10 - 7
  // = 547423.
  expect_placements(plan, {{0, 300, 0},
                           {450, 900, 150},
                           {45000, 500000, 0},
                           {545150, 2000, 150},
                           {547000, 100, 0},
                           {547250, 10, 0},
                           {547280, 10, 10},  // its advance is -10
                           {547420, 10, 0},
                           {547423, 10, 0},
                           {547463, 10, 10}});
}

// One layout check: the fault expected and, for a fault, the row it must name.
struct LayoutCase {
  const char *what;
  TrackTable table;
  LayoutFault fault;
  int row;
};

TEST(CheckLayout, EveryTrackWithinTheAddressesAndAfterTheOneBefore) {
  // In the "after the third" case, track 4 starts at 45004 + (kMost - 45008) = kMost - 4, and its
  // 4 frames take it exactly to 2^31 - 1; one more frame of pregap is out of range.
  const int32_t kMost = INT32_MAX;
  const LayoutCase cases[] = {
      {"CD: tracks 1 and 2 end at 45000, where track 3 starts",
       make_table({{"MODE1", 40000, 0, 0, 0}, {"AUDIO", 4850, 0, 0, 0}, {"MODE1", 4, 0, 0, 0}}, 0),
       kLayoutPossible, 0},
      {"CD: one frame further, track 3 would start inside track 2",
       make_table({{"MODE1", 40000, 0, 0, 0}, {"AUDIO", 4851, 0, 0, 0}, {"MODE1", 4, 0, 0, 0}}, 0),
       kInsideThePreviousTrack, 2},
      {"CD: track 2 starts past 45000 after a long pregap, even with no frames",
       make_table({{"MODE1", 4, 0, 0, 0}, {"MODE1", 0, 0, 44997, 0}, {"MODE1", 4, 0, 0, 0}}, 0),
       kInsideThePreviousTrack, 2},
      {"CD: a stored pregap does not count on the disc",
       make_table({{"MODE1", 4, 0, 0, 0}, {"AUDIO", 44996, 0, 300, 1}, {"MODE1", 4, 0, 0, 0}}, 0),
       kLayoutPossible, 0},
      {"CD: a pregap near 2^31 takes track 2 past the addresses",
       make_table({{"MODE1", 4, 0, 0, 0}, {"AUDIO", 4, 0, kMost - 1, 0}, {"MODE1", 4, 0, 0, 0}}, 0),
       kAddressOutOfRange, 1},
      {"CD: a track after the third that ends at 2^31 - 1",
       make_table({{"MODE1", 4, 0, 0, 0},
                   {"MODE1", 4, 0, 0, 0},
                   {"MODE1", 4, 0, 0, 0},
                   {"MODE1", 4, 0, kMost - 45008, 0}},
                  0),
       kLayoutPossible, 0},
      {"CD: one frame of pregap more",
       make_table({{"MODE1", 4, 0, 0, 0},
                   {"MODE1", 4, 0, 0, 0},
                   {"MODE1", 4, 0, 0, 0},
                   {"MODE1", 4, 0, kMost - 45007, 0},
                   {"MODE1", 4, 0, kMost, 0}},
                  0),
       kAddressOutOfRange, 3},
      {"GD: pad frames count; the last track ends at 2^31 - 1",
       make_table({{"MODE1", kMost - 8, kMost - 8, 0, 0},
                   {"AUDIO", 4, 0, kMost, 1},  // pregaps play no part
                   {"MODE1", 4, 0, 0, 0}},
                  1),
       kLayoutPossible, 0},
      {"GD: one frame more",
       make_table({{"MODE1", kMost - 8, kMost - 8, 0, 0},
                   {"AUDIO", 5, 0, 0, 0},
                   {"MODE1", 4, 0, 0, 0},
                   {"MODE1", 0, 0, 0, 0}},
                  1),
       kAddressOutOfRange, 2},
      {"GD: sums that wrap 32 bits",
       make_table(
           {{"MODE1", kMost, kMost, 0, 0}, {"MODE1", kMost, kMost, 0, 0}, {"MODE1", 4, 0, 0, 0}},
           1),
       kAddressOutOfRange, 1},
      {"GD: the high-density area is the metadata's business",
       make_table({{"MODE1", 40000, 0, 0, 0}, {"AUDIO", 9000, 0, 0, 0}, {"MODE1", 4, 0, 0, 0}}, 1),
       kLayoutPossible, 0},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.what);
    const LayoutCheck check = check_layout(&c.table);
    EXPECT_EQ(check.fault, c.fault);
    // Only a fault names a row, so the row is checked only then.
    if (c.fault != kLayoutPossible) {
      EXPECT_EQ(check.row, c.row);
    }
  }
}

// GD layout: each start is the previous start plus its frames with the pad included; the visit is
// frames minus pad.
TEST(PlanDisc, GdFollowsTheFrameCountsPadIncludedAndNamesTheFiles) {
  // Pregap fields play no part in this layout.
  const DiscPlan plan = plan_of(make_table({{"MODE1_RAW", 450, 150, 0, 0},
                                            {"AUDIO", 44550, 43550, 150, 1},
                                            {"MODE1_RAW", 500000, 0, 0, 0}},
                                           1));
  // Row 0: 450 - 150 = 300 visited; row 1 starts at 450 and visits 44550 - 43550 = 1000; row 2
  // starts at 450 + 44550 = 45000.
  expect_placements(plan, {{0, 300, 0}, {450, 1000, 0}, {45000, 500000, 0}});
  // 45000 + 500000: the sum of the rows' frames with the pad included.
  EXPECT_EQ(plan.total_frames, 545000u);
  // Image frames advance by stored_frames: 0, then stored_frames(450) = 452, then 452 +
  // stored_frames(44550) = 452 + 44552 = 45004.
  const uint64_t first_frames[] = {0, 452, 45004};
  const char *names[] = {"track01.bin", "track02.raw", "track03.bin"};
  const int modes[] = {4, 0, 4};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(plan.rows[row].first_frame, first_frames[row]);
    EXPECT_STREQ(plan.rows[row].file_name, names[row]);
    EXPECT_EQ(plan.rows[row].mode, modes[row]);
    // Only the audio row swaps bytes here.
    EXPECT_EQ(plan.rows[row].swap_bytes, row == 1);
  }
}

// Audio swaps bytes unless uses_old_gd_metadata is set; data never swaps under either.
TEST(PlanDisc, AudioKeepsItsByteOrderOnlyWithTheOlderGdMetadata) {
  const Row rows[] = {{"MODE1", 4, 0, 0, 0}, {"AUDIO", 4, 0, 0, 0}, {"MODE1", 4, 0, 0, 0}};
  for (int old : {0, 1}) {
    const DiscPlan plan = plan_of(make_table({rows[0], rows[1], rows[2]}, 1, old));
    EXPECT_EQ(plan.rows[1].swap_bytes, !old);
    EXPECT_FALSE(plan.rows[0].swap_bytes);
  }
}

// Only the type "MODE1" gets raw_mode1; MODE1_RAW, AUDIO and MODE2_RAW do not.
TEST(PlanDisc, OnlyMode1TracksGetRawSectorsMadeAroundTheirData) {
  const DiscPlan plan = plan_of(make_table({{"MODE1", 4, 0, 0, 0},
                                            {"MODE1_RAW", 4, 0, 0, 0},
                                            {"AUDIO", 4, 0, 0, 0},
                                            {"MODE2_RAW", 4, 0, 0, 0}},
                                           1));
  const bool expected[] = {true, false, false, false};
  for (int row = 0; row < 4; ++row) EXPECT_EQ(plan.rows[row].raw_mode1, expected[row]);
}

TEST(PlanDisc, NegativeAndWrappingCountsVisitNothingOrWhatTheirLowBitsSay) {
  // frames - pad is taken in 32 bits: negative visits nothing, a wrapped difference is what it
  // wraps to. A negative row moves the next rows' image frames back, with its sign.
  const DiscPlan plan = plan_of(make_table({{"MODE1", -8, 0, 0, 0},
                                            {"MODE1", 5, 9, 0, 0},
                                            {"MODE1", INT32_MIN, 1, 0, 0},
                                            {"MODE1", 3, 0, 0, 0}},
                                           1));
  // Traced: row 1 starts at 0 - 8 = -8 and visits nothing, since 5 - 9 < 0. Row 2 starts at -8 + 5
  // = -3, and INT32_MIN - 1 wraps to INT32_MAX. Row 3 starts at -3 + INT32_MIN, which wraps in 32
  // bits to INT32_MAX - 2.
  expect_placements(plan, {{0, 0, 0}, {-8, 0, 0}, {-3, INT32_MAX, 0}, {INT32_MAX - 2, 3, 0}});
  EXPECT_EQ(plan.rows[1].first_frame, (uint64_t)-8);
  EXPECT_EQ(plan.rows[3].first_frame,
            static_cast<uint64_t>(INT64_C(-2147483648)));  // -8 + 8 + INT32_MIN
}

// Rounds up to a multiple of 4, toward positive infinity for negatives too (-5 gives -4), with a
// wider result: 2147483647 becomes 2^31.
TEST(StoredFrames, RoundsUpToWholeGroupsOfFourWithTheSign) {
  EXPECT_EQ(stored_frames(0), 0);
  EXPECT_EQ(stored_frames(450), 452);
  EXPECT_EQ(stored_frames(452), 452);
  EXPECT_EQ(stored_frames(2147483647), 2147483648);
  EXPECT_EQ(stored_frames(-5), -4);
  const DiscPlan plan = plan_of(
      make_table({{"MODE1", -1, 0, 0, 0}, {"MODE1", 3, 0, 0, 0}, {"MODE1", 0, 0, 0, 0}}, 1));
  // The total sums raw frame counts, -1 + 3 + 0 = 2, not stored frames, which would give 0 + 4 + 0
  // = 4.
  EXPECT_EQ(plan.total_frames, 2u);
}

TEST(PlanDisc, ProgressLinesFollowTheRuleFrameByFrame) {
  const TrackTable tables[] = {
      // Fewer than 200 frames: a line after every written frame, from 0.
      make_table({{"MODE1", 5, 2, 0, 0}, {"AUDIO", 0, 0, 0, 0}, {"AUDIO", 6, 1, 0, 0}}, 1),
      // 200 to 399 frames: a step of 1; pad frames count.
      make_table({{"MODE1", 150, 40, 0, 0}, {"AUDIO", 100, 0, 0, 0}, {"MODE1", 99, 3, 0, 0}}, 1),
      // Stored pregaps are counted but get no line; a negative pregap skips nothing.
      make_table({{"MODE1", 3000, 0, 0, 0},
                  {"AUDIO", 1000, 0, 700, 1},
                  {"MODE1", 413, 0, 0, 0},
                  {"AUDIO", 900, 0, -20, 1}},
                 0),
      // A pregap longer than its track, and rows too short to reach the next line.
      make_table({{"MODE1", 40000, 0, 0, 0},
                  {"AUDIO", 50, 0, 900, 1},
                  {"MODE1", 7, 0, 0, 0},
                  {"AUDIO", 3, 0, 0, 0},
                  {"MODE1", 9001, 0, 0, 0}},
                 0),
      // A negative row: the count falls back and the next line waits for the step again.
      make_table({{"MODE1", 4000, 0, 0, 0}, {"MODE1", -3000, 0, 0, 0}, {"MODE1", 5000, 0, 0, 0}},
                 1),
  };
  for (const TrackTable &table : tables) {
    const DiscPlan plan = plan_of(table);
    // Every row steps by at least one frame, so a progress line can never be due at every step
    // forever.
    for (int row = 0; row < plan.count; ++row) EXPECT_GE(plan.rows[row].report_stride, 1u);
    // The lines the plan schedules must equal those progress_model derives from the table and the
    // plan, for each table above.
    EXPECT_EQ(progress_model::planned_lines(plan), progress_model::lines(table, plan));
  }
}

}  // namespace
