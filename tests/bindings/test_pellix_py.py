"""bindings/pellix.py: every export once on the header's examples, compared with what the library
gives when called from C (the binding_reference program); a refused input per export, checked
before the library is reached; the library's name and places on Linux and Windows; a library
that cannot be loaded. PELLIX (the library) and REFERENCE come from the environment."""
import array
import os
import subprocess
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'bindings'))
import pellix  # noqa: E402

# The cases of binding_reference.c, built the same way.
PACKED_X = bytes((2 * (i % 8)) | (2 * (i % 8) + 1) << 4 for i in range(128))
LZ_INPUT = bytes(i % 13 if i < 100 else 0x5A if i < 200 else (i * 37) & 0xFF for i in range(300))
BANK = bytes.fromhex('08000000' '1a000000'
                     '00 10 32 54 76 98 ba dc fe ff 8f 8f 8f 8f 8f 8f 8f 8f'
                     'ff' + ' 0f 00' * 8)
VAG = bytearray((17 * i + 3) & 0xFF for i in range(53))
VAG[0:2], VAG[16:18], VAG[32:34] = b'\x12\x00', b'\x4c\x01', b'\x00\x00'


def samples(*values):
    return array.array('i', values)


def reference_lines(lib):
    """The lines binding_reference prints, made through the binding."""
    def hex_line(name, data):
        return '%s %s' % (name, bytes(data).hex())

    def samples_line(name, values):
        return ' '.join([name] + [str(v) for v in values])

    return [
        'pellix_version %d' % lib.version(),
        hex_line('pellix_twiddle', lib.twiddle(PACKED_X)),
        hex_line('pellix_untwiddle', lib.untwiddle(bytearray(range(128)))),
        hex_line('pellix_lz_opt', lib.lz_opt(memoryview(LZ_INPUT))),
        'pellix_tiles_room %d' % lib.tiles_room(BANK),
        hex_line('pellix_convert_tiles', lib.convert_tiles(BANK)),
        samples_line('pellix_vag_decode', lib.vag_decode(VAG)),
        samples_line('pellix_resample',
                     lib.resample(samples(1000, 2000, 3000, 4000), 2.0,
                                  array.array('d', [1.0, 0.0, 0.5, 0.5]), 2, 1, 8)),
        samples_line('pellix_scale', lib.scale(samples(1, 3, 5, 7, -1, -3, -5), 0.5)),
        hex_line('pellix_aica_encode', lib.aica_encode(samples(0, 1000, 2000, 3000, 4000, 5000))),
    ]


class UnreachableFunction:
    """Stands for an export in a library whose every call is a test failure."""
    argtypes = restype = None

    def __init__(self, name):
        self.name = name

    def __call__(self, *args):
        if self.name == 'pellix_version':
            return 1
        raise AssertionError('%s was called; the binding should have refused first' % self.name)


class UnreachableLibrary:
    def __getattr__(self, name):
        return UnreachableFunction(name)


# Calls refused by the binding, each export at least once: the exception and a part of its text.
ten_zero_bytes = bytes(10)
REFUSED_BEFORE_THE_CALL = [
    ('twiddle', lambda lib: lib.twiddle(bytes(127)), ValueError, '128 bytes'),
    ('twiddle', lambda lib: lib.twiddle('x' * 128), TypeError, 'not str'),
    ('untwiddle', lambda lib: lib.untwiddle(samples(*range(32))), TypeError, "format 'i'"),
    ('lz_opt', lambda lib: lib.lz_opt(b''), ValueError, 'n is 0 or above PELLIX_LZ_MAX_INPUT'),
    ('lz_opt', lambda lib: lib.lz_opt(bytes(4097)), ValueError, 'refuses 4097 bytes'),
    ('tiles_room', lambda lib: lib.tiles_room(b'\x08\x00\x00'), ValueError, 'size below 4'),
    ('tiles_room', lambda lib: lib.tiles_room(b'\x00\x00\x00\x00'), ValueError, 'no tiles'),
    # The bank of four bytes whose first offset claims 29 million tiles of table.
    ('convert_tiles', lambda lib: lib.convert_tiles(bytes.fromhex('0c5bdf06')), ValueError,
     'a table longer than size'),
    ('convert_tiles', lambda lib: lib.convert_tiles(b'\xfc\xff\xff\xff' + ten_zero_bytes),
     ValueError, 'more than PELLIX_MOST_TILES'),
    ('vag_decode', lambda lib: lib.vag_decode(bytes(15)), ValueError, 'length below 16'),
    ('resample', lambda lib: lib.resample(samples(1), 1.0, array.array('d', [1, 0]), 1, 0, 4),
     ValueError, 'half_taps of 0 or below'),
    ('resample', lambda lib: lib.resample(samples(1), float('nan'), array.array('d', [1, 0]), 1,
                                          1, 4), ValueError, 'not positive and finite'),
    ('resample', lambda lib: lib.resample(samples(1), 1e-300, array.array('d', [1, 0]), 1, 1, 4),
     ValueError, 'at or beyond 2^63'),
    ('resample', lambda lib: lib.resample(samples(1), 1.0, array.array('d', [1, 0]), 2, 1, 4),
     ValueError, 'need 4'),
    ('resample', lambda lib: lib.resample(samples(1), 1.0, [1.0, 0.0], 1, 1, 4), TypeError,
     'not list'),
    ('scale', lambda lib: lib.scale(array.array('h', [1, 2]), 2.0), TypeError, "format 'h'"),
    ('scale', lambda lib: lib.scale(samples(1), '2'), TypeError, 'gain must be a number'),
    ('aica_encode', lambda lib: lib.aica_encode(array.array('f', [0.5])), TypeError,
     "format 'f'"),
]


class PellixBindingTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.lib = pellix.load(os.environ['PELLIX'])

    def test_every_export_gives_what_the_library_gives_from_c(self):
        expected = subprocess.run([os.environ['REFERENCE']], capture_output=True, text=True,
                                  check=True).stdout.splitlines()
        self.assertEqual(len(expected), 10)
        for line, reference in zip(reference_lines(self.lib), expected):
            with self.subTest(reference.split()[0]):
                self.assertEqual(line, reference)

    def test_refused_input_never_reaches_the_library(self):
        self.assertEqual({case[0] for case in REFUSED_BEFORE_THE_CALL} | {'version'},
                         {name for name in dir(pellix.Library) if not name.startswith('_')})
        unreachable = pellix.Library(UnreachableLibrary(), 'unreachable')
        for export, call, exception, reason in REFUSED_BEFORE_THE_CALL:
            with self.subTest(export=export, reason=reason):
                with self.assertRaisesRegex(exception, reason.replace('^', r'\^')):
                    call(unreachable)

    def test_a_stream_that_does_not_decode_is_refused_with_the_reason(self):
        # The second tile's stream is cut: its eight runs end after three.
        with self.assertRaisesRegex(ValueError, 'a tile stream that does not decode'):
            self.lib.convert_tiles(BANK[:-10])

    def test_buffers_of_every_kind_give_the_same_result(self):
        stream = self.lib.lz_opt(LZ_INPUT)
        for kind in (bytearray(LZ_INPUT), memoryview(LZ_INPUT)[0:],
                     memoryview(b'..' + LZ_INPUT)[2:], array.array('B', LZ_INPUT)):
            with self.subTest(type(kind).__name__):
                self.assertEqual(self.lib.lz_opt(kind), stream)
        # A 2-D block of samples counts as its elements in order.
        flat = samples(*range(-6, 6))
        self.assertEqual(self.lib.scale(memoryview(flat).cast('B').cast('i', (3, 4)), 3.0),
                         self.lib.scale(flat, 3.0))

    def test_numpy_arrays_when_numpy_is_there(self):
        try:
            import numpy
        except ImportError:
            self.skipTest('numpy is not installed')
        tile = numpy.frombuffer(PACKED_X, dtype=numpy.uint8)
        self.assertEqual(self.lib.twiddle(tile), self.lib.twiddle(PACKED_X))
        sound = numpy.array([0, 1000, 2000, 3000, 4000, 5000], dtype=numpy.int32)
        self.assertEqual(self.lib.aica_encode(sound), bytes.fromhex('707714'))
        self.assertEqual(list(self.lib.scale(sound[::2].copy(), 0.5)), [0, 1000, 2000])
        with self.assertRaisesRegex(ValueError, 'contiguous'):
            self.lib.scale(sound[::2], 0.5)
        with self.assertRaisesRegex(TypeError, 'format'):
            self.lib.scale(sound.astype(numpy.int64), 0.5)


class LoadingTest(unittest.TestCase):

    def test_names_and_places_on_linux_and_windows(self):
        here = os.path.join('pkg', 'bindings')
        cases = [
            ('linux', 'libpellix.so.1', os.path.join('pkg', 'lib')),
            ('win32', 'pellix.dll', os.path.join('pkg', 'bin')),
            ('cygwin', 'pellix.dll', os.path.join('pkg', 'bin')),
        ]
        for platform, name, archive_folder in cases:
            with self.subTest(platform):
                self.assertEqual(pellix.library_name(platform), name)
                self.assertEqual(pellix.library_candidates(platform, here),
                                 [os.path.join(here, name), os.path.join(archive_folder, name)])

    def test_a_library_that_cannot_be_loaded_is_one_sentence(self):
        cases = [
            (os.path.join(ROOT, 'no-such-folder', 'libpellix.so.1'), 'could not be loaded from'),
            (os.path.join(ROOT, 'bindings', 'pellix.py'), 'could not be loaded from'),
        ]
        for path, text in cases:
            with self.subTest(path):
                with self.assertRaises(pellix.LoadError) as caught:
                    pellix.load(path)
                self.assertIsInstance(caught.exception, OSError)
                message = str(caught.exception)
                self.assertIn(text, message)
                self.assertTrue(message.endswith('.') and '\n' not in message, message)

    def test_a_library_that_is_not_pellix_or_is_nowhere(self):
        with self.assertRaisesRegex(pellix.LoadError, r'^libc\.so\.6 is not the pellix library: '
                                    r'it has no function pellix_version\.$'):
            pellix.load('libc.so.6')
        # Not beside the module, not in the checkout's ../lib, not on the system's search path.
        try:
            pellix.load()
        except pellix.LoadError as e:
            self.assertRegex(str(e), r"^The pellix library \(libpellix\.so\.1\) could not be "
                             r"found: .* so give its path\.$")
        else:
            self.skipTest('a libpellix.so.1 is installed on this system')


if __name__ == '__main__':
    unittest.main()
