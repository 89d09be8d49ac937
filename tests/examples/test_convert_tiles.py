"""convert_tiles on generated PGM images: the converted bank read back with the tests' own
stream decoder and untwiddling must give the input's tiles, its streams must follow the table
back to back, and the contact sheet must show the same tiles."""
import os
import random
import unittest

import formats
from formats import run_example


def quantise(grey, maxval):
    return (grey * 15 + maxval // 2) // maxval


class ConvertTilesTest(formats.ScratchTest):

    def test_bank_and_contact_sheet_show_the_input_tiles(self):
        # Six tiles in three columns: gradients, stripes, noise (which compresses worst), a flat
        # tile, and a diagonal. A maxval of 200 makes the scaling to 4 bits round.
        width, height, maxval = 48, 32, 200
        rng = random.Random(5)
        patterns = [lambda x, y: x * 12, lambda x, y: y * 13, lambda x, y: 200 * (x % 2),
                    lambda x, y: rng.randrange(201), lambda x, y: 77, lambda x, y: 12 * abs(x - y)]
        pixels = [patterns[(y // 16) * 3 + x // 16](x % 16, y % 16)
                  for y in range(height) for x in range(width)]
        source = self.write('in.pgm', formats.pgm(width, height, pixels, maxval, b'made by a test'))
        status, stdout, stderr = run_example('CONVERT_TILES', source, self.path('out.bank'),
                                             self.path('sheet.pgm'))
        self.assertEqual((status, stderr), (0, ''))

        with open(self.path('out.bank'), 'rb') as f:
            bank = f.read()
        offsets = [int.from_bytes(bank[4 * k:4 * k + 4], 'little') for k in range(6)]
        self.assertEqual(offsets[0], 4 * 6)
        ends = offsets[1:] + [len(bank)]
        for k in range(6):
            with self.subTest(tile=k):
                twiddled, end = formats.lz_decode_tile(bank, offsets[k])
                self.assertEqual(end, ends[k], 'streams must follow each other without gaps')
                left, top = 16 * (k % 3), 16 * (k // 3)
                expected = bytearray(128)
                for y in range(16):
                    for x in range(16):
                        value = quantise(pixels[(top + y) * width + left + x], maxval)
                        expected[8 * y + x // 2] |= value << (4 * (x % 2))
                self.assertEqual(formats.untwiddle(twiddled), bytes(expected))

        # The sheet: the tiles at 17 times their 4-bit value, with gaps of grey 128.
        with open(self.path('sheet.pgm'), 'rb') as f:
            sheet_width, sheet_height, sheet_max, sheet = formats.read_pgm(f.read())
        self.assertEqual((sheet_width, sheet_height, sheet_max), (3 * 17 - 1, 2 * 17 - 1, 255))
        for y in range(sheet_height):
            for x in range(sheet_width):
                if x % 17 == 16 or y % 17 == 16:
                    expected = 128
                else:
                    grey = pixels[(y - y // 17) * width + x - x // 17]
                    expected = 17 * quantise(grey, maxval)
                self.assertEqual(sheet[y * sheet_width + x], expected, (x, y))

    def test_inputs_that_are_refused(self):
        cases = [
            ('missing.pgm', None, 'cannot open'),
            ('text.pgm', b'P2\n16 16\n255\n' + b'0 ' * 256, 'not a binary PGM'),
            ('wide.pgm', formats.pgm(20, 16, bytes(320)), 'multiples of 16'),
            ('deep.pgm', formats.pgm(16, 16, bytes(512), 65535), 'more than 8 bits'),
            ('short.pgm', formats.pgm(16, 16, bytes(255)), 'ends before its last pixel'),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                source = self.write(name, data) if data is not None else self.path(name)
                status, stdout, stderr = run_example('CONVERT_TILES', source, self.path('out'))
                self.assertEqual(status, 1)
                self.assertIn(expected, stderr)
                self.assertFalse(os.path.exists(self.path('out')))


if __name__ == '__main__':
    unittest.main()
