// dravex <image.chd> <out_dir>: turns a CD or GD-ROM image into disc.gdi and one file per track.
#include <stdio.h>
#include <stdlib.h>

#include <libchdr/chd.h>

#include "disc_plan.h"
#include "extract.h"
#include "protocol.h"
#include "track_table.h"

namespace {

// Every failure ends here: the image is closed and the buffer freed so that nothing leaks, and
// the status tells the front end that the run failed.
int finish_failed(chd_file *image, FILE *image_file, uint8_t *hunk_buffer) {
  free(hunk_buffer);
  if (image) chd_close(image);
  fclose(image_file);
  return 1;
}

// Whether the tracks make a disc: the layout depends on the kinds of all rows, so it is checked
// once the whole table is read. A refused layout reports the entry at fault, or for a CD-style
// list whose first two tracks reach past 45000 a message of its own.
bool layout_possible(const TrackTable &table, const TrackTexts &texts) {
  const LayoutCheck layout = check_layout(&table);
  if (layout.fault == kInsideThePreviousTrack) {
    report_error(kHighDensityAreaTaken, nullptr);
    return false;
  }
  if (layout.fault == kAddressOutOfRange) {
    report_error(kUnreadableMetadata, texts.rows[layout.row]);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    report_error(kUsage, nullptr);
    return 1;
  }
  const char *image_path = argv[1];
  const char *out_dir = argv[2];

  // The image is opened here, not by libchdr, so that the track metadata can be read through
  // the same stream (read_track_table); libchdr reads the rest and leaves the stream open.
  FILE *image_file = fopen(image_path, "rb");
  if (!image_file) {
    report_error(kCannotOpen, chd_error_string(CHDERR_FILE_NOT_FOUND));
    return 1;
  }
  // The header is checked before the image is opened: opening reads the map and sets up every
  // codec, which for an image dravex refuses could ask for far more memory than it needs.
  chd_header header;
  const chd_error read = chd_read_header_file(image_file, &header);
  if (read != CHDERR_NONE) {
    report_error(kCannotOpen, chd_error_string(read));
    return finish_failed(nullptr, image_file, nullptr);
  }
  if (!check_image_header(&header)) return finish_failed(nullptr, image_file, nullptr);

  chd_file *image = nullptr;
  const chd_error opened = chd_open_file(image_file, CHD_OPEN_READ, nullptr, &image);
  if (opened != CHDERR_NONE) {
    report_error(kCannotOpen, chd_error_string(opened));
    return finish_failed(nullptr, image_file, nullptr);
  }
  const uint32_t hunkbytes = chd_get_header(image)->hunkbytes;

  TrackTable table;
  TrackTexts texts;
  if (!read_track_table(image, image_file, &table, &texts) || !layout_possible(table, texts))
    return finish_failed(image, image_file, nullptr);
  DiscPlan plan;
  plan_disc(&table, &plan);

  uint8_t *hunk_buffer = static_cast<uint8_t *>(malloc(hunkbytes));
  if (!hunk_buffer) {
    report_error(kOutOfMemory, nullptr);
    return finish_failed(image, image_file, nullptr);
  }
  if (!extract_disc(image, hunkbytes, hunk_buffer, &plan, out_dir))
    return finish_failed(image, image_file, hunk_buffer);

  if (!print_done(plan.total_frames)) {
    report_output_error();
    return finish_failed(image, image_file, hunk_buffer);
  }
  chd_close(image);
  fclose(image_file);
  free(hunk_buffer);
  return 0;
}
