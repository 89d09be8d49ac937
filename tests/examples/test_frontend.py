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


def run_frontend(image, out_dir, library=None):
    """frontend.py's status, standard output (UTF-8, strictly) and standard error. `library`: the
    --pellix argument, PELLIX by default, '' for none."""
    library = os.environ['PELLIX'] if library is None else library
    done = subprocess.run([sys.executable, os.path.join(ROOT, 'examples', 'frontend.py'),
                           '--dravex', os.environ['DRAVEX']]
                          + (['--pellix', library] if library else []) + [image, out_dir],
                          capture_output=True)
    return done.returncode, done.stdout.decode('utf-8'), done.stderr.decode('utf-8')


class FrontendTest(unittest.TestCase):

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='frontend-test-')
        self.addCleanup(shutil.rmtree, self.scratch)
        self.out = os.path.join(self.scratch, 'out')

    def test_sample_image_with_a_preview_through_the_library(self):
        status, stdout, stderr = run_frontend(os.environ['SAMPLE'], self.out)
        # The bar follows the frame counts: from the first area it leaps to 97% at 45000.
        bars = [int(p) for p in re.findall(r'\[[#.]{40}\] +(\d+)%', stdout)]
        self.assertEqual(bars, sorted(bars))
        self.assertEqual((bars[0], bars[-1]), (0, 100))
        self.assertIn(97, bars)
        self.assertIn('Extraction finished (dravex exit status 0).\n', stdout)
        tracks = ['disc.gdi', 'track01.bin', 'track02.raw', 'track03.bin', 'track04.raw',
                  'track05.bin']
        if os.environ.get('PELLIX_LOADS') == '0':
            # A Windows pellix.dll, which this Python cannot load: a sentence, no preview.
            self.assertEqual((status, stderr), (1, ''))
            self.assertIn('No preview: The pellix library could not be loaded from %s: '
                          % os.environ['PELLIX'], stdout)
            self.assertEqual(sorted(os.listdir(self.out)), tracks)
            return
        self.assertEqual((status, stderr), (0, ''))
        self.assertEqual(sorted(os.listdir(self.out)), sorted(tracks + ['preview.wav']))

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
        # A folder that cannot be made, named with a byte that is not UTF-8: dravex's detail
        # holds it as it is, and the front end shows it replaced.
        scratch = os.fsencode(self.scratch)
        # A CHD cut short, as by an unfinished download, kept outside the scratch folder.
        images = tempfile.mkdtemp(prefix='frontend-images-')
        self.addCleanup(shutil.rmtree, images)
        cut = os.path.join(images, 'cut.chd')
        with open(os.environ['SAMPLE'], 'rb') as whole, open(cut, 'wb') as part:
            part.write(whole.read(30000))
        cases = [
            (os.path.join(self.scratch, 'missing.chd'), self.out, 'cannot open the CHD',
             'file not found'),
            (cut, self.out, 'cannot open the CHD', 'read error'),
            (os.environ['SAMPLE'], self.scratch + '/missing/out', 'cannot write',
             self.scratch + '/missing/out.partial/disc.gdi'),
            (os.environ['SAMPLE'], os.fsdecode(scratch + b'/missing/caf\xe9'), 'cannot write',
             self.scratch + '/missing/caf\ufffd.partial/disc.gdi'),
        ]
        for image, out_dir, message, detail in cases:
            with self.subTest(message):
                status, stdout, stderr = run_frontend(image, out_dir)
                self.assertEqual((status, stderr), (1, ''))
                self.assertIn('\n%s\n  (%s: %s)\ndravex exit status 1.\n'
                              % (frontend.SENTENCES[message], message, detail), stdout)
                # Neither the folder asked for nor the staging folder is left behind.
                self.assertEqual(os.listdir(self.scratch), [])

    def test_the_staging_folder_keeps_out_an_earlier_extraction(self):
        cases = [
            (self.out, '%s already exists: give a folder that does not exist yet' % self.out),
            (self.out + '.partial', '%s.partial is left from an extraction that was stopped: '
             'remove it, then start again.' % self.out),
        ]
        for folder, sentence in cases:
            with self.subTest(folder):
                os.mkdir(folder)
                status, stdout, stderr = run_frontend(os.environ['SAMPLE'], self.out)
                self.assertEqual((status, stderr), (1, ''))
                self.assertIn(sentence, stdout)
                self.assertEqual(os.listdir(self.scratch), [os.path.basename(folder)])
                os.rmdir(folder)

    def test_a_library_that_cannot_be_loaded_is_a_sentence_after_the_extraction(self):
        cases = [
            (os.path.join(self.scratch, 'nowhere', 'libpellix.so.1'),
             'No preview: The pellix library could not be loaded from %s' % self.scratch),
            ('', "No preview: The pellix library (libpellix.so.1) could not be found: it is "
                 "neither beside pellix.py nor on the system's library search path, so give its "
                 "path.\n"),
        ]
        for library, sentence in cases:
            with self.subTest(library=library):
                shutil.rmtree(self.out, ignore_errors=True)
                status, stdout, stderr = run_frontend(os.environ['SAMPLE'], self.out, library)
                self.assertEqual((status, stderr), (1, ''))
                self.assertIn('Extraction finished (dravex exit status 0).\n' + sentence, stdout)
                self.assertIn('track05.bin', os.listdir(self.out))

    def test_every_message_has_a_sentence_and_a_row_in_the_documents(self):
        # The messages are the constants of protocol.h that some call reports.
        with open(os.path.join(ROOT, 'extractor', 'protocol.h')) as f:
            constants = dict(re.findall(r'constexpr char (k\w+)\[\] =\s*"([^"]+)";', f.read()))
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
