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

// A metadata entry in the file: tag (32 bits), flags (8 bits) and length of the text (24 bits),
// the offset of the next entry (64 bits, 0 ending the chain), all big-endian, then the text.
const uint64_t kEntryHeaderBytes = 16;

// libchdr walks the chain from its start for every lookup of an entry by tag and index, at most
// kMostChainEntries entries, fails with CHDERR_INVALID_DATA at a loop (watched with Brent's
// method: the offset met at each power-of-two step is kept, and meeting it again is a loop) or
// past the cap, and ends the chain where an entry header cannot be read. Up to three lookups per
// track, each walking a long chain whole, took seconds; the chain is walked here once, the same
// way, so that every lookup gets the answer libchdr's would.
const uint32_t kMostChainEntries = 65536;

struct EntryPlace {
  uint64_t offset;
  uint32_t length;
};

// The first kMaxTracks entries of one kind, in chain order.
struct KindEntries {
  EntryPlace places[kMaxTracks];
  int count;
};

struct MetadataIndex {
  KindEntries kinds[3];  // by MetadataKind
  // What a lookup beyond the entries found gives: CHDERR_METADATA_NOT_FOUND when the chain
  // ended, CHDERR_INVALID_DATA when it looped or passed the cap.
  chd_error chain_end;
};

bool seek_to(FILE *file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
#ifdef _WIN32
  return _fseeki64(file, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool read_at(FILE *file, uint64_t offset, void *buffer, size_t size) {
  return seek_to(file, offset) && fread(buffer, 1, size, file) == size;
}

// Entry headers are read through a window of the file: a chain usually runs forward through
// entries that lie side by side, and one read of the window then serves many of them, where a seek
// and a read per entry cost a system call or two each (and the whole stream buffer on runtimes
// that drop it at every seek). Windows the size of a stream buffer cost no more than those reads
// when the chain jumps about.
enum { kWindowBytes = 4096 };

struct ChainReader {
  FILE *file;
  uint64_t start;  // file offset of window[0]
  size_t filled;   // bytes of the window read
  uint8_t window[kWindowBytes];
};

// The 16 bytes at `offset`; false when the file does not hold them all.
bool read_entry_header(ChainReader *reader, uint64_t offset, uint8_t *header) {
  if (offset < reader->start || offset - reader->start > reader->filled ||
      reader->filled - (offset - reader->start) < kEntryHeaderBytes) {
    reader->start = offset;
    reader->filled = seek_to(reader->file, offset)
                         ? fread(reader->window, 1, sizeof reader->window, reader->file)
                         : 0;
    if (reader->filled < kEntryHeaderBytes) return false;
  }
  memcpy(header, reader->window + (offset - reader->start), kEntryHeaderBytes);
  return true;
}

uint64_t big_endian(const uint8_t *bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

void index_metadata(FILE *file, uint64_t first_offset, MetadataIndex *index) {
  memset(index, 0, sizeof *index);
  index->chain_end = CHDERR_METADATA_NOT_FOUND;
  ChainReader reader;
  reader.file = file;
  reader.start = 0;
  reader.filled = 0;
  uint64_t saved_offset = 0;
  uint32_t next_save = 1;
  uint32_t walked = 0;
  for (uint64_t offset = first_offset; offset != 0;) {
    if (++walked > kMostChainEntries || offset == saved_offset) {
      index->chain_end = CHDERR_INVALID_DATA;
      return;
    }
    if (walked == next_save) {
      saved_offset = offset;
      next_save *= 2;
    }
    uint8_t header[kEntryHeaderBytes];
    if (!read_entry_header(&reader, offset, header)) return;
    const uint32_t tag = static_cast<uint32_t>(big_endian(header, 4));
    for (const MetadataSource &source : kMetadataSources) {
      KindEntries &entries = index->kinds[source.kind];
      if (tag == source.tag && entries.count < kMaxTracks)
        entries.places[entries.count++] = {offset,
                                           static_cast<uint32_t>(big_endian(header + 5, 3))};
    }
    offset = big_endian(header + 8, 8);
  }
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

bool read_track_table(chd_file *image, FILE *image_file, TrackTable *table, TrackTexts *texts) {
  memset(table, 0, sizeof *table);
  MetadataIndex index;
  index_metadata(image_file, chd_get_header(image)->metaoffset, &index);
  uint64_t frames_in_all = 0;
  int row = 0;
  for (; row < kMaxTracks; ++row) {
    const EntryPlace *place = nullptr;
    MetadataKind kind = kGdMetadata;
    for (const MetadataSource &candidate : kMetadataSources) {
      const KindEntries &entries = index.kinds[candidate.kind];
      if (row < entries.count) {
        place = &entries.places[row];
        kind = candidate.kind;
        break;
      }
      // Only a missing entry lets the next kind be tried: a chain of entries that loops or is
      // too long leaves the track list unknown.
      if (index.chain_end != CHDERR_METADATA_NOT_FOUND) {
        report_error(kUnreadableMetadata, chd_error_string(index.chain_end));
        return false;
      }
    }
    if (!place) break;
    char *text = texts->rows[row];
    // An entry longer than the buffer is matched on its first 511 bytes.
    const uint32_t length =
        place->length < kMetadataTextSize - 1 ? place->length : kMetadataTextSize - 1;
    if (!read_at(image_file, place->offset + kEntryHeaderBytes, text, length)) {
      report_error(kUnreadableMetadata, chd_error_string(CHDERR_READ_ERROR));
      return false;
    }
    text[length] = '\0';

    char type_token[kMetadataTextSize];
    TrackParse parsed = parse_track_entry(text, kind, &table->rows[row], type_token);
    if (kind != kCdMetadata) table->uses_gd_metadata = 1;
    if (kind == kOldGdMetadata) table->uses_old_gd_metadata = 1;
    if (parsed == kTrackUnreadable) {
      report_error(kUnreadableMetadata, text);
      return false;
    }
    if (parsed == kTrackUnsupportedType) {
      report_error(kUnsupportedType, type_token);
      return false;
    }
    frames_in_all += frames_to_read(table->rows[row]);
    if (frames_in_all > kMostFramesToRead) {
      report_error(kUnreadableMetadata, text);
      return false;
    }
  }
  if (row < 3) {
    report_error(kTooFewTracks, nullptr);
    return false;
  }
  table->count = row;
  return true;
}
