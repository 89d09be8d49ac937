"""The test images: their metadata, and the fixture step that makes them all once per test run.

Run as `images.py OUT_DIR`; images already made by the same scripts and chdman are kept.
"""
import hashlib
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

import discs
import hostile
import shapes

TAIL = ' PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0'


def gd_entry(number, kind, frames, pad):
    return 'TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PAD:%d%s' % (number, kind, frames, pad, TAIL)


def cd_entry(number, kind, frames, tail=TAIL):
    return 'TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d%s' % (number, kind, frames, tail)


# An entry under a tag that a track index reaches only if the lookup order were wrong: its type
# would fail the run.
SHADOWED = cd_entry(0, 'SHADOWED', 4)

# name: (frames in the image, frames per hunk, [(tag, text), ...] in index order per tag)
RAW_IMAGES = {
    # Rows from all three kinds: CHGD for tracks 1-2, CHGT for 3, CHT2 for 4-5 (shorter entries,
    # a pregap that the GD layout ignores, an out-of-order TRACK). CHGT makes the audio unswapped.
    'mixed': (40, 3, [
        ('CHGD', gd_entry(1, 'MODE1_RAW', 7, 2)),
        ('CHGD', gd_entry(2, 'AUDIO', 0, 0)),
        ('CHGT', SHADOWED), ('CHGT', SHADOWED),
        ('CHGT', gd_entry(3, 'AUDIO', 6, 1)),
        ('CHT2', SHADOWED), ('CHT2', SHADOWED), ('CHT2', SHADOWED),
        ('CHT2', cd_entry(4, 'MODE2_RAW', 5, '')),
        ('CHT2', cd_entry(9, 'AUDIO', 3, ' PREGAP:2 PGTYPE:VAUDIO PGSUB:NONE POSTGAP:0')),
    ]),
    # A CD layout with a stored pregap: track 2's first two frames are read but not written,
    # and counted in the progress without a line of their own.
    'cd_pregap': (20, 3, [('CHT2', cd_entry(1, 'MODE1', 5, '')),
                          ('CHT2', cd_entry(2, 'AUDIO', 6, ' PREGAP:2 PGTYPE:VAUDIO PGSUB:NONE')),
                          ('CHT2', cd_entry(3, 'MODE1', 4, ''))]),
    # 101 one-frame CD tracks, the last two never looked at (the 101st is not even readable).
    'many': (400, 4, [('CHT2', cd_entry(i + 1, 'MODE1', 1, '')) for i in range(100)]
             + [('CHT2', 'garbage')]),
    # The first entry is longer than 511 bytes; its first 511 bytes make a whole entry.
    'long_entry': (12, 4, [('CHT2', cd_entry(1, 'MODE1', 4) + ' ' * 600 + 'X'),
                           ('CHT2', cd_entry(2, 'MODE1', 4)), ('CHT2', cd_entry(3, 'MODE1', 4))]),
    # A TYPE token of 400 characters fits in the entry; one of 700 takes the entry past 511 bytes,
    # so that what is read ends inside the token.
    'long_token': (12, 4, [('CHT2', cd_entry(1, 'A' * 400, 4))] * 3),
    'cut_token': (12, 4, [('CHT2', cd_entry(1, 'A' * 700, 4))] * 3),
    'long_type': (12, 4, [('CHT2', cd_entry(1, 'MODE1_RAW_WITH_A_VERY_LONG_SUFFIX', 4))] * 3),
    'lower_case_type': (12, 4, [('CHT2', cd_entry(1, 'MODE1', 4)), ('CHT2', cd_entry(2, 'audio', 4)),
                                ('CHT2', cd_entry(3, 'MODE1', 4))]),
    'gd_without_pad': (12, 4, [('CHGD', gd_entry(1, 'MODE1', 4, 0)),
                               ('CHGD', 'TRACK:2 TYPE:MODE1 SUBTYPE:NONE FRAMES:4'),
                               ('CHGD', gd_entry(3, 'MODE1', 4, 0))]),
    'two_tracks': (12, 4, [('CHT2', cd_entry(1, 'MODE1', 4)), ('CHT2', cd_entry(2, 'MODE1', 4))]),
    'old_cd_kind': (12, 4, [('CHTR', cd_entry(i, 'MODE1', 4, '')) for i in (1, 2, 3)]),
    # The third track reaches past the image's three hunks.
    'past_end': (12, 4, [('CHT2', cd_entry(1, 'MODE1', 4)), ('CHT2', cd_entry(2, 'MODE1', 4)),
                         ('CHT2', cd_entry(3, 'MODE1', 10))]),
    # GD-ROM rows of pad frames whose addresses pass 2^31 - 1 (refused); accepted, they would take
    # the fourth track to image frame 2^32: one frame per hunk, so hunk 2^32.
    'hunk_beyond_32_bits': (8, 1, [('CHGT', gd_entry(1, 'MODE1', 2147483644, 2147483644)),
                                   ('CHGT', gd_entry(2, 'MODE1', 2147483644, 2147483644)),
                                   ('CHGT', gd_entry(3, 'MODE1', 8, 8)),
                                   ('CHGT', gd_entry(4, 'MODE1', 4, 0))]),
    # Numbers no track can have, each in the second of three entries.
    'negative_frames': (12, 4, [('CHT2', cd_entry(1, 'MODE1', 4)), ('CHT2', cd_entry(2, 'MODE1', -4)),
                                ('CHT2', cd_entry(3, 'MODE1', 4))]),
    'negative_pregap': (12, 4, [('CHT2', cd_entry(1, 'MODE1', 4)),
                                ('CHT2', cd_entry(2, 'MODE1', 4, ' PREGAP:-900 PGTYPE:MODE1')),
                                ('CHT2', cd_entry(3, 'MODE1', 4))]),
    'frames_beyond_32_bits': (12, 4, [('CHGD', gd_entry(1, 'MODE1', 4, 0)),
                                      ('CHGD', gd_entry(2, 'MODE1', 2147483648, 0)),
                                      ('CHGD', gd_entry(3, 'MODE1', 4, 0))]),
    'pad_beyond_frames': (12, 4, [('CHGD', gd_entry(1, 'MODE1', 4, 0)), ('CHGD', gd_entry(2, 'MODE1', 4, 5)),
                                  ('CHGD', gd_entry(3, 'MODE1', 4, 0))]),
    'stored_pregap_beyond_frames': (12, 4, [
        ('CHT2', cd_entry(1, 'MODE1', 4)), ('CHT2', cd_entry(2, 'AUDIO', 4, ' PREGAP:5 PGTYPE:VAUDIO')),
        ('CHT2', cd_entry(3, 'MODE1', 4))]),
    # Control characters in the texts that an error echoes.
    'control_in_entry': (12, 4, [('CHT2', cd_entry(1, 'MODE1', 4)),
                                 ('CHT2', 'TRACK:2 TYPE:MODE1\r\nFRAMES:\t4\x01\x7f\x1b'),
                                 ('CHT2', cd_entry(3, 'MODE1', 4))]),
    'control_in_type': (12, 4, [('CHT2', cd_entry(1, 'MODE\x01\x7f1', 4))] * 3),
    # Three tracks of no frames: no intermediate progress line, only the final pair.
    'no_frames': (4, 4, [('CHT2', cd_entry(i, 'MODE1', 0)) for i in (1, 2, 3)]),
    # Made with a one-frame hunk, then its header claims 1224-byte hunks.
    'small_hunk': (12, 1, [('CHT2', cd_entry(i, 'MODE1', 4)) for i in (1, 2, 3)]),
    # Track lists that read 2^20 frames from the image in all (GD-ROM rows, as tracks 1 and 2 of a
    # CD-style list would reach past 45000), and one frame more (refused at the third entry); a
    # GD-ROM row whose FRAMES less PAD would wrap to 2^31 - 1 frames to read, refused at its negative
    # FRAMES already.
    'frames_at_bound': (12, 4, [('CHGD', gd_entry(1, 'MODE1_RAW', 4, 0)),
                                ('CHGD', gd_entry(2, 'MODE1_RAW', 1048568, 0)),
                                ('CHGD', gd_entry(3, 'MODE1_RAW', 4, 0))]),
    'frames_over_bound': (12, 4, [('CHT2', cd_entry(1, 'MODE1_RAW', 4)),
                                  ('CHT2', cd_entry(2, 'MODE1_RAW', 1048568)),
                                  ('CHT2', cd_entry(3, 'MODE1_RAW', 5))]),
    'frames_wrapping': (12, 4, [('CHGD', gd_entry(1, 'MODE1_RAW', -2147483648, 1)),
                                ('CHGD', gd_entry(2, 'MODE1_RAW', 4, 0)),
                                ('CHGD', gd_entry(3, 'MODE1_RAW', 4, 0))]),
}

HUNKBYTES_OFFSET = 56  # big-endian 32-bit hunk size in a version 5 header

# In the cue image, track 2's stored pregap holds image frames 304 to 453 (track 1's 301 frames
# take 304). With 8 frames a hunk, hunks 38 to 55 hold pregap frames only.
PREGAP_ONLY_HUNKS = range(38, 56)


def failing_hunks(path, hunks):
    """{hunk: libchdr's error text} for the hunks of the range `hunks` that libchdr cannot read,
    as the HUNK_PROBE program (built with the extractor's libchdr) reports them."""
    command = [*shlex.split(os.environ.get('DRAVEX_EMULATOR', '')), os.environ['HUNK_PROBE'],
               path, str(hunks.start), str(hunks.stop - 1)]
    lines = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    return {int(hunk): text for hunk, text in (line.split(' ', 1) for line in lines.splitlines())}


def damage_pregap_hunk(source, target):
    """Copies `source` with one byte changed so that a hunk holding only pregap frames, and no
    other hunk near it, can no longer be decoded. Compressed hunks follow each other in hunk order,
    so the byte is looked for from a fifth of the file on."""
    with open(source, 'rb') as f:
        original = f.read()
    for offset in range(len(original) // 5, len(original) // 2, 509):
        damaged = bytearray(original)
        damaged[offset] ^= 0x5A
        with open(target, 'wb') as f:
            f.write(damaged)
        failed = failing_hunks(target, range(30, 64))
        if failed and set(failed) <= set(PREGAP_ONLY_HUNKS):
            return
    raise RuntimeError('no byte of %s damages a pregap hunk alone' % source)


def image_path(directory, name):
    return os.path.join(directory, name + '.chd')


def make_all(directory):
    work = tempfile.mkdtemp(prefix='dravex-images-')
    try:
        discs.make_cue_image(work, image_path(directory, 'cd'), discs.CUE_TRACKS)
        damage_pregap_hunk(image_path(directory, 'cd'), image_path(directory, 'damaged_pregap'))
        discs.make_gdi_image(work, image_path(directory, 'gd'), discs.GDI_TRACKS)
        discs.make_cue_image(work, image_path(directory, 'cd_mode1'), discs.CUE_MODE1_TRACKS)
        discs.make_gdi_image(work, image_path(directory, 'gd_mode1'), discs.GDI_MODE1_TRACKS)
        discs.make_hd_image(work, image_path(directory, 'hd'))
        for name, (frames, hunk_frames, entries) in RAW_IMAGES.items():
            discs.make_raw_image(work, image_path(directory, name), frames, hunk_frames, entries)
        with open(image_path(directory, 'small_hunk'), 'r+b') as f:
            f.seek(HUNKBYTES_OFFSET)
            f.write(struct.pack('>I', discs.FRAME // 2))
        hostile.write_all(directory)
        shapes.make_all(work, lambda name: image_path(directory, name))
    finally:
        shutil.rmtree(work)


def recipe_digest():
    digest = hashlib.sha256(os.environ['CHDMAN'].encode())
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ('discs.py', 'images.py', 'hostile.py', 'shapes.py'):
        with open(os.path.join(here, name), 'rb') as f:
            digest.update(f.read())
    return digest.hexdigest()


def main(directory):
    stamp = os.path.join(directory, 'recipe')
    digest = recipe_digest()
    try:
        with open(stamp) as f:
            if f.read() == digest:
                return
    except OSError:
        pass
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    make_all(directory)
    with open(stamp, 'w') as f:
        f.write(digest)


if __name__ == '__main__':
    main(sys.argv[1])
