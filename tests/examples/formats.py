"""The tests' own readers and writers of the formats that the examples use, written from
docs/formats.md: VAG files, 16-bit PCM and AICA ADPCM WAV files, tile LZ streams, twiddled tiles
and PGM images. They share no code with the examples or the library."""
import math
import os
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest

# ---- Running an example -------------------------------------------------------------------


class ScratchTest(unittest.TestCase):
    """A test case with a scratch folder of its own for each test, removed afterwards."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='example-test-')
        self.addCleanup(shutil.rmtree, self.scratch)

    def path(self, name):
        return os.path.join(self.scratch, name)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)
        return self.path(name)


def run_example(variable, *args):
    """Runs the example program named by the environment variable `variable`, through
    EXAMPLES_EMULATOR when set (wine for a Windows build). Returns (status, stdout, stderr)."""
    command = [*shlex.split(os.environ.get('EXAMPLES_EMULATOR', '')), os.environ[variable],
               *args]
    done = subprocess.run(command, capture_output=True)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


# ---- Sound --------------------------------------------------------------------------------

def sine_mix(rate, count, tones, gain=1.0):
    """Samples (floats) of a sum of sines: tones = [(frequency, amplitude), ...]."""
    return [gain * sum(a * math.sin(2 * math.pi * f * i / rate) for f, a in tones)
            for i in range(count)]


def snr_db(reference, signal):
    noise = sum((r - s) ** 2 for r, s in zip(reference, signal))
    power = sum(r * r for r in reference)
    return 10 * math.log10(power / noise) if noise else math.inf


VAG_FILTERS = [(0, 0), (60, 0), (115, -52), (98, -55), (122, -60)]


def clamp16(v):
    return max(-32768, min(32767, v))


def vag_blocks(samples):
    """Encodes samples (a multiple of 28) into VAG blocks, choosing for each block the filter and
    shift that rebuild it best; the last block carries the end flag."""
    out = bytearray()
    s1 = s2 = 0
    for start in range(0, len(samples), 28):
        block = samples[start:start + 28]
        best = None
        for filter_index, (w1, w2) in enumerate(VAG_FILTERS):
            for shift in range(13):
                h1, h2, codes, error = s1, s2, [], 0
                for x in block:
                    prediction = (w1 * h1 + w2 * h2 + 32) >> 6
                    code = max(-8, min(7, round((x - prediction) * 2 ** shift / 4096)))
                    v = clamp16(((code * 4096) >> shift) + prediction)
                    codes.append(code & 15)
                    error += (v - x) ** 2
                    h1, h2 = v, h1
                if best is None or error < best[0]:
                    best = (error, filter_index, shift, codes, h1, h2)
        _, filter_index, shift, codes, s1, s2 = best
        flags = 1 if start + 28 >= len(samples) else 0
        out += bytes([filter_index << 4 | shift, flags])
        out += bytes(codes[j] | codes[j + 1] << 4 for j in range(0, 28, 2))
    return bytes(out)


def vag_file(blocks, rate, name=b'test'):
    """A VAG file: 48-byte big-endian header ("VAGp", version, size of the blocks, rate), then
    the blocks."""
    header = b'VAGp' + struct.pack('>III', 0x20, 0, len(blocks)) + struct.pack('>I', rate)
    header += bytes(12) + name.ljust(16, b'\0')
    return header + blocks


def riff(chunks):
    """A RIFF WAVE file from [(id, data), ...]; odd-sized chunks get their pad byte."""
    body = b''.join(cid + struct.pack('<I', len(data)) + data + b'\0' * (len(data) % 2)
                    for cid, data in chunks)
    return b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WAVE' + body


def pcm_format(rate, channels=1, bits=16, tag=1):
    align = channels * bits // 8
    return struct.pack('<HHIIHH', tag, channels, rate, rate * align, align, bits)


def chunks_of(data):
    """{chunk id: data} of a RIFF WAVE file, checking the RIFF size and the chunk padding."""
    assert data[:4] == b'RIFF' and data[8:12] == b'WAVE', 'not a RIFF WAVE file'
    assert struct.unpack('<I', data[4:8])[0] == len(data) - 8, 'RIFF size'
    chunks, pos = {}, 12
    while pos < len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        chunks[cid] = data[pos + 8:pos + 8 + size]
        assert len(chunks[cid]) == size, 'chunk %r cut short' % cid
        pos += 8 + size + size % 2
    assert pos == len(data), 'bytes after the last chunk'
    return chunks


AICA_FACTORS = [230, 230, 230, 230, 307, 409, 512, 614]


def aica_decode(codes, count):
    """Rebuilds the samples of an AICA ADPCM stream: low nibble first, from p = 0 and s = 127."""
    p, s, out = 0, 127, []
    for i in range(count):
        code = codes[i // 2] >> (4 * (i % 2)) & 15
        m = code & 7
        delta = (2 * m + 1) * s >> 3
        p = clamp16(p - delta if code & 8 else p + delta)
        s = max(127, min(24576, s * AICA_FACTORS[m] >> 8))
        out.append(p)
    return out


# ---- Tiles --------------------------------------------------------------------------------

def lz_decode_tile(data, start):
    """Decodes one 128-byte tile from the tile LZ stream at data[start]; returns (tile, end),
    end being the offset after the last byte read. Raises ValueError on a bad stream."""
    out, pos, flags, left = bytearray(), start, 0, 0
    while len(out) < 128:
        if left == 0:
            flags, pos, left = data[pos], pos + 1, 8
        token = data[pos]
        if not flags & 1:
            out.append(token)
            pos += 1
        elif token < 0x10:
            out += bytes([data[pos + 1]]) * (token + 1)
            pos += 2
        else:
            distance, length = token >> 4, token & 15
            if distance > len(out):
                raise ValueError('copy before the first byte')
            for _ in range(length):
                out.append(out[-distance])
            pos += 1
        flags >>= 1
        left -= 1
    return bytes(out[:128]), pos


def nibble(data, n):
    return data[n // 2] >> (4 * (n % 2)) & 15


def untwiddle(twiddled):
    """PackedTile from TwiddledTile: pixel (x, y) sits at nibble n with the bits of y on the even
    positions and those of x on the odd ones."""
    packed = bytearray(128)
    for y in range(16):
        for x in range(16):
            n = sum(((y >> k & 1) << 2 * k) | ((x >> k & 1) << (2 * k + 1)) for k in range(4))
            packed[8 * y + x // 2] |= nibble(twiddled, n) << (4 * (x % 2))
    return bytes(packed)


def pgm(width, height, pixels, maxval=255, comment=b''):
    header = b'P5\n' + (b'# ' + comment + b'\n' if comment else b'')
    return header + b'%d %d\n%d\n' % (width, height, maxval) + bytes(pixels)


def read_pgm(data):
    """(width, height, maxval, pixels) of a binary PGM without comments."""
    fields = data.split(maxsplit=4)
    assert fields[0] == b'P5'
    width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    pixels = data[len(data) - width * height:]
    assert data[:len(data) - width * height] == b'P5\n%d %d\n%d\n' % (width, height, maxval)
    return width, height, maxval, pixels
