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
- alternating_copies: two LZMA hunks of noise and hunks stored as copies of each in turn (the copy
  kept by libchdr never matches; the work is bounded by the file's size and then fails);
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
    for make in (ecc_rebuild, alternating_copies, many_hunks):
        path = os.path.join(directory, make.__name__ + '.chd')
        if not os.path.exists(path):
            with open(path, 'wb') as f:
                f.write(make())
        cpu, wall, rss, last = measure(dravex, path, os.path.join(directory, 'out'))
        print('%-20s %8d bytes  CPU %6.2f s  wall %6.2f s  peak %7d KB  %s'
              % (make.__name__, os.path.getsize(path), cpu, wall, rss, last))


if __name__ == '__main__':
    main(sys.argv[1])
