// Matching of single metadata entries, where the rules of formatted input decide the outcome.
#include <stdio.h>
#include <string.h>

#include <random>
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
    {"TRACK:3TYPE:MODE1 SUBTYPE:NONE\t\n FRAMES: +4 PREGAP:9 PGTYPE:vAUDIO", kCdMetadata,
     kTrackAccepted, "MODE1", 4, 0, 9, 0, 0},
    // Numbers: any count of digits, an optional sign; none negative or beyond 2^31 - 1, in any
    // field that is read, whether or not the kind needs it.
    {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:-0 PREGAP:00000000000000000000000007", kCdMetadata,
     kTrackAccepted, "MODE1", 0, 0, 7, 0, 0},
    {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:2147483647 PAD:2147483647", kGdMetadata,
     kTrackAccepted, "MODE1", 2147483647, 2147483647, 0, 0, 0},
    {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:-4", kCdMetadata, kTrackUnreadable, "MODE1", 0, 0, 0,
     0, 0},
    {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:2147483648 PAD:0", kGdMetadata, kTrackUnreadable,
     "MODE1", 0, 0, 0, 0, 0},
    {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:4294967300 PAD:0", kGdMetadata, kTrackUnreadable,
     "MODE1", 0, 0, 0, 0, 0},
    {"TRACK:-1 TYPE:MODE1 SUBTYPE:NONE FRAMES:4", kCdMetadata, kTrackUnreadable, "MODE1", 0, 0, 0,
     0, 0},
    {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:-2",
     kCdMetadata, kTrackUnreadable, "MODE1", 0, 0, 0, 0, 0},
    {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:4 PAD:0 PREGAP:99999999999", kOldGdMetadata,
     kTrackUnreadable, "MODE1", 0, 0, 0, 0, 0},
    // A sign without a digit ends the matching there.
    {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:4 PREGAP:- 3", kCdMetadata, kTrackAccepted, "MODE1", 4,
     0, 0, 0, 0},
    {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:+ 4", kCdMetadata, kTrackUnreadable, "MODE1", 0, 0, 0,
     0, 0},
    // No more pad frames than frames (GD kinds), nor frames of a stored pregap (CD kind). A pregap
    // that is not stored may be longer, and the GD kinds' pregap plays no part.
    {"TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PAD:4", kGdMetadata, kTrackAccepted, "AUDIO", 4, 4,
     0, 0, 1},
    {"TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PAD:5", kGdMetadata, kTrackUnreadable, "AUDIO", 0, 0,
     0, 0, 0},
    {"TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PAD:0 PREGAP:150 PGTYPE:VAUDIO", kGdMetadata,
     kTrackAccepted, "AUDIO", 4, 0, 150, 1, 1},
    {"TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PREGAP:4 PGTYPE:VAUDIO", kCdMetadata, kTrackAccepted,
     "AUDIO", 4, 0, 4, 1, 1},
    {"TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PREGAP:5 PGTYPE:VAUDIO", kCdMetadata,
     kTrackUnreadable, "AUDIO", 0, 0, 0, 0, 0},
    {"TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PREGAP:150 PGTYPE:AUDIO", kCdMetadata,
     kTrackAccepted, "AUDIO", 4, 0, 150, 0, 1},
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

// Texts made of the fields of either format, with runs of white space, signs, leading zeros,
// texts cut short and characters changed, must read as formatted input reads them, wherever
// formatted input finds only numbers that the entry may have.
TEST(ParseTrackEntry, ReadsAsFormattedInputWhereTheNumbersAreValid) {
  const char *const kBlanks[] = {"", " ", "  ", "\t", "\n", "\r\v\f "};
  const char *const kTokens[] = {"AUDIO", "MODE1", "MODE1_RAW", "MODE2_RAW", "VAUDIO", "NONE", "X"};
  const char *const kGdFields[] = {"TRACK:",   " TYPE:",   " SUBTYPE:", " FRAMES:", " PAD:",
                                   " PREGAP:", " PGTYPE:", " PGSUB:",   " POSTGAP:"};
  const bool kGdNumbers[] = {true, false, false, true, true, true, false, false, true};
  std::mt19937 random(15);
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const bool cd = random() % 2 == 0;
    std::string text;
    for (int field = 0; field < 9; ++field) {
      if (cd && field == 4) continue;  // no PAD
      for (const char *c = kGdFields[field]; *c; ++c)
        text += *c == ' ' ? kBlanks[random() % 6] : std::string(1, *c);
      text += kBlanks[random() % 6];
      if (kGdNumbers[field]) {
        const int value = static_cast<int>(random() % 1000);
        text += std::string(value == 0 && random() % 2 ? "-"
                            : random() % 3             ? ""
                                                       : "+") +
                std::string(random() % 3, '0') + std::to_string(value);
      } else {
        text += kTokens[random() % 7];
      }
    }
    if (random() % 4 == 0) text.resize(random() % text.size());
    if (!text.empty() && random() % 4 == 0)
      text[random() % text.size()] = static_cast<char>(' ' + random() % 95);

    int track = 0, frames = 0, pad = 0, pregap = 0, postgap = 0;
    char type[kMetadataTextSize] = "", pregap_type[kMetadataTextSize] = "",
         other[kMetadataTextSize];
    const int converted =
        cd ? sscanf(text.c_str(),
                    "TRACK:%d TYPE:%511s SUBTYPE:%511s FRAMES:%d PREGAP:%d "
                    "PGTYPE:%511s PGSUB:%511s POSTGAP:%d",
                    &track, type, other, &frames, &pregap, pregap_type, other, &postgap)
           : sscanf(text.c_str(),
                    "TRACK:%d TYPE:%511s SUBTYPE:%511s FRAMES:%d PAD:%d PREGAP:%d "
                    "PGTYPE:%511s PGSUB:%511s POSTGAP:%d",
                    &track, type, other, &frames, &pad, &pregap, pregap_type, other, &postgap);
    const bool stored_pregap = pregap_type[0] == 'V';
    if (track < 0 || frames < 0 || pad < 0 || pregap < 0 || postgap < 0 || pad > frames ||
        (cd && stored_pregap && pregap > frames))
      continue;
    ++compared;
    SCOPED_TRACE(text);
    TrackEntry row;
    char token[kMetadataTextSize];
    const TrackParse parsed =
        parse_track_entry(text.c_str(), cd ? kCdMetadata : kGdMetadata, &row, token);
    EXPECT_STREQ(token, type);
    if (converted < (cd ? 4 : 5)) {
      EXPECT_EQ(parsed, kTrackUnreadable);
      continue;
    }
    ASSERT_NE(parsed, kTrackUnreadable);
    EXPECT_EQ(row.track_number, track);
    EXPECT_EQ(row.frames, frames);
    EXPECT_EQ(row.pad_frames, pad);
    EXPECT_EQ(row.pregap_frames, pregap);
    EXPECT_EQ(row.pregap_in_data, stored_pregap ? 1 : 0);
  }
  EXPECT_GT(compared, 15000);
}

}  // namespace
