"""Synthetic disc images for the dravex tests, made with chdman from deterministic sources.

Every sector starts with the pair (source, index) that identifies it, so a frame written to the
wrong place or in the wrong byte order shows up in a byte comparison.
"""
import os
import random
import struct
import subprocess

SECTOR = 2352
FRAME = 2448  # sector plus 96 bytes of subcode
RAW_SOURCE = 0xEE  # source number of the frames of the images made with createraw

_fills = {}


def sector(source, index):
    """The 2352 bytes of frame `index` of `source` (a track number, or RAW_SOURCE)."""
    fill = _fills.get(source)
    if fill is None:
        fill = _fills[source] = random.Random(source).randbytes(SECTOR - 8)
    return struct.pack('<II', source, index) + fill


def sectors(source, indices):
    return b''.join(sector(source, i) for i in indices)


_patterns = {}


def user_data(source, index):
    """The 2048 bytes of sector `index` of a track of 2048-byte sectors: the pair (source, index),
    then a pattern of the source's repeated, which chdman compresses well."""
    pattern = _patterns.get(source)
    if pattern is None:
        pattern = _patterns[source] = random.Random(1000 + source).randbytes(40)
    return struct.pack('<II', source, index) + pattern * 51


def track_source(number, kind, frames):
    """What a source file holds for a track of the cue sheet type or .gdi sector size `kind`."""
    if kind in ('MODE1/2048', 2048):
        return b''.join(user_data(number, i) for i in range(frames))
    return sectors(number, range(frames))


def swapped(data):
    """Exchanges the bytes of every 16-bit word."""
    out = bytearray(data)
    out[0::2], out[1::2] = data[1::2], data[0::2]
    return bytes(out)


def chdman(*args):
    subprocess.run([os.environ['CHDMAN'], *args], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# A CD from a cue sheet with one file per track. Track 2 stores its two-second pregap in its file
# (INDEX 00), track 4 declares a pregap that is not stored, track 5 stores a short one.
# (number, cue type, frames in the file, frames of stored pregap, PREGAP directive frames)
CUE_TRACKS = [
    (1, 'MODE1/2352', 301, 0, 0),
    (2, 'AUDIO', 750, 150, 0),
    (3, 'MODE1/2352', 201, 0, 0),
    (4, 'AUDIO', 100, 0, 150),
    (5, 'AUDIO', 80, 30, 0),
]


def msf(frames):
    return '%02d:%02d:%02d' % (frames // 4500, frames // 75 % 60, frames % 75)


# A CD of 2048-byte data tracks (chdman's MODE1), with audio between them; track 4 stores a pregap
# of 5 frames.
CUE_MODE1_TRACKS = [
    (1, 'MODE1/2048', 30, 0, 0),
    (2, 'AUDIO', 20, 0, 0),
    (3, 'MODE1/2048', 40, 0, 0),
    (4, 'MODE1/2048', 25, 5, 0),
]


def make_cue_image(work, image, tracks):
    lines = []
    for number, kind, frames, stored_pregap, pregap in tracks:
        name = 'cd%02d.bin' % number
        with open(os.path.join(work, name), 'wb') as f:
            f.write(track_source(number, kind, frames))
        lines += ['FILE "%s" BINARY' % name, '  TRACK %02d %s' % (number, kind)]
        if pregap:
            lines.append('    PREGAP ' + msf(pregap))
        if stored_pregap:
            lines.append('    INDEX 00 00:00:00')
        lines.append('    INDEX 01 ' + msf(stored_pregap))
    cue = os.path.join(work, 'cd.cue')
    with open(cue, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    chdman('createcd', '-i', cue, '-o', image, '-f')


# A GD-ROM from a .gdi: low-density data and audio, high-density data at 45000, more after it.
# (number, start address, mode, frames, sector size)
GDI_TRACKS = [
    (1, 0, 4, 302, 2352),
    (2, 450, 0, 75, 2352),
    (3, 45000, 4, 601, 2352),
    (4, 45751, 0, 99, 2352),
    (5, 46000, 4, 50, 2352),
]

# The same with data tracks of 2048-byte sectors (chdman's MODE1) and one of 2352 (MODE1_RAW).
GDI_MODE1_TRACKS = [
    (1, 0, 4, 30, 2048),
    (2, 450, 0, 20, 2352),
    (3, 45000, 4, 40, 2048),
    (4, 45100, 4, 10, 2352),
]


def gdi_name(number, mode):
    return 'track%02d.%s' % (number, 'bin' if mode == 4 else 'raw')


def gdi_text(tracks, sector_size=None):
    """The .gdi of `tracks`, with their own sector sizes or all with `sector_size`."""
    lines = ['%d' % len(tracks)]
    lines += ['%d %d %d %d %s 0' % (n, lba, mode, sector_size or size, gdi_name(n, mode))
              for n, lba, mode, _, size in tracks]
    return '\n'.join(lines) + '\n'


def make_gdi_image(work, image, tracks):
    for number, _, mode, frames, size in tracks:
        with open(os.path.join(work, gdi_name(number, mode)), 'wb') as f:
            f.write(track_source(number, size, frames))
    gdi = os.path.join(work, 'disc.gdi')
    with open(gdi, 'w') as f:
        f.write(gdi_text(tracks))
    chdman('createcd', '-i', gdi, '-o', image, '-f')


def make_raw_image(work, image, frames, hunk_frames, entries):
    """An uncompressed image of `frames` frames of RAW_SOURCE with the metadata `entries`, a list
    of (tag, text); chdman adds metadata only to uncompressed images."""
    source = os.path.join(work, os.path.basename(image) + '.frames')
    with open(source, 'wb') as f:
        for k in range(frames):
            f.write(sector(RAW_SOURCE, k) + bytes(FRAME - SECTOR))
    chdman('createraw', '-i', source, '-o', image, '-us', str(FRAME), '-hs', str(FRAME * hunk_frames),
           '-c', 'none', '-f')
    os.remove(source)
    counts = {}
    for tag, text in entries:
        index = counts.get(tag, 0)
        counts[tag] = index + 1
        chdman('addmeta', '-i', image, '-t', tag, '-ix', str(index), '-vt', text)


def make_hd_image(work, image):
    source = os.path.join(work, 'hd.img')
    with open(source, 'wb') as f:
        f.write(bytes(512 * 64))
    chdman('createhd', '-i', source, '-o', image, '-f')
