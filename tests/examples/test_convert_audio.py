"""convert_audio on generated VAG and WAV files: the output's WAV structure, its AICA stream
against what the library's exports give (audio_reference), and its sound against the tones that
went in, which a faulty filter table, rate or gain would not match."""
import os
import struct
import unittest

import formats
from formats import run_example


class ConvertAudioTest(formats.ScratchTest):

    def check_conversion(self, name, data, kind, source, source_rate, source_count, rate, gain,
                         tones):
        """Converts the file `data`; `source` is what the reference reads (VAG blocks or 16-bit
        samples) and `tones` what the sound holds."""
        status, stdout, stderr = run_example('CONVERT_AUDIO', self.write(name, data),
                                             self.path('out.wav'), str(rate), str(gain))
        self.assertEqual((status, stderr), (0, ''))
        with open(self.path('out.wav'), 'rb') as f:
            chunks = formats.chunks_of(f.read())
        self.assertEqual(list(chunks), [b'fmt ', b'fact', b'data'])
        self.assertEqual(struct.unpack('<HHIIHHH', chunks[b'fmt ']),
                         (0x0020, 1, rate, (rate + 1) // 2, 1, 4, 0))
        count = source_count * rate // source_rate
        self.assertEqual(struct.unpack('<I', chunks[b'fact']), (count,))
        self.assertEqual(len(chunks[b'data']), (count + 1) // 2)

        reference = [kind, self.write('source', source), str(source_rate), str(rate), str(gain),
                     self.path('expected')]
        self.assertEqual(run_example('AUDIO_REFERENCE', *reference)[0], 0)
        with open(self.path('expected'), 'rb') as f:
            self.assertTrue(chunks[b'data'] == f.read(), 'the stream differs from the exports\'')

        # The ends are left out: there the filter's taps reach past the sound.
        decoded = formats.aica_decode(chunks[b'data'], count)[64:-64]
        ideal = formats.sine_mix(rate, count, tones, gain)[64:-64]
        self.assertGreater(formats.snr_db(ideal, decoded), 20.0)

    def test_vag_up_to_a_higher_rate(self):
        tones = [(440, 9000), (3000, 4000)]
        samples = [round(v) for v in formats.sine_mix(22050, 28 * 197, tones)]
        blocks = formats.vag_blocks(samples)
        self.check_conversion('in.vag', formats.vag_file(blocks, 22050), 'vag', blocks, 22050,
                              len(samples), 44100, 0.8, tones)

    def test_wav_down_to_a_lower_rate(self):
        # An odd number of output samples (the last byte half used, the data chunk padded), and a
        # chunk of odd size between "fmt " and "data".
        tones = [(440, 6000), (2500, 3000)]
        samples = [round(v) for v in formats.sine_mix(32000, 3001, tones)]
        pcm = struct.pack('<%dh' % len(samples), *samples)
        wav = formats.riff([(b'fmt ', formats.pcm_format(32000)), (b'LIST', b'INFOx'),
                            (b'data', pcm)])
        self.check_conversion('in.wav', wav, 'pcm16', pcm, 32000, len(samples), 22050, 1.5, tones)

    def test_inputs_that_are_refused(self):
        pcm = bytes(200)
        cases = [
            ('missing.wav', None, 'cannot open'),
            ('text.txt', b'neither sound nor image\n' * 4, 'neither a VAG file'),
            ('eight_bit.wav', formats.riff([(b'fmt ', formats.pcm_format(8000, bits=8)),
                                            (b'data', pcm)]), 'not 16-bit PCM'),
            ('float.wav', formats.riff([(b'fmt ', formats.pcm_format(8000, bits=32, tag=3)),
                                        (b'data', pcm)]), 'format tag 0x0003'),
            ('stereo.wav', formats.riff([(b'fmt ', formats.pcm_format(8000, channels=2)),
                                         (b'data', pcm)]), '2 channels'),
            ('no_data.wav', formats.riff([(b'fmt ', formats.pcm_format(8000))]), '"data" chunk'),
            ('rate_0.vag', formats.vag_file(bytes(16), 0), 'sample rate 0'),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                source = self.write(name, data) if data is not None else self.path(name)
                status, stdout, stderr = run_example('CONVERT_AUDIO', source,
                                                     self.path('out.wav'), '22050')
                self.assertEqual(status, 1)
                self.assertIn(expected, stderr)
                self.assertFalse(os.path.exists(self.path('out.wav')))

    def test_arguments_that_are_refused(self):
        source = self.write('in.vag', formats.vag_file(bytes(16), 22050))
        for args, expected in [([], 'usage'), (['44.1k'], 'RATE'), (['999'], 'RATE'),
                               (['22050', 'loud'], 'GAIN')]:
            with self.subTest(args):
                status, stdout, stderr = run_example('CONVERT_AUDIO', source, self.path('out.wav'),
                                                     *args)
                self.assertEqual(status, 2)
                self.assertIn(expected, stderr)


if __name__ == '__main__':
    unittest.main()
