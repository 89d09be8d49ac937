"""Runs the built dravex on the fixture images. DRAVEX and IMAGES come from the environment;
DRAVEX_EMULATOR, when set, is the command that runs a cross-built dravex (wine for dravex.exe)."""
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

import cd_sectors
import discs
import images


# Progress counts of the 'mixed' image: pad frames are counted but get no line of their own.
MIXED_PROGRESS = [*range(0, 5), *range(7, 12), *range(13, 21)]


def image(name):
    return images.image_path(os.environ['IMAGES'], name)


# The Windows build writes its text (protocol lines and the descriptor) with CR LF line ends.
WINDOWS = os.environ['DRAVEX'].endswith('.exe')
LINE_END = '\r\n' if WINDOWS else '\n'


def text_lines(data, what):
    """`data` as text with '\n' line ends, after checking that every line ends as the platform's
    text files do."""
    text = data.decode()
    lines = text.replace(LINE_END, '\n')
    if '\r' in lines or lines.count('\n') != text.count(LINE_END):
        raise AssertionError('%s: line ends other than %r: %r' % (what, LINE_END, text))
    return lines


def run(*args):
    """Runs dravex with `args`; returns (status, stdout, stderr) as text."""
    command = [*shlex.split(os.environ.get('DRAVEX_EMULATOR', '')), os.environ['DRAVEX'], *args]
    done = subprocess.run(command, capture_output=True)
    return done.returncode, text_lines(done.stdout, 'stdout'), text_lines(done.stderr, 'stderr')


def progress(counts, total):
    return ''.join('progress %d/%d\n' % (n, total) for n in counts)


def success(counts, total):
    """Standard output of a successful run with intermediate lines at `counts`."""
    return progress(counts, total) + 'progress %d/%d\ndone\n' % (total, total)


def error_lines(message, detail=None):
    """(standard output line, standard error line) of an error pair."""
    return 'error %s\n' % message, 'dravex: %s%s\n' % (message, '' if detail is None else ': ' + detail)


def raw_sectors(first, count, swap=False):
    """Sectors of image frames first .. first + count - 1 of a createraw image."""
    data = discs.sectors(discs.RAW_SOURCE, range(first, first + count))
    return discs.swapped(data) if swap else data


def raw_mode1_sectors(first, count, address):
    """The same frames in a MODE1 track: raw Mode 1 sectors around each frame's first 2048 bytes,
    from disc address `address` on."""
    return cd_sectors.raw_mode1_track(
        [discs.sector(discs.RAW_SOURCE, k)[:cd_sectors.USER_BYTES] for k in range(first, first + count)],
        address)


def mixed_tracks():
    """Track files of the 'mixed' image. Its rows start at image frames 0, 8, 8, 16 and 24 (counts
    rounded up to multiples of 4); the second row holds no frame."""
    return {'track01.bin': raw_sectors(0, 5), 'track02.raw': b'', 'track03.raw': raw_sectors(8, 5),
            'track04.bin': raw_sectors(16, 5), 'track05.raw': raw_sectors(24, 3)}


class OutputTestCase(unittest.TestCase):
    """Gives each test a fresh scratch directory; `out` is a path inside it that does not exist yet."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='dravex-test-')
        self.addCleanup(shutil.rmtree, self.scratch)
        self.out = os.path.join(self.scratch, 'out')

    def read(self, name, mode='rb'):
        """The file's bytes, or with mode 'r' its text (see text_lines)."""
        with open(os.path.join(self.out, name), 'rb') as f:
            data = f.read()
        return text_lines(data, name) if mode == 'r' else data

    def assertRun(self, args, stdout, stderr='', status=None):
        result = run(*args)
        self.assertEqual(result[1], stdout)
        self.assertEqual(result[2], stderr)
        self.assertEqual(result[0], (1 if stderr else 0) if status is None else status)

    def assertFailure(self, args, message, detail=None, progress_before=''):
        stdout, stderr = error_lines(message, detail)
        self.assertRun(args, progress_before + stdout, stderr, 1)

    def assertTracks(self, expected):
        """`expected`: {file name: bytes}; also checks that no other file was written."""
        names = sorted(os.listdir(self.out))
        self.assertEqual(names, sorted(['disc.gdi', *expected]))
        for name, data in expected.items():
            actual = self.read(name)
            self.assertEqual(len(actual), len(data), name)
            self.assertTrue(actual == data, name + ' differs')
