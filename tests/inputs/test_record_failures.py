"""How reading a chromosome's variant records ends a run or warns: no index,
a record that htslib cannot read, and a line it cannot parse."""

import os
import unittest

import txfixtures
from input_fixtures import CONTIGS, InputRunTest, make_bcf, make_vcf
from txfixtures import OUTPUT_SUFFIXES, STOPPED_PASS_FILES, cells_line, own_lines

txfixtures.program_args()  # --tarvenix and --link, taken off the command line

SAMPLES = ("S1", "S2")


def sample_line(chrom, pos, genotypes):
    """An A/G data line with the given sample columns (GT only)."""
    return "%s\t%d\t.\tA\tG\t.\t.\t.\tGT\t%s" % (chrom, pos, "\t".join(genotypes))


GOOD = ("0/1", "1/1")
# One sample column for two samples: htslib fails to parse the line (errcode 4).
SHORT = ("0/1",)


class RecordRuns(InputRunTest):
    def run_vcf(self, vcf, chrom):
        return self.run_tx(self.bam, vcf, self.barcodes, chrom=chrom)

    def annotation_positions(self, chrom):
        return txfixtures.annotation_positions(self.out(chrom, "_snpAnnot.txt"))

    def vcf_with_samples(self, name, lines, index=True):
        text = txfixtures.vcf_text(CONTIGS, lines, samples=SAMPLES)
        return txfixtures.make_vcf(self.dir, name, text, index=index)


class NoIndex(RecordRuns):
    def test_first_indexed_item_stops_after_the_header_lines(self):
        cases = [("bgzipped VCF", make_vcf(self.dir, "noidx", index=False)),
                 ("BCF", make_bcf(self.dir, "noidx", index=False))]
        for name, vcf in cases:
            with self.subTest(name):
                run = self.run_vcf(vcf, "chr1,chr2")
                self.assertEqual(run.returncode, 2, run)
                # The file opened; the stop comes at the query.
                self.assertIn(cells_line(2), txfixtures.lines(run.stdout))
                own = own_lines(run.stderr)
                self.assertEqual(len(own), 1, run)
                self.assertTrue(own[0].endswith(vcf), own[0])
                for suffix in OUTPUT_SUFFIXES:
                    self.assertEqual(txfixtures.read_bytes(self.out("chr1", suffix)),
                                     STOPPED_PASS_FILES[suffix], suffix)
                    # The run stops at once: the next item never starts.
                    self.assertFalse(os.path.exists(self.out("chr2", suffix)), suffix)
                for suffix in OUTPUT_SUFFIXES:
                    os.remove(self.out("chr1", suffix))


class WholeFileErrors(RecordRuns):
    def test_read_error_stops_with_the_last_record(self):
        undefined_info = "chr1\t20\t.\tA\tG\t.\t.\tXX=1"
        # (name, lines, errcode, start of the last record's text)
        cases = [
            ("parse error after records", [sample_line("chr1", 10, GOOD),
                                           sample_line("chr1", 20, SHORT),
                                           sample_line("chr1", 30, GOOD)], 4, "chr1\t20\t"),
            ("parse error at the first record", [sample_line("chr2", 5, SHORT),
                                                 sample_line("chr2", 9, GOOD)], 4, "chr2\t5\t"),
        ]
        for n, (name, lines, errcode, record) in enumerate(cases):
            with self.subTest(name):
                vcf = self.vcf_with_samples("whole%d" % n, lines, index=False)
                run = self.run_vcf(vcf, "*")
                self.assertEqual(run.returncode, 2, run)
                own = own_lines(run.stderr)
                self.assertEqual(len(own), 2, run)
                self.assertTrue(own[0].endswith(":%d" % errcode), own[0])
                self.assertFalse(own[0].endswith(" :%d" % errcode), own[0])
                self.assertTrue(own[1].startswith("last read variant:" + record), own[1])
        with self.subTest("undefined INFO tag on the last record"):
            vcf = make_vcf(self.dir, "info", records=[("chr1", 10, "A", "G"), undefined_info],
                           index=False)
            run = self.run_vcf(vcf, "-3")
            self.assertEqual(run.returncode, 2, run)
            own = own_lines(run.stderr)
            self.assertEqual(len(own), 2, run)
            self.assertTrue(own[0].endswith(":2"), own[0])
            self.assertEqual(own[1], "last read variant:" + undefined_info)

    def test_undeclared_contig_at_the_end_goes_on(self):
        vcf = make_vcf(self.dir, "newctg", records=[("chr1", 10, "A", "G"),
                                                    ("chrNew", 5, "A", "G")], index=False)
        run = self.run_vcf(vcf, "*")
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(own_lines(run.stderr), [], run)


class IndexedReadWarnings(RecordRuns):
    def test_unparsable_line_is_skipped_with_a_warning(self):
        vcf = self.vcf_with_samples("mid", [sample_line("chr1", 10, GOOD),
                                            sample_line("chr1", 20, SHORT),
                                            sample_line("chr1", 30, GOOD),
                                            sample_line("chr2", 5, GOOD)])
        run = self.run_vcf(vcf, "chr1,chr2")
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(own_lines(run.stderr),
                         ["warning: could not parse the VCF line at chr1:20, skipped"], run)
        self.assertEqual(self.annotation_positions("chr1"), [10, 30])
        self.assertEqual(self.annotation_positions("chr2"), [5])

    def test_error_left_by_the_last_line_of_a_region_warns(self):
        # Warnings only: the next item is still read.
        vcf = self.vcf_with_samples("last", [sample_line("chr1", 10, GOOD),
                                             sample_line("chr1", 20, SHORT),
                                             sample_line("chr2", 5, GOOD)])
        run = self.run_vcf(vcf, "chr1,chr2")
        self.assertEqual(run.returncode, 0, run)
        own = own_lines(run.stderr)
        self.assertEqual(len(own), 2, run)
        self.assertTrue(own[0].startswith("warning: could not parse the VCF line at chr1:20"),
                        own[0])
        self.assertTrue(own[1].endswith(":4"), own[1])
        self.assertEqual(self.annotation_positions("chr1"), [10])
        self.assertEqual(self.annotation_positions("chr2"), [5])

    def test_record_with_an_error_code_is_read_and_warned(self):
        # An undefined INFO tag parses (errcode 2): the record counts, then one warning.
        vcf = make_vcf(self.dir, "info", records=[("chr1", 10, "A", "G"),
                                                  "chr1\t20\t.\tA\tG\t.\t.\tXX=1",
                                                  ("chr2", 5, "A", "G")])
        run = self.run_vcf(vcf, "chr1,chr2")
        self.assertEqual(run.returncode, 0, run)
        own = own_lines(run.stderr)
        self.assertEqual(len(own), 1, run)
        self.assertTrue(own[0].endswith(":2"), own[0])
        self.assertEqual(self.annotation_positions("chr1"), [10, 20])
        self.assertEqual(self.annotation_positions("chr2"), [5])


if __name__ == "__main__":
    unittest.main()
