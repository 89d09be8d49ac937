"""Tracks of 2048-byte sectors (chdman's MODE1) come out as raw Mode 1 sectors: sync, header with
the disc address, user data, EDC and ECC, as a raw dump holds them."""
import os
import subprocess
import tempfile
import unittest

import cd_sectors
import discs
from harness import OutputTestCase, image, run


def expected_track(number, kind, frames, skip, address):
    if kind in ('MODE1/2048', 2048):
        return cd_sectors.raw_mode1_track([discs.user_data(number, i) for i in range(skip, frames)], address)
    # Audio comes back in the source's byte order; MODE1_RAW as it is.
    return discs.sectors(number, range(skip, frames))


class Mode1Test(OutputTestCase):

    def assertExtracted(self, name, total):
        status, stdout, stderr = run(image(name), self.out)
        self.assertEqual((status, stderr), (0, ''))
        self.assertTrue(stdout.endswith('progress %d/%d\ndone\n' % (total, total)))

    def test_cd_from_cue_sheet_with_2048_byte_sectors(self):
        self.assertExtracted('cd_mode1', 115)
        # Track 4 follows a data track with its pregap of 5 frames, which its file leaves out: its
        # first written frame is disc address 45045.
        addresses = [0, 180, 45000, 45045]
        self.assertEqual(self.read('disc.gdi', 'r'), '4\n'
                         '1 0 4 2352 track01.bin 0\n'
                         '2 180 0 2352 track02.raw 0\n'
                         '3 45000 4 2352 track03.bin 0\n'
                         '4 45045 4 2352 track04.bin 0\n')
        self.assertTracks({
            'track%02d.%s' % (number, 'raw' if kind == 'AUDIO' else 'bin'):
                expected_track(number, kind, frames, stored_pregap, address)
            for (number, kind, frames, stored_pregap, _), address in zip(discs.CUE_MODE1_TRACKS, addresses)})

    def test_gd_rom_from_gdi_with_2048_byte_sectors(self):
        self.assertExtracted('gd_mode1', 45110)
        # The descriptor gives 2352-byte sectors for every track.
        self.assertEqual(self.read('disc.gdi', 'r'), discs.gdi_text(discs.GDI_MODE1_TRACKS, 2352))
        self.assertTracks({discs.gdi_name(number, mode): expected_track(number, size, frames, 0, address)
                           for number, address, mode, frames, size in discs.GDI_MODE1_TRACKS})

    def test_chdman_regenerates_the_ecc_of_the_sectors_written(self):
        """chdman's CD codecs store a raw Mode 1 sector whose EDC and ECC they can regenerate without
        them: an image of dravex's sectors must be far smaller than one of the same sectors with
        one ECC byte each broken, whose ECC must be stored."""
        self.assertExtracted('cd_mode1', 115)
        written = b''.join(self.read(name) for name in ('track01.bin', 'track03.bin', 'track04.bin'))
        count = len(written) // discs.SECTOR
        self.assertEqual(count, 90)
        broken = bytearray(written)
        for i in range(count):
            broken[i * discs.SECTOR + 2076 + 3 * i] ^= 0x01
        sizes = [self.image_size(data) for data in (written, bytes(broken))]
        # Measured: 2.9 KB against 10.8 KB.
        self.assertLess(2 * sizes[0], sizes[1], sizes)

    def image_size(self, sectors):
        work = tempfile.mkdtemp(dir=self.scratch)
        with open(os.path.join(work, 'data.bin'), 'wb') as f:
            f.write(sectors)
        with open(os.path.join(work, 'data.cue'), 'w') as f:
            f.write('FILE "data.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')
        image = os.path.join(work, 'data.chd')
        subprocess.run([os.environ['CHDMAN'], 'createcd', '-i', os.path.join(work, 'data.cue'), '-o', image],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return os.path.getsize(image)


if __name__ == '__main__':
    unittest.main()
