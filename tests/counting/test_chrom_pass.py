#!/usr/bin/env python3
"""Whole chromosome passes: the five output files of each item, compared with what they must hold.

Within one SNP row the order of the matrix lines is free, so the entry lines of
each row are sorted by column before the comparison; everything else is
compared byte for byte, and the two count matrices must list the same
(row, column) pairs in the same order.
"""

import math
import os
import random
import subprocess
import tempfile
import unittest

import txfixtures
import passfixture as pf

ARGS = txfixtures.program_args()
SUFFIXES = txfixtures.OUTPUT_SUFFIXES
HEADER_BYTES = 100  # banner line and size-field line of a .mtx file


def entry_lines(data):
    return [tuple(int(x) for x in line.split(b" ")) for line in data[HEADER_BYTES:].splitlines()]


def rows_sorted_within(data):
    """The .mtx bytes with each row's entry lines in column order."""
    lines = entry_lines(data)
    rows = [e[0] for e in lines]
    assert rows == sorted(rows), "rows decrease: %r" % rows
    body = "".join("%d %d %d\n" % e for e in sorted(lines, key=lambda e: (e[0], e[1])))
    return data[:HEADER_BYTES] + body.encode()


class Fixture(pf.FixtureCase):
    def out_dir(self):
        d = tempfile.mkdtemp(dir=self.tmp)
        return d

    def run_tarvenix(self, prefix, options, barcodes=None):
        run = txfixtures.run_program(
            ARGS.tarvenix, list(options) + [self.bam, self.vcf, barcodes or self.barcodes, prefix])
        return run

    def assert_ok(self, run):
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stderr, b"", run)

    def assert_pass_files(self, prefix, item, annot, nrows, ncells, entries, cells):
        """entries: (row, column, total, alt); cells as in passfixture (state, nodes)."""
        files = {s: txfixtures.read_bytes(prefix + item + s) for s in SUFFIXES}
        self.assertEqual(files["_snpAnnot.txt"], pf.annot_text(annot))
        total, alt = files["_totalCount.mtx"], files["_altCount.mtx"]
        self.assertEqual(rows_sorted_within(total),
                         txfixtures.mtx_text(nrows, ncells, [(r, c, t) for r, c, t, _ in entries]))
        self.assertEqual(rows_sorted_within(alt),
                         txfixtures.mtx_text(nrows, ncells, [(r, c, a) for r, c, _, a in entries]))
        self.assertEqual([e[:2] for e in entry_lines(total)], [e[:2] for e in entry_lines(alt)])
        self.assertEqual(files["_vi.mtx"],
                         txfixtures.mtx_text(nrows, ncells, pf.vi_entries(cells)))
        lines = files["_viSegInfo.txt"].decode().splitlines(keepends=True)
        expected = pf.segment_lines(cells)
        self.assertEqual(len(lines), len(expected), lines)
        for line, (fields, ratio) in zip(lines, expected):
            self.assertTrue(line.endswith("\n"), line)
            got = line[:-1].split(" ")
            self.assertEqual(got[:3] + got[4:], fields, line)
            self.assertTrue(math.isclose(float(got[3]), ratio, rel_tol=1e-12, abs_tol=1e-12),
                            (line, ratio))

    def assert_no_counts(self, prefix, item, ncells=len(pf.BARCODES)):
        self.assert_pass_files(prefix, item, [], 0, ncells, [], {})


class PassTest(Fixture):
    def test_counts_rows_and_depth_filter(self):
        prefix = os.path.join(self.out_dir(), "run_")
        # Longer content from an earlier run must not survive the truncation.
        for s in SUFFIXES:
            txfixtures.write(prefix + "1" + s, "stale\n" * 500)
        run = self.run_tarvenix(prefix, ["--chrom", "1"])
        self.assert_ok(run)
        self.assert_pass_files(prefix, "1", pf.CONTIG1_ANNOT, 5, 3, pf.CONTIG1_ENTRIES,
                               pf.CONTIG1_CELLS)
        self.assertEqual(sorted(os.listdir(os.path.dirname(prefix))),
                         sorted("run_1" + s for s in SUFFIXES))

    def test_items_without_counts(self):
        # No record; a contig the BAM lacks; the whole-file items and a region,
        # whose BAM queries name no contig of the BAM.
        for item in ["norecs", "vcfonly", "nowhere", "*", "-3", "1:90-110"]:
            with self.subTest(item=item):
                prefix = os.path.join(self.out_dir(), "p")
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
            (["--minDP", "2", "--maxDP", "4"], "1", pf.CONTIG1_ANNOT, 5,
             [(1, 2, 3, 0), (5, 2, 3, 0)], {1: (1, [(100, 1, 3, 0), (700, 5, 3, 0)])}),
            # No total lies strictly between 4 and 5: rows are still numbered.
            (["--minDP", "4", "--maxDP", "5"], "1", pf.CONTIG1_ANNOT, 5, [], {}),
        ]
        for options, item, annot, nrows, entries, cells in cases:
            with self.subTest(options=options):
                prefix = os.path.join(self.out_dir(), "d")
                run = self.run_tarvenix(prefix, options + ["--chrom", item])
                self.assert_ok(run)
                self.assert_pass_files(prefix, item, annot, nrows, 3, entries, cells)

    def test_empty_barcode_list(self):
        barcodes = txfixtures.write(os.path.join(self.out_dir(), "none.tsv"), "")
        prefix = os.path.join(self.out_dir(), "e")
        run = self.run_tarvenix(prefix, ["--chrom", "1"], barcodes=barcodes)
        self.assert_ok(run)
        self.assert_no_counts(prefix, "1", ncells=0)

    def test_item_twice_rewrites_its_files(self):
        out = self.out_dir()
        prefix = os.path.join(out, "run1") + "/"
        os.mkdir(prefix)
        run = self.run_tarvenix(prefix, ["--chrom", "1,2,1"])
        self.assert_ok(run)
        self.assert_pass_files(prefix, "1", pf.CONTIG1_ANNOT, 5, 3, pf.CONTIG1_ENTRIES,
                               pf.CONTIG1_CELLS)
        self.assert_pass_files(prefix, "2", pf.CONTIG2_ANNOT, 1, 3, pf.CONTIG2_ENTRIES,
                               pf.CONTIG2_CELLS)
        self.assertTrue(os.path.exists(os.path.join(out, "run1", "2_vi.mtx")))
        # The third pass ran: each cell's first node on "1" is announced twice.
        firsts = [l for l in run.stdout.splitlines() if l.startswith(b"first node to ")]
        self.assertEqual(sorted(firsts), sorted([b"first node to 0", b"first node to 1",
                                                 b"first node to 2"] * 2 + [b"first node to 0"]))

    def test_stop_during_a_pass_keeps_what_was_written(self):
        # "*" reads the VCF without an index; "1" then needs the missing one and
        # the run stops with exit code 2 in the middle of that pass.
        d = self.out_dir()
        vcf = txfixtures.make_vcf(d, "unindexed", txfixtures.vcf_text(
            [("1", pf.CONTIG_LEN)], pf.CONTIG1_RECORDS), index=False)
        prefix = os.path.join(d, "s")
        run = txfixtures.run_program(ARGS.tarvenix,
                                     ["--chrom", "*,1", self.bam, vcf, self.barcodes, prefix])
        self.assertEqual(run.returncode, 2, run)
        self.assert_no_counts(prefix, "*")
        blank = b"%%MatrixMarket matrix coordinate integer general\n" + b" " * 50 + b"\n"
        expected = {"_snpAnnot.txt": b"POS\tREF\tALT\n", "_totalCount.mtx": blank,
                    "_altCount.mtx": blank, "_vi.mtx": blank, "_viSegInfo.txt": b""}
        for s in SUFFIXES:
            self.assertEqual(txfixtures.read_bytes(prefix + "1" + s), expected[s], s)


def corrupt_last_data_block(bam):
    """Spoils the CRC of the last BGZF block before the end-of-file block."""
    data = bytearray(txfixtures.read_bytes(bam))
    blocks, offset = [], 0
    while offset < len(data):
        size = (data[offset + 16] | data[offset + 17] << 8) + 1
        blocks.append((offset, size))
        offset += size
    assert len(blocks) >= 4, blocks  # header, at least two blocks of reads, end of file
    start, size = blocks[-2]
    data[start + size - 8] ^= 0xFF
    with open(bam, "wb") as f:
        f.write(data)


class ReadErrorTest(unittest.TestCase):
    def test_read_error_in_the_middle_of_a_query(self):
        with tempfile.TemporaryDirectory(prefix="tarvenix-counting-") as d:
            rng = random.Random(7)
            reads = []
            for i in range(800):
                seq = "".join(rng.choice("CT") for _ in range(150))
                seq = seq[:100] + "A" + seq[101:]  # base 100 lies on the SNP at 1000
                reads.append("r%d\t0\t1\t900\t60\t150M\t*\t0\t0\t%s\t%s\tCB:Z:%s" % (
                    i, seq, "I" * 150, pf.BARCODES[0]))
            bam = txfixtures.make_bam(d, "reads", txfixtures.sam_header([("1", 5000)]) +
                                      "\n".join(reads) + "\n")
            corrupt_last_data_block(bam)
            # The reads that can still be decoded, as samtools sees them.
            view = subprocess.run(["samtools", "view", bam], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
            readable = len(view.stdout.splitlines())
            self.assertTrue(0 < readable < len(reads), readable)
            vcf = txfixtures.make_vcf(d, "snps", txfixtures.vcf_text([("1", 5000)],
                                                                     [("1", 1000, "A", "G")]))
            barcodes = txfixtures.write(os.path.join(d, "bc.tsv"), pf.BARCODES[0] + "\n")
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
                             pf.annot_text(["1000\tA\tG"]))


if __name__ == "__main__":
    unittest.main()
