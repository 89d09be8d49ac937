// Matching of single metadata entries, where the rules of formatted input decide the outcome.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "track_table.h"

namespace {

struct EntryCase {
  const char *text;
  MetadataKind kind;
  TrackParse result;
  const char *type_token;
  int32_t frames, pad_frames, pregap_frames;
  int pregap_in_data, is_audio;
};

const EntryCase kEntryCases[] = {
    {"TRACK:2 TYPE:AUDIO SUBTYPE:RW FRAMES:900 PAD:3 PREGAP:150 PGTYPE:VAUDIO PGSUB:RW POSTGAP:0",
     kGdMetadata, kTrackAccepted, "AUDIO", 900, 3, 150, 1, 1},
    // CD entries carry no PAD, and may stop after FRAMES.
    {"TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:300 PREGAP:2 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
     kCdMetadata, kTrackAccepted, "MODE1_RAW", 300, 0, 2, 0, 0},
    {"TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:7", kCdMetadata, kTrackAccepted, "MODE2_RAW", 7, 0,
     0, 0, 0},
    {"TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:7", kOldGdMetadata, kTrackUnreadable, "MODE2_RAW",
     0, 0, 0, 0, 0},
    // A blank of the format matches no white space as well as a run of it; only an upper-case V
    // marks a stored pregap.
    {"TRACK:3TYPE:MODE1 SUBTYPE:NONE\t\n FRAMES: -4 PREGAP:1 PGTYPE:vAUDIO", kCdMetadata,
     kTrackAccepted, "MODE1", -4, 0, 1, 0, 0},
    {"", kCdMetadata, kTrackUnreadable, "", 0, 0, 0, 0, 0},
    {"TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAME:7", kCdMetadata, kTrackUnreadable, "AUDIO", 0, 0, 0, 0,
     0},
    {"TRACK:1 TYPE:audio SUBTYPE:NONE FRAMES:7", kCdMetadata, kTrackUnsupportedType, "audio", 7, 0,
     0, 0, 0},
    {"TRACK:1 TYPE:MODE1/2352 SUBTYPE:NONE FRAMES:7", kCdMetadata, kTrackUnsupportedType,
     "MODE1/2352", 7, 0, 0, 0, 0},
    // 32 characters: too long for the field, reported whole.
    {"TRACK:1 TYPE:AUDIOAUDIOAUDIOAUDIOAUDIOAUDIOAU SUBTYPE:NONE FRAMES:7", kCdMetadata,
     kTrackUnsupportedType, "AUDIOAUDIOAUDIOAUDIOAUDIOAUDIOAU", 7, 0, 0, 0, 0},
};

TEST(ParseTrackEntry, MatchesLikeFormattedInput) {
  for (const EntryCase &c : kEntryCases) {
    SCOPED_TRACE(c.text);
    TrackEntry row;
    memset(&row, 0x55, sizeof row);
    char token[kMetadataTextSize];
    ASSERT_EQ(parse_track_entry(c.text, c.kind, &row, token), c.result);
    EXPECT_STREQ(token, c.type_token);
    if (c.result == kTrackUnreadable) continue;
    EXPECT_EQ(row.frames, c.frames);
    EXPECT_EQ(row.pad_frames, c.pad_frames);
    EXPECT_EQ(row.pregap_frames, c.pregap_frames);
    EXPECT_EQ(row.pregap_in_data, c.pregap_in_data);
    if (c.result == kTrackAccepted) {
      EXPECT_STREQ(row.type, c.type_token);
      EXPECT_EQ(row.is_audio, c.is_audio);
    }
  }
}

TEST(ParseTrackEntry, TokensAsLongAsTheWholeTextFit) {
  // The longest text that is read: 511 bytes, most of it one TYPE token.
  std::string text = "TRACK:1 TYPE:";
  const std::string type(511 - text.size(), 'M');
  text += type;
  TrackEntry row;
  char token[kMetadataTextSize];
  EXPECT_EQ(parse_track_entry(text.c_str(), kCdMetadata, &row, token), kTrackUnreadable);
  EXPECT_EQ(std::string(token), type);
}

}  // namespace
