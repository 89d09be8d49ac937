"""Valid discs of unusual shape, made by chdman from cue sheets at test time: each CD codec alone,
hunks of one frame, of chdman's default (8 frames) and of 64 frames, silent and single-sector discs
that compress to a few hundred bytes, one-frame tracks, 99 tracks, and the cooked sector types
(MODE1/2048, whose sectors dravex makes raw again, and MODE2/2352). Each must come back as its
source's bytes.
"""
import array
import math
import os

import discs

# How a track's source is filled: every sector its own (discs.track_source), a tone (audio that
# FLAC compresses), zero bytes, or one sector over and over.
DISTINCT, TONE, SILENCE, REPEATED = 'distinct', 'tone', 'silence', 'repeated'

REPEATED_SECTOR = (b'one sector, over and over. ' * 88)[:discs.SECTOR]

# The kinds of the 99-track disc, in turn.
KIND_CYCLE = [('MODE1/2048', DISTINCT), ('MODE2/2352', DISTINCT), ('AUDIO', TONE),
              ('MODE1/2352', DISTINCT)]

# name: (codec or None for chdman's default choice, frames per hunk or None for chdman's default,
#        [(cue type, frames, fill), ...])
SHAPES = {
    'shape_cdlz_99_tracks': ('cdlz', 1, [(kind, 1, fill) for kind, fill in
                                         (KIND_CYCLE * 25)[:99]]),
    'shape_cdzl': ('cdzl', None, [('MODE2/2352', 61, DISTINCT), ('AUDIO', 1, TONE),
                                  ('MODE1/2048', 50, DISTINCT), ('AUDIO', 30, TONE)]),
    'shape_cdfl': ('cdfl', 64, [('AUDIO', 130, TONE), ('MODE1/2352', 1, DISTINCT),
                                ('AUDIO', 70, TONE)]),
    'shape_cdzs': ('cdzs', 64, [('MODE1/2048', 100, DISTINCT), ('AUDIO', 1, TONE),
                                ('MODE2/2352', 65, DISTINCT)]),
    'shape_none': ('none', 1, [('MODE2/2352', 5, DISTINCT), ('AUDIO', 3, TONE),
                               ('MODE1/2048', 4, DISTINCT)]),
    # About 500 and 1000 bytes: every hunk after the first a copy, run-length coded in the map.
    'shape_silent': (None, 1, [('MODE1/2352', 1500, SILENCE), ('AUDIO', 1500, SILENCE),
                               ('MODE1/2352', 1500, SILENCE)]),
    'shape_repeated_sector': (None, 1, [('MODE2/2352', 2000, REPEATED),
                                        ('MODE2/2352', 2000, REPEATED),
                                        ('MODE2/2352', 2000, REPEATED)]),
}


def tone(number, frames):
    samples = array.array('h')
    for n in range(frames * discs.SECTOR // 4):
        value = int(8000 * math.sin(2 * math.pi * 110 * number * n / 44100))
        samples.extend((value, -value))
    return samples.tobytes()


def source(number, kind, frames, fill):
    """What the source file of track `number` holds."""
    if fill == TONE:
        return tone(number, frames)
    if fill == SILENCE:
        return bytes(discs.SECTOR * frames)
    if fill == REPEATED:
        return REPEATED_SECTOR * frames
    return discs.track_source(number, kind, frames)


def make_image(work, image, codec, hunk_frames, tracks):
    lines = []
    for number, (kind, frames, fill) in enumerate(tracks, 1):
        name = 'shape%02d.bin' % number
        with open(os.path.join(work, name), 'wb') as f:
            f.write(source(number, kind, frames, fill))
        lines += ['FILE "%s" BINARY' % name, '  TRACK %02d %s' % (number, kind),
                  '    INDEX 01 00:00:00']
    cue = os.path.join(work, 'shape.cue')
    with open(cue, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    options = (['-c', codec] if codec else []) + (['-hs', str(discs.FRAME * hunk_frames)]
                                                  if hunk_frames else [])
    discs.chdman('createcd', '-i', cue, '-o', image, '-f', *options)
    for number in range(1, len(tracks) + 1):
        os.remove(os.path.join(work, 'shape%02d.bin' % number))


def make_all(work, image_path):
    for name, (codec, hunk_frames, tracks) in SHAPES.items():
        make_image(work, image_path(name), codec, hunk_frames, tracks)
