#!/usr/bin/env python3
"""Compares pellix's audio exports with the codecs and resamplers people use instead, on one
music-like sound, and prints throughput ratios (above 1: pellix is faster).

Usage: bench/audio_peers/run_peers.py [BUILD_DIR] [--rounds N]      (default: build, 5 rounds)

Peers: ffmpeg's adpcm_yamaha encoder (for pellix_aica_encode) and adpcm_psx decoder (for
pellix_vag_decode); libsoxr at low and high quality and libsamplerate's fastest sinc converter
(for pellix_resample from 44.1 to 22.05 kHz and back, and from 44.1 to 48 kHz and back, H = 16,
P = 256).

ffmpeg runs as whole processes. A codec's own rate is taken on the input 32 times over, net of a
process that reads and writes the same input without the codec (16-bit PCM out instead of the
encoder, a stream copy instead of the decoder), so that start-up and file handling weigh little;
the wall time of one process on the input once is shown too. The libraries run in peer_times, a
program built here against BUILD_DIR's libpellix.so, next to the library's exports. Every round
runs everything once; the figures are medians over the rounds. Times depend on the machine's
load: run it on a quiet machine, several times.

Installs ffmpeg, libsoxr-dev and libsamplerate0-dev with apt-get when they are missing (as root).
The program and the inputs are kept in BUILD_DIR/audio_peers.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
PACKAGES = ['ffmpeg', 'libsoxr-dev', 'libsamplerate0-dev']
SAMPLES = 1048576
VAG_SAMPLES = 1048572
COPIES = 32


def ensure_packages(packages=PACKAGES):
    missing = [p for p in packages
               if subprocess.run(['dpkg', '-s', p], capture_output=True).returncode != 0]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit(f'missing packages: {" ".join(missing)} (install them, or run as root)')
    print(f'installing {" ".join(missing)}', file=sys.stderr)
    install = ['apt-get', 'install', '-y', '--no-install-recommends'] + missing
    if subprocess.run(install, stdout=sys.stderr).returncode != 0:
        subprocess.run(['apt-get', 'update'], stdout=sys.stderr, check=True)
        subprocess.run(install, stdout=sys.stderr, check=True)


def build_program(build, work):
    library_dir = os.path.abspath(os.path.join(build, 'convlib'))
    if not os.path.exists(os.path.join(library_dir, 'libpellix.so')):
        sys.exit(f'no libpellix.so in {library_dir}: build the library first')
    program = os.path.join(work, 'peer_times')
    flags = subprocess.run(['pkg-config', '--cflags', '--libs', 'soxr', 'samplerate'],
                           capture_output=True, text=True, check=True).stdout.split()
    examples = os.path.join(ROOT, 'examples')
    table = os.path.join(work, 'polyphase_table.o')  # the examples' filter table
    subprocess.run([os.environ.get('CC', 'cc'), '-std=c11', '-O2', '-ffp-contract=off', '-c',
                    os.path.join(examples, 'polyphase_table.c'), '-o', table], check=True)
    subprocess.run([os.environ.get('CXX', 'c++'), '-std=c++17', '-O2', '-ffp-contract=off',
                    os.path.join(HERE, 'peer_times.cpp'), table, '-I', os.path.join(ROOT, 'convlib'),
                    '-I', examples, '-o', program, '-L', library_dir, '-lpellix', '-lm',
                    f'-Wl,-rpath,{library_dir}'] + flags, check=True)
    return program


def seconds(command):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f'failed: {" ".join(command)}\n{result.stderr}')
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument('build', nargs='?', default='build')
    parser.add_argument('--rounds', type=int, default=5)
    args = parser.parse_args()

    ensure_packages()
    work = os.path.join(args.build, 'audio_peers')
    os.makedirs(work, exist_ok=True)
    program = build_program(args.build, work)
    subprocess.run([program, 'inputs', work], stdout=subprocess.DEVNULL, check=True)
    path = {name: os.path.join(work, name) for name in
            ('music_1m.s16le', 'music_32x.s16le', 'music_1m.vag', 'music_32x.svag')}

    ffmpeg = [shutil.which('ffmpeg') or 'ffmpeg', '-hide_banner', '-nostdin', '-loglevel',
              'error', '-y']
    pcm = ['-f', 's16le', '-ar', '44100', '-ac', '1', '-i']
    commands = {
        'yamaha_1m': ffmpeg + pcm + [path['music_1m.s16le'], '-c:a', 'adpcm_yamaha', '-f',
                                     'null', '-'],
        'yamaha_32x': ffmpeg + pcm + [path['music_32x.s16le'], '-c:a', 'adpcm_yamaha', '-f',
                                      'null', '-'],
        'pcm_32x': ffmpeg + pcm + [path['music_32x.s16le'], '-c:a', 'pcm_s16le', '-f', 'null',
                                   '-'],
        'psx_1m': ffmpeg + ['-i', path['music_1m.vag'], '-f', 'null', '-'],
        'psx_32x': ffmpeg + ['-i', path['music_32x.svag'], '-f', 'null', '-'],
        'copy_32x': ffmpeg + ['-i', path['music_32x.svag'], '-c:a', 'copy', '-f', 'null', '-'],
    }

    values = {}
    for round_number in range(1, args.rounds + 1):
        for name, command in commands.items():
            values.setdefault(name, []).append(seconds(command))
        output = subprocess.run([program, 'time'], capture_output=True, text=True, check=True)
        for line in output.stdout.splitlines():
            name, rate = line.split()
            values.setdefault(name, []).append(float(rate))
        print(f'round {round_number} done', file=sys.stderr)
    median = {name: statistics.median(v) for name, v in values.items()}

    def rate(samples, seconds_taken):
        return samples / seconds_taken / 1e6 if seconds_taken > 0 else float('nan')

    peers = {
        'ffmpeg adpcm_yamaha encoder': rate(COPIES * SAMPLES,
                                            median['yamaha_32x'] - median['pcm_32x']),
        'ffmpeg adpcm_psx decoder': rate(COPIES * VAG_SAMPLES,
                                         median['psx_32x'] - median['copy_32x']),
    }
    walls = {
        'ffmpeg adpcm_yamaha encoder': rate(SAMPLES, median['yamaha_1m']),
        'ffmpeg adpcm_psx decoder': rate(VAG_SAMPLES, median['psx_1m']),
    }
    print(f'# {args.rounds} rounds, medians, millions of samples (resampling: outputs) per second')
    for name, value in peers.items():
        print(f'{name:<30} {value:9.1f}   (whole process on the input once: {walls[name]:.1f})')
    for name in sorted(n for n in median if n.startswith(('soxr', 'src'))):
        print(f'{name:<30} {median[name]:9.1f}')
    for name in sorted(n for n in median if n.startswith('pellix')):
        print(f'{name:<30} {median[name]:9.1f}')

    print('# throughput ratios pellix / peer (above 1: pellix is faster)')
    print(f'aica_encode / ffmpeg adpcm_yamaha   '
          f'{median["pellix_aica_encode"] / peers["ffmpeg adpcm_yamaha encoder"]:.2f}')
    print(f'vag_decode  / ffmpeg adpcm_psx      '
          f'{median["pellix_vag_decode"] / peers["ffmpeg adpcm_psx decoder"]:.2f}')
    for direction in ('down', 'up', 'to48k', 'from48k'):
        ours = median[f'pellix_resample_{direction}']
        line = ' '.join(f'/ {peer} {ours / median[f"{peer}_{direction}"]:.2f}'
                        for peer in ('soxr_lq', 'soxr_hq', 'src_fastest'))
        print(f'resample_{direction:<4} {line}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
