#!/usr/bin/env python3
"""Output files that cannot be opened, written or repositioned end the run with exit code 1."""

import os
import unittest

import counting_fixtures as cf
import txfixtures
from txfixtures import MTX_OPEN_HEADER
from txfixtures import OUTPUT_SUFFIXES as SUFFIXES

ARGS = txfixtures.program_args()


class OutputFailureTest(cf.FixtureCase):
    def prefix(self):
        return os.path.join(self.new_dir(), "o_")

    def run_tarvenix(self, prefix, chroms):
        return txfixtures.run_program(ARGS.tarvenix,
                                      ["--chrom", chroms, self.bam, self.vcf, self.barcodes, prefix])

    def test_file_that_cannot_be_opened(self):
        # (chromosome list, the suffix of item "1" that is blocked by a directory)
        cases = [("1", "_snpAnnot.txt"), ("1", "_altCount.mtx"), ("1", "_viSegInfo.txt"),
                 ("2,1", "_vi.mtx")]
        for chroms, blocked in cases:
            with self.subTest(chroms=chroms, blocked=blocked):
                prefix = self.prefix()
                os.mkdir(prefix + "1" + blocked)
                run = self.run_tarvenix(prefix, chroms)
                self.assertEqual(run.returncode, 1, run)
                self.assertEqual(run.stderr,
                                 b"cannot open file stream: " + (prefix + "1" + blocked).encode() +
                                 b"\n")
                # The files opened before the blocked one exist and are empty;
                # the later ones were never made.
                k = SUFFIXES.index(blocked)
                for s in SUFFIXES[:k]:
                    self.assertEqual(txfixtures.read_bytes(prefix + "1" + s), b"", s)
                for s in SUFFIXES[k + 1:]:
                    self.assertFalse(os.path.exists(prefix + "1" + s), s)
                if chroms.startswith("2"):
                    # The earlier item's pass is complete.
                    self.assertEqual(txfixtures.read_bytes(prefix + "2_totalCount.mtx"),
                                     txfixtures.mtx_text(1, 3, [(1, 1, 2)]))

    def test_missing_output_directory(self):
        prefix = os.path.join(self.tmp, "no-such-dir", "o_")
        run = self.run_tarvenix(prefix, "1")
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.stderr,
                         b"cannot open file stream: " + (prefix + "1_snpAnnot.txt").encode() + b"\n")
        self.assertFalse(os.path.exists(os.path.dirname(prefix)))

    def test_full_device(self):
        # Contig "1" gives every file some lines, so each one has to reach the device.
        for suffix in SUFFIXES:
            with self.subTest(suffix=suffix):
                prefix = self.prefix()
                os.symlink("/dev/full", prefix + "1" + suffix)
                run = self.run_tarvenix(prefix, "1")
                txfixtures.check_unhandled(self, run, ARGS.link, "cannot write to stream",
                                           "IOError")

    def test_output_that_cannot_be_repositioned(self):
        for suffix in ["_totalCount.mtx", "_altCount.mtx", "_vi.mtx"]:
            with self.subTest(suffix=suffix):
                prefix = self.prefix()
                fifo = os.path.join(os.path.dirname(prefix), "pipe")
                os.mkfifo(fifo)
                os.symlink(fifo, prefix + "1" + suffix)
                with txfixtures.started(["cat", fifo]) as reader:
                    run = self.run_tarvenix(prefix, "1")
                    drained, _ = reader.communicate(timeout=60)
                txfixtures.check_unhandled(self, run, ARGS.link, "cannot set file position",
                                           "IOError")
                # Everything before the size line went through the pipe.
                self.assertTrue(drained.startswith(MTX_OPEN_HEADER), drained)
                self.assertEqual(len(drained[len(MTX_OPEN_HEADER):].splitlines()),
                                 len(cf.CONTIG1_ENTRIES), drained)


if __name__ == "__main__":
    unittest.main()
