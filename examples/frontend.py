#!/usr/bin/env python3
"""A small front end for dravex and pellix, to copy from when writing a real one.

    frontend.py [--dravex PROGRAM] [--pellix LIBRARY] IMAGE.chd OUT_DIR

It runs dravex on IMAGE.chd, draws dravex's progress lines as a bar, turns a failure into a
sentence for the user and reports dravex's exit status. dravex writes into a new staging folder
beside OUT_DIR, OUT_DIR.partial, which is renamed to OUT_DIR only after dravex has said "done"
and ended with status 0, so OUT_DIR never holds a partial extraction, nor files of an earlier
one; after a failure the staging folder is removed. After a successful extraction it loads
pellix through the Python binding, pellix.py (in ../bindings, or beside this file), and
converts the start of the disc's first audio track into AICA ADPCM, written as
OUT_DIR/preview.wav. Standard library only; works the same on Windows.
"""
import argparse
import array
import os
import shutil
import struct
import subprocess
import sys

# pellix.py: beside this file, or in the bindings/ folder beside examples/ (the repository and
# the release archives keep it there).
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, 'bindings'))
try:
    import pellix
except ImportError:
    pellix = None

# dravex's messages (docs/dravex.md lists them), as sentences for the user. The message is what
# follows "error " on dravex's standard output; the detail, a file's path or libchdr's reason, is
# on standard error after "dravex: <message>: ".
SENTENCES = {
    'usage: dravex <image.chd> <out_dir>':
        'The front end started dravex wrongly; this is a fault of the front end.',
    'cannot open the CHD':
        'The disc image could not be opened: the file is missing or unreadable, is not a CHD '
        'image, or is one that is incomplete (cut short, as by an unfinished download or copy) '
        'or whose header is damaged.',
    'not a CD / GD-ROM CHD':
        'The file is a CHD image, but not of a CD or GD-ROM disc.',
    'hunk smaller than a CD frame':
        'The disc image is laid out in blocks smaller than one CD sector; it cannot be read.',
    'unreadable track metadata':
        "The disc image's track list cannot be read; the image may be damaged.",
    'unsupported track type':
        'The disc holds a kind of track that cannot be extracted.',
    'not a GD-ROM image (fewer than 3 tracks)':
        'This is not a GD-ROM disc image: it has fewer than three tracks.',
    'not a GD-ROM image (tracks 1 and 2 reach past frame 45000)':
        'This is not a GD-ROM disc image: its first two tracks are longer than a GD-ROM allows.',
    'out of memory':
        'There is not enough memory to read this disc image.',
    'cannot write':
        'The output folder or a file in it could not be created. Check that the folder can be '
        'made there (its parent must exist) and that you may write to it.',
    'read error (damaged CHD?)':
        'Part of the disc image cannot be read; the file is probably damaged. Copy it again.',
    'write error (disk full?)':
        'A file could not be written completely; the disk is probably full.',
}

BAR_WIDTH = 40


def draw_bar(done, total):
    """Redraws the progress bar in place. The counts are frames of the image's track list, not
    disc addresses. With GD-ROM track metadata they leap across the gap between the disc's two
    areas, from the end of the first straight to 45000; with a CD-style list they run to the sum
    of the tracks' frames (1432 for a test disc of five tracks whose third starts at 45000),
    leaping only over a pregap stored in a track (from 245 to 400 on a 1,020-frame image whose
    second track stores 150 frames of pregap). The bar follows them, leaps included; that is
    expected."""
    filled = BAR_WIDTH * done // total if total else BAR_WIDTH
    print('\r[%s%s] %3d%%' % ('#' * filled, '.' * (BAR_WIDTH - filled), 100 * filled // BAR_WIDTH),
          end='', flush=True)


def shown(line):
    """A line of dravex's as text to show. Its messages are ASCII, but a detail holds bytes as
    dravex got them: a path's bytes as given (on Windows UTF-8), the image's own metadata text.
    Bytes that are not UTF-8 are shown as replacement characters."""
    return line.decode('utf-8', errors='replace')


def run_dravex(dravex, image, out_dir):
    """Runs dravex and follows its line protocol. Returns (exit status, message, detail); message
    and detail are None after a success."""
    # Bytes, not text: a detail need not be UTF-8. Lines end in LF, on Windows in CR LF.
    process = subprocess.Popen([dravex, image, out_dir], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    message = None
    # Read standard output to its end: a reader that stops early and closes the pipe ends dravex
    # (POSIX: by SIGPIPE; Windows: with a write error). To cancel, end the process instead.
    for line in process.stdout:
        line = line.rstrip(b'\r\n')
        if line.startswith(b'progress '):
            done, total = line[len(b'progress '):].split(b'/')
            draw_bar(int(done), int(total))
        elif line.startswith(b'error '):
            message = shown(line[len(b'error '):])
    print()
    # Standard error holds at most one line, written just before the "error" line, so reading it
    # only now cannot leave dravex blocked on a full pipe.
    diagnostic = shown(process.stderr.read().rstrip(b'\r\n'))
    status = process.wait()
    detail = None
    if message is None and status != 0:
        # When standard output itself could not be written there is no "error" line; the
        # message is on standard error alone.
        message = next((known for known in SENTENCES if diagnostic.startswith('dravex: ' + known)),
                       None)
    if message is not None and diagnostic.startswith('dravex: %s: ' % message):
        detail = diagnostic[len('dravex: %s: ' % message):]
    return status, message, detail


def report(status, message, detail):
    if status == 0:
        print('Extraction finished (dravex exit status 0).')
    elif status < 0:  # POSIX: ended by a signal, e.g. SIGPIPE, or stopped by the user
        print('dravex was stopped by signal %d before it finished.' % -status)
    else:
        sentence = SENTENCES.get(message, 'dravex failed: %s.' % message)
        print(sentence)
        if detail:
            print('  (%s: %s)' % (message, detail))
        print('dravex exit status %d.' % status)


def first_audio_track(out_dir):
    """The file name of the first audio track in OUT_DIR/disc.gdi, or None. After the first line
    (the track count), each line reads: number, start address, type (0 audio, 4 data), sector
    size (2352), file name, 0."""
    with open(os.path.join(out_dir, 'disc.gdi')) as descriptor:
        for line in list(descriptor)[1:]:
            number, start, kind, sector_size, name, zero = line.split()
            if kind == '0':
                return name
    return None


def aica_wav(codes, count, rate):
    """A mono WAV file around an AICA ADPCM stream: format tag 0x0020, 4 bits per sample, block
    align 1, and a "fact" chunk with the sample count."""
    data = bytes(codes) + (b'\0' if len(codes) % 2 else b'')
    fmt = struct.pack('<HHIIHHH', 0x0020, 1, rate, (rate + 1) // 2, 1, 4, 0)
    chunks = (b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'fact' + struct.pack('<II', 4, count)
              + b'data' + struct.pack('<I', len(codes)) + data)
    return b'RIFF' + struct.pack('<I', 4 + len(chunks)) + b'WAVE' + chunks


def convert_preview(library, out_dir, seconds=5):
    """Encodes the first seconds of the first audio track (its left channel) into AICA ADPCM."""
    name = first_audio_track(out_dir)
    if name is None:
        print('The disc has no audio track; no preview.')
        return
    # An audio track file: CD audio, 44100 stereo frames a second, 16-bit samples least
    # significant byte first, left before right.
    with open(os.path.join(out_dir, name), 'rb') as track:
        raw = track.read(44100 * 4 * seconds)
    left = array.array('i', struct.unpack('<%dh' % (len(raw) // 2), raw[:len(raw) // 2 * 2])[0::2])
    codes = library.aica_encode(left)
    preview = os.path.join(out_dir, 'preview.wav')
    with open(preview, 'wb') as f:
        f.write(aica_wav(codes, len(left), 44100))
    print('%s: %d samples of %s in AICA ADPCM (pellix version %d)'
          % (preview, len(left), name, library.version()))


def extract(dravex, image, out_dir):
    """dravex into the staging folder OUT_DIR.partial, renamed to OUT_DIR after "done" and status
    0. Returns True when OUT_DIR holds the whole extraction."""
    staging = out_dir.rstrip('/\\') + '.partial'
    if os.path.lexists(out_dir):
        print('%s already exists: give a folder that does not exist yet, so that no file of an '
              'earlier extraction mixes with this one.' % out_dir)
        return False
    if os.path.lexists(staging):
        print('%s is left from an extraction that was stopped: remove it, then start again.'
              % staging)
        return False
    try:
        status, message, detail = run_dravex(dravex, image, staging)
    except OSError as e:
        print('dravex could not be started: %s' % e)
        return False
    report(status, message, detail)
    if status != 0:
        # The staging folder did not exist before the run: whatever it holds is dravex's.
        shutil.rmtree(staging, ignore_errors=True)
        return False
    try:
        os.rename(staging, out_dir)
    except OSError as e:
        print('The extraction is complete in %s, but it could not be renamed to %s: %s.'
              % (staging, out_dir, e.strerror or e))
        return False
    return True


def main():
    # Paths and details may hold characters the console cannot show: show them replaced.
    if hasattr(sys.stdout, 'reconfigure'):
        sys.stdout.reconfigure(errors='replace')
    parser = argparse.ArgumentParser(description='Extract a GD-ROM image with dravex.')
    parser.add_argument('--dravex', default='dravex', help='the dravex program (default: on PATH)')
    parser.add_argument('--pellix', help='the pellix library (default: beside pellix.py, in the '
                        "release's lib/ or bin/, or on the system's search path)")
    parser.add_argument('image')
    parser.add_argument('out_dir')
    args = parser.parse_args()

    if not extract(args.dravex, args.image, args.out_dir):
        return 1
    if pellix is None:
        print('No preview: pellix.py, the Python binding of pellix, is neither beside frontend.py '
              'nor in ../bindings.')
        return 1
    try:
        library = pellix.load(args.pellix)
    except pellix.LoadError as e:
        print('No preview: %s' % e)
        return 1
    convert_preview(library, args.out_dir)
    return 0


if __name__ == '__main__':
    sys.exit(main())
