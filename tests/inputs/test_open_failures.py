"""Opening the run's inputs: the barcode list as the program reads it, and the
ways the BAM, VCF and barcode files stop a run before any chromosome."""

import os
import subprocess
import unittest

import txfixtures
from txfixtures import TempDirTest
from input_files import (BGZF_EOF_SIZE, CELLS, cell_line, drop_tail, make_bam, make_barcodes,
                         make_vcf, size_line, stderr_lines, stdout_lines)

ARGS = txfixtures.program_args()
NO_FILE = "No such file or directory"


def own_lines(run):
    """Standard error without htslib's own "[E::...]" / "[W::...]" lines."""
    return [line for line in stderr_lines(run) if not line.startswith("[")]


class Runs(TempDirTest):
    def run_tx(self, bam, vcf, barcodes, *options, chrom="chr1"):
        args = list(options) + ["--chrom", chrom, "--minDP", "0", bam, vcf, barcodes,
                                os.path.join(self.dir, "out_")]
        return txfixtures.run_program(ARGS.tarvenix, args, cwd=self.dir)

    def out(self, chrom, suffix):
        return os.path.join(self.dir, "out_" + chrom + suffix)

    def assert_no_cell_line(self, run):
        self.assertFalse(any(l.startswith("fetch given SNPs in") for l in stdout_lines(run)), run)

    def assert_no_outputs(self):
        self.assertEqual([f for f in os.listdir(self.dir) if f.startswith("out_")], [])


class BarcodeListRuns(Runs):
    def setUp(self):
        super().setUp()
        self.bam = make_bam(self.dir)
        self.vcf = make_vcf(self.dir)

    def test_cells_of_the_list(self):
        listed = "".join(c + "\n" for c in CELLS).encode()
        # (name, content, compression, cells, chr1 size line: rows cells entries)
        cases = [
            ("plain", listed, None, 2, "2 2 4"),
            ("repeats", b"AAAC-1\nCCCG-1\nAAAC-1\nTTTA-1\n", None, 3, "2 3 4"),
            ("hash lines", b"#cells\nAAAC-1\n#more\nCCCG-1\n", None, 2, "2 2 4"),
            ("CRLF", b"AAAC-1\r\nCCCG-1\r\n", None, 2, "2 2 4"),
            ("no final line end", b"AAAC-1\nCCCG-1", None, 2, "2 2 4"),
            ("gzip", listed, "gzip", 2, "2 2 4"),
            ("bgzf", listed, "bgzip", 2, "2 2 4"),
            ("gzip CRLF with hash", b"#x\r\nCCCG-1\r\nAAAC-1\r\n", "gzip", 2, "2 2 4"),
            ("empty line ends the list", b"AAAC-1\n\nCCCG-1\n", None, 1, "2 1 2"),
            # The reads' CB values are not these exact texts: nothing is counted.
            ("trailing blank and second column", b"AAAC-1 \nCCCG-1\tx\n", None, 2, "0 2 0"),
            ("empty file", b"", None, 0, "0 0 0"),
            ("first line empty", b"\nAAAC-1\nCCCG-1\n", None, 0, "0 0 0"),
        ]
        for n, (name, content, compress, cells, size) in enumerate(cases):
            with self.subTest(name):
                barcodes = make_barcodes(self.dir, content, name="cells%d.txt" % n,
                                         compress=compress)
                run = self.run_tx(self.bam, self.vcf, barcodes)
                self.assertEqual(run.returncode, 0, run)
                self.assertEqual(stdout_lines(run).count(cell_line(cells)), 1, run)
                self.assertEqual(size_line(self.out("chr1", "_totalCount.mtx")), size)

    def test_unopenable_barcode_file(self):
        missing = os.path.join(self.dir, "no_barcodes.tsv")
        run = self.run_tx(self.bam, self.vcf, missing)
        self.assertEqual(run.returncode, 1, run)
        lines = own_lines(run)
        self.assertEqual(len(lines), 1, run)
        self.assertIn(missing, lines[0])
        self.assertIn(NO_FILE, lines[0])
        self.assert_no_cell_line(run)
        self.assert_no_outputs()

    def test_read_error_in_barcode_file(self):
        # A gzip stream cut in the middle: the list must not end silently.
        content = "".join("BC%07d\n" % i for i in range(20000)).encode()
        whole = make_barcodes(self.dir, content, name="long.gz", compress="gzip")
        cut = drop_tail(whole, os.path.getsize(whole) // 2, os.path.join(self.dir, "cut.gz"))
        run = self.run_tx(self.bam, self.vcf, cut)
        self.assertEqual(run.returncode, 1, run)
        lines = own_lines(run)
        self.assertEqual(len(lines), 1, run)
        self.assertIn(cut, lines[0])
        self.assert_no_cell_line(run)
        self.assert_no_outputs()


class ReaderOpenFailures(Runs):
    def setUp(self):
        super().setUp()
        self.bam = make_bam(self.dir)
        self.vcf = make_vcf(self.dir)
        self.barcodes = make_barcodes(self.dir)
        self.missing = os.path.join(self.dir, "absent")

    def unindexed_bam(self):
        return make_bam(self.dir, "noindex", index=False)

    def bam_with_unreadable_header(self):
        # Real BGZF with its end-of-file block, holding a BAM cut inside its header text.
        plain = subprocess.run(["bgzip", "-dc", self.bam], stdout=subprocess.PIPE,
                               check=True).stdout
        self.assertTrue(plain.startswith(b"BAM\x01"))
        path = os.path.join(self.dir, "badheader.bam")
        packed = subprocess.run(["bgzip", "-c"], input=plain[:10], stdout=subprocess.PIPE,
                                check=True).stdout
        txfixtures.write(path, packed, "wb")
        txfixtures.write(path + ".bai", txfixtures.read_bytes(self.bam + ".bai"), "wb")
        return path

    def test_reader_lines_then_stop(self):
        absent_vcf = self.missing + ".vcf.gz"
        absent_bam = self.missing + ".bam"
        absent_cells = self.missing + ".tsv"
        noindex = self.unindexed_bam()
        badheader = self.bam_with_unreadable_header()
        # (name, bam, vcf, barcodes, checks of the program's own stderr lines)
        cases = [
            ("BAM missing", absent_bam, absent_vcf, absent_cells,
             ["could not open '%s'. %s" % (absent_bam, NO_FILE), "couldn't open input bam"]),
            ("BAM without index", noindex, absent_vcf, absent_cells,
             ["index not found for:%s. %s" % (noindex, NO_FILE), "couldn't open input bam"]),
            ("BAM header unreadable", badheader, absent_vcf, absent_cells,
             [("contains", badheader), "couldn't open input bam"]),
            ("VCF missing", self.bam, absent_vcf, absent_cells,
             [("endswith", absent_vcf + ". " + NO_FILE), "couldn't open: vcff"]),
        ]
        for name, bam, vcf, barcodes, expected in cases:
            with self.subTest(name):
                run = self.run_tx(bam, vcf, barcodes)
                self.assertEqual(run.returncode, 1, run)
                lines = own_lines(run)
                self.assertEqual(len(lines), len(expected), run)
                for line, want in zip(lines, expected):
                    if isinstance(want, str):
                        self.assertEqual(line, want)
                    elif want[0] == "contains":
                        self.assertIn(want[1], line)
                    else:
                        self.assertTrue(line.endswith(want[1]), line)
                # The files after the failed one are never touched.
                text = run.stderr.decode(errors="replace")
                if bam != self.bam:
                    self.assertNotIn(absent_vcf, text)
                self.assertNotIn(absent_cells, text)
                self.assert_no_cell_line(run)

    def xz_copy(self, path, name, plain_text=False):
        """An xz-compressed copy; with plain_text the content is first turned back into text
        (SAM from BAM, VCF from bgzipped VCF)."""
        if plain_text:
            content = subprocess.run(["samtools", "view", "-h", path] if path.endswith(".bam")
                                     else ["bgzip", "-dc", path], stdout=subprocess.PIPE,
                                     check=True).stdout
        else:
            content = txfixtures.read_bytes(path)
        packed = subprocess.run(["xz", "-c"], input=content, stdout=subprocess.PIPE,
                                check=True).stdout
        out = os.path.join(self.dir, name)
        txfixtures.write(out, packed, "wb")
        return out

    def test_xz_compressed_inputs_are_refused(self):
        # htslib recognises xz but its readers abort on it; each reader refuses it instead.
        sam_xz = self.xz_copy(self.bam, "cells.sam.xz", plain_text=True)
        vcf_xz = self.xz_copy(self.vcf, "snps.vcf.xz", plain_text=True)
        cells_xz = self.xz_copy(self.barcodes, "cells.txt.xz")
        why = "Its compression cannot be read"
        cases = [
            ("BAM", sam_xz, self.vcf, self.barcodes,
             ["could not open '%s'. %s" % (sam_xz, why), "couldn't open input bam"]),
            ("VCF", self.bam, vcf_xz, self.barcodes,
             ["error opening VCF file %s. %s" % (vcf_xz, why), "couldn't open: vcff"]),
            ("barcode file", self.bam, self.vcf, cells_xz,
             ["could not open barcode file '%s'. %s" % (cells_xz, why)]),
        ]
        for name, bam, vcf, barcodes, expected in cases:
            with self.subTest(name):
                run = self.run_tx(bam, vcf, barcodes)
                self.assertEqual(run.returncode, 1, run)
                self.assertEqual(own_lines(run), expected, run)
                self.assert_no_cell_line(run)

    def assert_unhandled(self, run, message_check):
        self.assertEqual(run.returncode, 1, run)
        lines = own_lines(run)
        self.assertTrue(lines, run)
        last = lines[-1]
        prefix = "Error: unhandled exception: "
        self.assertTrue(last.startswith(prefix), last)
        message_check(last[len(prefix):])
        traceback = "Traceback (most recent call last)"
        if ARGS.link == "dlopen":
            self.assertEqual(lines[0], traceback, run)
        else:
            self.assertEqual(lines, [last], run)
        self.assert_no_cell_line(run)

    def test_unhandled_stops(self):
        truncated = drop_tail(self.bam, BGZF_EOF_SIZE, os.path.join(self.dir, "cut.bam"))
        txfixtures.write(truncated + ".bai", txfixtures.read_bytes(self.bam + ".bai"), "wb")
        absent_vcf = self.missing + ".vcf.gz"
        threads = "error setting number of threads [ValueError]"
        cases = [
            ("BAM without end-of-file block", truncated, absent_vcf, [],
             "invalid bgzf file [ValueError]"),
            # Refused while the BAM file opens: the VCF is never opened.
            ("threads -1", self.bam, absent_vcf, ["--threads", "-1"], threads),
            ("threads beyond 32 bits", self.bam, absent_vcf, ["--threads", "4294967296"],
             threads),
            ("threads below 32 bits", self.bam, absent_vcf, ["-t", "-2147483649"], threads),
        ]
        for name, bam, vcf, options, message in cases:
            with self.subTest(name):
                run = self.run_tx(bam, vcf, self.barcodes, *options)
                self.assert_unhandled(run, lambda text: self.assertEqual(text, message))
                self.assertNotIn(absent_vcf, run.stderr.decode(errors="replace"))

    def test_vcf_without_end_of_file_block(self):
        # Cut short: the end-of-file block is gone, the records and the index are intact.
        vcf = make_vcf(self.dir)
        cut_vcf = drop_tail(vcf, BGZF_EOF_SIZE, os.path.join(self.dir, "cut.vcf.gz"))
        txfixtures.write(cut_vcf + ".tbi", txfixtures.read_bytes(vcf + ".tbi"), "wb")
        run = self.run_tx(self.bam, cut_vcf, self.barcodes)
        message = ("invalid bgzf file '%s': its end-of-file block is missing [ValueError]"
                   % cut_vcf)
        self.assert_unhandled(run, lambda text: self.assertEqual(text, message))
        self.assertFalse(any(f.startswith("out_") for f in os.listdir(self.dir)))

    def test_bam_given_as_the_vcf(self):
        run = self.run_tx(self.bam, self.bam, self.barcodes)

        def check(text):
            self.assertTrue(text.endswith(" [OSError]"), text)
            self.assertIn("'%s'" % self.bam, text)

        self.assert_unhandled(run, check)


class ReadersThatOpen(Runs):
    def setUp(self):
        super().setUp()
        self.bam = make_bam(self.dir)
        self.barcodes = make_barcodes(self.dir)

    def test_inputs_that_open(self):
        vcf = make_vcf(self.dir)
        cases = [
            ("threads 0", vcf, ["--threads", "0"]),
            ("threads 1", vcf, ["-t", "1"]),
            ("default threads", vcf, []),
        ]
        for name, path, options in cases:
            with self.subTest(name):
                run = self.run_tx(self.bam, path, self.barcodes, *options)
                self.assertEqual(run.returncode, 0, run)
                self.assertEqual(own_lines(run), [], run)
                self.assertIn(cell_line(2), stdout_lines(run))
                self.assertEqual(size_line(self.out("chr1", "_totalCount.mtx")), "2 2 4")


if __name__ == "__main__":
    unittest.main()
