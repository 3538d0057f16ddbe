#!/usr/bin/env python3
"""Whole chromosome passes: the five output files of each item, compared with what they must hold.

Within one SNP row the order of the matrix lines is free, so the expected
entries of each row are taken in the program's column order; everything else
is compared byte for byte, and the two count matrices must list the same
(row, column) pairs in the same order.
"""

import os
import random
import unittest

import counting_fixtures as cf
import txfixtures
import txmodel
from txfixtures import OUTPUT_SUFFIXES as SUFFIXES

ARGS = txfixtures.program_args()


class Fixture(cf.FixtureCase):
    def run_tarvenix(self, prefix, options, barcodes=None):
        run = txfixtures.run_program(
            ARGS.tarvenix, list(options) + [self.bam, self.vcf, barcodes or self.barcodes, prefix])
        return run

    def assert_ok(self, run):
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stderr, b"", run)

    def assert_pass_files(self, prefix, item, annot, nrows, ncells, entries, cells):
        """entries: (row, column, total, alt); cells as in counting_fixtures (state, nodes)."""
        # Each cell's nodes decode to the one state the case gives it, or the
        # case is not what it claims.
        for cell, (state, nodes) in cells.items():
            self.assertEqual(txmodel.decode(cf.model_nodes(nodes), txmodel.DEFAULT_PARAMS),
                             [state - 1] * len(nodes), "cell %d" % cell)
        files = {s: txfixtures.read_bytes(prefix + item + s) for s in SUFFIXES}
        self.assertEqual(files["_snpAnnot.txt"], txfixtures.annot_text(annot))
        txfixtures.assert_count_matrices(self, files["_totalCount.mtx"], files["_altCount.mtx"],
                                         nrows, ncells, [(r, c, t) for r, c, t, _ in entries],
                                         [(r, c, a) for r, c, _, a in entries])
        self.assertEqual(files["_vi.mtx"],
                         txfixtures.mtx_text(nrows, ncells, cf.vi_entries(cells)))
        self.assertEqual(files["_viSegInfo.txt"], cf.segment_report(cells))

    def assert_no_counts(self, prefix, item, ncells=len(cf.BARCODES)):
        self.assert_pass_files(prefix, item, [], 0, ncells, [], {})


class PassTest(Fixture):
    def test_counts_rows_and_depth_filter(self):
        prefix = os.path.join(self.new_dir(), "run_")
        # Longer content from an earlier run must not survive the truncation.
        for s in SUFFIXES:
            txfixtures.write(prefix + "1" + s, "stale\n" * 500)
        run = self.run_tarvenix(prefix, ["--chrom", "1"])
        self.assert_ok(run)
        self.assert_pass_files(prefix, "1", cf.CONTIG1_ANNOT, 5, 3, cf.CONTIG1_ENTRIES,
                               cf.CONTIG1_CELLS)
        self.assertEqual(sorted(os.listdir(os.path.dirname(prefix))),
                         sorted("run_1" + s for s in SUFFIXES))

    def test_items_without_counts(self):
        # No record; a contig the BAM lacks; the whole-file items and a region,
        # whose BAM queries name no contig of the BAM.
        for item in ["norecs", "vcfonly", "nowhere", "*", "-3", "1:90-110"]:
            with self.subTest(item=item):
                prefix = os.path.join(self.new_dir(), "p")
                run = self.run_tarvenix(prefix, ["--chrom=" + item])
                self.assert_ok(run)
                self.assert_no_counts(prefix, item)

    def test_depth_filter_options(self):
        lowdp_cells = {0: (2, [(100, 1, 0, 0)]), 1: (1, [(100, 1, 1, 0)])}
        cases = [
            # A negative minimum keeps an entry with neither allele, value 0.
            (["--minDP=-1"], "lowdp", ["100\tA\tG"], 1, [(1, 1, 0, 0), (1, 2, 1, 0)], lowdp_cells),
            (["--minDP=0"], "lowdp", ["100\tA\tG"], 1, [(1, 2, 1, 0)],
             {1: (1, [(100, 1, 1, 0)])}),
            # Both bounds are strict: only totals of 3 pass.
            (["--minDP", "2", "--maxDP", "4"], "1", cf.CONTIG1_ANNOT, 5,
             [(1, 2, 3, 0), (5, 2, 3, 0)], {1: (1, [(100, 1, 3, 0), (700, 5, 3, 0)])}),
            # No total lies strictly between 4 and 5: rows are still numbered.
            (["--minDP", "4", "--maxDP", "5"], "1", cf.CONTIG1_ANNOT, 5, [], {}),
        ]
        for options, item, annot, nrows, entries, cells in cases:
            with self.subTest(options=options):
                prefix = os.path.join(self.new_dir(), "d")
                run = self.run_tarvenix(prefix, options + ["--chrom", item])
                self.assert_ok(run)
                self.assert_pass_files(prefix, item, annot, nrows, 3, entries, cells)

    def test_empty_barcode_list(self):
        barcodes = txfixtures.write(os.path.join(self.new_dir(), "none.tsv"), "")
        prefix = os.path.join(self.new_dir(), "e")
        run = self.run_tarvenix(prefix, ["--chrom", "1"], barcodes=barcodes)
        self.assert_ok(run)
        self.assert_no_counts(prefix, "1", ncells=0)

    def test_item_twice_rewrites_its_files(self):
        out = self.new_dir()
        prefix = os.path.join(out, "run1") + "/"
        os.mkdir(prefix)
        run = self.run_tarvenix(prefix, ["--chrom", "1,2,1"])
        self.assert_ok(run)
        self.assert_pass_files(prefix, "1", cf.CONTIG1_ANNOT, 5, 3, cf.CONTIG1_ENTRIES,
                               cf.CONTIG1_CELLS)
        self.assert_pass_files(prefix, "2", cf.CONTIG2_ANNOT, 1, 3, cf.CONTIG2_ENTRIES,
                               cf.CONTIG2_CELLS)
        self.assertTrue(os.path.exists(os.path.join(out, "run1", "2_vi.mtx")))
        # The third pass ran: each cell's first node on "1" is announced twice.
        firsts = [l for l in run.stdout.splitlines() if l.startswith(b"first node to ")]
        self.assertEqual(sorted(firsts), sorted([b"first node to 0", b"first node to 1",
                                                 b"first node to 2"] * 2 + [b"first node to 0"]))

    def test_stop_during_a_pass_keeps_what_was_written(self):
        # "*" reads the VCF without an index; "1" then needs the missing one and
        # the run stops with exit code 2 in the middle of that pass.
        d = self.new_dir()
        vcf = txfixtures.make_vcf(d, "unindexed", txfixtures.vcf_text(
            [("1", cf.CONTIG_LEN)], cf.CONTIG1_RECORDS), index=False)
        prefix = os.path.join(d, "s")
        run = txfixtures.run_program(ARGS.tarvenix,
                                     ["--chrom", "*,1", self.bam, vcf, self.barcodes, prefix])
        self.assertEqual(run.returncode, 2, run)
        self.assert_no_counts(prefix, "*")
        for s in SUFFIXES:
            self.assertEqual(txfixtures.read_bytes(prefix + "1" + s),
                             txfixtures.STOPPED_PASS_FILES[s], s)


def corrupt_last_data_block(bam):
    """Spoils the CRC of the last BGZF block before the end-of-file block."""
    data = bytearray(txfixtures.read_bytes(bam))
    blocks = txfixtures.bgzf_block_spans(data)
    assert len(blocks) >= 4, blocks  # header, at least two blocks of reads, end of file
    start, size = blocks[-2]
    data[start + size - 8] ^= 0xFF
    txfixtures.write(bam, bytes(data))


class ReadErrorTest(txfixtures.TempDirTest):
    def test_read_error_in_the_middle_of_a_query(self):
        d = self.dir
        rng = random.Random(7)
        reads = []
        for i in range(800):
            seq = "".join(rng.choice("CT") for _ in range(150))
            seq = seq[:100] + "A" + seq[101:]  # base 100 lies on the SNP at 1000
            reads.append(txfixtures.sam_line("r%d" % i, "1", 900, seq, cf.BARCODES[0]))
        bam = txfixtures.make_bam(d, "reads", txfixtures.sam_text([("1", 5000)], reads))
        corrupt_last_data_block(bam)
        # The reads that can still be decoded, as samtools sees them.
        readable = len(txfixtures.output_of("samtools", "view", bam, check=False).splitlines())
        self.assertTrue(0 < readable < len(reads), readable)
        vcf = txfixtures.make_vcf(d, "snps", txfixtures.vcf_text([("1", 5000)],
                                                                 [("1", 1000, "A", "G")]))
        barcodes = txfixtures.write_lines(os.path.join(d, "bc.tsv"), cf.BARCODES[:1])
        prefix = os.path.join(d, "o")
        run = txfixtures.run_program(ARGS.tarvenix, ["--chrom", "1", "--maxDP", "100000",
                                                     bam, vcf, barcodes, prefix])
        # All outputs are written, but the run does not pass for a good one.
        self.assertEqual(run.returncode, 1, run)
        # htslib's own lines may come first; the program adds one warning
        # with the error value, the item and the region start..end, and
        # ends with the number of failed queries.
        lines = run.stderr.splitlines()
        warnings = [l for l in lines if b"BAM query failed" in l]
        self.assertEqual(len(warnings), 1, run.stderr)
        self.assertRegex(warnings[0], rb"BAM query failed\D*-2\b.*\b1\b.*\b999\.\.1000$")
        self.assertEqual(lines[-1], b"error: 1 BAM queries failed; "
                         b"the counts at their SNPs are incomplete")
        # The reads before the error are counted and the pass completes.
        self.assertEqual(txfixtures.read_bytes(prefix + "1_totalCount.mtx"),
                         txfixtures.mtx_text(1, 1, [(1, 1, readable)]))
        self.assertEqual(txfixtures.read_bytes(prefix + "1_snpAnnot.txt"),
                         txfixtures.annot_text(["1000\tA\tG"]))


if __name__ == "__main__":
    unittest.main()
