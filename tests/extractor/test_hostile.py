"""Hostile and broken images (hostile.py, and the track lists of images.py that no disc has): every
run ends by itself with the error pair, or extracts a valid if strange image whole, with output
that no uninitialised byte reaches."""
import os
import shlex
import subprocess
import unittest

import discs
import hostile
import images
from harness import (OutputTestCase, error_lines, image, progress, raw_sectors, run, success,
                     text_lines)

OPEN = 'cannot open the CHD'
NOT_CD = 'not a CD / GD-ROM CHD'
METADATA = 'unreadable track metadata'
READ = 'read error (damaged CHD?)'


def entry_text(name, index):
    """The text of the index-th track entry of an image of images.RAW_IMAGES."""
    return images.RAW_IMAGES[name][2][index][1]


# (image, message, detail). Failures at opening or in the track list come before anything is
# created; failures of a hunk read come after the descriptor's first line, at the first frame.
FAILURES = [
    ('parent_v3', READ, 'requires parent'),
    ('parent_v4', READ, 'requires parent'),
    ('parent_v5', READ, 'requires parent'),
    ('self_v3', READ, 'decompression error'),
    ('self_v4', READ, 'decompression error'),
    ('self_pair_v4', READ, 'decompression error'),
    ('self_wrapping_v4', READ, 'decompression error'),
    ('self_v5', READ, 'decompression error'),
    ('self_cycle_v5', READ, 'decompression error'),
    ('self_pseudo_v5', READ, 'decompression error'),
    ('meta_loop_v3', METADATA, 'invalid data'),
    ('meta_loop_v4', METADATA, 'invalid data'),
    ('meta_loop_v5', METADATA, 'invalid data'),
    ('chain_past_cap_v5', METADATA, 'invalid data'),
    ('unknown_v3', READ, 'decompression error'),
    ('unknown_v4', READ, 'decompression error'),
    ('unknown_15_v4', READ, 'decompression error'),
    ('no_codec_v4', READ, 'decompression error'),
    ('unknown_v5', READ, 'decompression error'),
    ('unknown_15_v5', READ, 'decompression error'),
    ('incomplete_tree_v5', READ, 'decompression error'),
    ('wide_length_v5', OPEN, 'decompression error'),
    ('wide_self_v5', OPEN, 'decompression error'),
    ('wide_parent_v5', OPEN, 'decompression error'),
    ('huge_count_v5', OPEN, 'invalid data'),
    ('huge_size_v5', OPEN, 'invalid data'),
    ('mini_small_hunk_v3', 'hunk smaller than a CD frame', None),
    ('map_too_small_v5', OPEN, 'invalid data'),
    ('v4_bit_flipped', READ, 'decompression error'),
    ('flac_cut_short_chdman', READ, 'decompression error'),
    ('terabyte_v5', NOT_CD, 'hunks larger than 1 MiB'),
    ('hunks_128_mib_v5', NOT_CD, 'hunks larger than 1 MiB'),
    ('hunks_over_1_mib_v5', NOT_CD, 'hunks larger than 1 MiB'),
    ('frames_over_image_bound_v5', NOT_CD, 'more than 2097152 frames'),
    ('frames_over_bound', METADATA, entry_text('frames_over_bound', 2)),
    ('frames_wrapping', METADATA, entry_text('frames_wrapping', 0)),
    # Track lists that no disc has: addresses past 2^31 - 1 (a pregap; pad frames, which once took
    # the fourth track to hunk 2^32), a third track at 45000 inside the second.
    ('far_pregap_v5', METADATA, hostile.cd_track_list([4, 4, 4], tails={1: hostile.FAR_PREGAP_TAIL})[1][1]),
    ('hunk_beyond_32_bits', METADATA, entry_text('hunk_beyond_32_bits', 1)),
    ('past_high_density_v5', 'not a GD-ROM image (tracks 1 and 2 reach past frame 45000)', None),
    ('v5_codec_in_v3_header', OPEN, 'invalid data'),
    ('v5_codec_in_v4_header', OPEN, 'invalid data'),
    ('hunk_not_whole_frames_v4', NOT_CD, 'hunks not a whole number of frames'),
    ('hunk_not_whole_frames_v5', NOT_CD, 'hunks not a whole number of frames'),
    ('zstd_window_128_mib_v5', READ, 'decompression error'),
    ('cdzs_window_128_mib_v5', READ, 'decompression error'),
]


def sectors_of(hunks, swap_second):
    """Track files of three tracks, each the bytes of one item of `hunks`: the sector bytes of
    every frame."""
    def sectors(hunk):
        return b''.join(hunk[i * discs.FRAME:i * discs.FRAME + discs.SECTOR]
                        for i in range(len(hunk) // discs.FRAME))
    second = sectors(hunks[1])
    return [sectors(hunks[0]), discs.swapped(second) if swap_second else second, sectors(hunks[2])]


class HostileImageTest(OutputTestCase):

    def test_failures(self):
        for name, message, detail in FAILURES:
            with self.subTest(name):
                self.out = os.path.join(self.scratch, name)
                self.assertFailure([image(name), self.out], message, detail)
                if message == READ:
                    self.assertEqual(self.read('disc.gdi', 'r'), '3\n')
                    self.assertTracks({'track01.bin': b''})
                else:
                    self.assertFalse(os.path.exists(self.out))

    def test_track_list_at_the_frame_bound_is_read(self):
        # 2^20 frames to read are accepted; the image ends after 12 of them.
        self.assertFailure([image('frames_at_bound'), self.out], READ, 'hunk out of range')
        self.assertTracks({'track01.bin': raw_sectors(0, 4), 'track02.bin': raw_sectors(4, 8)})

    def test_long_metadata_chain_is_walked_once(self):
        # 99 one-frame tracks behind 64,200 other entries; every hunk a copy of the first.
        tracks = hostile.LONG_CHAIN_TRACKS
        self.assertRun([image('long_metadata_chain_v5'), self.out], success(range(tracks), tracks))
        # Data and audio in turn: a gap of 150 between any two tracks but the second and third.
        addresses = [0, 151, 45000] + [45001 + 151 * (row - 3) + 150 for row in range(3, tracks)]
        self.assertEqual(self.read('disc.gdi', 'r'), '%d\n' % tracks + ''.join(
            '%d %d %d 2352 track%02d.%s 0\n' % (row + 1, address, 0 if row % 2 else 4, row + 1,
                                                'raw' if row % 2 else 'bin')
            for row, address in enumerate(addresses)))
        sector = discs.sector(hostile.SOURCE, 0)
        self.assertTracks({'track%02d.%s' % (row + 1, 'raw' if row % 2 else 'bin'):
                           discs.swapped(sector) if row % 2 else sector for row in range(tracks)})

    def run_perturbed(self, name, perturb):
        """Runs dravex on `name` into a folder of its own with glibc's MALLOC_PERTURB_ set, so that
        freshly allocated memory holds `perturb`'s bytes; returns (status, stdout, files)."""
        out = os.path.join(self.scratch, '%s-%d' % (name, perturb))
        command = [*shlex.split(os.environ.get('DRAVEX_EMULATOR', '')), os.environ['DRAVEX'],
                   image(name), out]
        done = subprocess.run(command, capture_output=True,
                              env=dict(os.environ, MALLOC_PERTURB_=str(perturb)))
        files = {}
        for file_name in sorted(os.listdir(out)):
            with open(os.path.join(out, file_name), 'rb') as f:
                files[file_name] = f.read()
        return done.returncode, text_lines(done.stdout, 'stdout'), files

    def test_valid_if_strange_images_extract_alike_whatever_the_heap_held(self):
        cases = [
            ('chain_v4', success(range(12), 12), False),
            ('chain_32_bit_fields_v5', success(range(12), 12), False),
            ('mini_v4', success(range(12), 12), False),
            ('v4_intact', success(range(12), 12), False),
            ('zstd_window_of_the_hunk_v5', success(range(12), 12), False),
            ('cdzs_window_of_the_hunk_v5', success(range(12), 12), False),
            # GD-ROM rows: the first is pad frames only, and the audio is swapped too.
            ('long_chain_v5', success([4 * hostile.CHAIN_HUNKS - 8], 4 * hostile.CHAIN_HUNKS),
             True),
        ]
        for name, stdout, gd in cases:
            with self.subTest(name):
                runs = [self.run_perturbed(name, perturb) for perturb in (0x55, 0xAA)]
                self.assertEqual(runs[0], runs[1])
                status, out_lines, files = runs[0]
                self.assertEqual((status, out_lines), (0, stdout))
                tracks = sectors_of(hostile.VALID_HUNKS[name], True)
                if gd:
                    tracks = [b''] + tracks[1:]
                self.assertEqual(files['track01.bin'], tracks[0])
                self.assertEqual(files['track02.raw'], tracks[1])
                self.assertEqual(files['track03.bin'], tracks[2])

    def test_chdman_images_extract_to_their_sources(self):
        # The silent discs have more hunks than 8 per byte of the file, which libchdr once refused.
        for name, (_, _, tracks) in hostile.CHDMAN_IMAGES.items():
            with self.subTest(name):
                self.out = os.path.join(self.scratch, name)
                status, stdout, _ = run(image(name), self.out)
                total = sum(frames for _, frames in tracks)
                self.assertEqual((status, stdout.splitlines()[-2:]),
                                 (0, ['progress %d/%d' % (total, total), 'done']))
                self.assertTracks({
                    'track%02d.%s' % (n, 'raw' if kind == 'AUDIO' else 'bin'):
                    hostile.chdman_source(name, n, frames)
                    for n, (kind, frames) in enumerate(tracks, 1)})

    def test_copies_of_one_hunk_are_read_whole(self):
        # Every hunk is read (the tracks are stored pregap, so nothing is written): the LZMA hunk
        # once, and its copies from the bytes kept.
        self.assertRun([image('lzma_copies_v5'), self.out], success([], 39996))
        self.assertTracks({'track01.raw': b'', 'track02.raw': b'', 'track03.raw': b''})

    def test_v4_entries_sharing_stored_bytes_read_them(self):
        # Hunks 0, 1 and 3 name one deflated blob, 2, 4 and 5 another: each comes out as its own.
        self.assertRun([image('shared_blobs_v4'), self.out], success(range(24), 24))
        hunks = [hostile.THREE[k] for k in hostile.SHARED_BLOB_ORDER]
        tracks = sectors_of([hunks[0] + hunks[1], hunks[2] + hunks[3], hunks[4] + hunks[5]], True)
        self.assertTracks({'track01.bin': tracks[0], 'track02.raw': tracks[1],
                           'track03.bin': tracks[2]})
        # 999 entries of one blob of noise, every hunk read and nothing written.
        self.out = os.path.join(self.scratch, 'one_blob')
        frames = hostile.SHARED_BLOB_HUNKS * hostile.COPIED_HUNK_FRAMES // 3 // 4 * 4
        self.assertRun([image('v4_zlib_one_blob'), self.out], success([], 3 * frames))

    def test_v4_entry_naming_the_bytes_just_read_under_another_crc_fails(self):
        self.assertFailure([image('blob_crc_differs_v4'), self.out], READ, 'decompression error',
                           progress(range(4), 12))
        self.assertTracks({'track01.bin': sectors_of(hostile.THREE, False)[0], 'track02.raw': b''})

    def test_libchdr_reads_a_mini_hunk_shorter_than_its_pattern(self):
        # The 8 bytes of the pattern are cut at the end of a 4-byte hunk (the sanitizer tree's
        # libchdr catches a write past it).
        self.assertEqual(images.failing_hunks(image('mini_small_hunk_v3'), range(0, 1)), {})


if __name__ == '__main__':
    unittest.main()
