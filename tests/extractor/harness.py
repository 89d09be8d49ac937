"""Runs the built dravex on the fixture images. DRAVEX and IMAGES come from the environment."""
import os
import shutil
import subprocess
import tempfile
import unittest

import discs
import images


# Progress counts of the 'mixed' image: pad frames are counted but get no line of their own.
MIXED_PROGRESS = [*range(0, 5), *range(7, 12), *range(13, 21)]


def image(name):
    return images.image_path(os.environ['IMAGES'], name)


def run(*args):
    """Runs dravex with `args`; returns (status, stdout, stderr) as text."""
    done = subprocess.run([os.environ['DRAVEX'], *args], capture_output=True)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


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


class OutputTestCase(unittest.TestCase):
    """Gives each test a fresh scratch directory; `out` is a path inside it that does not exist yet."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='dravex-test-')
        self.addCleanup(shutil.rmtree, self.scratch)
        self.out = os.path.join(self.scratch, 'out')

    def read(self, name, mode='rb'):
        with open(os.path.join(self.out, name), mode) as f:
            return f.read()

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
