"""Failures of a run: arguments, images, output directories, reads and writes."""
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import unittest

import discs
import images
from harness import (MIXED_PROGRESS, WINDOWS, OutputTestCase, error_lines, image, progress,
                     raw_mode1_sectors, raw_sectors, text_lines)


class RefusedBeforeOutputTest(OutputTestCase):

    def test_argument_counts(self):
        for args in ([], [image('mixed')], [image('mixed'), self.out, self.out]):
            with self.subTest(count=len(args)):
                self.assertFailure(args, 'usage: dravex <image.chd> <out_dir>')
                self.assertEqual(os.listdir(self.scratch), [])

    def test_refused_images(self):
        cases = [
            (os.path.join(self.scratch, 'missing.chd'), 'cannot open the CHD', 'file not found'),
            (image('hd'), 'not a CD / GD-ROM CHD', None),
            (image('small_hunk'), 'hunk smaller than a CD frame', None),
        ]
        for path, message, detail in cases:
            with self.subTest(path):
                self.assertFailure([path, self.out], message, detail)
                self.assertFalse(os.path.exists(self.out))


class OutputFailureTest(OutputTestCase):

    def test_output_directory_that_cannot_be_made(self):
        out = os.path.join(self.scratch, 'missing', 'out') + '/'
        self.assertFailure([image('mixed'), out], 'cannot write', out + '/disc.gdi')
        self.assertEqual(os.listdir(self.scratch), [])

    def test_control_characters_of_a_path_are_escaped(self):
        out = os.path.join(self.scratch, 'missing\n', 'out\r\x1b')
        self.assertFailure([image('mixed'), out], 'cannot write',
                           out.replace('\n', '\\n').replace('\r', '\\r').replace('\x1b', '\\x1b') + '/disc.gdi')

    def test_track_file_that_cannot_be_opened(self):
        os.makedirs(os.path.join(self.out, 'track02.raw'))
        self.assertFailure([image('mixed'), self.out], 'cannot write', self.out + '/track02.raw',
                           progress(range(5), 21))
        self.assertEqual(self.read('disc.gdi', 'r'), '5\n1 0 4 2352 track01.bin 0\n')
        self.assertEqual(self.read('track01.bin'), raw_sectors(0, 5))

    # Under wine a path this long cannot be opened at all (its limit lies a little above 4040
    # characters), so the descriptor would fail before dravex's own limit is reached.
    @unittest.skipIf(WINDOWS, 'wine cannot open paths of about 4090 characters')
    def test_track_path_too_long_is_refused_not_cut(self):
        # An output directory of 4086 characters: "/disc.gdi" still fits in 4095, "/track01.bin"
        # does not, and a cut path would name another file.
        out = self.scratch
        while len(out) < 4086 - 201:
            out = os.path.join(out, 'd' * 200)
        out = os.path.join(out, 'e' * (4086 - len(out) - 1))
        self.assertEqual(len(out), 4086)
        os.makedirs(out)
        self.assertFailure([image('many'), out], 'cannot write', out + '/track01.bin')
        self.assertEqual(os.listdir(out), ['disc.gdi'])
        self.out = out
        self.assertEqual(self.read('disc.gdi', 'r'), '99\n')

    def test_full_disk(self):
        # A frame write cut short (302 frames do not fit a stream buffer); a one-frame track, whose
        # data fit the buffer, so the failure shows only when the file is flushed or closed (the
        # Windows runtime under wine reports it to fflush alone); and the descriptor failing when
        # it is closed.
        cases = [
            ('gd', 'track01.bin', ''),
            ('many', 'track01.bin', progress([0], 99)),
            ('mixed', 'disc.gdi', progress(MIXED_PROGRESS, 21)),
        ]
        for name, full, progress_before in cases:
            with self.subTest(name):
                # Writes to /dev/full fail with "no space left on device".
                self.out = os.path.join(self.scratch, name)
                os.mkdir(self.out)
                os.symlink('/dev/full', os.path.join(self.out, full))
                self.assertFailure([image(name), self.out], 'write error (disk full?)',
                                   self.out + '/' + full, progress_before)
        # The tracks of the last case were all written before the descriptor failed.
        self.assertEqual(self.read('track05.raw'), raw_sectors(24, 3))


class StandardOutputTest(OutputTestCase):

    def run_into(self, stdout, name):
        command = [*shlex.split(os.environ.get('DRAVEX_EMULATOR', '')), os.environ['DRAVEX'], image(name), self.out]
        done = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE)
        return done.returncode, text_lines(done.stderr, 'stderr')

    def test_full_standard_output_fails_the_run(self):
        # The first progress line fails ('mixed'), or with no frame written, the final pair
        # ('no_frames'): status 1 and the standard-error line alone.
        cases = [('mixed', {'track01.bin': raw_sectors(0, 1)}, '5\n'),
                 ('no_frames', {'track01.bin': b'', 'track02.bin': b'', 'track03.bin': b''},
                  '3\n1 0 4 2352 track01.bin 0\n2 0 4 2352 track02.bin 0\n3 45000 4 2352 track03.bin 0\n')]
        for name, tracks, descriptor in cases:
            with self.subTest(name), open('/dev/full', 'wb') as full:
                self.out = os.path.join(self.scratch, name)
                self.assertEqual(self.run_into(full, name),
                                 (1, 'dravex: write error (disk full?): standard output\n'))
                self.assertEqual(self.read('disc.gdi', 'r'), descriptor)
                self.assertTracks(tracks)

    def test_run_without_frames_prints_only_the_final_pair(self):
        self.assertRun([image('no_frames'), self.out], 'progress 0/0\ndone\n')

    def test_closed_pipe_ends_the_run(self):
        # On POSIX systems the first progress line ends dravex with SIGPIPE; Windows has no such
        # signal, and the write fails.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = self.run_into(write_end, 'mixed')
        finally:
            os.close(write_end)
        self.assertEqual(result, (1, 'dravex: write error (disk full?): standard output\n') if WINDOWS
                         else (-signal.SIGPIPE, ''))


class EmptyOutputDirectoryTest(OutputTestCase):
    """An empty output directory would make the paths "/disc.gdi" and "/track01.bin", in the root
    of the file system; on Windows, of the current drive. Under wine a path that starts with "/"
    names a host path, so dravex.exe runs in a wine prefix of its own whose drive Z:, the host's
    root elsewhere, is the scratch directory: a regression writes there. (POSIX systems run the
    same case in the unit tests, in a root directory of its own.)"""

    def private_wine_prefix(self):
        """A prefix that shares the test prefix's C: drive and registry but maps Z: to scratch."""
        shared = os.environ.get('WINEPREFIX') or os.path.expanduser('~/.wine')
        if not os.path.isdir(os.path.join(shared, 'drive_c')):
            self.skipTest('no wine prefix to start from')
        # A prefix whose registry or update stamp is not yet on disk would make this one
        # update itself while dravex runs (the test command writes both before the tests).
        files = ('system.reg', 'user.reg', 'userdef.reg', '.update-timestamp')
        missing = [name for name in files if not os.path.exists(os.path.join(shared, name))]
        self.assertEqual(missing, [], 'the wine prefix %s is not set up' % shared)
        prefix = tempfile.mkdtemp(prefix='dravex-wine-')
        self.addCleanup(shutil.rmtree, prefix)
        for name in files:
            shutil.copy(os.path.join(shared, name), prefix)
        os.symlink(os.path.join(shared, 'drive_c'), os.path.join(prefix, 'drive_c'))
        os.mkdir(os.path.join(prefix, 'dosdevices'))
        os.symlink('../drive_c', os.path.join(prefix, 'dosdevices', 'c:'))
        os.symlink(self.scratch, os.path.join(prefix, 'dosdevices', 'z:'))
        env = dict(os.environ, WINEPREFIX=prefix)
        wineserver = shutil.which('wineserver') or '/usr/lib/wine/wineserver'
        # The prefix's server stays up until the test ends, so that the services which the first
        # program starts are still running when dravex starts, however slow the machine; at the
        # end it is stopped and waited for (it saves the registry into the prefix as it exits)
        # before the prefix is removed.
        subprocess.run([wineserver, '-p'], env=env, check=True)
        self.addCleanup(subprocess.run, [wineserver, '-w'], env=env, stderr=subprocess.DEVNULL)
        self.addCleanup(subprocess.run, [wineserver, '-k'], env=env, stderr=subprocess.DEVNULL)
        return env

    @unittest.skipUnless(WINDOWS and os.environ.get('DRAVEX_EMULATOR'), 'dravex.exe under wine')
    def test_refused_before_anything_is_written(self):
        env = self.private_wine_prefix()
        emulator = shlex.split(os.environ['DRAVEX_EMULATOR'])
        shutil.copy(os.environ['DRAVEX'], self.scratch)
        shutil.copy(image('mixed'), self.scratch)
        cwd = os.path.join(self.scratch, 'cwd')
        os.mkdir(cwd)
        # The first program in a new prefix starts wine's services, which keep its output streams.
        subprocess.run([*emulator, 'cmd', '/c', 'exit'], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # dravex finds the image at "/mixed.chd", so "/" is the scratch directory before anything
        # could be written.
        done = subprocess.run([*emulator, 'Z:\\dravex.exe', '/mixed.chd', ''], cwd=cwd, env=env,
                              capture_output=True)
        stdout, stderr = error_lines('cannot write', 'empty output directory')
        self.assertEqual(text_lines(done.stdout, 'stdout'), stdout)
        self.assertEqual(text_lines(done.stderr, 'stderr'), stderr)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(sorted(os.listdir(self.scratch)), ['cwd', 'dravex.exe', 'mixed.chd'])
        self.assertEqual(os.listdir(cwd), [])


class ReadFailureTest(OutputTestCase):

    def test_metadata_past_the_image(self):
        # Track 3 claims 10 frames where the image has 4 left: what was written stays.
        self.assertFailure([image('past_end'), self.out], 'read error (damaged CHD?)',
                           'hunk out of range', progress(range(12), 18))
        self.assertEqual(self.read('disc.gdi', 'r'),
                         '3\n1 0 4 2352 track01.bin 0\n2 4 4 2352 track02.bin 0\n')
        self.assertTracks({'track01.bin': raw_mode1_sectors(0, 4, 0), 'track02.bin': raw_mode1_sectors(4, 4, 4),
                           'track03.bin': raw_mode1_sectors(8, 4, 45000)})

    def test_damaged_hunk_holding_only_pregap_frames(self):
        damaged = image('damaged_pregap')
        [text] = images.failing_hunks(damaged, images.PREGAP_ONLY_HUNKS).values()
        self.assertFailure([damaged, self.out], 'read error (damaged CHD?)', text,
                           progress(range(7, 301, 7), 1432))
        self.assertEqual(self.read('disc.gdi', 'r'), '5\n1 0 4 2352 track01.bin 0\n')
        self.assertTracks({'track01.bin': discs.sectors(1, range(301)), 'track02.raw': b''})


if __name__ == '__main__':
    unittest.main()
