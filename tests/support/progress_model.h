// The progress lines of an extraction by the pacing rule itself, frame by frame: after each
// written frame comes a line when at least total / 200 frames were counted since the last one;
// skipped (stored pregap) frames and pad frames count too. A second implementation of what the
// plan derives in closed form; keep the two in step.
#ifndef DRAVEX_TESTS_PROGRESS_MODEL_H
#define DRAVEX_TESTS_PROGRESS_MODEL_H

#include <stdint.h>

#include <vector>

#include "disc_plan.h"

namespace progress_model {

// The progress counts of the lines, in order, for the visits and skips that `plan` gives the
// rows of `table`.
inline std::vector<uint64_t> lines(const TrackTable &table, const DiscPlan &plan) {
  const uint64_t step = plan.total_frames / 200;
  std::vector<uint64_t> lines;
  uint64_t processed = 0, last = 0;
  for (int row = 0; row < plan.count; ++row) {
    for (uint32_t j = 0; j < plan.rows[row].visit_frames; ++j, ++processed) {
      if (j < plan.rows[row].skip_frames || processed - last < step) continue;
      lines.push_back(processed);
      last = processed;
    }
    processed += static_cast<uint64_t>(int64_t{table.rows[row].pad_frames});
  }
  return lines;
}

// The same counts as the plan states them: a first frame and a stride per row.
inline std::vector<uint64_t> planned_lines(const DiscPlan &plan) {
  std::vector<uint64_t> lines;
  for (int row = 0; row < plan.count; ++row) {
    const TrackPlan &track = plan.rows[row];
    for (uint64_t j = track.first_report; j < track.visit_frames; j += track.report_stride)
      lines.push_back(track.progress_base + j);
  }
  return lines;
}

}  // namespace progress_model

#endif  // DRAVEX_TESTS_PROGRESS_MODEL_H
