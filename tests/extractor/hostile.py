"""Hand-made CHD images of versions 3, 4 and 5, each holding one thing a hostile or broken file can
do to its reader: references to a parent that is not there, hunks that name themselves or a later
hunk, metadata chains that loop, map entries of types without a handler, map fields wider than
the format, hunk counts beyond 32 bits, mini hunks. Some are valid if strange and must extract.

The layouts, as the CHD format defines them (all numbers big-endian):
- Version 3 and 4: a header, one 16-byte map entry per hunk (offset 64 bits, CRC 32 bits, length
  24 bits, type 8 bits), the 16 bytes of END_OF_LIST_COOKIE, then metadata and hunk data.
- Version 5: a header, metadata, then a compressed map (a 16-byte map header, then a bit stream:
  a Huffman tree of the 16 map codes, one code per hunk with run-length codes, then per hunk the
  fields its code needs), then the hunk data.
- A metadata entry: tag (32 bits), flags (8 bits) and length (24 bits), the offset of the next
  entry (64 bits, 0 ending the chain), then the text.

Run as `hostile.py DIR` to write every image into DIR (the fuzz corpus takes them from there).
"""
import os
import lzma
import random
import shutil
import struct
import sys
import tempfile
import zlib

import discs

FRAME = discs.FRAME
HUNK_FRAMES = 4
HUNKBYTES = FRAME * HUNK_FRAMES
SOURCE = 0xCD  # source number of the frames of these images (see discs.sector)
COOKIE = b'EndOfListCookie\0'

# The track list of most images: three CD-style tracks of one hunk each.
CD_TRACKS = [('CHT2', 'TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE '
              'POSTGAP:0' % (n, kind)) for n, kind in ((1, 'MODE1_RAW'), (2, 'AUDIO'), (3, 'MODE1_RAW'))]

# V3/V4 map entry types
V34_COMPRESSED, V34_UNCOMPRESSED, V34_MINI, V34_SELF, V34_PARENT = 1, 2, 3, 4, 5
# V5 map codes
V5_CODEC0, V5_NONE, V5_SELF, V5_PARENT, V5_RLE_SMALL, V5_RLE_LARGE, V5_SELF_0, V5_SELF_1 = \
    0, 4, 5, 6, 7, 8, 9, 10


def hunk_data(hunk):
    """The bytes of hunk `hunk` of a data-holding image: frames of SOURCE with empty subcode."""
    return b''.join(discs.sector(SOURCE, hunk * HUNK_FRAMES + i) + bytes(FRAME - discs.SECTOR)
                    for i in range(HUNK_FRAMES))


def _crc16_table():
    table = []
    for byte in range(256):
        crc = byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
        table.append(crc)
    return table


CRC16_TABLE = _crc16_table()


def crc16(data):
    """The CRC of hunks and maps: CCITT polynomial 0x1021, starting from 0xFFFF."""
    crc = 0xFFFF
    for byte in data:
        crc = ((crc << 8) & 0xFFFF) ^ CRC16_TABLE[(crc >> 8) ^ byte]
    return crc


def metadata(entries, start, loop_to=None):
    """The chain of `entries` [(tag, text)] placed at file offset `start`; with `loop_to`, the last
    entry's next pointer goes back to that entry instead of ending the chain."""
    offsets, offset = [], start
    for _, text in entries:
        offsets.append(offset)
        offset += 16 + len(text) + 1
    out = b''
    for i, (tag, text) in enumerate(entries):
        data = text.encode() + b'\0'
        if i + 1 < len(entries):
            following = offsets[i + 1]
        else:
            following = 0 if loop_to is None else offsets[loop_to]
        out += tag.encode() + struct.pack('>IQ', 0x01000000 | len(data), following) + data
    return out


def v34(version, entries, data=b'', hunkbytes=HUNKBYTES, meta=CD_TRACKS, loop_to=None,
        compression=0):
    """A version 3 or 4 image. `entries`: [(type, offset, length)] per hunk, or (type, offset,
    length, crc); the offset of a compressed or uncompressed hunk counts from the start of `data`,
    laid out after the metadata. An uncompressed hunk's entry carries the CRC32 of its bytes
    unless one is given."""
    header_size = 120 if version == 3 else 108
    meta_start = header_size + 16 * len(entries) + 16
    chain = metadata(meta, meta_start, loop_to)
    data_start = meta_start + len(chain)
    rows = b''
    for kind, offset, length, *given_crc in entries:
        crc = 0
        if given_crc:
            crc = given_crc[0]
        elif kind == V34_UNCOMPRESSED:
            crc = zlib.crc32(data[offset:offset + hunkbytes])
        if kind in (V34_COMPRESSED, V34_UNCOMPRESSED):
            offset += data_start
        rows += struct.pack('>QIHBB', offset, crc, length & 0xFFFF, length >> 16, kind)
    logical = hunkbytes * len(entries)
    common = struct.pack('>8sIIIII', b'MComprHD', header_size, version, 0, compression,
                         len(entries))
    if version == 3:
        header = common + struct.pack('>QQ16s16sI20s20s', logical, meta_start, bytes(16),
                                      bytes(16), hunkbytes, bytes(20), bytes(20))
    else:
        header = common + struct.pack('>QQI20s20s20s', logical, meta_start, hunkbytes, bytes(20),
                                      bytes(20), bytes(20))
    assert len(header) == header_size
    return header + rows + COOKIE + chain + data


def data_entries(count):
    """Map entries of `count` uncompressed hunks whose bytes follow each other in the data."""
    return [(V34_UNCOMPRESSED, k * HUNKBYTES, HUNKBYTES) for k in range(count)]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        self.bits += [(value >> (width - 1 - i)) & 1 for i in range(width)]

    def bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int(''.join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


def v5_map_codes(bits, codes):
    """The per-hunk codes, with the run-length codes for runs of a repeated code."""
    i, last = 0, None
    while i < len(codes):
        run = 0
        while last is not None and i + run < len(codes) and codes[i + run] == last and run < 274:
            run += 1
        if run >= 19:
            bits.put(V5_RLE_LARGE, 4)
            bits.put((run - 19) >> 4, 4)
            bits.put((run - 19) & 15, 4)
            i += run
        elif run >= 3:
            bits.put(V5_RLE_SMALL, 4)
            bits.put(run - 3, 4)
            i += run
        else:
            bits.put(codes[i], 4)
            last = codes[i]
            i += 1


def v5(hunks, data=(), meta=CD_TRACKS, loop_to=None, widths=(16, 8, 8), logical=None,
       hunkbytes=HUNKBYTES, size_at_least=0, codecs=(b'cdlz', 0, 0, 0)):
    """A version 5 image with a compressed map. `hunks`: per hunk (code, value), the value being
    the hunk or unit number of the reference codes V5_SELF and V5_PARENT. The hunks of code
    V5_NONE hold the blobs of `data` in turn, and so do those of code V5_CODEC0 (the first of
    `codecs`), whose blobs are pairs (compressed bytes, hunk bytes)."""
    lengthbits, selfbits, parentbits = widths
    meta_start = 124
    chain = metadata(meta, meta_start, loop_to)
    map_offset = meta_start + len(chain)
    blobs = [d if isinstance(d, tuple) else (bytes(d), bytes(d)) for d in data]
    bits = Bits()
    for _ in range(16):
        bits.put(4, 4)  # every code four bits long, so code c is written as c
    v5_map_codes(bits, [code for code, _ in hunks])
    stored = 0
    for code, value in hunks:
        if code == V5_CODEC0:
            bits.put(len(blobs[stored][0]), lengthbits)
        if code in (V5_NONE, V5_CODEC0):
            bits.put(crc16(blobs[stored][1]), 16)
            stored += 1
        elif code == V5_SELF:
            bits.put(value, selfbits)
        elif code == V5_PARENT:
            bits.put(value, parentbits)
    stream = bits.bytes()
    first_offset = map_offset + 16 + len(stream)
    # The map as the reader decodes it, which its CRC covers: code, length (24 bits), offset
    # (48 bits) and CRC (16 bits) per hunk, the pseudo-codes made references.
    raw, curoffset, last_self, stored = bytearray(), first_offset, 0, 0
    for code, value in hunks:
        kind, length, offset, crc = code, 0, curoffset, 0
        if code in (V5_NONE, V5_CODEC0):
            length, crc = len(blobs[stored][0]), crc16(blobs[stored][1])
            curoffset += length
            stored += 1
        elif code in (V5_SELF, V5_PARENT):
            offset = value
            if code == V5_SELF:
                last_self = value
        elif code in (V5_SELF_0, V5_SELF_1):
            last_self += code == V5_SELF_1
            kind, offset = V5_SELF, last_self
        raw += bytes([kind]) + (length & 0xFFFFFF).to_bytes(3, 'big') + \
            (offset & 0xFFFFFFFFFFFF).to_bytes(6, 'big') + crc.to_bytes(2, 'big')
    map_header = struct.pack('>I', len(stream)) + first_offset.to_bytes(6, 'big') + \
        struct.pack('>HBBBB', crc16(raw), lengthbits, selfbits, parentbits, 0)
    if logical is None:
        logical = hunkbytes * len(hunks)
    codec_fields = [c if isinstance(c, int) else int.from_bytes(c, 'big') for c in codecs]
    header = struct.pack('>8sIIIIIIQQQII20s20s20s', b'MComprHD', 124, 5, *codec_fields, logical,
                         map_offset, meta_start, hunkbytes, FRAME, bytes(20), bytes(20), bytes(20))
    image = header + chain + map_header + stream + b''.join(blob for blob, _ in blobs)
    return image + bytes(max(0, size_at_least - len(image)))


def incomplete_tree_v5():
    """A V5 image whose map's Huffman tree has one code only, 14 as the single bit 0, so that the
    bit 1 matches no code. Such a pattern decodes as code 0 (a codec hunk) and consumes the tree's
    longest length, one bit: hunks 1 and 2 become codec hunks of length 0 (no length bits).
    Hunk 0, of code 14, fails when read."""
    meta_start = 124
    chain = metadata(CD_TRACKS, meta_start)
    map_offset = meta_start + len(chain)
    bits = Bits()
    for length in [0] * 14 + [1, 1] + [0]:  # a 1 is written escaped, as 1 1
        bits.put(length, 4)
    bits.put(0b011, 3)  # hunk 0: code 14; hunks 1 and 2 see a bit 1 each and take it
    bits.put(0x8001, 16)  # CRC of hunk 1
    bits.put(0x0000, 16)  # CRC of hunk 2
    stream = bits.bytes()
    first_offset = map_offset + 16 + len(stream)
    raw = b''.join(bytes([code]) + bytes(3) + first_offset.to_bytes(6, 'big') + crc.to_bytes(2, 'big')
                   for code, crc in ((14, 0), (0, 0x8001), (0, 0)))
    map_header = struct.pack('>I', len(stream)) + first_offset.to_bytes(6, 'big') + \
        struct.pack('>HBBBB', crc16(raw), 0, 8, 8, 0)
    header = struct.pack('>8sII4sIIIQQQII20s20s20s', b'MComprHD', 124, 5, b'cdlz', 0, 0, 0,
                         3 * HUNKBYTES, map_offset, meta_start, HUNKBYTES, FRAME, bytes(20),
                         bytes(20), bytes(20))
    return header + chain + map_header + stream + bytes(16)


def flipped(image, offset, bit=0):
    """`image` with one bit of the byte at `offset` (counted from its end when negative) flipped."""
    damaged = bytearray(image)
    damaged[offset] ^= 1 << bit
    return bytes(damaged)


def lzma_hunk(data, hunkbytes):
    """`data` as the hunk of CHD's LZMA codec: a raw LZMA stream with the properties the reader
    assumes (lc 3, lp 0, pb 2) and a dictionary of the hunk's size."""
    return lzma.compress(data, format=lzma.FORMAT_RAW, filters=[
        {'id': lzma.FILTER_LZMA1, 'dict_size': max(hunkbytes, 4096), 'lc': 3, 'lp': 0, 'pb': 2}])


def deflated(data):
    """`data` as the hunk of CHD's zlib codec: a raw deflate stream."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def zstd_frame(data, window_log):
    """`data` as one zstd frame that declares a window of 2^window_log bytes and no content size,
    so that a stream decoder sizes its window from the header alone. Blocks of one byte value are
    run-length blocks, others raw."""
    window = 1 << window_log
    out = struct.pack('<IBB', 0xFD2FB528, 0, (window_log - 10) << 3)
    step = min(window, 128 * 1024)
    for start in range(0, len(data), step):
        block = data[start:start + step]
        last = start + step >= len(data)
        if block == block[:1] * len(block):
            out += ((len(block) << 3) | 2 | int(last)).to_bytes(3, 'little') + block[:1]
        else:
            out += ((len(block) << 3) | int(last)).to_bytes(3, 'little') + block
    return out


def cd_hunk(data, compress):
    """`data` (whole frames) as the hunk of a CD codec: no sector's ECC to rebuild, the length of
    the compressed sectors, the sectors compressed, the subcode compressed."""
    frames = len(data) // FRAME
    sectors = b''.join(data[k * FRAME:k * FRAME + discs.SECTOR] for k in range(frames))
    subcode = b''.join(data[k * FRAME + discs.SECTOR:(k + 1) * FRAME] for k in range(frames))
    base = compress(sectors)
    return bytes((frames + 7) // 8) + len(base).to_bytes(2 if len(data) < 65536 else 3, 'big') + \
        base + compress(subcode)


def least_window_log(size):
    """The window of a frame of `size` bytes as zstd's compressor sizes it: a power of two, at
    least 1 KiB."""
    return max(10, (size - 1).bit_length())


def stored_pregap_tracks(frames):
    """Three CD-style audio tracks of `frames` frames each, all of them stored pregap: every hunk
    is read and nothing is written."""
    return [('CHT2', 'TRACK:%d TYPE:AUDIO SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:VAUDIO '
             'PGSUB:NONE POSTGAP:0' % (n, frames, frames)) for n in (1, 2, 3)]


COPIED_HUNK_FRAMES = 40
COPIES_OF_NOISE = 999


def lzma_copies_v5():
    """One LZMA hunk of noise (40 frames, 98 KB, of 16 byte values so that it compresses to half)
    and 999 hunks stored as copies of it, three tracks of stored pregap over all of them: each
    copy decoded the noise again."""
    hunkbytes = FRAME * COPIED_HUNK_FRAMES
    noise = bytes(random.Random(21).choices(range(0, 256, 17), k=hunkbytes))
    frames = (COPIES_OF_NOISE + 1) * COPIED_HUNK_FRAMES // 3 // 4 * 4
    return v5([(V5_CODEC0, 0), (V5_SELF, 0)] + [(V5_SELF_0, 0)] * (COPIES_OF_NOISE - 1),
              [(lzma_hunk(noise, hunkbytes), noise)], widths=(24, 8, 8), hunkbytes=hunkbytes,
              meta=stored_pregap_tracks(frames), codecs=(b'lzma', 0, 0, 0))


SHARED_BLOB_HUNKS = 999


def v4_zlib_one_blob():
    """A V4 zlib image of 999 map entries that all name one deflated hunk of noise (40 frames,
    98 KB), three tracks of stored pregap over them: each entry decoded the same bytes again."""
    hunkbytes = FRAME * COPIED_HUNK_FRAMES
    noise = bytes(random.Random(29).choices(range(0, 256, 17), k=hunkbytes))
    blob = deflated(noise)
    frames = SHARED_BLOB_HUNKS * COPIED_HUNK_FRAMES // 3 // 4 * 4
    return v34(4, [(V34_COMPRESSED, 0, len(blob), zlib.crc32(noise))] * SHARED_BLOB_HUNKS, blob,
               hunkbytes=hunkbytes, meta=stored_pregap_tracks(frames), compression=1)


# The order in which the six hunks of shared_blobs_v4 name its two deflated blobs.
SHARED_BLOB_ORDER = [0, 0, 1, 0, 1, 1]


def shared_blobs_v4():
    """A V4 zlib image whose six hunks name two deflated blobs in the order SHARED_BLOB_ORDER, and
    three tracks of two hunks each."""
    blobs = [deflated(THREE[k]) for k in (0, 1)]
    entries = [(V34_COMPRESSED, k and len(blobs[0]), len(blobs[k]), zlib.crc32(THREE[k]))
               for k in SHARED_BLOB_ORDER]
    return v34(4, entries, b''.join(blobs), meta=cd_track_list([8, 8, 8]), compression=1)


def blob_crc_differs_v4():
    """Hunks 0 and 1 name the same deflated bytes, but hunk 1's entry has another CRC32: it is not
    the hunk just read and fails."""
    blob = deflated(THREE[0])
    return v34(4, [(V34_COMPRESSED, 0, len(blob), zlib.crc32(THREE[0])),
                   (V34_COMPRESSED, 0, len(blob), zlib.crc32(THREE[0]) ^ 1)] + MINIS[:1], blob,
               compression=1)


def gd_tracks(skipped_frames):
    """GD-ROM rows: a first track of `skipped_frames` pad frames only (nothing of it is read), then
    an audio and a data track of one hunk each."""
    tail = ' PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0'
    return [('CHGD', 'TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:%d PAD:%d%s'
             % (skipped_frames, skipped_frames, tail)),
            ('CHGD', 'TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PAD:0' + tail),
            ('CHGD', 'TRACK:3 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:4 PAD:0' + tail)]


THREE = [hunk_data(k) for k in range(3)]
ZEROS = bytes(HUNKBYTES)  # a hunk that zstd's run-length blocks hold in a few bytes
CHAIN_HUNKS = 50000  # a chain of self references as long as the image


def mini_entries(count):
    return [(V34_MINI, 0x0102030405060708 + k, 0) for k in range(count)]


# Hunks 1 and 2 of the images whose hunk 0 fails, which need no bytes of their own.
MINIS = mini_entries(2)
COPIES = [(V5_SELF, 0), (V5_SELF, 0)]
# Three hunks without bytes, for images that fail before any hunk is read.
NO_DATA_V5 = [(14, 0)] + COPIES

# name: a function that makes the bytes of the image
IMAGES = {
    # Hunk 0 read from a parent image that was not given.
    'parent_v3': lambda: v34(3, [(V34_PARENT, 0, 0)] + MINIS),
    'parent_v4': lambda: v34(4, [(V34_PARENT, 0, 0)] + MINIS),
    'parent_v5': lambda: v5([(V5_PARENT, 0)] + COPIES),
    # Hunks that name themselves, or a later hunk that names them back (one over 32 bits).
    'self_v3': lambda: v34(3, [(V34_SELF, 0, 0)] + MINIS),
    'self_v4': lambda: v34(4, [(V34_SELF, 0, 0)] + MINIS),
    'self_pair_v4': lambda: v34(4, [(V34_SELF, 1, 0), (V34_SELF, 0, 0)] + MINIS[:1]),
    'self_wrapping_v4': lambda: v34(4, [(V34_SELF, 1 << 32, 0)] + MINIS),
    'self_v5': lambda: v5([(V5_SELF, 0)] + COPIES),
    'self_cycle_v5': lambda: v5([(V5_SELF, 2), (V5_SELF, 0), (V5_SELF, 1)]),
    'self_pseudo_v5': lambda: v5([(V5_SELF_0, 0)] + COPIES),
    # Metadata chains that come back to an entry: onto itself, onto the first of two, of three.
    'meta_loop_v3': lambda: v34(3, mini_entries(3), meta=CD_TRACKS[:1], loop_to=0),
    'meta_loop_v4': lambda: v34(4, mini_entries(3), meta=CD_TRACKS[:2], loop_to=0),
    'meta_loop_v5': lambda: v5(NO_DATA_V5, loop_to=0),
    # Map entries of types that no reader handles, and a compressed hunk without a codec.
    'unknown_v3': lambda: v34(3, [(0, 0, 0)] + MINIS),
    'unknown_v4': lambda: v34(4, [(6, 0, 0)] + MINIS),
    'unknown_15_v4': lambda: v34(4, [(15, 0, 0)] + MINIS),
    'no_codec_v4': lambda: v34(4, [(V34_COMPRESSED, 0, 16)] + MINIS, bytes(16)),
    'unknown_v5': lambda: v5([(14, 0)] + COPIES),
    'unknown_15_v5': lambda: v5([(15, 0)] + COPIES),
    # A map whose Huffman tree leaves bit patterns without a code (once read from the heap).
    'incomplete_tree_v5': incomplete_tree_v5,
    # Map fields wider than the format: lengths over 24 bits, references over 32.
    'wide_length_v5': lambda: v5(NO_DATA_V5, widths=(25, 8, 8)),
    'wide_self_v5': lambda: v5(NO_DATA_V5, widths=(16, 33, 8)),
    'wide_parent_v5': lambda: v5(NO_DATA_V5, widths=(16, 8, 255)),
    # Logical sizes whose hunk count needs more than 32 bits (the second one also overflows the
    # rounding up).
    'huge_count_v5': lambda: v5(NO_DATA_V5, logical=1 << 46),
    'huge_size_v5': lambda: v5(NO_DATA_V5, logical=(1 << 64) - 1),
    # A mini hunk in an image whose hunks are 4 bytes long (refused by dravex, read by libchdr).
    'mini_small_hunk_v3': lambda: v34(3, mini_entries(1), hunkbytes=4),
    # Almost 128 MiB hunks, 8190 of them copies of the first, and three tracks of 150 million
    # frames: about a terabyte to write, refused for its track list before any hunk is read.
    'terabyte_v5': lambda: v5(
        [(14, 0)] + [(V5_SELF, 0)] * 8190, hunkbytes=FRAME * 54827, size_at_least=1024,
        meta=[(tag, text.replace('FRAMES:4', 'FRAMES:149695984')) for tag, text in CD_TRACKS]),

    # Valid if strange, extracted whole:
    # references to references, followed one hop at a time (the second over 32-bit fields);
    'chain_v4': lambda: v34(4, data_entries(1) + [(V34_SELF, 0, 0), (V34_SELF, 1, 0)], THREE[0]),
    'chain_32_bit_fields_v5': lambda: v5([(V5_NONE, 0), (V5_SELF, 0), (V5_SELF_1, 0)],
                                         THREE[:1], widths=(24, 32, 32)),
    # hunk k a copy of hunk k - 1 through the whole image, whose last two hunks are extracted;
    'long_chain_v5': lambda: v5(
        [(V5_NONE, 0), (V5_SELF, 0)] + [(V5_SELF_1, 0)] * (CHAIN_HUNKS - 2), THREE[:1],
        meta=gd_tracks(HUNK_FRAMES * (CHAIN_HUNKS - 2)), size_at_least=CHAIN_HUNKS // 8 + 1),
    # mini hunks: each the 8 bytes of its offset field, repeated.
    'mini_v4': lambda: v34(4, mini_entries(3)),
    # uncompressed hunks whose entries carry their CRC32 (the twin of v4_bit_flipped);
    'v4_intact': lambda: v34(4, data_entries(3), b''.join(THREE)),
    # an LZMA hunk of noise copied 999 times, all of it stored pregap, so nothing is written.
    'lzma_copies_v5': lzma_copies_v5,

    # One bit flipped in hunk 0 of an uncompressed V4 image whose entry has the hunk's CRC32.
    'v4_bit_flipped': lambda: flipped(v34(4, data_entries(3), b''.join(THREE)),
                                      -3 * HUNKBYTES + 100),
    # Hunks of almost 128 MiB for each of four codecs, and hunks one frame over 1 MiB: no maker
    # writes such CD images, and every codec keeps a buffer of a hunk.
    'hunks_128_mib_v5': lambda: v5(NO_DATA_V5, hunkbytes=FRAME * 54827,
                                   codecs=(b'cdlz', b'cdzl', b'cdfl', b'cdzs')),
    'hunks_over_1_mib_v5': lambda: v5(NO_DATA_V5, hunkbytes=FRAME * 429),
    # One-frame hunks for more frames than twice the largest track list reads; the map (three
    # codes) can describe them, but they would cost memory for nothing.
    'frames_over_image_bound_v5': lambda: v5(NO_DATA_V5, hunkbytes=FRAME,
                                             logical=FRAME * (2 * 1048576 + 1), size_at_least=8192),
    # A header that claims more hunks than its compressed map (three codes in 12 bytes) can hold.
    'map_too_small_v5': lambda: v5(NO_DATA_V5, logical=HUNKBYTES * 20000),
    # V3/V4 headers whose compression is a V5 codec's name: no V4 writer wrote one.
    'v5_codec_in_v3_header': lambda: v34(3, data_entries(3), b''.join(THREE),
                                         compression=int.from_bytes(b'cdlz', 'big')),
    'v5_codec_in_v4_header': lambda: v34(4, data_entries(3), b''.join(THREE),
                                         compression=int.from_bytes(b'cdfl', 'big')),
    # Hunks of 4 frames and 100 bytes: the frames after the first hunk's would be read shifted.
    'hunk_not_whole_frames_v4': lambda: v34(4, [(V34_UNCOMPRESSED, 0, HUNKBYTES + 100)] * 3,
                                            bytes(HUNKBYTES + 100), hunkbytes=HUNKBYTES + 100),
    'hunk_not_whole_frames_v5': lambda: v5(NO_DATA_V5, hunkbytes=HUNKBYTES + 100),
    # zstd frames that declare a 128 MiB window and no content size, whose decoder once allocated
    # it: a zstd hunk, and a cdzs hunk whose sectors are such a frame.
    'zstd_window_128_mib_v5': lambda: v5(
        [(V5_CODEC0, 0)] + COPIES, [(zstd_frame(ZEROS, 27), ZEROS)],
        codecs=(b'zstd', 0, 0, 0)),
    'cdzs_window_128_mib_v5': lambda: v5(
        [(V5_CODEC0, 0)] + COPIES, [(cd_hunk(ZEROS, lambda d: zstd_frame(d, 27)), ZEROS)],
        codecs=(b'cdzs', 0, 0, 0)),
    # V4 zlib entries naming the bytes just read, with another CRC32.
    'blob_crc_differs_v4': blob_crc_differs_v4,

    # Valid, extracted whole: the same hunks with the windows that fit them, and V4 entries that
    # share stored bytes.
    'zstd_window_of_the_hunk_v5': lambda: v5(
        [(V5_CODEC0, 0)] + COPIES,
        [(zstd_frame(ZEROS, least_window_log(HUNKBYTES)), ZEROS)], codecs=(b'zstd', 0, 0, 0)),
    'cdzs_window_of_the_hunk_v5': lambda: v5(
        [(V5_CODEC0, 0)] + COPIES,
        [(cd_hunk(ZEROS, lambda d: zstd_frame(d, least_window_log(len(d)))), ZEROS)],
        codecs=(b'cdzs', 0, 0, 0)),
    'shared_blobs_v4': shared_blobs_v4,
    'v4_zlib_one_blob': v4_zlib_one_blob,
}



def cd_track_list(frames, tail=' PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0', tails=None):
    """CD-style rows (CHT2), data and audio in turn, of `frames` frames each; the fields after
    FRAMES are `tail`, or for the rows that `tails` ({row: text}) names its own."""
    return [('CHT2', 'TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d%s'
             % (i + 1, 'AUDIO' if i % 2 else 'MODE1_RAW', count, (tails or {}).get(i, tail)))
            for i, count in enumerate(frames)]


# Track lists that place a track where no disc has one, refused before anything is created:
FAR_PREGAP_TAIL = ' PREGAP:2147483647 PGTYPE:AUDIO PGSUB:NONE POSTGAP:0'
# a pregap that is not stored, so long that track 2 would start past 2^31 - 1;
IMAGES['far_pregap_v5'] = lambda: v5(
    NO_DATA_V5, meta=cd_track_list([4, 4, 4], tails={1: FAR_PREGAP_TAIL}))
# a plain CD: a 100 MB data track and an audio track reach past 45000, where track 3 goes.
IMAGES['past_high_density_v5'] = lambda: v5(NO_DATA_V5, meta=cd_track_list([42517, 3000, 4]))

# A chain of 64,200 empty entries of another tag with 99 one-frame tracks at its end (1 MB): each
# track once looked for every kind of entry through the whole chain. The tracks' hunks are copies
# of the first.
LONG_CHAIN_TRACKS = 99
IMAGES['long_metadata_chain_v5'] = lambda: v5(
    [(V5_NONE, 0)] + [(V5_SELF, 0)] * (LONG_CHAIN_TRACKS - 1), THREE[:1],
    meta=[('JUNK', '')] * 64200 + cd_track_list([1] * LONG_CHAIN_TRACKS, ''))

# 65,536 empty entries before the tracks: libchdr walks no further, so the tracks lie past the
# chain's end and the track list is unknown.
IMAGES['chain_past_cap_v5'] = lambda: v5(NO_DATA_V5, meta=[('JUNK', '')] * 65536 + CD_TRACKS)

# The hunks that the three tracks of the valid images hold, as bytes.
VALID_HUNKS = {
    'chain_v4': [THREE[0]] * 3,
    'chain_32_bit_fields_v5': [THREE[0]] * 3,
    'long_chain_v5': [THREE[0]] * 3,
    'mini_v4': [(0x0102030405060708 + k).to_bytes(8, 'big') * (HUNKBYTES // 8) for k in range(3)],
    'v4_intact': THREE,
    'zstd_window_of_the_hunk_v5': [ZEROS] * 3,
    'cdzs_window_of_the_hunk_v5': [ZEROS] * 3,
}

# Images that chdman makes (their names end in _chdman), each with its source's frames:
# {name: (chdman's hunk in frames or None for its default, codec or None, [(cue type, frames)])}
SILENT_FRAMES = 12000
CHDMAN_IMAGES = {
    # A nearly silent disc: three audio tracks of zero frames, 4,500 hunks that the map's run-length
    # codes describe in a few bytes (more hunks than 8 per byte of the file).
    'silent_chdman': (None, None, [('AUDIO', SILENT_FRAMES)] * 3),
    # The same with one frame a hunk: 4,002 hunks.
    'silent_frame_hunks_chdman': (1, None, [('AUDIO', 1333)] * 3),
    # Noise in FLAC hunks; flac_cut_short_chdman is this with its first hunk damaged.
    'noise_flac_chdman': (None, 'cdfl', [('MODE1/2352', 8), ('AUDIO', 8), ('AUDIO', 8)]),
}


def chdman_source(name, number, frames):
    """The frames of track `number` of a chdman image: zeros for the silent discs, noise else."""
    if name.startswith('silent'):
        return bytes(discs.SECTOR * frames)
    return random.Random(number).randbytes(discs.SECTOR * frames)


def write_chdman_images(directory):
    work = tempfile.mkdtemp(prefix='dravex-hostile-')
    try:
        for name, (hunk_frames, codec, tracks) in CHDMAN_IMAGES.items():
            lines = []
            for number, (kind, frames) in enumerate(tracks, 1):
                source = '%s-%d.bin' % (name, number)
                with open(os.path.join(work, source), 'wb') as f:
                    f.write(chdman_source(name, number, frames))
                lines += ['FILE "%s" BINARY' % source, '  TRACK %02d %s' % (number, kind),
                          '    INDEX 01 00:00:00']
            cue = os.path.join(work, name + '.cue')
            with open(cue, 'w') as f:
                f.write('\n'.join(lines) + '\n')
            options = ['-hs', str(FRAME * hunk_frames)] if hunk_frames else []
            options += ['-c', codec] if codec else []
            discs.chdman('createcd', '-i', cue, '-o', os.path.join(directory, name + '.chd'),
                         '-f', *options)
    finally:
        shutil.rmtree(work)
    # A bit flipped in the first FLAC frame of hunk 0 (whose offset the map's header gives), so
    # that the stream of FLAC frames ends early.
    with open(os.path.join(directory, 'noise_flac_chdman.chd'), 'rb') as f:
        image = f.read()
    map_offset = struct.unpack_from('>Q', image, 40)[0]
    first_hunk = int.from_bytes(image[map_offset + 4:map_offset + 10], 'big')
    with open(os.path.join(directory, 'flac_cut_short_chdman.chd'), 'wb') as f:
        f.write(flipped(image, first_hunk + 40, 3))


def write_all(directory):
    for name, make in IMAGES.items():
        with open(os.path.join(directory, name + '.chd'), 'wb') as f:
            f.write(make())
    write_chdman_images(directory)


if __name__ == '__main__':
    write_all(sys.argv[1])
