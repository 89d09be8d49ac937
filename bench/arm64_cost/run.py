#!/usr/bin/env python3
"""What pellix's audio routines cost on arm64 next to libsoxr and ffmpeg, without arm64 hardware.

Usage: bench/arm64_cost/run.py [--build DIR] [--samples N] [--soxr-simd]
       (default: build-arm64-cost in the checkout, 2^20 samples)

Builds, for arm64, the checkout's libpellix.so, libsoxr and a minimal libavcodec (its ADPCM PSX
decoder and Yamaha encoder) from Debian 12's source packages with Debian's flags, and a driver
program (cost_driver.cpp). Each workload runs under qemu-aarch64 with a plugin (block_profile.c,
built against the qemu source package of the installed qemu-user) that counts the executions of
every translated block; the same program run without the converter gives the count to take away.
Every block executed is then costed alone by llvm-mca: llvm-mca 14's in-order Cortex-A55 model
and llvm-mca 16's Neoverse N2 model. A run's cycles are the sum over its blocks of executions
times llvm-mca's cycles per iteration of the block. Figures are per output (resampling) or per
sample (ADPCM); ratios are libsoxr's or ffmpeg's cost over pellix's, so above 1 pellix is faster.

--soxr-simd also measures libsoxr built with its SIMD engine, through a patch of ours to its
build (soxr-aarch64-simd.patch), which Debian's arm64 package does not have.

Installs what it needs with apt-get when missing (as root). Source packages are fetched with
apt-get through a list of source archives kept in the build folder (made from the machine's own
apt sources), never added to the machine's, and their .dsc files checked against the checksums
pinned below; dpkg-source checks the tarballs against the .dsc.
"""
import argparse
import collections
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'bench', 'audio_peers'))
from run_peers import ensure_packages  # noqa: E402

PACKAGES = ['qemu-user', 'g++-aarch64-linux-gnu', 'llvm-14', 'llvm-16', 'cmake', 'make',
            'dpkg-dev', 'xz-utils', 'patch']
# The source packages, each .dsc pinned by its SHA-256. qemu must be the source of the installed
# qemu-user: a plugin is only loaded by the qemu whose header it was built against.
SOURCES = {
    'qemu': ('1:7.2+dfsg-7+deb12u18', 'qemu_7.2+dfsg-7+deb12u18.dsc',
             '6b6bd27b947ec89e40a1d6b26d9c9f3c698ca691da13163e0483f6061bbb20b3'),
    'libsoxr': ('0.1.3-4', 'libsoxr_0.1.3-4.dsc',
                'ce1af0b2dda238ffb7ad2ccea606d132d4153a2bf1b63994fcebc7e0a8db8970'),
    'ffmpeg': ('7:5.1.9-0+deb12u1', 'ffmpeg_5.1.9-0+deb12u1.dsc',
               '055f82fca9a92f1d47216be2c2488d09373c7ca154806fbc36b0127c191d5104'),
}
# The rate pairs of bench/audio_peers/rate_times.cpp.
PAIRS = [(44100, 22050, '1/2'), (22050, 44100, '2'), (11025, 44100, '4'), (37800, 44100, '7/6'),
         (18900, 44100, '7/3'), (32000, 44100, '441/320'), (48000, 44100, '147/160'),
         (44100, 48000, '160/147'), (44100, 32000, '320/441'), (24000, 44100, '147/80')]
MODELS = [('A55', 'llvm-mca-14', 'cortex-a55'), ('N2', 'llvm-mca-16', 'neoverse-n2')]
# The processor qemu presents: glibc picks its string routines by it, so a real core's choice
# rather than those for qemu's "max" (which has SVE).
QEMU_CPU = 'cortex-a76'
TOOLCHAIN = os.path.join(ROOT, 'cmake', 'aarch64-linux-gnu.cmake')
SYSROOT = '/usr/aarch64-linux-gnu'


def run(command, **kwargs):
    kwargs.setdefault('check', True)
    return subprocess.run(command, **kwargs)


def quiet(command, log, **kwargs):
    """Runs a build step with its output in a log file, shown only if it fails."""
    with open(log, 'w') as f:
        if subprocess.run(command, stdout=f, stderr=subprocess.STDOUT, **kwargs).returncode:
            sys.exit(f'failed: {" ".join(command)}; see {log}')


def debian_flags(name, hardening=None):
    """Debian's build flags for arm64 (dpkg-buildflags), as the package's build would get them."""
    env = dict(os.environ)
    env.pop('DEB_BUILD_MAINT_OPTIONS', None)
    if hardening:
        env['DEB_BUILD_MAINT_OPTIONS'] = hardening
    return run(['dpkg-architecture', '-aarm64', '-c', 'dpkg-buildflags', '--get', name],
               capture_output=True, text=True, env=env).stdout.strip()


# ---------- sources ----------

def private_apt(build):
    """apt-get options for a source list of our own in the build folder: the machine's archives
    (from its apt sources) as deb-src entries, with lists and cache apart from the machine's."""
    folder = os.path.join(build, 'apt')
    parts = os.path.join(folder, 'sources.list.d')
    os.makedirs(os.path.join(folder, 'lists', 'partial'), exist_ok=True)
    os.makedirs(os.path.join(folder, 'cache', 'archives', 'partial'), exist_ok=True)
    os.makedirs(parts, exist_ok=True)
    for path in glob.glob('/etc/apt/sources.list.d/*.sources'):
        with open(path) as f:
            text = f.read()
        text = re.sub(r'^Types:.*$', 'Types: deb-src', text, flags=re.M)
        with open(os.path.join(parts, os.path.basename(path)), 'w') as f:
            f.write(text)
    lines = []
    if os.path.exists('/etc/apt/sources.list'):
        with open('/etc/apt/sources.list') as f:
            lines = [re.sub(r'^deb\s', 'deb-src ', line) for line in f if line.startswith('deb ')]
    with open(os.path.join(folder, 'sources.list'), 'w') as f:
        f.writelines(lines)
    return ['-o', f'Dir::Etc::SourceList={folder}/sources.list',
            '-o', f'Dir::Etc::SourceParts={parts}', '-o', f'Dir::State::Lists={folder}/lists',
            '-o', f'Dir::Cache={folder}/cache']


def sha256(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def fetch_sources(build):
    """Downloads and unpacks the pinned source packages once; returns name -> source folder."""
    src = os.path.join(build, 'src')
    os.makedirs(src, exist_ok=True)
    installed = run(['dpkg-query', '-W', '-f', '${source:Version}', 'qemu-user'],
                    capture_output=True, text=True).stdout
    if installed != SOURCES['qemu'][0]:
        sys.exit(f'qemu-user {installed} is installed but the plugin is pinned to the source of '
                 f'{SOURCES["qemu"][0]}: update SOURCES in {__file__}')
    apt = None
    folders = {}
    for name, (version, dsc, checksum) in SOURCES.items():
        dsc_path = os.path.join(src, dsc)
        if not os.path.exists(dsc_path):
            if apt is None:
                apt = private_apt(build)
                run(['apt-get', '-q'] + apt + ['update'], stdout=sys.stderr)
            run(['apt-get', '-q'] + apt + ['source', '--download-only', f'{name}={version}'],
                cwd=src, stdout=sys.stderr)
        if sha256(dsc_path) != checksum:
            sys.exit(f'{dsc_path}: checksum differs from the pinned one')
        upstream = version.split(':')[-1].rsplit('-', 1)[0]
        folder = os.path.join(src, f'{name}-{upstream}')
        if not os.path.isdir(folder):
            run(['dpkg-source', '-x', dsc, os.path.basename(folder)], cwd=src, stdout=sys.stderr)
        folders[name] = folder
    return folders


# ---------- builds ----------

def build_plugin(build, qemu_source):
    plugin = os.path.join(build, 'block_profile.so')
    source = os.path.join(HERE, 'block_profile.c')
    run(['cc', '-O2', '-Wall', '-shared', '-fPIC', '-I', os.path.join(qemu_source, 'include'),
         source, '-o', plugin])
    return plugin


def build_pellix(build):
    """The checkout's library, built for arm64 as the release builds it (Release)."""
    tree = os.path.join(build, 'pellix')
    quiet(['cmake', '-S', ROOT, '-B', tree, f'-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}',
           '-DCMAKE_BUILD_TYPE=Release', '-DBUILD_DRAVEX=OFF', '-DBUILD_BENCHMARKS=OFF',
           '-DBUILD_EXAMPLES=OFF', '-DBUILD_TESTING=OFF'], os.path.join(build, 'pellix.log'))
    quiet(['cmake', '--build', tree, '--target', 'pellix', '-j2'],
          os.path.join(build, 'pellix-build.log'))
    return os.path.join(tree, 'convlib')


def build_soxr(build, source, name, patch=None):
    """libsoxr as Debian's package builds it (CMake, build type None, hardening=+all flags)."""
    tree = os.path.join(build, name)
    library = os.path.join(tree, 'src', 'libsoxr.so')
    if os.path.exists(library):
        return os.path.dirname(library)
    if patch:  # a copy of the unpacked source with our patch on top
        patched = source + '-' + name
        if not os.path.isdir(patched):
            shutil.copytree(source, patched)
            run(['patch', '-p1', '-i', patch], cwd=patched, stdout=sys.stderr)
        source = patched
    cflags = ' '.join([debian_flags('CFLAGS', 'hardening=+all'),
                       debian_flags('CPPFLAGS', 'hardening=+all')])
    ldflags = debian_flags('LDFLAGS', 'hardening=+all')
    quiet(['cmake', '-S', source, '-B', tree, f'-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}',
           '-DCMAKE_BUILD_TYPE=None', f'-DCMAKE_C_FLAGS={cflags}',
           f'-DCMAKE_SHARED_LINKER_FLAGS={ldflags}', '-DBUILD_TESTS=0', '-DBUILD_EXAMPLES=0'],
          os.path.join(build, f'{name}.log'))
    quiet(['cmake', '--build', tree, '-j2'], os.path.join(build, f'{name}-build.log'))
    return os.path.dirname(library)


def build_ffmpeg(build, source):
    """libavcodec and libavutil with only the two codecs of the comparison, static, configured as
    Debian's package is for its arm64 build (hardened toolchain, dpkg-buildflags' CFLAGS)."""
    tree = os.path.join(build, 'ffmpeg')
    prefix = os.path.join(tree, 'install')
    if os.path.exists(os.path.join(prefix, 'lib', 'libavcodec.a')):
        return prefix
    os.makedirs(tree, exist_ok=True)
    cflags = ' '.join([debian_flags('CFLAGS'), debian_flags('CPPFLAGS')])
    quiet([os.path.join(source, 'configure'), f'--prefix={prefix}', '--arch=aarch64',
           '--target-os=linux', '--cross-prefix=aarch64-linux-gnu-', '--enable-cross-compile',
           '--toolchain=hardened', '--disable-everything', '--disable-programs', '--disable-doc',
           '--disable-avdevice', '--disable-avformat', '--disable-swresample',
           '--disable-swscale', '--disable-postproc', '--disable-avfilter', '--disable-network',
           '--disable-autodetect', '--enable-decoder=adpcm_psx',
           '--enable-encoder=adpcm_yamaha', '--enable-static', '--disable-shared',
           f'--extra-cflags={cflags}'], os.path.join(build, 'ffmpeg-configure.log'), cwd=tree)
    quiet(['make', '-j2', 'install'], os.path.join(build, 'ffmpeg-build.log'), cwd=tree)
    return prefix


def build_driver(build, pellix_dir, soxr_source, soxr_dir, ffmpeg_prefix):
    driver = os.path.join(build, 'cost_driver')
    examples = os.path.join(ROOT, 'examples')
    table = os.path.join(build, 'polyphase_table.o')  # the examples' filter table
    run(['aarch64-linux-gnu-gcc', '-std=c11', '-O2', '-ffp-contract=off', '-c',
         os.path.join(examples, 'polyphase_table.c'), '-o', table])
    run(['aarch64-linux-gnu-g++', '-std=c++17', '-O2', '-ffp-contract=off',
         os.path.join(HERE, 'cost_driver.cpp'), table, '-I', os.path.join(ROOT, 'convlib'),
         '-I', examples, '-I', os.path.join(soxr_source, 'src'),
         '-I', os.path.join(ffmpeg_prefix, 'include'), '-o', driver, '-L', pellix_dir, '-lpellix',
         '-L', soxr_dir, '-lsoxr', os.path.join(ffmpeg_prefix, 'lib', 'libavcodec.a'),
         os.path.join(ffmpeg_prefix, 'lib', 'libavutil.a'), '-lm', '-lpthread'])
    return driver


# ---------- counting ----------

def profile(build, plugin, driver, libraries, arguments, label=None):
    """Executions per block (keyed by its bytes: equal bytes cost the same) and the driver's
    units, for one run of the driver under qemu; the plugin's file is kept as profiles/LABEL."""
    label = label or '_'.join(arguments)
    out = os.path.join(build, 'profiles', label)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    result = run(['qemu-aarch64', '-cpu', QEMU_CPU, '-L', SYSROOT, '-E',
                  f'LD_LIBRARY_PATH={":".join(libraries)}', '-plugin', f'{plugin},out={out}',
                  driver] + arguments, capture_output=True, text=True)
    units = int(result.stdout.split()[1])
    counts = collections.Counter()
    with open(out) as f:
        for line in f:
            _, executions, code = line.split()
            counts[code] += int(executions)
    return counts, units


def difference(counts, baseline):
    """The converter's own blocks: the run's counts less those of the run without it."""
    return {code: counts.get(code, 0) - baseline.get(code, 0)
            for code in set(counts) | set(baseline)
            if counts.get(code, 0) != baseline.get(code, 0)}


# ---------- costing ----------

MARK = 'brk #0x7ab'  # between blocks in the disassembler's input; code never holds it


def disassemble(codes):
    """Block bytes -> LLVM-syntax instructions, all blocks through one llvm-mc run."""
    mark = run(['llvm-mc-16', '-triple=aarch64-linux-gnu', '-show-encoding'], input=MARK,
               capture_output=True, text=True).stdout
    mark_bytes = re.search(r'encoding: \[([^\]]*)\]', mark).group(1).replace(',', ' ')
    words = []
    for code in codes:
        data = bytes.fromhex(code)
        words += [' '.join(f'0x{b:02x}' for b in data[i:i + 4]) for i in range(0, len(data), 4)]
        words.append(mark_bytes)
    result = run(['llvm-mc-16', '--disassemble', '-triple=aarch64-linux-gnu', f'-mcpu={QEMU_CPU}'],
                 input='\n'.join(words), capture_output=True, text=True)
    blocks, current = [], []
    for line in result.stdout.splitlines():
        line = line.strip()
        if not line or line.startswith('.'):
            continue
        if line.replace('\t', ' ') == MARK:
            blocks.append(current)
            current = []
        else:
            current.append(line)
    if len(blocks) != len(codes):
        sys.exit('llvm-mc did not disassemble every block')
    return dict(zip(codes, blocks))


def for_mca(instruction):
    # llvm-mca gives a call a latency of 100 cycles that the next call's link-register write waits
    # for; as a plain branch it takes the same pipe without that.
    return re.sub(r'^bl(r?)\s', lambda m: 'br ' if m.group(1) else 'b ', instruction)


def cycles_per_block(listings, tool, cpu, work):
    """Block -> llvm-mca's cycles per iteration of it alone, in one llvm-mca run: each block is a
    region of its own. Instructions the model lacks (a few atomics in the C library's locks)
    become nops; returns those too."""
    codes = list(listings)
    replaced = set()
    while True:
        text = []
        for n, code in enumerate(codes):
            text.append(f'# LLVM-MCA-BEGIN b{n}')
            for instruction in listings[code]:
                mnemonic = instruction.split()[0]
                text.append('nop' if mnemonic in replaced else for_mca(instruction))
            text.append(f'# LLVM-MCA-END b{n}')
        path = os.path.join(work, f'blocks-{cpu}.s')
        with open(path, 'w') as f:
            f.write('\n'.join(text) + '\n')
        result = run([tool, '-mtriple=aarch64-linux-gnu', f'-mcpu={cpu}', '-iterations=100',
                      '-resource-pressure=false', '-instruction-info=false', path],
                     capture_output=True, text=True, check=False)
        unsupported = re.search(r'unsupported instruction.*?\n\s*note: instruction:\s*(\S+)',
                                result.stderr, re.S)
        if result.returncode == 0:
            break
        if not unsupported or unsupported.group(1) in replaced:
            sys.exit(f'{tool} failed on {path}:\n{result.stderr[-3000:]}')
        replaced.add(unsupported.group(1))
    cycles = {}
    for match in re.finditer(r'Code Region - b(\d+)\s+Iterations:\s+(\d+)\s+Instructions:\s+\d+'
                             r'\s+Total Cycles:\s+(\d+)', result.stdout):
        cycles[codes[int(match.group(1))]] = int(match.group(3)) / int(match.group(2))
    empty = [code for code in codes if code not in cycles]
    for code in empty:  # a block llvm-mca skipped (all nops): nothing to cost
        cycles[code] = 0.0
    return cycles, replaced


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument('--build', default=os.path.join(ROOT, 'build-arm64-cost'))
    parser.add_argument('--samples', type=int, default=1 << 20)
    parser.add_argument('--soxr-simd', action='store_true')
    args = parser.parse_args()
    start = time.time()
    build = os.path.abspath(args.build)
    os.makedirs(build, exist_ok=True)

    ensure_packages(PACKAGES)
    sources = fetch_sources(build)
    plugin = build_plugin(build, sources['qemu'])
    pellix_dir = build_pellix(build)
    soxr_dir = build_soxr(build, sources['libsoxr'], 'soxr')
    ffmpeg_prefix = build_ffmpeg(build, sources['ffmpeg'])
    driver = build_driver(build, pellix_dir, sources['libsoxr'], soxr_dir, ffmpeg_prefix)
    soxr_variants = [('soxr', soxr_dir)]
    if args.soxr_simd:
        patch = os.path.join(HERE, 'soxr-aarch64-simd.patch')
        # The build's folder is named after the patch's checksum: a changed patch builds anew.
        name = f'soxr-simd-{sha256(patch)[:12]}'
        soxr_variants.append(('soxr-simd', build_soxr(build, sources['libsoxr'], name, patch)))
    print(f'# built in {time.time() - start:.0f} s; counting under qemu', file=sys.stderr)

    # (table row, column) -> (block counts, units)
    runs = {}
    for source_rate, dest_rate, name in PAIRS:
        common = ['resample', str(source_rate), str(dest_rate)]
        base, _ = profile(build, plugin, driver, [pellix_dir, soxr_dir],
                          common + ['none', str(args.samples)])
        counts, units = profile(build, plugin, driver, [pellix_dir, soxr_dir],
                                common + ['pellix', str(args.samples)])
        runs[name, 'pellix'] = difference(counts, base), units
        for variant, directory in soxr_variants:
            counts, units = profile(build, plugin, driver, [pellix_dir, directory],
                                    common + ['soxr', str(args.samples)],
                                    '_'.join(common + [variant, str(args.samples)]))
            runs[name, variant] = difference(counts, base), units
        print(f'{name} counted', file=sys.stderr)
    for task, peer in (('vag', 'ffmpeg'), ('aica', 'ffmpeg')):
        base, _ = profile(build, plugin, driver, [pellix_dir, soxr_dir], [task, 'none'])
        for who in ('pellix', peer):
            counts, units = profile(build, plugin, driver, [pellix_dir, soxr_dir], [task, who])
            runs[task, who] = difference(counts, base), units
    print(f'# counted at {time.time() - start:.0f} s; costing blocks', file=sys.stderr)

    codes = sorted({code for counts, _ in runs.values() for code in counts})
    listings = disassemble(codes)
    cycles, replaced = {}, set()
    for model, tool, cpu in MODELS:
        cycles[model], lacking = cycles_per_block(listings, tool, cpu, build)
        replaced |= lacking

    def cost(row, column):
        counts, units = runs[row, column]
        instructions = sum(n * len(listings[code]) for code, n in counts.items())
        per_model = [sum(n * cycles[model][code] for code, n in counts.items()) / units
                     for model, _, _ in MODELS]
        return [instructions / units] + per_model

    print(f'# {args.samples} source samples; {len(codes)} distinct blocks costed; qemu -cpu '
          f'{QEMU_CPU}; A55: llvm-mca-14 -mcpu=cortex-a55, N2: llvm-mca-16 -mcpu=neoverse-n2')
    if replaced:
        print(f'# costed as nops (no model for them): {" ".join(sorted(replaced))}')
    peers = [v for v, _ in soxr_variants]
    print('# per output: instructions / A55 cycles / N2 cycles; speed = peer cost / pellix cost')
    header = f'{"ratio":<8} {"pellix":>17}'
    for peer in peers:
        header += f' {peer + " LQ":>17} {"speed A55/N2":>12}'
    print(header)
    for _, _, name in PAIRS:
        ours = cost(name, 'pellix')
        line = f'{name:<8} {ours[0]:5.0f} /{ours[1]:4.0f} /{ours[2]:4.0f}'
        for peer in peers:
            theirs = cost(name, peer)
            line += (f'  {theirs[0]:5.0f} /{theirs[1]:4.0f} /{theirs[2]:4.0f}'
                     f'  {theirs[1] / ours[1]:5.2f} /{theirs[2] / ours[2]:5.2f}')
        print(line)
    print('# per sample: instructions / A55 cycles / N2 cycles')
    for task, label, peer_label in (('vag', 'pellix_vag_decode', 'ffmpeg adpcm_psx decoder'),
                                    ('aica', 'pellix_aica_encode', 'ffmpeg adpcm_yamaha encoder')):
        ours, theirs = cost(task, 'pellix'), cost(task, 'ffmpeg')
        print(f'{label:<20} {ours[0]:6.1f} /{ours[1]:6.1f} /{ours[2]:6.1f}   {peer_label:<28} '
              f'{theirs[0]:6.1f} /{theirs[1]:6.1f} /{theirs[2]:6.1f}   speed '
              f'{theirs[1] / ours[1]:.2f} / {theirs[2] / ours[2]:.2f}')
    print(f'# {time.time() - start:.0f} s in all')
    return 0


if __name__ == '__main__':
    sys.exit(main())
