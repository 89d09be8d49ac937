"""Valid discs of unusual shape, made by chdman from cue sheets at test time: each CD codec alone,
hunks of one frame, of chdman's default (8 frames) and of 64 frames, silent and single-sector discs
that compress to a few hundred bytes, one-frame tracks, 99 tracks, and the cooked sector types
(MODE1/2048, whose sectors dravex makes raw again, and MODE2/2352), and tracks whose hunks chdman
stores as copies of earlier ones in every pattern: alternating between two or more hunks, a run of
distinct hunks repeated. Each must come back as its source's bytes.
"""
import array
import math
import os
import struct

import discs

# How a track's source is filled: every sector its own (discs.track_source), a tone (audio that
# FLAC compresses), zero bytes, or one sector over and over.
DISTINCT, TONE, SILENCE, REPEATED = 'distinct', 'tone', 'silence', 'repeated'

REPEATED_SECTOR = (b'one sector, over and over. ' * 88)[:discs.SECTOR]

# A track whose hunks (of chdman's default 8 frames) hold the contents of a pattern: ('hunks',
# [content of hunk 0, of hunk 1, ...]); the same content in two hunks makes the later a copy.
HUNK_FRAMES = 8


def hunks(pattern):
    return ('hunks', tuple(pattern))


# Two tracks of four frames, so that the third starts on a hunk's first frame.
BEFORE_COPIES = [('AUDIO', 4, TONE), ('AUDIO', 4, TONE)]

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
    # The largest hunks (428 frames), in zstd and cdzs: frames whose window is as large as a hunk
    # is allowed, and no larger.
    'shape_zstd_largest_hunks': ('zstd,cdzs', 428, [('MODE1/2352', 500, DISTINCT),
                                                    ('AUDIO', 300, TONE),
                                                    ('MODE2/2352', 100, DISTINCT)]),
    'shape_none': ('none', 1, [('MODE2/2352', 5, DISTINCT), ('AUDIO', 3, TONE),
                               ('MODE1/2048', 4, DISTINCT)]),
    # About 500 and 1000 bytes: every hunk after the first a copy, run-length coded in the map.
    'shape_silent': (None, 1, [('MODE1/2352', 1500, SILENCE), ('AUDIO', 1500, SILENCE),
                               ('MODE1/2352', 1500, SILENCE)]),
    'shape_repeated_sector': (None, 1, [('MODE2/2352', 2000, REPEATED),
                                        ('MODE2/2352', 2000, REPEATED),
                                        ('MODE2/2352', 2000, REPEATED)]),
    # Copies that name a target other than the last one's: 3,998 hunks alternating between two
    # contents, 3,800 distinct hunks then the same again (as games pad discs with copies of their
    # files). Each once spent a budget of decoding for copies (64 MiB plus 16 bytes per byte of
    # file) half way through. cdzl, as chdman makes them faster than with its default codecs.
    'shape_copies_alternating': ('cdzl', None, BEFORE_COPIES + [
        ('AUDIO', 4000 * HUNK_FRAMES, hunks(k % 2 for k in range(4000)))]),
    'shape_copies_of_a_run_repeated': ('cdzl', None, BEFORE_COPIES + [
        ('MODE2/2352', 7600 * HUNK_FRAMES, hunks(k % 3800 for k in range(7600)))]),
    # Copies in turn of three and of five targets, and runs of distinct hunks copied in another
    # order, with chdman's default codecs.
    'shape_copies_three_and_five_targets': (None, None, BEFORE_COPIES + [
        ('AUDIO', 300 * HUNK_FRAMES, hunks(k % 3 for k in range(300))),
        ('MODE1/2352', 300 * HUNK_FRAMES, hunks(10 + k % 5 for k in range(300)))]),
    'shape_copies_of_runs': (None, None, BEFORE_COPIES + [
        ('MODE2/2352', 240 * HUNK_FRAMES,
         hunks([*range(40), *range(20, 60), *range(40), *reversed(range(60)), *range(0, 60, 2),
                *range(30)]))]),
}


def tone(number, frames):
    samples = array.array('h')
    for n in range(frames * discs.SECTOR // 4):
        value = int(8000 * math.sin(2 * math.pi * 110 * number * n / 44100))
        samples.extend((value, -value))
    return samples.tobytes()


def hunk_content(content):
    """The frames of one hunk of a copies track: every sector its own, by the pair (content,
    frame), and zeros that chdman compresses to a few bytes."""
    return b''.join(struct.pack('<II', content, k) + bytes(discs.SECTOR - 8)
                    for k in range(HUNK_FRAMES))


def source(number, kind, frames, fill):
    """What the source file of track `number` holds."""
    if isinstance(fill, tuple):
        contents = {}
        for content in fill[1]:
            if content not in contents:
                contents[content] = hunk_content(content)
        return b''.join(contents[content] for content in fill[1])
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
