"""Track tables from hand-written metadata on uncompressed images (createraw plus addmeta)."""
import os
import unittest

from harness import (MIXED_PROGRESS, OutputTestCase, image, mixed_tracks, raw_mode1_sectors, raw_sectors,
                     success)
from images import TAIL


class TrackTableTest(OutputTestCase):

    def test_kinds_mixed_by_index(self):
        # CHGD rows, then CHGT (whose audio is stored least significant byte first, so nothing is
        # swapped anywhere), then CHT2 rows laid out by the GD rules: 7 frames with 2 pad frames, a
        # row of 0 frames, 6 frames with 1 pad frame, then 5 and 3 frames (the pregap ignored).
        self.assertRun([image('mixed'), self.out], success(MIXED_PROGRESS, 21))
        self.assertEqual(self.read('disc.gdi', 'r'), '5\n'
                         '1 0 4 2352 track01.bin 0\n'
                         '2 7 0 2352 track02.raw 0\n'
                         '3 7 0 2352 track03.raw 0\n'
                         '4 13 4 2352 track04.bin 0\n'
                         '5 18 0 2352 track05.raw 0\n')
        self.assertTracks(mixed_tracks())

    def test_stored_pregap_in_the_cd_layout(self):
        # Rows at image frames 0, 8 and 16. Track 2 follows data: a gap of 150, not its pregap of
        # 2; its two pregap frames count in the progress but get neither a line nor a place in
        # the file.
        self.assertRun([image('cd_pregap'), self.out],
                       success([*range(0, 5), *range(7, 11), *range(11, 15)], 15))
        self.assertEqual(self.read('disc.gdi', 'r'), '3\n'
                         '1 0 4 2352 track01.bin 0\n'
                         '2 155 0 2352 track02.raw 0\n'
                         '3 45000 4 2352 track03.bin 0\n')
        # The MODE1 tracks get raw Mode 1 sectors at their disc addresses.
        self.assertTracks({'track01.bin': raw_mode1_sectors(0, 5, 0),
                           'track02.raw': raw_sectors(10, 4, swap=True),
                           'track03.bin': raw_mode1_sectors(16, 4, 45000)})

    def test_only_99_tracks_are_read(self):
        # 101 entries of one frame each, stopping after FRAMES (enough for CHT2); below 200 frames
        # every written frame gets a progress line.
        self.assertRun([image('many'), self.out], success(range(99), 99))
        lines = self.read('disc.gdi', 'r').split('\n')
        self.assertEqual(lines[:4], ['99', '1 0 4 2352 track01.bin 0', '2 1 4 2352 track02.bin 0',
                                     '3 45000 4 2352 track03.bin 0'])
        self.assertEqual(lines[98:], ['98 45095 4 2352 track98.bin 0', '99 45096 4 2352 track99.bin 0', ''])
        self.assertTracks({'track%02d.bin' % (row + 1): raw_mode1_sectors(4 * row, 1, row if row < 2 else 44998 + row)
                           for row in range(99)})

    def test_entry_longer_than_the_buffer_is_matched_on_its_first_511_bytes(self):
        self.assertRun([image('long_entry'), self.out], success(range(12), 12))
        self.assertEqual(self.read('disc.gdi', 'r'), '3\n'
                         '1 0 4 2352 track01.bin 0\n'
                         '2 4 4 2352 track02.bin 0\n'
                         '3 45000 4 2352 track03.bin 0\n')
        self.assertTracks({'track01.bin': raw_mode1_sectors(0, 4, 0), 'track02.bin': raw_mode1_sectors(4, 4, 4),
                           'track03.bin': raw_mode1_sectors(8, 4, 45000)})

    def test_refused_tables(self):
        cases = [
            ('long_type', 'unsupported track type', 'MODE1_RAW_WITH_A_VERY_LONG_SUFFIX'),
            ('long_token', 'unsupported track type', 'A' * 400),
            # 511 bytes of this entry end inside its 700-character TYPE.
            ('cut_token', 'unreadable track metadata', 'TRACK:1 TYPE:' + 'A' * 498),
            ('lower_case_type', 'unsupported track type', 'audio'),
            ('gd_without_pad', 'unreadable track metadata', 'TRACK:2 TYPE:MODE1 SUBTYPE:NONE FRAMES:4'),
            # Numbers that no track can have.
            ('negative_frames', 'unreadable track metadata', 'TRACK:2 TYPE:MODE1 SUBTYPE:NONE FRAMES:-4' + TAIL),
            ('negative_pregap', 'unreadable track metadata',
             'TRACK:2 TYPE:MODE1 SUBTYPE:NONE FRAMES:4 PREGAP:-900 PGTYPE:MODE1'),
            ('frames_beyond_32_bits', 'unreadable track metadata',
             'TRACK:2 TYPE:MODE1 SUBTYPE:NONE FRAMES:2147483648 PAD:0' + TAIL),
            ('pad_beyond_frames', 'unreadable track metadata', 'TRACK:2 TYPE:MODE1 SUBTYPE:NONE FRAMES:4 PAD:5' + TAIL),
            ('stored_pregap_beyond_frames', 'unreadable track metadata',
             'TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PREGAP:5 PGTYPE:VAUDIO'),
            # Control characters of an echoed text are escaped, so each stream gets one line.
            ('control_in_entry', 'unreadable track metadata', 'TRACK:2 TYPE:MODE1\\r\\nFRAMES:\\x094\\x01\\x7f\\x1b'),
            ('control_in_type', 'unsupported track type', 'MODE\\x01\\x7f1'),
            ('two_tracks', 'not a GD-ROM image (fewer than 3 tracks)', None),
            ('old_cd_kind', 'not a GD-ROM image (fewer than 3 tracks)', None),
        ]
        for name, message, detail in cases:
            with self.subTest(name):
                self.assertFailure([image(name), self.out], message, detail)
                self.assertFalse(os.path.exists(self.out))


if __name__ == '__main__':
    unittest.main()
