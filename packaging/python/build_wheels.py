"""Builds the Python wheels of a release from its binary archives in DIST (already written there):
one wheel a platform, each the package `pellix` (the binding, with the library beside it, where
pellix.load() finds it without a path) and the dravex program in pellix/bin/, run by the `dravex`
command that installing the wheel makes (pellix.dravex.main).

    python3 build_wheels.py DIST VERSION

Run with Debian's python3, whose `wheel` module (python3-wheel) packs each prepared folder. The
platform tag is read from the binaries, not assumed: the newest glibc symbol version that the
library or dravex needs decides the manylinux tag (2.17 or below: manylinux2014, which is
manylinux_2_17, the oldest glibc with arm64 support), so the tag never promises more than the
binaries keep. The wheels are reproducible: the archives' files and times (SOURCE_DATE_EPOCH),
sorted entries, fixed modes.
"""
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, '..', '..')

# Platform: (archive suffix, wheel architecture, library in the archive, name in the package,
# program in the archive).
PLATFORMS = [
    ('linux-x86_64', 'x86_64', 'lib/libpellix.so.{version}', 'libpellix.so.1', 'bin/dravex'),
    ('linux-aarch64', 'aarch64', 'lib/libpellix.so.{version}', 'libpellix.so.1', 'bin/dravex'),
    ('windows-x86_64', 'amd64', 'bin/pellix.dll', 'pellix.dll', 'bin/dravex.exe'),
]


def glibc_needed(path):
    """The newest GLIBC_x.y symbol version an ELF file needs ((0, 0) for none: a static program),
    as readelf's version-needs section lists them."""
    text = subprocess.run(['readelf', '--version-info', '--wide', path], check=True,
                          capture_output=True, text=True).stdout
    needs = text.split('Version needs section', 1)[1] if 'Version needs section' in text else ''
    versions = [tuple(int(n) for n in v.split('.'))
                for v in re.findall(r'Name: GLIBC_([0-9]+(?:\.[0-9]+)+)', needs)]
    return max(versions, default=(0, 0))


def manylinux_tags(needed, arch):
    """The platform tags of a wheel whose binaries need glibc `needed`: the PEP 600 tag, and its
    older alias where one exists (manylinux2014 for 2.17)."""
    major, minor = max(needed[:2], (2, 17))
    tags = ['manylinux_%d_%d_%s' % (major, minor, arch)]
    if (major, minor) == (2, 17):
        tags.append('manylinux2014_%s' % arch)
    return tags


def metadata(version, readme):
    return ('Metadata-Version: 2.1\n'
            'Name: pellix\n'
            'Version: %s\n'
            'Summary: The pellix conversion library (tiles, LZ, VAG, resampling, AICA ADPCM) '
            'and the dravex CHD extractor, for Python\n'
            'License: MIT\n'
            'Requires-Python: >=3.6\n'
            'Classifier: License :: OSI Approved :: MIT License\n'
            'Classifier: Programming Language :: Python :: 3\n'
            'Description-Content-Type: text/markdown\n'
            '\n%s' % (version, readme))


def unpack(archive, into):
    if archive.endswith('.zip'):
        with zipfile.ZipFile(archive) as z:
            z.extractall(into)
    else:
        with tarfile.open(archive) as t:
            t.extractall(into)


def build(dist, version, platform, work):
    suffix, arch, library, library_name, program = PLATFORMS[platform]
    name = 'dravex-pellix-%s-%s' % (version, suffix)
    archive = os.path.join(dist, name + ('.zip' if suffix.startswith('windows') else '.tar.gz'))
    unpack(archive, work)
    tree = os.path.join(work, name)
    library = os.path.join(tree, library.format(version=version))
    program = os.path.join(tree, program)

    if suffix.startswith('linux'):
        needed = max(glibc_needed(library), glibc_needed(program))
        tags = manylinux_tags(needed, arch)
    else:
        tags = ['win_amd64']

    folder = os.path.join(work, 'pellix-%s' % version)
    package = os.path.join(folder, 'pellix')
    info = os.path.join(folder, 'pellix-%s.dist-info' % version)
    os.makedirs(os.path.join(package, 'bin'))
    os.makedirs(info)
    shutil.copyfile(os.path.join(tree, 'bindings', 'pellix.py'), os.path.join(package, '__init__.py'))
    shutil.copyfile(os.path.join(HERE, 'pellix', 'dravex.py'), os.path.join(package, 'dravex.py'))
    shutil.copyfile(library, os.path.join(package, library_name))
    shutil.copyfile(program, os.path.join(package, 'bin', os.path.basename(program)))
    os.chmod(os.path.join(package, 'bin', os.path.basename(program)), 0o755)
    for document in ('LICENSE', 'THIRD_PARTY_LICENSES'):
        shutil.copyfile(os.path.join(tree, document), os.path.join(info, document))
    with open(os.path.join(HERE, 'README.md'), encoding='utf-8') as f:
        readme = f.read()
    with open(os.path.join(info, 'METADATA'), 'w', encoding='utf-8', newline='\n') as f:
        f.write(metadata(version, readme))
    with open(os.path.join(info, 'WHEEL'), 'w', newline='\n') as f:
        f.write('Wheel-Version: 1.0\nGenerator: dravex-pellix release\nRoot-Is-Purelib: false\n')
        f.writelines('Tag: py3-none-%s\n' % tag for tag in tags)
    with open(os.path.join(info, 'entry_points.txt'), 'w', newline='\n') as f:
        f.write('[console_scripts]\ndravex = pellix.dravex:main\n')
    with open(os.path.join(info, 'top_level.txt'), 'w', newline='\n') as f:
        f.write('pellix\n')

    # Fixed modes and the release's time on every file; `wheel pack` sorts the entries and takes
    # the times from SOURCE_DATE_EPOCH.
    for top, dirs, files in os.walk(folder):
        for entry in files:
            path = os.path.join(top, entry)
            if not os.access(path, os.X_OK):
                os.chmod(path, 0o644)
    subprocess.run([sys.executable, '-m', 'wheel', 'pack', '--dest-dir', dist, folder],
                   check=True, stdout=subprocess.DEVNULL)


def main():
    dist, version = sys.argv[1:]
    if 'SOURCE_DATE_EPOCH' not in os.environ:
        sys.exit('build_wheels: SOURCE_DATE_EPOCH must be set, as the release sets it')
    for platform in range(len(PLATFORMS)):
        with tempfile.TemporaryDirectory() as work:
            build(dist, version, platform, work)


if __name__ == '__main__':
    main()
