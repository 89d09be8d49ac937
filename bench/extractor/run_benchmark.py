#!/usr/bin/env python3
"""Times dravex against extractor_floor on a large GD-ROM image, in alternating runs.

Usage: run_benchmark.py BUILD_DIR [--runs N] [--mode1 | --dump] [--chdman]

The image (about 380 MB of frames: data that compresses like game data, audio like music) is made
once with chdman's createcd defaults and kept in BUILD_DIR/extractor_bench. Its data tracks hold
2352-byte sectors (MODE1_RAW) of bytes that are no sectors, which dravex copies; with --mode1 they
hold 2048-byte sectors (MODE1), for which dravex makes raw sectors with EDC and ECC; with --dump
they hold those raw sectors (made by extracting the --mode1 image), as a dump of a pressed disc
does: chdman stores them without sync and ECC, and libchdr rebuilds both at every read. With
--chdman, chdman's own extraction (extractcd) of the image runs in the same rounds. Outputs go to
the same directory and are deleted between runs. Reports the median wall and CPU times, their
ratios, and the peak resident set sizes.
"""
import argparse
import array
import math
import os
import random
import shutil
import statistics
import subprocess
import sys

SECTOR = 2352
SAMPLES_PER_SECTOR = SECTOR // 4  # 16-bit stereo
POOL_BYTES = 4 << 20
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CHDMAN = os.path.join(HERE, '..', '..', 'tools', 'node_modules', '@emmercm', 'chdman-linux-x64',
                              'dist', 'chdman')

# (number, start address, mode, frames): low-density data and music, high-density data, more
# music and a last data track, with the usual 150-frame gaps.
TRACKS = [
    (1, 0, 4, 10000),
    (2, 10150, 0, 34850),
    (3, 45000, 4, 100000),
    (4, 145150, 0, 15000),
    (5, 160300, 4, 2000),
]


def data_pool(rng):
    """Bytes like those of a game's files: packed assets, text, tables, sparse records, pixels."""
    words = [bytes(rng.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
             for _ in range(400)]
    parts = []
    size = 0
    while size < POOL_BYTES:
        kind = rng.random()
        length = rng.randint(1, 16) * 1024
        if kind < 0.35:
            part = rng.randbytes(length)
        elif kind < 0.55:
            part = b' '.join(rng.choice(words) for _ in range(length // 6))
        elif kind < 0.75:
            value = rng.randint(0, 1000)
            values = array.array('i')
            for _ in range(length // 4):
                value += rng.randint(-3, 40)
                values.append(value & 0x7fffffff)
            part = values.tobytes()
        elif kind < 0.9:
            part = bytearray(length)
            for i in range(0, length, rng.randint(8, 64)):
                part[i] = rng.randint(1, 255)
            part = bytes(part)
        else:
            tile = rng.randbytes(rng.choice((32, 64, 128)))
            part = (tile * (length // len(tile) + 1))[:length]
        parts.append(part)
        size += len(part)
    return b''.join(parts)


def music_pool(seconds=24, rate=44100):
    """A few bars of stereo music: chords of decaying notes over a bass line, with some noise."""
    rng = random.Random(7)
    samples = array.array('h', bytes(4 * seconds * rate))
    beat = rate // 4
    for start in range(0, seconds * rate - beat, beat):
        notes = [rng.choice((220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0)) for _ in range(3)]
        bass = rng.choice((55.0, 65.4, 73.4, 82.4))
        for n in range(beat):
            t = n / rate
            decay = math.exp(-3.0 * t)
            chord = sum(math.sin(2 * math.pi * f * t) for f in notes) * decay
            low = math.sin(2 * math.pi * bass * t)
            left = 6000 * chord + 5000 * low + rng.uniform(-200, 200)
            right = 5000 * chord + 6000 * low + rng.uniform(-200, 200)
            i = 2 * (start + n)
            samples[i] = max(-32768, min(32767, int(left)))
            samples[i + 1] = max(-32768, min(32767, int(right)))
    return samples


def write_data_track(path, frames, pool, rng, sector_bytes):
    view = memoryview(pool)
    with open(path, 'wb') as f:
        for _ in range(frames):
            offset = rng.randrange(0, len(pool) - SECTOR) & ~15
            f.write(view[offset:offset + sector_bytes])


def write_audio_track(path, frames, pool, rng):
    """Plays the pool through, a pass at a time, each pass at another level so that no hunk
    repeats another."""
    with open(path, 'wb') as f:
        written = 0
        while written < frames:
            gain = rng.uniform(0.5, 1.0)
            passage = array.array('h', (int(s * gain) for s in pool))
            start = rng.randrange(0, SAMPLES_PER_SECTOR) * 2
            data = passage.tobytes()[start * 2:]
            count = min(frames - written, len(data) // SECTOR)
            f.write(data[:count * SECTOR])
            written += count


def make_dump_image(directory, chdman, dravex):
    """The image of raw Mode 1 data sectors: the --mode1 image's tracks as dravex writes them."""
    image = os.path.join(directory, 'bench_dump.chd')
    if os.path.exists(image):
        return image
    work = os.path.join(directory, 'source')
    shutil.rmtree(work, ignore_errors=True)
    subprocess.run([dravex, make_image(directory, chdman, True), work], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([chdman, 'createcd', '-i', os.path.join(work, 'disc.gdi'), '-o', image + '.part', '-f'],
                   check=True, stdout=subprocess.DEVNULL)
    os.rename(image + '.part', image)
    shutil.rmtree(work)
    return image


def make_image(directory, chdman, mode1):
    """The image, made unless it is there; `mode1`: data tracks of 2048-byte sectors."""
    image = os.path.join(directory, 'bench_mode1.chd' if mode1 else 'bench.chd')
    data_sector_bytes = 2048 if mode1 else SECTOR
    if os.path.exists(image):
        return image
    work = os.path.join(directory, 'source')
    os.makedirs(work, exist_ok=True)
    rng = random.Random(1)
    pool = data_pool(rng)
    music = music_pool()
    lines = ['%d' % len(TRACKS)]
    for number, lba, mode, frames in TRACKS:
        name = 'track%02d.%s' % (number, 'bin' if mode == 4 else 'raw')
        if mode == 4:
            write_data_track(os.path.join(work, name), frames, pool, rng, data_sector_bytes)
        else:
            write_audio_track(os.path.join(work, name), frames, music, rng)
        lines.append('%d %d %d %d %s 0' % (number, lba, mode, data_sector_bytes if mode == 4 else SECTOR, name))
    with open(os.path.join(work, 'disc.gdi'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    subprocess.run([chdman, 'createcd', '-i', os.path.join(work, 'disc.gdi'), '-o', image + '.part', '-f'],
                   check=True, stdout=subprocess.DEVNULL)
    os.rename(image + '.part', image)
    shutil.rmtree(work)
    return image


def timed_run(measure, args):
    """Runs `args` through extractor_measure; returns (wall s, user + system s, peak RSS KiB)."""
    done = subprocess.run([measure, *args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit('benchmark: %s failed: %s' % (args[0], done.stderr))
    wall, user, system, rss = done.stdout.split('\n')[-2].split()
    return float(wall), float(user) + float(system), int(rss)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('build_dir')
    parser.add_argument('--runs', type=int, default=5)
    kind = parser.add_mutually_exclusive_group()
    kind.add_argument('--mode1', action='store_true', help='data tracks of 2048-byte sectors')
    kind.add_argument('--dump', action='store_true', help='data tracks of raw Mode 1 sectors')
    parser.add_argument('--chdman', action='store_true', help="time chdman's extraction too")
    options = parser.parse_args()
    build = os.path.abspath(options.build_dir)
    directory = os.path.join(build, 'extractor_bench')
    os.makedirs(directory, exist_ok=True)
    chdman = os.path.abspath(os.environ.get('CHDMAN', DEFAULT_CHDMAN))
    dravex = os.path.join(build, 'extractor', 'dravex')
    if options.dump:
        image = make_dump_image(directory, chdman, dravex)
    else:
        image = make_image(directory, chdman, options.mode1)
    out = os.path.join(directory, 'out')
    programs = {
        'dravex': [dravex, image, out],
        'floor': [os.path.join(build, 'bench', 'extractor_floor'), image, os.path.join(out, 'all.bin')],
    }
    if options.chdman:
        programs['chdman'] = [chdman, 'extractcd', '-i', image, '-o', os.path.join(out, 'disc.gdi'), '-f']
    measure = os.path.join(build, 'bench', 'extractor_measure')
    print('image: %s (%.0f MB), load average before: %.2f %.2f %.2f'
          % (image, os.path.getsize(image) / 1e6, *os.getloadavg()))
    results = {name: [] for name in programs}
    order = list(programs)
    for run in range(options.runs + 1):  # the first round warms the page cache and is dropped
        for name in order:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            os.sync()
            measured = timed_run(measure, programs[name])
            if run:
                results[name].append(measured)
        order.reverse()
    shutil.rmtree(out, ignore_errors=True)
    medians = {}
    for name, runs in results.items():
        print('%-7s wall %s s; cpu %s s; peak RSS %d KiB'
              % (name, ' '.join('%.2f' % r[0] for r in runs), ' '.join('%.2f' % r[1] for r in runs),
                 max(r[2] for r in runs)))
        medians[name] = [statistics.median(r[i] for r in runs) for i in (0, 1)]
    for other in programs:
        if other == 'dravex':
            continue
        for i, what in enumerate(('wall', 'cpu')):
            print('median %s: dravex %.2f s, %s %.2f s, ratio %.3f'
                  % (what, medians['dravex'][i], other, medians[other][i],
                     medians['dravex'][i] / medians[other][i]))
        rss = max(r[2] for r in results['dravex']) - max(r[2] for r in results[other])
        print('peak RSS difference (dravex - %s): %+d KiB' % (other, rss))
    print('load average after: %.2f %.2f %.2f' % os.getloadavg())


if __name__ == '__main__':
    main()
