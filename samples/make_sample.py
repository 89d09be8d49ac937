#!/usr/bin/env python3
"""Makes samples/sample.chd, a small GD-ROM image for trying dravex, from synthetic tracks.

Usage: make_sample.py [CHDMAN]   (default: the chdman that scripts/setup installs in tools/)

Five tracks in the usual GD-ROM arrangement: data and audio in the low-density area, data at
45000 in the high-density area, then audio and data again. Data sectors hold numbered text lines,
audio tracks a few seconds of tones, so the image stays small.
"""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHDMAN = os.path.join(HERE, '..', 'tools', 'node_modules', '@emmercm', 'chdman-linux-x64', 'dist', 'chdman')
SECTOR = 2352

# (number, start address, mode, frames); 75 frames make one second.
TRACKS = [
    (1, 0, 4, 300),
    (2, 450, 0, 300),
    (3, 45000, 4, 750),
    (4, 45900, 0, 225),
    (5, 46275, 4, 150),
]


def data_sector(track, index):
    line = b'sample disc, track %02d, sector %06d.\n' % (track, index)
    return (line * (SECTOR // len(line) + 1))[:SECTOR]


def tone(frames, frequency):
    samples = array.array('h')
    for n in range(frames * SECTOR // 4):
        value = int(8000 * math.sin(2 * math.pi * frequency * n / 44100))
        samples.extend((value, value))
    return samples.tobytes()


def main():
    chdman = sys.argv[1] if len(sys.argv) > 1 else CHDMAN
    work = tempfile.mkdtemp(prefix='dravex-sample-')
    try:
        lines = ['%d' % len(TRACKS)]
        for number, lba, mode, frames in TRACKS:
            name = 'track%02d.%s' % (number, 'bin' if mode == 4 else 'raw')
            with open(os.path.join(work, name), 'wb') as f:
                if mode == 4:
                    f.write(b''.join(data_sector(number, i) for i in range(frames)))
                else:
                    f.write(tone(frames, 220.0 * number))
            lines.append('%d %d %d 2352 %s 0' % (number, lba, mode, name))
        gdi = os.path.join(work, 'disc.gdi')
        with open(gdi, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        subprocess.run([chdman, 'createcd', '-i', gdi, '-o', os.path.join(HERE, 'sample.chd'), '-f'],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
