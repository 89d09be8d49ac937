#!/usr/bin/env python3
"""Times dravex on the costliest images of at most 1 MB that we know how to make, and measures the
memory it asks for (with MALLOC_PERTURB_ set, malloc touches every allocation, so the peak resident
set is what was asked for).

Usage: worst_images.py BUILD_DIR

The images are made in BUILD_DIR/extractor_worst (each track list: three CD-style tracks of stored
pregap over 2^20 frames, so every hunk is read and nothing is written, and no progress line comes
before the last):
- ecc_rebuild: 2,450 distinct cdlz hunks of 428 frames whose sectors all have their Mode 1 ECC
  rebuilt by libchdr (every hunk a few hundred bytes);
- alternating_copies: two LZMA hunks of noise and hunks stored as copies of each in turn (the hunk
  kept by libchdr never matches, so every copy decodes its target: one decode per hunk visited);
- flac_lpc32_alternating_copies: the same with two FLAC hunks of order-32 prediction in 64-bit
  arithmetic, the slowest decoding per byte of hunk that we know of (about 100 KB each);
- v4_zlib_one_blob: a V4 zlib image whose 2,450 map entries name one deflated hunk of noise (the
  reader keeps the bytes just read and copies them);
- zstd_window_128_mib: a zstd hunk whose frame declares a 128 MiB window (refused as damaged);
- many_hunks: 2^21 one-frame hunks, copies of one zero hunk (the largest map dravex accepts).
Reports each run's CPU time, wall time and peak resident set, and dravex's last line.
"""
import binascii
import os
import random
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'extractor'))
import cd_sectors  # noqa: E402
import hostile  # noqa: E402

# The test model's table CRC is plain Python; binascii's is the same CRC, and quick on megabytes.
hostile.crc16 = lambda data: binascii.crc_hqx(data, 0xFFFF)
FRAME = hostile.FRAME
BIG_HUNK_FRAMES = 428  # the largest hunk under 1 MiB
MOST_FRAMES = 1 << 20
# Three CD-style audio tracks that are stored pregap only: the first two of four frames (so that the
# third starts at 45000 on a possible disc), the third over the rest of the 2^20 frames.
PREGAP_TRACKS = [
    ('CHT2', 'TRACK:%d TYPE:AUDIO SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:VAUDIO PGSUB:NONE '
     'POSTGAP:0' % (n, frames, frames))
    for n, frames in ((1, 4), (2, 4), (3, MOST_FRAMES - 8))]


def ecc_rebuild():
    frames = BIG_HUNK_FRAMES
    sector = cd_sectors.raw_mode1_sector(bytes(cd_sectors.USER_BYTES), 0)
    # cdlz stores a Mode 1 sector without its sync and ECC, which the reader rebuilds.
    stored = bytes(12) + sector[12:2076] + bytes(len(sector) - 2076)
    base = hostile.lzma_hunk(stored * frames, frames * len(sector))
    subcode = zlib.compress(bytes(96 * frames), 9)[2:-4]
    blob = b'\xff' * ((frames + 7) // 8) + len(base).to_bytes(3, 'big') + base + subcode
    hunks = MOST_FRAMES // frames + 1
    return hostile.v5([(hostile.V5_CODEC0, 0)] * hunks,
                      [(blob, (sector + bytes(96)) * frames)] * hunks, widths=(24, 8, 8),
                      hunkbytes=FRAME * frames, meta=PREGAP_TRACKS, codecs=(b'cdlz', 0, 0, 0))


def alternating_copies():
    hunkbytes = FRAME * BIG_HUNK_FRAMES
    targets = [bytes(random.Random(k).choices(range(0, 256, 32), k=hunkbytes)) for k in (1, 2)]
    hunks = MOST_FRAMES // BIG_HUNK_FRAMES + 1
    codes = [(hostile.V5_CODEC0, 0)] * 2 + [(hostile.V5_SELF, k % 2) for k in range(hunks - 2)]
    return hostile.v5(codes, [(hostile.lzma_hunk(t, hunkbytes), t) for t in targets],
                      widths=(24, 8, 8), hunkbytes=hunkbytes, meta=PREGAP_TRACKS,
                      codecs=(b'lzma', 0, 0, 0))


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07 if crc & 0x80 else crc << 1) & 0xFF
    return crc


def crc16_flac(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def utf8_number(n):
    """A FLAC frame number, coded as UTF-8 codes a character."""
    if n < 0x80:
        return bytes([n])
    return chr(n).encode('utf-8', 'surrogatepass')


FLAC_BLOCK = 2046  # the block size libchdr's FLAC codec gives a hunk of 428 frames
FLAC_ORDER = 32


def flac_lpc32_frame(number):
    """One stereo FLAC frame of FLAC_BLOCK samples a channel, each channel an LPC subframe of order
    32 with 15-bit coefficients (so that the decoder predicts in 64-bit arithmetic), all zero, and
    Rice-coded zero residuals: silence, decoded the slowest way."""
    header = bytes([0xFF, 0xF8, 0x70, 0x10]) + utf8_number(number) + \
        (FLAC_BLOCK - 1).to_bytes(2, 'big')
    header += bytes([crc8(header)])
    bits = hostile.Bits()
    for _ in range(2):
        bits.put(0, 1)
        bits.put(0x20 | (FLAC_ORDER - 1), 6)
        bits.put(0, 1)
        bits.put(0, 16 * FLAC_ORDER)  # warm-up samples
        bits.put(14, 4)  # coefficient precision 15
        bits.put(0, 5)  # shift
        bits.put(0, 15 * FLAC_ORDER)
        bits.put(0, 2)  # Rice coding, 4-bit parameters
        bits.put(0, 4)  # one partition
        bits.put(0, 4)  # parameter 0: each zero residual one bit
        bits.bits += [1] * (FLAC_BLOCK - FLAC_ORDER)
    frame = header + bits.bytes()
    return frame + crc16_flac(frame).to_bytes(2, 'big')


def flac_lpc32_alternating_copies():
    hunkbytes = FRAME * BIG_HUNK_FRAMES
    samples = hunkbytes // 4
    frames = -(-samples // FLAC_BLOCK)
    blobs = [b'L' + b''.join(flac_lpc32_frame(n) for n in range(frames))] * 2
    # The two blobs are the same bytes; the reader cannot know (copies name hunks).
    hunks = MOST_FRAMES // BIG_HUNK_FRAMES + 1
    codes = [(hostile.V5_CODEC0, 0)] * 2 + [(hostile.V5_SELF, k % 2) for k in range(hunks - 2)]
    return hostile.v5(codes, [(blob, bytes(hunkbytes)) for blob in blobs], widths=(24, 8, 8),
                      hunkbytes=hunkbytes, meta=PREGAP_TRACKS, codecs=(b'flac', 0, 0, 0))


def v4_zlib_one_blob():
    hunkbytes = FRAME * BIG_HUNK_FRAMES
    noise = bytes(random.Random(3).choices(range(0, 256, 32), k=hunkbytes))
    blob = hostile.deflated(noise)
    hunks = MOST_FRAMES // BIG_HUNK_FRAMES + 1
    return hostile.v34(4, [(hostile.V34_COMPRESSED, 0, len(blob), zlib.crc32(noise))] * hunks, blob,
                       hunkbytes=hunkbytes, meta=PREGAP_TRACKS, compression=1)


def zstd_window_128_mib():
    zeros = bytes(hostile.HUNKBYTES)
    return hostile.v5([(hostile.V5_CODEC0, 0)] + hostile.COPIES,
                      [(hostile.zstd_frame(zeros, 27), zeros)], codecs=(b'zstd', 0, 0, 0))


def many_hunks():
    count = 2 * MOST_FRAMES
    return hostile.v5([(hostile.V5_NONE, 0), (hostile.V5_SELF, 0)] +
                      [(hostile.V5_SELF_0, 0)] * (count - 2), [bytes(FRAME)], hunkbytes=FRAME,
                      meta=PREGAP_TRACKS)


def measure(dravex, path, out):
    """(CPU s, wall s, peak KB, last line) of one run, as /usr/bin/time sees it (a process forked
    from this one would count this one's memory as its own)."""
    start = time.monotonic()
    done = subprocess.run(['/usr/bin/time', '-f', '%U %S %M', dravex, path, out],
                          capture_output=True, text=True, env=dict(os.environ, MALLOC_PERTURB_='85'))
    wall = time.monotonic() - start
    user, system, peak = done.stderr.splitlines()[-1].split()
    return float(user) + float(system), wall, int(peak), (done.stdout.splitlines() or [''])[-1]


def main(build):
    directory = os.path.join(build, 'extractor_worst')
    os.makedirs(directory, exist_ok=True)
    dravex = os.path.join(build, 'extractor', 'dravex')
    for make in (ecc_rebuild, alternating_copies, flac_lpc32_alternating_copies, v4_zlib_one_blob,
                 zstd_window_128_mib, many_hunks):
        path = os.path.join(directory, make.__name__ + '.chd')
        if not os.path.exists(path):
            with open(path, 'wb') as f:
                f.write(make())
        cpu, wall, rss, last = measure(dravex, path, os.path.join(directory, 'out'))
        print('%-20s %8d bytes  CPU %6.2f s  wall %6.2f s  peak %7d KB  %s'
              % (make.__name__, os.path.getsize(path), cpu, wall, rss, last))


if __name__ == '__main__':
    main(sys.argv[1])
