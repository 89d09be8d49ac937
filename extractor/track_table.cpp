#include "track_table.h"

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

// An entry's text is read as formatted input (sscanf) would read it against
// "TRACK:%d TYPE:%s SUBTYPE:%s FRAMES:%d PAD:%d PREGAP:%d PGTYPE:%s PGSUB:%s POSTGAP:%d" (GD-ROM
// kinds) or the same without PAD (CD kind), field by field up to the first that does not match.
// It is matched here rather than with sscanf because sscanf's result for a number beyond 32 bits
// is undefined and differs between C runtimes.
enum FieldSlot {
  kTrackSlot,
  kTypeSlot,
  kSubtypeSlot,
  kFramesSlot,
  kPadSlot,
  kPregapSlot,
  kPregapTypeSlot,
  kPregapSubtypeSlot,
  kPostgapSlot,
  kSlotCount
};

// A field: the literal text before it, where it goes, whether it is a number (%d) or a token
// (%s), and whether only the GD-ROM kinds have it (PAD).
struct FieldFormat {
  const char *literal;
  FieldSlot slot;
  bool number;
  bool gd_only;
};

// clang-format off
const FieldFormat kTrackFields[] = {
    {"TRACK:", kTrackSlot, true, false},
    {" TYPE:", kTypeSlot, false, false},
    {" SUBTYPE:", kSubtypeSlot, false, false},
    {" FRAMES:", kFramesSlot, true, false},
    {" PAD:", kPadSlot, true, true},
    {" PREGAP:", kPregapSlot, true, false},
    {" PGTYPE:", kPregapTypeSlot, false, false},
    {" PGSUB:", kPregapSubtypeSlot, false, false},
    {" POSTGAP:", kPostgapSlot, true, false},
};
// clang-format on

// Fields up to FRAMES (CD) or PAD (GD) must be read for an entry to be usable.
const int kGdFewestFields = 5;
const int kCdFewestFields = 4;

struct FieldValue {
  int32_t number;
  const char *token;  // points into the text; not terminated
  size_t token_length;
};

// White space as the C locale has it.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char *skip_blanks(const char *p) {
  while (is_blank(*p)) ++p;
  return p;
}

// A blank of the literal matches any run of white space, none included; any other character
// matches only itself. Null when the text does not match.
const char *match_literal(const char *p, const char *literal) {
  for (; *literal != '\0'; ++literal) {
    if (is_blank(*literal)) {
      p = skip_blanks(p);
    } else if (*p == *literal) {
      ++p;
    } else {
      return nullptr;
    }
  }
  return p;
}

// A number as %d reads one: white space, an optional sign, then every decimal digit that follows,
// at least one. A number that is negative or above 2^31 - 1 clears *in_range (and is stored as 0):
// no count of frames or track can be that. Null when no digit comes.
const char *read_number(const char *p, int32_t *value, bool *in_range) {
  p = skip_blanks(p);
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!is_digit(*p)) return nullptr;
  int32_t magnitude = 0;
  bool fits = true;
  for (; is_digit(*p); ++p) {
    const int32_t digit = *p - '0';
    if (magnitude > (INT32_MAX - digit) / 10) fits = false;
    if (fits) magnitude = magnitude * 10 + digit;
  }
  if (!fits || (negative && magnitude != 0)) {
    *in_range = false;
    magnitude = 0;
  }
  *value = magnitude;
  return p;
}

// A token as %s reads one: white space, then the run of characters up to the next white space,
// at least one. Null when the text ends first.
const char *read_token(const char *p, FieldValue *value) {
  p = skip_blanks(p);
  const char *start = p;
  while (*p != '\0' && !is_blank(*p)) ++p;
  if (p == start) return nullptr;
  value->token = start;
  value->token_length = static_cast<size_t>(p - start);
  return p;
}

// Reads the fields of the entry's kind in order into `values` (by slot) up to the first that
// does not match. Returns how many were read; *in_range is cleared if a number read is out of
// range.
int match_fields(const char *text, bool cd, FieldValue *values, bool *in_range) {
  const char *p = text;
  int matched = 0;
  for (const FieldFormat &format : kTrackFields) {
    if (cd && format.gd_only) continue;
    p = match_literal(p, format.literal);
    if (p) {
      FieldValue &value = values[format.slot];
      p = format.number ? read_number(p, &value.number, in_range) : read_token(p, &value);
    }
    if (!p) return matched;
    ++matched;
  }
  return matched;
}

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
  FieldValue values[kSlotCount] = {};
  bool in_range = true;
  const bool cd = kind == kCdMetadata;
  const int matched = match_fields(text, cd, values, &in_range);
  if (values[kTypeSlot].token) {
    const size_t length = values[kTypeSlot].token_length < kMetadataTextSize - 1
                              ? values[kTypeSlot].token_length
                              : kMetadataTextSize - 1;
    memcpy(type_token, values[kTypeSlot].token, length);
    type_token[length] = '\0';
  }
  if (matched < (cd ? kCdFewestFields : kGdFewestFields) || !in_range) return kTrackUnreadable;

  row->track_number = values[kTrackSlot].number;
  row->frames = values[kFramesSlot].number;
  row->pad_frames = values[kPadSlot].number;
  row->pregap_frames = values[kPregapSlot].number;
  row->pregap_in_data = values[kPregapTypeSlot].token && values[kPregapTypeSlot].token[0] == 'V';
  // No track can have more pad frames, or frames of a stored pregap, than frames.
  if (row->pad_frames > row->frames) return kTrackUnreadable;
  if (cd && row->pregap_in_data && row->pregap_frames > row->frames) return kTrackUnreadable;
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
