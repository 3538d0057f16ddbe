"""Whole runs through the model: all five files and the standard output of a small
data set built from text, and a cell whose positions go backwards."""

import os
import unittest

import model_fixtures
import txfixtures
from model_fixtures import Reads, Snp
from txfixtures import MTX_BANNER, MTX_OPEN_HEADER, read_bytes

ARGS = txfixtures.program_args()

CELLS = ["AAACCTGA-1", "AAACCTGC-1", "AAACCTGG-1", "AAACCTGT-1"]
CONTIGS = [("1", 100000), ("2", 100000), ("3", 50000)]

SNPS = [
    Snp("1", 1000, "A", "G"),
    Snp("1", 2000, "C", "T"),
    Snp("1", 3000, "G", "A"),
    Snp("1", 4000, "T", "C"),
    Snp("1", 5000, "A", "C"),
    Snp("1", 6000, "C", "G"),
    Snp("1", 6500, "A", "T,G"),   # two ALT alleles: no row
    Snp("1", 7000, "G", "T"),
    Snp("1", 8000, "T", "A"),     # reads of an unlisted cell only: no row
    Snp("2", 1500, "A", "G"),
    Snp("2", 2500, "A", "G"),
    Snp("2", 2500, "A", "C"),     # same position: the same reads count again
    Snp("2", 90000, "G", "C"),
    Snp("3", 700, "C", "A"),      # a row without entries: no node on 3
]

A, B, C, D = CELLS
READS = [
    # Cell 0 on 1: REF haplotype up to 3000, ALT from 4000 on.
    Reads("1", 1000, A, "A", 3),
    Reads("1", 2000, A, "C", 2),
    Reads("1", 3000, A, "G", 3), Reads("1", 3000, A, "A", 1),
    Reads("1", 4000, A, "C", 3),
    Reads("1", 5000, A, "C", 2),
    Reads("1", 6000, A, "G", 3),
    Reads("1", 6500, A, "T", 4),
    Reads("1", 7000, A, "T", 2),
    # Cell 1 on 1: REF throughout; one entry of 1 read and one of 10 are dropped.
    Reads("1", 2000, B, "C", 2),
    Reads("1", 3000, B, "G", 2),
    Reads("1", 5000, B, "A", 1),
    Reads("1", 6000, B, "C", 10),
    Reads("1", 7000, B, "G", 2),
    # Cell 2 on 1: ALT with one weak REF site that does not outweigh two switches;
    # a third base at 5000 is read but not counted.
    Reads("1", 3000, C, "A", 2),
    Reads("1", 5000, C, "A", 2), Reads("1", 5000, C, "T", 1),
    Reads("1", 7000, C, "T", 3),
    Reads("1", 8000, "TTTTTTTT-1", "A", 3),
    # Cell 0 on 2: ALT at both ends.
    Reads("2", 1500, A, "G", 3),
    Reads("2", 90000, A, "C", 2),
    # Cell 3 on 2: REF at the two records of 2500, then ALT far away.
    Reads("2", 2500, D, "A", 3),
    Reads("2", 90000, D, "C", 6),
    Reads("3", 700, B, "A", 1),
]


class ModelRunTest(txfixtures.TempDirTest):

    def test_small_data_set_all_files_and_stdout(self):
        bam, vcf, barcodes = model_fixtures.write_inputs(self.dir, CONTIGS, SNPS, READS, CELLS)
        out = os.path.join(self.dir, "out", "run-")
        os.mkdir(os.path.dirname(out))
        run = txfixtures.run_program(ARGS.tarvenix, ["--chrom", "1,2,3", bam, vcf, barcodes, out])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stderr, b"")

        # What a correct run writes, worked out from the model.
        want = model_fixtures.expected_run(["1", "2", "3"], SNPS, READS, CELLS)

        # The decoded states and segments the data were made to show; the
        # reference model must agree, or the fixture is not what it claims.
        chrom1, chrom2 = want.files["1"], want.files["2"]
        self.assertEqual(chrom1["vi"], [
            (7, 1, 2), (6, 1, 2), (5, 1, 2), (4, 1, 2), (3, 1, 1), (2, 1, 1), (1, 1, 1),
            (7, 2, 1), (3, 2, 1), (2, 2, 1),
            (7, 3, 2), (5, 3, 2), (3, 3, 2)])
        self.assertEqual(chrom2["vi"], [(4, 1, 2), (1, 1, 2), (4, 4, 2), (3, 4, 1), (2, 4, 1)])
        skeleton = [line.split(" ")[:3] + line.split(" ")[4:] for line in
                    chrom1["seg"] + chrom2["seg"]]
        self.assertEqual(skeleton, [
            ["ithSperm0", "4000", "7000", "4", "2\n"],
            ["ithSperm0", "1000", "3000", "3", "1\n"],
            ["ithSperm1", "2000", "7000", "3", "1\n"],
            ["ithSperm2", "3000", "7000", "3", "2\n"],
            ["ithSperm0", "1500", "90000", "2", "2\n"],
            ["ithSperm3", "90000", "90000", "1", "2\n"],
            ["ithSperm3", "2500", "2500", "2", "1\n"],
        ])

        self.assertEqual(read_bytes(out + "1_snpAnnot.txt"),
                         b"POS\tREF\tALT\n1000\tA\tG\n2000\tC\tT\n3000\tG\tA\n4000\tT\tC\n"
                         b"5000\tA\tC\n6000\tC\tG\n7000\tG\tT\n")
        self.assertEqual(read_bytes(out + "2_snpAnnot.txt"),
                         b"POS\tREF\tALT\n1500\tA\tG\n2500\tA\tG\n2500\tA\tC\n90000\tG\tC\n")
        # On 3 the one row has no entry: headers only, and no segment.
        self.assertEqual(want.files["3"]["nrows"], 1)
        self.assertEqual(want.files["3"]["seg"], [])
        self.assertEqual(read_bytes(out + "3_vi.mtx"), MTX_BANNER + b"1 4 0".ljust(50) + b"\n")
        self.assertEqual(chrom1["total"], [
            (1, 1, 3), (2, 1, 2), (2, 2, 2), (3, 1, 4), (3, 2, 2), (3, 3, 2), (4, 1, 3),
            (5, 1, 2), (5, 3, 2), (6, 1, 3), (7, 1, 2), (7, 2, 2), (7, 3, 3)])
        for chrom, files in want.files.items():
            with self.subTest(chrom=chrom):
                self.assertEqual(read_bytes(out + chrom + "_snpAnnot.txt"), files["annot"])
                txfixtures.assert_count_matrices(
                    self, read_bytes(out + chrom + "_totalCount.mtx"),
                    read_bytes(out + chrom + "_altCount.mtx"), files["nrows"], 4, files["total"],
                    files["alt"])
                self.assertEqual(read_bytes(out + chrom + "_vi.mtx"),
                                 txfixtures.mtx_text(files["nrows"], 4, files["vi"]))
                self.assertEqual(read_bytes(out + chrom + "_viSegInfo.txt"),
                                 "".join(files["seg"]).encode())

        self.assertEqual(run.stdout,
                         b"min mapq 20 min base qual 13\n"
                         b'@["1", "2", "3"]\n'
                         b"fetch given SNPs in 4  single cells\n"
                         b"first node to 0\nfirst node to 1\nfirst node to 2\n"
                         b"first node to 0\nfirst node to 3\n")

    def test_first_node_lines_reach_stdout_at_once(self):
        # The annotation file of the second item is a named pipe, so the run
        # waits in front of it after the first pass; by then the first-node
        # lines of that pass must be readable although stdout is a pipe.
        bam, vcf, barcodes = model_fixtures.write_inputs(self.dir, CONTIGS, SNPS, READS, CELLS)
        out = os.path.join(self.dir, "f-")
        fifo = out + "2_snpAnnot.txt"
        os.mkfifo(fifo)
        with txfixtures.started([ARGS.tarvenix, "--chrom", "1,2", bam, vcf, barcodes, out]) as proc:
            expected = (b"min mapq 20 min base qual 13\n" b'@["1", "2"]\n'
                        b"fetch given SNPs in 4  single cells\n"
                        b"first node to 0\nfirst node to 1\nfirst node to 2\n")
            seen = txfixtures.read_until(proc.stdout, lambda seen: len(seen) >= len(expected), 10)
            self.assertEqual(seen, expected)
            self.assertIsNone(proc.poll(), "the run should be waiting at the named pipe")
            with open(fifo, "rb") as pipe:
                annotation = pipe.read()
            rest, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(rest, b"first node to 0\nfirst node to 3\n")
        self.assertEqual(annotation,
                         b"POS\tREF\tALT\n1500\tA\tG\n2500\tA\tG\n2500\tA\tC\n90000\tG\tC\n")

    def test_positions_going_backwards_stop_the_run(self):
        # Read as a whole file, in file order: the second record lies before
        # the first for cell 0, and the third is never reached.
        contigs = [("-3", 10000)]
        snps = [Snp("-3", 300, "A", "G"), Snp("-3", 200, "C", "T"), Snp("-3", 400, "A", "G")]
        reads = [Reads("-3", 300, CELLS[0], "G", 2), Reads("-3", 200, CELLS[0], "C", 3),
                 Reads("-3", 400, CELLS[0], "A", 2), Reads("-3", 400, CELLS[1], "A", 2)]
        bam, vcf, barcodes = model_fixtures.write_inputs(self.dir, contigs, snps, reads, CELLS[:2],
                                                         vcf_index=False)
        self.assertFalse(os.path.exists(vcf + ".tbi"))
        out = os.path.join(self.dir, "p-")
        run = txfixtures.run_program(ARGS.tarvenix, ["--chrom=-3", bam, vcf, barcodes, out])
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.stderr, b"Wrong order of snps\n")
        self.assertEqual(run.stdout,
                         b"min mapq 20 min base qual 13\n"
                         b'@["-3"]\n'
                         b"fetch given SNPs in 2  single cells\n"
                         b"first node to 0\n")
        # The entry of the second SNP is written before its step stops the run.
        self.assertEqual(read_bytes(out + "-3_snpAnnot.txt"),
                         b"POS\tREF\tALT\n300\tA\tG\n200\tC\tT\n")
        self.assertEqual(read_bytes(out + "-3_totalCount.mtx"), MTX_OPEN_HEADER + b"1 1 2\n2 1 3\n")
        self.assertEqual(read_bytes(out + "-3_altCount.mtx"), MTX_OPEN_HEADER + b"1 1 2\n2 1 0\n")
        self.assertEqual(read_bytes(out + "-3_vi.mtx"), MTX_OPEN_HEADER)
        self.assertEqual(read_bytes(out + "-3_viSegInfo.txt"), b"")


if __name__ == "__main__":
    unittest.main()
