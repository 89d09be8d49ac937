#!/usr/bin/env python3
"""pellix_resample against libsoxr's low quality on the rate pairs a game port meets, in one run.

Usage: bench/audio_peers/run_rates.py [BUILD_DIR] [--rounds N]      (default: build, 7 rounds)

Pairs: 44.1 -> 22.05 kHz, 22.05 -> 44.1, 11.025 -> 44.1, 37.8 -> 44.1, 18.9 -> 44.1, 32 -> 44.1,
48 -> 44.1, 44.1 -> 48, 44.1 -> 32 and 24 -> 44.1, each on 2^20 source samples, one thread,
pellix with H = 16 and P = 256. The program (rate_times.cpp) is built here against BUILD_DIR's
libpellix.so and libsoxr; rounds interleave the pairs and both converters, and each pair's figure
is the median over the rounds of pellix's rate divided by libsoxr's in the same round. Prints the
load average before and after: on a busy machine, run it several times.

Installs libsoxr-dev with apt-get when it is missing (as root). The program is kept in
BUILD_DIR/audio_peers.
"""
import argparse
import os
import subprocess
import sys

from run_peers import ensure_packages

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))


def build_program(build, work):
    library_dir = os.path.abspath(os.path.join(build, 'convlib'))
    if not os.path.exists(os.path.join(library_dir, 'libpellix.so')):
        sys.exit(f'no libpellix.so in {library_dir}: build the library first')
    program = os.path.join(work, 'rate_times')
    flags = subprocess.run(['pkg-config', '--cflags', '--libs', 'soxr'], capture_output=True,
                           text=True, check=True).stdout.split()
    examples = os.path.join(ROOT, 'examples')
    table = os.path.join(work, 'polyphase_table.o')  # the examples' filter table
    subprocess.run([os.environ.get('CC', 'cc'), '-std=c11', '-O2', '-ffp-contract=off', '-c',
                    os.path.join(examples, 'polyphase_table.c'), '-o', table], check=True)
    subprocess.run([os.environ.get('CXX', 'c++'), '-std=c++17', '-O2', '-ffp-contract=off',
                    os.path.join(HERE, 'rate_times.cpp'), table, '-I', os.path.join(ROOT, 'convlib'),
                    '-I', examples, '-o', program, '-L', library_dir, '-lpellix', '-lm',
                    f'-Wl,-rpath,{library_dir}'] + flags, check=True)
    return program


def load_average():
    with open('/proc/loadavg', encoding='ascii') as f:
        return ' '.join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument('build', nargs='?', default='build')
    parser.add_argument('--rounds', type=int, default=7)
    args = parser.parse_args()

    ensure_packages(['libsoxr-dev'])
    work = os.path.join(args.build, 'audio_peers')
    os.makedirs(work, exist_ok=True)
    program = build_program(args.build, work)
    print(f'# load average before: {load_average()}', flush=True)
    subprocess.run([program, str(args.rounds)], check=True)
    print(f'# load average after: {load_average()}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
