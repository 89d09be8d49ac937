#include "track_table.h"

#include <stdio.h>
#include <string.h>

#include "protocol.h"

namespace {

struct MetadataSource {
  uint32_t tag;
  MetadataKind kind;
};

// Looked up in this order for every track index: the first kind that has an entry describes it.
const MetadataSource kMetadataSources[] = {
    {GDROM_TRACK_METADATA_TAG, kGdMetadata},
    {GDROM_OLD_METADATA_TAG, kOldGdMetadata},
    {CDROM_TRACK_METADATA2_TAG, kCdMetadata},
};

// The token buffers are as large as the whole text, so a width never cuts a token short: cutting
// would leave the rest of the token to fail the next literal and turn a bad TYPE into an
// unreadable entry.
const char kGdFormat[] =
    "TRACK:%d TYPE:%511s SUBTYPE:%511s FRAMES:%d PAD:%d PREGAP:%d PGTYPE:%511s PGSUB:%511s "
    "POSTGAP:%d";
const char kCdFormat[] =
    "TRACK:%d TYPE:%511s SUBTYPE:%511s FRAMES:%d PREGAP:%d PGTYPE:%511s PGSUB:%511s POSTGAP:%d";

// Conversions up to FRAMES (CD) or PAD (GD) must be read for an entry to be usable.
const int kGdFewestConversions = 5;
const int kCdFewestConversions = 4;

const char *const kAcceptedTypes[] = {"AUDIO", "MODE1_RAW", "MODE1", "MODE2_RAW"};

bool is_accepted_type(const char *type) {
  for (const char *accepted : kAcceptedTypes) {
    if (strcmp(type, accepted) == 0) return true;
  }
  return false;
}

}  // namespace

TrackParse parse_track_entry(const char *text, MetadataKind kind, TrackEntry *row,
                             char *type_token) {
  memset(row, 0, sizeof *row);
  type_token[0] = '\0';
  char pregap_type[kMetadataTextSize] = "";
  char discarded[kMetadataTextSize];  // SUBTYPE and PGSUB, matched and dropped
  int track = 0, frames = 0, pad = 0, pregap = 0, postgap = 0;

  int converted;
  int fewest;
  if (kind == kCdMetadata) {
    converted = sscanf(text, kCdFormat, &track, type_token, discarded, &frames, &pregap,
                       pregap_type, discarded, &postgap);
    fewest = kCdFewestConversions;
  } else {
    converted = sscanf(text, kGdFormat, &track, type_token, discarded, &frames, &pad, &pregap,
                       pregap_type, discarded, &postgap);
    fewest = kGdFewestConversions;
  }
  if (converted < fewest) return kTrackUnreadable;

  row->track_number = track;
  row->frames = frames;
  row->pad_frames = pad;
  row->pregap_frames = pregap;
  row->pregap_in_data = pregap_type[0] == 'V';
  // A token too long for the field cannot be one of the accepted types.
  if (strlen(type_token) >= sizeof row->type || !is_accepted_type(type_token))
    return kTrackUnsupportedType;
  strcpy(row->type, type_token);
  row->is_audio = strcmp(row->type, "AUDIO") == 0;
  return kTrackAccepted;
}

uint32_t frames_to_read(const TrackEntry &row) {
  const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(row.frames) -
                                            static_cast<uint32_t>(row.pad_frames));
  return span > 0 ? static_cast<uint32_t>(span) : 0;
}

bool read_track_table(chd_file *image, TrackTable *table) {
  memset(table, 0, sizeof *table);
  uint64_t frames_in_all = 0;
  int index = 0;
  for (; index < kMaxTracks; ++index) {
    char text[kMetadataTextSize];
    uint32_t length = 0;
    const MetadataSource *source = nullptr;
    for (const MetadataSource &candidate : kMetadataSources) {
      uint32_t tag = 0;
      uint8_t flags = 0;
      const chd_error found = chd_get_metadata(image, candidate.tag, static_cast<uint32_t>(index),
                                               text, kMetadataTextSize - 1, &length, &tag, &flags);
      if (found == CHDERR_NONE) {
        source = &candidate;
        break;
      }
      // Only a missing entry lets the next kind be tried: any other failure (a chain of entries
      // that loops, an entry beyond the end of the file) leaves the track list unknown.
      if (found != CHDERR_METADATA_NOT_FOUND) {
        report_error(kUnreadableMetadata, chd_error_string(found));
        return false;
      }
    }
    if (!source) break;
    // An entry longer than the buffer is matched on its first 511 bytes.
    text[length < kMetadataTextSize - 1 ? length : kMetadataTextSize - 1] = '\0';

    char type_token[kMetadataTextSize];
    TrackParse parsed = parse_track_entry(text, source->kind, &table->rows[index], type_token);
    if (source->kind != kCdMetadata) table->uses_gd_metadata = 1;
    if (source->kind == kOldGdMetadata) table->uses_old_gd_metadata = 1;
    if (parsed == kTrackUnreadable) {
      report_error(kUnreadableMetadata, text);
      return false;
    }
    if (parsed == kTrackUnsupportedType) {
      report_error(kUnsupportedType, type_token);
      return false;
    }
    frames_in_all += frames_to_read(table->rows[index]);
    if (frames_in_all > kMostFramesToRead) {
      report_error(kUnreadableMetadata, text);
      return false;
    }
  }
  if (index < 3) {
    report_error(kTooFewTracks, nullptr);
    return false;
  }
  table->count = index;
  return true;
}
