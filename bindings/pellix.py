"""pellix from Python: the library's functions through ctypes, with every output sized and
every argument checked as pellix.h sets out. One file, standard library only; Python 3.6 or newer.

    import pellix
    lib = pellix.load()                  # or pellix.load('/path/to/libpellix.so.1')
    twiddled = lib.twiddle(packed_tile)  # 128 bytes in, 128 bytes out
    stream = lib.lz_opt(data)            # 1 to 4096 bytes in, a TileLzStream out
    bank = lib.convert_tiles(row_bank)   # a whole TileBank
    samples = lib.vag_decode(blocks)     # VAG blocks in, array('i') of samples out
    codes = lib.aica_encode(samples)     # AICA ADPCM bytes out

load() finds the library by the path it is given; else beside this file, then in the release
archive's own folder (../lib on Linux, ../bin on Windows); else by the system's search, under
the name programs load: libpellix.so.1 on Linux, pellix.dll on Windows. When it cannot, it
raises LoadError, an OSError whose text is one sentence for the user.

Inputs: byte data as bytes, bytearray, memoryview, array('B') or a numpy uint8 array; samples
(32-bit signed integers) as array('i') or a numpy int32 array, or any other contiguous buffer of
4-byte signed integers; the resampling table as array('d') or a numpy float64 array. Nothing
here needs numpy. Buffers are handed to the library as they are, without a copy, except a
read-only one that is not a whole bytes object (a memoryview slice of bytes, a read-only numpy
array), which ctypes can only pass as a copy. Outputs are new objects: bytearray for bytes,
array('i') for samples (numpy.frombuffer views either without a copy).

Every function checks the types and lengths of its arguments before it calls the library:
TypeError for a wrong kind of argument (a str, 16-bit samples, floats where integers go),
ValueError for input the library would refuse, with the header's reason. ctypes lets other
Python threads run during a call, and the library's calls are reentrant, so threads may convert
at once.
"""
import array
import ctypes
import math
import numbers
import operator
import os
import sys

__all__ = ['load', 'Library', 'LoadError', 'library_name', 'library_candidates', 'lz_bound',
           'LZ_MAX_INPUT', 'TILE_BYTES', 'TILE_ROOM', 'MOST_TILES', 'VAG_BLOCK_BYTES',
           'VAG_BLOCK_SAMPLES']

# The header's constants.
TILE_BYTES = 128  # a PackedTile or TwiddledTile
LZ_MAX_INPUT = 4096  # PELLIX_LZ_MAX_INPUT
TILE_ROOM = 149  # PELLIX_TILE_ROOM: output room a bank asks for each tile
MOST_TILES = 28825283  # PELLIX_MOST_TILES
VAG_BLOCK_BYTES = 16
VAG_BLOCK_SAMPLES = 28
INTERFACE_VERSION = 1  # what pellix_version() returns


def lz_bound(n):
    """PELLIX_LZ_BOUND(n): the room pellix_lz_opt needs for n input bytes, n + ceil(n / 8)."""
    return n + (n + 7) // 8


class LoadError(OSError):
    """The library could not be loaded; the text is one sentence for the user."""


def library_name(platform=None):
    """The file name under which programs load the library on this system (or on `platform`, a
    sys.platform value): pellix.dll on Windows, libpellix.so.1 (the SONAME) elsewhere."""
    platform = sys.platform if platform is None else platform
    return 'pellix.dll' if platform.startswith(('win32', 'cygwin', 'msys')) else 'libpellix.so.1'


def library_candidates(platform=None, here=None):
    """The full paths load() tries, in order, before the system's search: beside this file, then
    where the release archive keeps the library relative to its bindings/ folder."""
    platform = sys.platform if platform is None else platform
    here = os.path.dirname(os.path.abspath(__file__)) if here is None else here
    name = library_name(platform)
    archive_folder = 'bin' if name.endswith('.dll') else 'lib'
    return [os.path.join(here, name), os.path.join(os.path.dirname(here), archive_folder, name)]


def load(path=None):
    """Loads pellix from `path`, else from library_candidates(), else by the system's search, and
    returns a Library. Raises LoadError when none of them is the pellix library."""
    if path is not None:
        return Library(_open(os.fspath(path), 'from %s' % os.fspath(path)), os.fspath(path))
    for candidate in library_candidates():
        if os.path.isfile(candidate):
            return Library(_open(candidate, 'from %s' % candidate), candidate)
    name = library_name()
    try:
        return Library(ctypes.CDLL(name), name)
    except OSError:
        raise LoadError('The pellix library (%s) could not be found: it is neither beside %s nor '
                        "on the system's library search path, so give its path."
                        % (name, os.path.basename(__file__))) from None


def _open(path, where):
    try:
        return ctypes.CDLL(path)
    except OSError as e:
        reason = str(e).rstrip('.') or type(e).__name__
        raise LoadError('The pellix library could not be loaded %s: %s.'
                        % (where, reason)) from None


_u8p = ctypes.POINTER(ctypes.c_uint8)
_i32p = ctypes.POINTER(ctypes.c_int32)
_f64p = ctypes.POINTER(ctypes.c_double)
_u64, _i64, _i32, _u32 = ctypes.c_uint64, ctypes.c_int64, ctypes.c_int32, ctypes.c_uint32

# The exports as pellix.h declares them: name, result, arguments.
_PROTOTYPES = [
    ('pellix_version', _i32, []),
    ('pellix_twiddle', _u8p, [_u8p, _u8p]),
    ('pellix_untwiddle', _u8p, [_u8p, _u8p]),
    ('pellix_lz_opt', _u64, [_u8p, _u64, _u8p]),
    ('pellix_tiles_room', _u32, [_u8p, _u64]),
    ('pellix_convert_tiles', _u64, [_u8p, _u64, _u8p, _u64]),
    ('pellix_vag_decode', _u64, [_u8p, _u64, _i32p]),
    ('pellix_resample', _u64, [_i32p, _i64, ctypes.c_double, _f64p, _i32, _i32, _i32p, _u64]),
    ('pellix_scale', None, [_i32p, _u64, ctypes.c_double, _i32p]),
    ('pellix_aica_encode', None, [_i32p, _u64, _u8p]),
]

# array's code for a 32-bit int: 'i' on every platform Python runs on, 'l' otherwise.
_SAMPLE_CODE = 'i' if array.array('i').itemsize == 4 else 'l'
_NATIVE_ORDER = '<' if sys.byteorder == 'little' else '>'

_BYTES = ('bytes (bytes, bytearray, memoryview, array(\'B\'), numpy uint8)', 1, 'Bbc')
_SAMPLES = ('32-bit signed samples (array(\'i\'), numpy int32)', 4, 'il')
_DOUBLES = ('doubles (array(\'d\'), numpy float64)', 8, 'd')


def _view(obj, name, kind):
    """A flat byte view of a caller's buffer, after checking its element type."""
    what, itemsize, formats = kind
    if isinstance(obj, str):
        raise TypeError('%s must be %s, not str' % (name, what))
    try:
        view = memoryview(obj)
    except TypeError:
        raise TypeError('%s must be %s, not %s' % (name, what, type(obj).__name__)) from None
    code = view.format.lstrip('@=' + _NATIVE_ORDER)
    if view.itemsize != itemsize or code not in formats:
        raise TypeError('%s must be %s, not a buffer of format %r' % (name, what, view.format))
    if not view.c_contiguous:
        raise ValueError('%s must be one contiguous buffer' % name)
    return view.cast('B')


def _pointer(view, ctype):
    """The caller's buffer as a ctypes pointer argument, without a copy where ctypes allows."""
    count = view.nbytes // ctypes.sizeof(ctype)
    if not view.readonly:
        return (ctype * count).from_buffer(view)
    if isinstance(view.obj, bytes) and len(view.obj) == view.nbytes:
        return ctypes.cast(ctypes.c_char_p(view.obj), ctypes.POINTER(ctype))
    return (ctype * count).from_buffer_copy(view)


def _samples(count):
    return array.array(_SAMPLE_CODE, bytes(4 * count))


def _index(value, name, low, high):
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError('%s must be an integer, not %s' % (name, type(value).__name__)) from None
    if not low <= value <= high:
        raise ValueError('%s must lie within %d..%d, not %d' % (name, low, high, value))
    return value


def _real(value, name):
    if not isinstance(value, numbers.Real):
        raise TypeError('%s must be a number, not %s' % (name, type(value).__name__))
    return float(value)


def _bank_refusal(view):
    """The header's reason why a TileBank is refused on its first 4 bytes alone, or None."""
    if view.nbytes < 4:
        return 'size below 4 (a bank starts with a 4-byte offset)'
    tiles = int.from_bytes(view[:4], 'little') // 4
    if tiles == 0:
        return 'no tiles (the first offset is below 4)'
    if tiles > MOST_TILES:
        return 'more than PELLIX_MOST_TILES (28,825,283) tiles'
    if 4 * tiles > view.nbytes:
        return 'a table longer than size (%d offsets need %d bytes, the bank holds %d)' % (
            tiles, 4 * tiles, view.nbytes)
    return None


class Library:
    """The loaded library: one method per export. Made by load()."""

    def __init__(self, cdll, path):
        self.path = path
        for name, result, arguments in _PROTOTYPES:
            try:
                function = getattr(cdll, name)
            except AttributeError:
                raise LoadError('%s is not the pellix library: it has no function %s.'
                                % (path, name)) from None
            function.restype = result
            function.argtypes = arguments
            setattr(self, '_' + name, function)
        version = self._pellix_version()
        if version != INTERFACE_VERSION:
            raise LoadError('%s is pellix of interface %d, not %d.'
                            % (path, version, INTERFACE_VERSION))

    def version(self):
        """pellix_version: the interface's version number, always 1."""
        return self._pellix_version()

    def _tile(self, function, tile, name):
        view = _view(tile, name, _BYTES)
        if view.nbytes != TILE_BYTES:
            raise ValueError('%s must be one tile of 128 bytes, not %d' % (name, view.nbytes))
        out = bytearray(TILE_BYTES)
        function(_pointer(view, ctypes.c_uint8), _pointer(memoryview(out), ctypes.c_uint8))
        return out

    def twiddle(self, packed):
        """pellix_twiddle: a PackedTile (128 bytes) into a new TwiddledTile (bytearray)."""
        return self._tile(self._pellix_twiddle, packed, 'packed')

    def untwiddle(self, twiddled):
        """pellix_untwiddle: a TwiddledTile (128 bytes) into a new PackedTile (bytearray)."""
        return self._tile(self._pellix_untwiddle, twiddled, 'twiddled')

    def lz_opt(self, data):
        """pellix_lz_opt: 1 to 4096 bytes into a TileLzStream (bytearray)."""
        view = _view(data, 'data', _BYTES)
        n = view.nbytes
        if n == 0 or n > LZ_MAX_INPUT:
            raise ValueError('pellix_lz_opt refuses %d bytes: n is 0 or above PELLIX_LZ_MAX_INPUT '
                             '(4096)' % n)
        out = bytearray(lz_bound(n))
        length = self._pellix_lz_opt(_pointer(view, ctypes.c_uint8), n,
                                     _pointer(memoryview(out), ctypes.c_uint8))
        del out[length:]
        return out

    def _room(self, view, export):
        reason = _bank_refusal(view)
        if reason is not None:
            raise ValueError('%s refuses this bank: %s' % (export, reason))
        room = self._pellix_tiles_room(_pointer(view, ctypes.c_uint8), view.nbytes)
        if room == 0:
            raise ValueError('%s refuses this bank: pellix_tiles_room gives 0' % export)
        return room

    def tiles_room(self, bank):
        """pellix_tiles_room: the output room that converting this TileBank asks for."""
        return self._room(_view(bank, 'bank', _BYTES), 'pellix_tiles_room')

    def convert_tiles(self, bank):
        """pellix_convert_tiles: a TileBank of row-order tiles into one of twiddled tiles
        (bytearray), in room sized by pellix_tiles_room."""
        view = _view(bank, 'bank', _BYTES)
        room = self._room(view, 'pellix_convert_tiles')
        out = bytearray(room)
        length = self._pellix_convert_tiles(_pointer(view, ctypes.c_uint8), view.nbytes,
                                            _pointer(memoryview(out), ctypes.c_uint8), room)
        if length == 0:
            raise ValueError('pellix_convert_tiles refuses this bank: a tile stream that does not '
                             'decode')
        del out[length:]
        return out

    def vag_decode(self, data):
        """pellix_vag_decode: VAG blocks (16 bytes each, no file header) into samples, up to and
        including the block with the end flag (array('i'), 28 samples a block)."""
        view = _view(data, 'data', _BYTES)
        if view.nbytes < VAG_BLOCK_BYTES:
            raise ValueError('pellix_vag_decode refuses %d bytes: length below 16 (one block)'
                             % view.nbytes)
        out = _samples(VAG_BLOCK_SAMPLES * (view.nbytes // VAG_BLOCK_BYTES))
        count = self._pellix_vag_decode(_pointer(view, ctypes.c_uint8), view.nbytes,
                                        _pointer(memoryview(out), ctypes.c_int32))
        del out[count:]
        return out

    def resample(self, source, ratio, table, phases, half_taps, count):
        """pellix_resample: `count` samples (array('i')) from `source` at `ratio` (output rate /
        source rate) through a table of max(phases, 1) rows of 2 * half_taps doubles."""
        source_view = _view(source, 'source', _SAMPLES)
        ratio = _real(ratio, 'ratio')
        table_view = _view(table, 'table', _DOUBLES)
        phases = _index(phases, 'phases', -2**31, 2**31 - 1)
        half_taps = _index(half_taps, 'half_taps', -2**31, 2**31 - 1)
        count = _index(count, 'count', 0, 2**64 - 1)
        reason = None
        if half_taps <= 0:
            reason = 'half_taps of 0 or below'
        elif not (math.isfinite(ratio) and ratio > 0):
            reason = 'a ratio that is not positive and finite'
        elif phases < 0:
            reason = 'a negative phase count'
        elif count > 0 and float(count - 1) / ratio >= 2.0**63:
            reason = 'a last position (count - 1) / ratio at or beyond 2^63'
        if reason is not None:
            raise ValueError('pellix_resample refuses these arguments: %s' % reason)
        needed = max(phases, 1) * 2 * half_taps
        if table_view.nbytes // 8 < needed:
            raise ValueError('table holds %d doubles; %d phases of %d taps need %d'
                             % (table_view.nbytes // 8, max(phases, 1), 2 * half_taps, needed))
        out = _samples(count)
        self._pellix_resample(_pointer(source_view, ctypes.c_int32), source_view.nbytes // 4, ratio,
                              _pointer(table_view, ctypes.c_double), phases, half_taps,
                              _pointer(memoryview(out), ctypes.c_int32), count)
        return out

    def scale(self, samples, gain):
        """pellix_scale: the samples times `gain`, rounded half to even (array('i'))."""
        view = _view(samples, 'samples', _SAMPLES)
        gain = _real(gain, 'gain')
        out = _samples(view.nbytes // 4)
        self._pellix_scale(_pointer(view, ctypes.c_int32), view.nbytes // 4, gain,
                           _pointer(memoryview(out), ctypes.c_int32))
        return out

    def aica_encode(self, samples):
        """pellix_aica_encode: the samples as one AICA ADPCM stream, (count + 1) // 2 bytes
        (bytearray)."""
        view = _view(samples, 'samples', _SAMPLES)
        count = view.nbytes // 4
        out = bytearray((count + 1) // 2)
        self._pellix_aica_encode(_pointer(view, ctypes.c_int32), count,
                                 _pointer(memoryview(out), ctypes.c_uint8))
        return out
