"""Valid discs of unusual shape (shapes.py) come back as their sources' bytes."""
import os
import unittest

import cd_sectors
import shapes
from harness import OutputTestCase, image, run


def expected_tracks(tracks):
    """{file name: bytes} and the descriptor of a CD-style disc without pregaps: track 1 at 0,
    track 3 at 45000, the others right after the track before, or 150 frames after it where data
    and audio meet."""
    files, lines, next_lba = {}, ['%d' % len(tracks)], 0
    for number, (kind, frames, fill) in enumerate(tracks, 1):
        audio = kind == 'AUDIO'
        if number == 1:
            start = 0
        elif number == 3:
            start = 45000
        else:
            start = next_lba + (150 if audio != (tracks[number - 2][0] == 'AUDIO') else 0)
        next_lba = start + frames
        data = shapes.source(number, kind, frames, fill)
        if kind == 'MODE1/2048':
            data = cd_sectors.raw_mode1_track(
                [data[i:i + cd_sectors.USER_BYTES] for i in range(0, len(data), cd_sectors.USER_BYTES)],
                start)
        name = 'track%02d.%s' % (number, 'raw' if audio else 'bin')
        files[name] = data
        lines.append('%d %d %d 2352 %s 0' % (number, start, 0 if audio else 4, name))
    return files, '\n'.join(lines) + '\n'


class ShapeTest(OutputTestCase):

    def test_every_shape_extracts_to_its_source(self):
        for name, (_, _, tracks) in shapes.SHAPES.items():
            with self.subTest(name):
                self.out = os.path.join(self.scratch, name)
                status, stdout, stderr = run(image(name), self.out)
                self.assertEqual((status, stderr), (0, ''))
                total = sum(frames for _, frames, _ in tracks)
                self.assertTrue(stdout.endswith('progress %d/%d\ndone\n' % (total, total)))
                files, descriptor = expected_tracks(tracks)
                self.assertEqual(self.read('disc.gdi', 'r'), descriptor)
                self.assertTracks(files)


if __name__ == '__main__':
    unittest.main()
