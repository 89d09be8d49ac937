"""examples/frontend.py on the sample image and on failing runs, and its table of messages against
dravex's sources and docs/dravex.md. DRAVEX, PELLIX and SAMPLE come from the environment."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import formats

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'examples'))
import frontend  # noqa: E402


def run_frontend(image, out_dir):
    done = subprocess.run([sys.executable, os.path.join(ROOT, 'examples', 'frontend.py'),
                           '--dravex', os.environ['DRAVEX'], '--pellix', os.environ['PELLIX'],
                           image, out_dir], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


class FrontendTest(unittest.TestCase):

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='frontend-test-')
        self.addCleanup(shutil.rmtree, self.scratch)
        self.out = os.path.join(self.scratch, 'out')

    def test_sample_image_with_a_preview_through_the_library(self):
        status, stdout, stderr = run_frontend(os.environ['SAMPLE'], self.out)
        self.assertEqual((status, stderr), (0, ''))
        # The bar follows disc addresses: from the first area it leaps to 97% at 45000.
        bars = [int(p) for p in re.findall(r'\[[#.]{40}\] +(\d+)%', stdout)]
        self.assertEqual(bars, sorted(bars))
        self.assertEqual((bars[0], bars[-1]), (0, 100))
        self.assertIn(97, bars)
        self.assertIn('Extraction finished (dravex exit status 0).\n', stdout)
        self.assertEqual(sorted(os.listdir(self.out)),
                         ['disc.gdi', 'preview.wav', 'track01.bin', 'track02.raw', 'track03.bin',
                          'track04.raw', 'track05.bin'])

        # The preview: the left channel of track02.raw (its first audio track) in AICA ADPCM.
        with open(os.path.join(self.out, 'track02.raw'), 'rb') as f:
            raw = f.read()
        left = struct.unpack('<%dh' % (len(raw) // 2), raw)[0::2]
        with open(os.path.join(self.out, 'preview.wav'), 'rb') as f:
            chunks = formats.chunks_of(f.read())
        self.assertEqual(struct.unpack('<HHIIHHH', chunks[b'fmt ']),
                         (0x0020, 1, 44100, 22050, 1, 4, 0))
        self.assertEqual(struct.unpack('<I', chunks[b'fact']), (len(left),))
        decoded = formats.aica_decode(chunks[b'data'], len(left))
        self.assertGreater(formats.snr_db(left, decoded), 30.0)

    def test_failures_become_sentences_with_the_exit_status(self):
        cases = [
            (os.path.join(self.scratch, 'missing.chd'), self.out, 'cannot open the CHD',
             'file not found'),
            (os.environ['SAMPLE'], self.scratch + '/missing/out', 'cannot write',
             self.scratch + '/missing/out/disc.gdi'),
        ]
        for image, out_dir, message, detail in cases:
            with self.subTest(message):
                status, stdout, stderr = run_frontend(image, out_dir)
                self.assertEqual((status, stderr), (1, ''))
                self.assertIn('\n%s\n  (%s: %s)\ndravex exit status 1.\n'
                              % (frontend.SENTENCES[message], message, detail), stdout)

    def test_every_message_has_a_sentence_and_a_row_in_the_documents(self):
        # The messages are the constants of protocol.h that some call reports.
        with open(os.path.join(ROOT, 'extractor', 'protocol.h')) as f:
            constants = dict(re.findall(r'constexpr char (k\w+)\[\] = "([^"]+)";', f.read()))
        sources = ''
        for name in sorted(os.listdir(os.path.join(ROOT, 'extractor'))):
            if name.endswith('.cpp'):
                with open(os.path.join(ROOT, 'extractor', name)) as f:
                    sources += f.read()
        reported = re.findall(r'(?:report_error|report_path_error|fail)\(\s*(k\w+)', sources)
        in_sources = {constants[name] for name in reported}
        with open(os.path.join(ROOT, 'docs', 'dravex.md')) as f:
            document = f.read()
        table = document[document.index('| message | detail |'):]
        table = table[:table.index('\n\n')]
        in_document = set(re.findall(r'^\| `([^`]+)` \|', table, re.M))
        self.assertEqual(in_document, in_sources)
        self.assertEqual(set(frontend.SENTENCES), in_sources)


if __name__ == '__main__':
    unittest.main()
