"""Writes the seed corpus of fuzz_chd_image: small images that chdman makes with each CD codec
(and uncompressed), and the images of hostile.py, hand-made and chdman's. Run once by hand when they change:

    CHDMAN=path/to/chdman python3 tests/extractor/chd_corpus.py fuzz/corpus/fuzz_chd_image

The inputs that the fuzzer once found faults with stay in the folder beside them.
"""
import os
import shutil
import sys
import tempfile

import discs
import hostile

CODECS = ['cdlz', 'cdzl', 'cdfl', 'cdzs', 'none']

# Three tracks of one hunk (8 frames) each; sectors of little entropy keep the images small.
TRACKS = [(1, 'MODE1/2352'), (2, 'AUDIO'), (3, 'MODE1/2352')]
FRAMES = 8

# libFuzzer lets inputs grow as long as its longest seed: a hostile image of a megabyte (a long
# metadata chain) would slow every run, and is left to the end-to-end tests.
MOST_SEED_BYTES = 64 * 1024


def sector(number, index):
    return bytes([number, index, index * 7 & 0xFF, 0x11]) * (discs.SECTOR // 4)


def make_codec_images(directory):
    work = tempfile.mkdtemp(prefix='chd-corpus-')
    try:
        lines = []
        for number, kind in TRACKS:
            name = 'track%d.bin' % number
            with open(os.path.join(work, name), 'wb') as f:
                f.write(b''.join(sector(number, i) for i in range(FRAMES)))
            lines += ['FILE "%s" BINARY' % name, '  TRACK %02d %s' % (number, kind),
                      '    INDEX 01 00:00:00']
        cue = os.path.join(work, 'disc.cue')
        with open(cue, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        for codec in CODECS:
            discs.chdman('createcd', '-i', cue, '-o', os.path.join(directory, 'chdman_' + codec),
                         '-c', codec, '-f')
    finally:
        shutil.rmtree(work)


def main(directory):
    os.makedirs(directory, exist_ok=True)
    make_codec_images(directory)
    for name, make in hostile.IMAGES.items():
        image = make()
        if len(image) > MOST_SEED_BYTES:
            continue
        with open(os.path.join(directory, name), 'wb') as f:
            f.write(image)
    work = tempfile.mkdtemp(prefix='chd-corpus-')
    try:
        hostile.write_chdman_images(work)
        for name in hostile.CHDMAN_IMAGES:
            shutil.copyfile(os.path.join(work, name + '.chd'), os.path.join(directory, name))
        shutil.copyfile(os.path.join(work, 'flac_cut_short_chdman.chd'),
                        os.path.join(directory, 'flac_cut_short_chdman'))
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main(sys.argv[1])
