"""The reference weights file, and what README.md and the Help page say of it.

Runs make_weights, reads the file it writes by the blob format (header, 24 directory entries,
float32 data) and checks the words against it: every network weight and bias is 0 but the output
biases, which are +6 for one run of bins and -6 for the others, and the figures the two texts give
(the biases, the bins and their frequencies, the masks those biases give) are the file's.

    reference_weights_words_test.py <make_weights program> <source tree>
"""
import html
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

SAMPLE_RATE, FFT_SIZE = 44100, 256
HEADER_BYTES, ENTRY_BYTES, TENSORS = 40, 60, 24


def read_blob(path):
    """The tensors of a float32 blob by name, each as a tuple of its values."""
    with open(path, 'rb') as f:
        blob = f.read()
    magic, version, fft, hop, bins, hidden, dtype, count, reserved, rate = struct.unpack_from('<4s9I', blob)
    assert (magic, version, dtype, count, rate) == (b'NRXW', 2, 0, TENSORS, SAMPLE_RATE), \
        (magic, version, dtype, count, rate)
    tensors = {}
    for i in range(TENSORS):
        entry = HEADER_BYTES + ENTRY_BYTES * i
        name = blob[entry:entry + 32].split(b'\0', 1)[0].decode('ascii')
        offset, length = struct.unpack_from('<QQ', blob, entry + 44)
        tensors[name] = struct.unpack_from('<%df' % (length // 4), blob, offset)
    return tensors


def plain_text(path):
    """A document's words with markup and line breaks gone, as a reader sees them."""
    with open(path, encoding='utf-8') as f:
        text = re.sub(r'<[^>]+>', '', f.read())
    return ' '.join(html.unescape(text).replace('`', '').split())


class ReferenceWeightsWords(unittest.TestCase):
    program = source = None

    @staticmethod
    def hz(k):
        return k * SAMPLE_RATE / FFT_SIZE

    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix='pw-weights-') as work:
            path = os.path.join(work, 'model_weights.bin')
            subprocess.run([cls.program, path], check=True, stdout=subprocess.DEVNULL)
            cls.tensors = read_blob(path)
        biases = cls.tensors['out.b']
        cls.raised = [k for k, b in enumerate(biases) if b > 0]
        cls.inside, cls.outside = max(biases), min(biases)
        cls.low, cls.high = cls.raised[0], cls.raised[-1]
        cls.readme = plain_text(os.path.join(cls.source, 'README.md'))
        cls.help = plain_text(os.path.join(cls.source, 'service', 'web', 'help.html'))

    def test_the_file_is_a_fixed_band_mask(self):
        """Only the output biases are set: with every weight 0 the mask is sigmoid(bias) whatever
        plays. They take two values, the higher on one run of bins from about 150 Hz to 5 kHz."""
        set_tensors = [name for name, values in self.tensors.items() if name != 'out.b' and any(values)]
        self.assertEqual(set_tensors, [])
        self.assertEqual(len(self.tensors['out.b']), FFT_SIZE // 2 + 1)
        self.assertEqual(set(self.tensors['out.b']), {self.inside, self.outside})
        self.assertEqual(self.raised, list(range(self.low, self.high + 1)))
        self.assertTrue(self.hz(self.low - 1) < 150 <= self.hz(self.low), self.hz(self.low))
        self.assertTrue(self.hz(self.high) <= 5000 < self.hz(self.high + 1), self.hz(self.high))

    def test_readme_gives_the_files_figures(self):
        mask = lambda bias: '%.4f' % (1 / (1 + math.exp(-bias)))
        for said in ('0 in every network weight and bias except the %d output biases' % len(self.tensors['out.b']),
                     '%+.0f for bins %d to %d (%s Hz to %s Hz; bin k is k x 44,100 / 256 Hz), a mask of %s' % (
                         self.inside, self.low, self.high, '{:,.0f}'.format(self.hz(self.low)),
                         '{:,.0f}'.format(self.hz(self.high)), mask(self.inside)),
                     '%+.0f for the other bins, a mask of %s' % (self.outside, mask(self.outside)),
                     'raises everything between about 150 Hz and 5 kHz',
                     'trained weights for the engine\'s mask network, and they are not included',
                     'name it model_weights.bin and put it beside the effect library'):
            self.assertIn(said, self.readme)

    def test_help_gives_the_files_figures(self):
        for said in ('every network weight 0, output biases %+.0f for %s Hz to %s Hz and %+.0f elsewhere' % (
                         self.inside, '{:,.0f}'.format(self.hz(self.low)), '{:,.0f}'.format(self.hz(self.high)),
                         self.outside),
                     'raises everything between about 150 Hz and 5 kHz',
                     'Trained weights, which would tell footsteps from other sounds, are not part of this project',
                     'the weights file model_weights.bin beside the effect library'):
            self.assertIn(said, self.help)


if __name__ == '__main__':
    ReferenceWeightsWords.program, ReferenceWeightsWords.source = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
