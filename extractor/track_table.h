// Track table of a CD or GD-ROM image, read from the image's per-track metadata entries.
#ifndef DRAVEX_TRACK_TABLE_H
#define DRAVEX_TRACK_TABLE_H

#include <stdint.h>
#include <stdio.h>

#include <libchdr/chd.h>

enum { kMaxTracks = 99 };

// Metadata entries are read into a buffer of this size: at most 511 bytes of text plus a
// terminator.
enum { kMetadataTextSize = 512 };

// The frames that the rows of a track list take from the image (frames_to_read) add up to at
// most this, twice the largest GD-ROM: a longer list describes no disc and could keep the
// extraction writing for hours, so it is refused before anything is written.
enum { kMostFramesToRead = 1 << 20 };

struct TrackEntry {
  int32_t track_number;  // TRACK as the entry states it; rows are numbered by position instead
  int32_t frames;        // frames the track occupies in the image
  int32_t pad_frames;    // trailing frames of `frames` that belong to no track file
  int32_t pregap_frames;
  int pregap_in_data;  // 1: the pregap's frames are stored at the start of the track's frames
  int is_audio;        // 1: TYPE is "AUDIO"
  char type[32];       // TYPE, at most 31 characters
};

struct TrackTable {
  TrackEntry rows[kMaxTracks];
  int count;
  int uses_gd_metadata;      // a row came from a CHGD or CHGT entry
  int uses_old_gd_metadata;  // a row came from a CHGT entry (audio stored least significant byte
                             // first)
};

// The text of each row's metadata entry, as read, so that an error about a row found later (a
// layout that makes no disc) can name the entry.
struct TrackTexts {
  char rows[kMaxTracks][kMetadataTextSize];
};

// The three kinds of track metadata, in the order they are looked up for each track.
enum MetadataKind { kGdMetadata, kOldGdMetadata, kCdMetadata };

enum TrackParse { kTrackAccepted, kTrackUnreadable, kTrackUnsupportedType };

// Matches one entry's text (at most 511 bytes) against the format of its kind and fills `row`
// (cleared first). `type_token` receives the whole TYPE token (it has room for kMetadataTextSize
// bytes), so that an unsupported type can be reported as written, however long it is. An entry is
// unreadable when too few of its fields match, when a number in it is negative or beyond 2^31 - 1,
// or when it gives a track more pad frames (GD-ROM kinds) or frames of a stored pregap (CD kind)
// than frames.
TrackParse parse_track_entry(const char *text, MetadataKind kind, TrackEntry *row,
                             char *type_token);

// Frames of `row` that the extraction reads from the image: FRAMES less PAD as a 32-bit
// difference (it wraps for absurd counts, as the plan computes it), none when not positive.
uint32_t frames_to_read(const TrackEntry &row);

// Reads the entries of tracks 0, 1, 2 ... into `table` and their texts into `texts`, walking the
// metadata chain of the image once through `image_file` (the stream the image was opened from).
// On failure the error pair has been reported and false is returned: also when the metadata
// cannot be looked up (the detail is then libchdr's text) and when the rows would read more than
// kMostFramesToRead frames in all (the detail is the text of the entry that passes the bound).
// Whether the tracks make a disc is the plan's question (check_layout in disc_plan.h).
bool read_track_table(chd_file *image, FILE *image_file, TrackTable *table, TrackTexts *texts);

#endif  // DRAVEX_TRACK_TABLE_H
