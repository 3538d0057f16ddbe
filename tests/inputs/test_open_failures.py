"""Opening the run's inputs: the barcode list as the program reads it, and the
ways the BAM, VCF and barcode files stop a run before any chromosome."""

import os
import unittest

import txfixtures
from input_fixtures import CELLS, InputRunTest, drop_tail, make_bam, make_barcodes
from txfixtures import BGZF_EOF_SIZE, cells_line, lines, mtx_size_line, own_lines

ARGS = txfixtures.program_args()
NO_FILE = "No such file or directory"


class Runs(InputRunTest):
    def assert_no_cell_line(self, run):
        self.assertFalse(any(l.startswith("fetch given SNPs in") for l in lines(run.stdout)), run)

    def assert_no_outputs(self):
        self.assertEqual([f for f in os.listdir(self.dir) if f.startswith("out_")], [])


class BarcodeListRuns(Runs):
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
                self.assertEqual(lines(run.stdout).count(cells_line(cells)), 1, run)
                self.assertEqual(mtx_size_line(self.out("chr1", "_totalCount.mtx")), size)

    def test_unopenable_barcode_file(self):
        missing = os.path.join(self.dir, "no_barcodes.tsv")
        run = self.run_tx(self.bam, self.vcf, missing)
        self.assertEqual(run.returncode, 1, run)
        own = own_lines(run.stderr)
        self.assertEqual(len(own), 1, run)
        self.assertIn(missing, own[0])
        self.assertIn(NO_FILE, own[0])
        self.assert_no_cell_line(run)
        self.assert_no_outputs()

    def test_read_error_in_barcode_file(self):
        # A gzip stream cut in the middle: the list must not end silently.
        content = "".join("BC%07d\n" % i for i in range(20000)).encode()
        whole = make_barcodes(self.dir, content, name="long.gz", compress="gzip")
        cut = drop_tail(whole, os.path.getsize(whole) // 2, os.path.join(self.dir, "cut.gz"))
        run = self.run_tx(self.bam, self.vcf, cut)
        self.assertEqual(run.returncode, 1, run)
        own = own_lines(run.stderr)
        self.assertEqual(len(own), 1, run)
        self.assertIn(cut, own[0])
        self.assert_no_cell_line(run)
        self.assert_no_outputs()


class ReaderOpenFailures(Runs):
    def setUp(self):
        super().setUp()
        self.missing = os.path.join(self.dir, "absent")

    def unindexed_bam(self):
        return make_bam(self.dir, "noindex", index=False)

    def bam_with_unreadable_header(self):
        # Real BGZF with its end-of-file block, holding a BAM cut inside its header text.
        plain = txfixtures.output_of("bgzip", "-dc", self.bam)
        self.assertTrue(plain.startswith(b"BAM\x01"))
        path = txfixtures.write(os.path.join(self.dir, "badheader.bam"),
                                txfixtures.output_of("bgzip", "-c", input=plain[:10]))
        txfixtures.copy(self.bam + ".bai", path + ".bai")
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
                own = own_lines(run.stderr)
                self.assertEqual(len(own), len(expected), run)
                for line, want in zip(own, expected):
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
            content = txfixtures.output_of(*(["samtools", "view", "-h", path]
                                             if path.endswith(".bam") else ["bgzip", "-dc", path]))
        else:
            content = txfixtures.read_bytes(path)
        return txfixtures.write(os.path.join(self.dir, name),
                                txfixtures.output_of("xz", "-c", input=content))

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
                self.assertEqual(own_lines(run.stderr), expected, run)
                self.assert_no_cell_line(run)

    def unhandled_report(self, run):
        """The report of a run that stopped through the unhandled-error path
        before any chromosome; htslib's own lines may come first."""
        self.assert_no_cell_line(run)
        return txfixtures.unhandled_report(self, run, ARGS.link, htslib_lines=True)

    def test_unhandled_stops(self):
        truncated = drop_tail(self.bam, BGZF_EOF_SIZE, os.path.join(self.dir, "cut.bam"))
        txfixtures.copy(self.bam + ".bai", truncated + ".bai")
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
                self.assertEqual(self.unhandled_report(run), message)
                self.assertNotIn(absent_vcf, run.stderr.decode(errors="replace"))

    def test_vcf_without_end_of_file_block(self):
        # Cut short: the end-of-file block is gone, the records and the index are intact.
        cut_vcf = drop_tail(self.vcf, BGZF_EOF_SIZE, os.path.join(self.dir, "cut.vcf.gz"))
        txfixtures.copy(self.vcf + ".tbi", cut_vcf + ".tbi")
        run = self.run_tx(self.bam, cut_vcf, self.barcodes)
        message = ("invalid bgzf file '%s': its end-of-file block is missing [ValueError]"
                   % cut_vcf)
        self.assertEqual(self.unhandled_report(run), message)
        self.assertFalse(any(f.startswith("out_") for f in os.listdir(self.dir)))

    def test_bam_given_as_the_vcf(self):
        run = self.run_tx(self.bam, self.bam, self.barcodes)
        report = self.unhandled_report(run)
        self.assertTrue(report.endswith(" [OSError]"), report)
        self.assertIn("'%s'" % self.bam, report)


class ReadersThatOpen(Runs):
    def test_inputs_that_open(self):
        cases = [
            ("threads 0", ["--threads", "0"]),
            ("threads 1", ["-t", "1"]),
            ("default threads", []),
        ]
        for name, options in cases:
            with self.subTest(name):
                run = self.run_tx(self.bam, self.vcf, self.barcodes, *options)
                self.assertEqual(run.returncode, 0, run)
                self.assertEqual(own_lines(run.stderr), [], run)
                self.assertIn(cells_line(2), lines(run.stdout))
                self.assertEqual(mtx_size_line(self.out("chr1", "_totalCount.mtx")), "2 2 4")


if __name__ == "__main__":
    unittest.main()
