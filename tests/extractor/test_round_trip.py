"""Whole images made by chdman from cue/bin and .gdi sources come back as their source tracks."""
import os
import re
import shutil
import sys
import unittest

import discs

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'samples'))
import make_sample  # noqa: E402
from harness import MIXED_PROGRESS, OutputTestCase, image, mixed_tracks, progress, run, success


class RoundTripTest(OutputTestCase):

    def assertProgress(self, stdout, total):
        """Intermediate lines rise by at least total / 200 each (skipped pregap and pad frames
        count without a line of their own); the final pair closes the run."""
        lines = stdout.split('\n')
        self.assertEqual(lines[-3:], ['progress %d/%d' % (total, total), 'done', ''])
        counts = [int(re.fullmatch(r'progress (\d+)/%d' % total, line).group(1)) for line in lines[:-3]]
        self.assertTrue(counts)
        self.assertGreaterEqual(counts[0], total // 200)
        for before, after in zip(counts, counts[1:]):
            self.assertGreaterEqual(after - before, total // 200)

    def test_cd_from_cue_sheet(self):
        status, stdout, stderr = run(image('cd'), self.out)
        self.assertEqual((status, stderr), (0, ''))
        self.assertProgress(stdout, sum(track[2] for track in discs.CUE_TRACKS))
        # Track 2 follows data with a gap of 150; track 3 opens the high-density area; track 4's
        # gap is its declared pregap; track 5 follows audio with its own 30-frame pregap.
        self.assertEqual(self.read('disc.gdi', 'r'), '5\n'
                         '1 0 4 2352 track01.bin 0\n'
                         '2 451 0 2352 track02.raw 0\n'
                         '3 45000 4 2352 track03.bin 0\n'
                         '4 45351 0 2352 track04.raw 0\n'
                         '5 45481 0 2352 track05.raw 0\n')
        # Stored pregaps are left out; audio comes back in the byte order of the source files.
        self.assertTracks({
            'track%02d.%s' % (number, 'bin' if kind.startswith('MODE') else 'raw'):
                discs.sectors(number, range(stored_pregap, frames))
            for number, kind, frames, stored_pregap, _ in discs.CUE_TRACKS})

    def test_gd_rom_from_gdi_into_an_existing_directory(self):
        os.mkdir(self.out)
        with open(os.path.join(self.out, 'track01.bin'), 'wb') as f:
            f.write(b'x' * 10_000_000)
        with open(os.path.join(self.out, 'notes.txt'), 'w') as f:
            f.write('kept')
        status, stdout, stderr = run(image('gd'), self.out)
        self.assertEqual((status, stderr), (0, ''))
        # 46050 frames in all: the last track ends at 46000 + 50.
        self.assertProgress(stdout, 46050)
        self.assertEqual(self.read('disc.gdi', 'r'), discs.gdi_text(discs.GDI_TRACKS))
        self.assertEqual(self.read('notes.txt', 'r'), 'kept')
        os.remove(os.path.join(self.out, 'notes.txt'))
        self.assertTracks({discs.gdi_name(number, mode): discs.sectors(number, range(frames))
                           for number, _, mode, frames, _ in discs.GDI_TRACKS})

    def test_committed_sample(self):
        status, stdout, stderr = run(os.path.join(make_sample.HERE, 'sample.chd'), self.out)
        self.assertEqual((status, stderr), (0, ''))
        self.assertProgress(stdout, 46425)
        self.assertEqual(self.read('disc.gdi', 'r'), ''.join(
            ['%d\n' % len(make_sample.TRACKS)] + ['%d %d %d 2352 %s 0\n' % (n, lba, mode, discs.gdi_name(n, mode))
                                                 for n, lba, mode, _ in make_sample.TRACKS]))
        self.assertTracks({
            discs.gdi_name(n, mode): b''.join(make_sample.data_sector(n, i) for i in range(frames))
            if mode == 4 else make_sample.tone(frames, 220.0 * n)
            for n, _, mode, frames in make_sample.TRACKS})

    def test_paths_beyond_ascii(self):
        # Paths are UTF-8 on every platform (on Windows through the program's manifest), and the
        # protocol repeats them byte for byte.
        folder = os.path.join(self.scratch, 'Ünïcødé ディスク')
        os.mkdir(folder)
        source = os.path.join(folder, 'ゲーム é.chd')
        shutil.copyfile(image('mixed'), source)
        self.out = os.path.join(folder, 'sortie ü 出力')
        os.makedirs(os.path.join(self.out, 'track02.raw'))
        self.assertFailure([source, self.out], 'cannot write', self.out + '/track02.raw',
                           progress(range(5), 21))
        os.rmdir(os.path.join(self.out, 'track02.raw'))
        self.assertRun([source, self.out], success(MIXED_PROGRESS, 21))
        self.assertTracks(mixed_tracks())


if __name__ == '__main__':
    unittest.main()
