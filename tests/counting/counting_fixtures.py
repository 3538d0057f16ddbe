"""The inputs of the chromosome-pass tests and what the five files of a pass should hold.

One BAM, one VCF and one barcode list serve every test. Cells are numbered by
their place in the barcode list (GGGT-1 is cell 0, column 1), which is neither
alphabetical nor the order in which the BAM first shows them.
"""

import os

import txfixtures
import txmodel

BARCODES = ["GGGT-1", "AAAC-1", "CCCG-1"]
CONTIG_LEN = 2000


def read_line(name, contig, snp, base, cell, offset=5, flag=0, mapq=60, length=10):
    """A read whose base `offset` lies on the SNP at 1-based `snp`; the other bases are N."""
    seq = "N" * offset + base + "N" * (length - offset - 1)
    barcode = BARCODES[cell] if cell is not None else None
    return txfixtures.sam_line(name, contig, snp - offset, seq, barcode, flag=flag, mapq=mapq)


class Reads:
    def __init__(self):
        self.lines = []

    def add(self, contig, snp, bases, cell, offset=5, **kw):
        for base in bases:
            self.lines.append(read_line("r%d" % len(self.lines), contig, snp, base, cell, offset,
                                        **kw))


# Contig "1", with default --minDP 1 and --maxDP 10 (kept: totals 2 to 9).
# Rows: 100 -> 1, 200 -> 2 (all entries dropped), 400 -> 3, 500 -> 4, 700 -> 5.
CONTIG1_RECORDS = [
    ("1", 100, "A", "G"),
    ("1", 150, "A", "G,T"),      # two ALT alleles: no row although reads cover it
    ("1", 160, "A", "."),        # no ALT allele: no row
    ("1", 200, "C", "T"),
    ("1", 300, "G", "A"),        # only filtered reads: empty table, no row
    ("1", 400, "AT", "A"),       # deletion: annotated with the first letters A and A
    ("1", 500, "G", "GTT"),      # insertion: A read showing G counts as REF
    ("1", 700, "T", "C"),
]


def contig1_reads(reads):
    # SNP 100: cell 2's reads start first, then cell 1's, then cell 0's.
    reads.add("1", 100, "GG", 2, offset=7)
    reads.add("1", 100, "AAA", 1, offset=2)
    reads.add("1", 100, "A", 0, offset=0)            # total 1: dropped
    reads.add("1", 150, "AAA", 1)
    reads.add("1", 160, "AAA", 1)
    reads.add("1", 200, "CCCCCCCCCT", 1)             # total 10: dropped
    reads.add("1", 200, "T", 0)                      # total 1: dropped
    reads.add("1", 300, "GGG", 1, flag=0x400)
    reads.add("1", 300, "GGG", 1, mapq=5)
    reads.add("1", 400, "AA", 1)
    reads.add("1", 400, "AAAAAAAAA", 0)              # total 9: kept
    reads.add("1", 400, "C", 2)                      # 0 and 0: dropped
    reads.add("1", 500, "GG", 0)
    reads.add("1", 700, "TCCCC", 2)
    reads.add("1", 700, "TTT", 1)


CONTIG1_ANNOT = ["100\tA\tG", "200\tC\tT", "400\tA\tA", "500\tG\tG", "700\tT\tC"]
# (row, column, total, alt), columns ascending within a row.
CONTIG1_ENTRIES = [(1, 2, 3, 0), (1, 3, 2, 2), (3, 1, 9, 0), (3, 2, 2, 0), (4, 1, 2, 0),
                   (5, 2, 3, 0), (5, 3, 5, 4)]
# Every cell keeps one state along the contig: (state code, [(pos, row, cref, calt)]).
CONTIG1_CELLS = {
    0: (1, [(400, 3, 9, 0), (500, 4, 2, 0)]),
    1: (1, [(100, 1, 3, 0), (400, 3, 2, 0), (700, 5, 3, 0)]),
    2: (2, [(100, 1, 0, 2), (700, 5, 1, 4)]),
}

# Contig "2": one SNP, one entry.
CONTIG2_RECORDS = [("2", 50, "A", "G")]
CONTIG2_ANNOT = ["50\tA\tG"]
CONTIG2_ENTRIES = [(1, 1, 2, 0)]
CONTIG2_CELLS = {0: (1, [(50, 1, 2, 0)])}

# Contig "lowdp": cell 0 shows only a third base (0 and 0), cell 1 one REF read.
LOWDP_RECORDS = [("lowdp", 100, "A", "G")]


def other_reads(reads):
    reads.add("2", 50, "AA", 0)
    reads.add("lowdp", 100, "C", 0)
    reads.add("lowdp", 100, "A", 1)
    # "norecs" has reads but no VCF record.
    reads.add("norecs", 100, "AAA", 0)


def build(directory):
    """Writes the BAM, VCF and barcode files; returns their paths."""
    reads = Reads()
    contig1_reads(reads)
    other_reads(reads)
    bam_contigs = [(c, CONTIG_LEN) for c in ("1", "2", "lowdp", "norecs")]
    bam = txfixtures.make_bam(directory, "reads", txfixtures.sam_text(bam_contigs, reads.lines))
    # "vcfonly" is absent from the BAM; "norecs" has no record.
    vcf_contigs = bam_contigs + [("vcfonly", CONTIG_LEN)]
    records = (CONTIG1_RECORDS + CONTIG2_RECORDS + LOWDP_RECORDS +
               [("vcfonly", 100, "A", "G"), ("vcfonly", 200, "C", "T")])
    vcf = txfixtures.make_vcf(directory, "snps", txfixtures.vcf_text(vcf_contigs, records))
    barcodes = txfixtures.write_lines(os.path.join(directory, "barcodes.tsv"), BARCODES)
    return bam, vcf, barcodes


def vi_entries(cells):
    """State-matrix entries: cells in column order, each cell's nodes last to first."""
    out = []
    for cell in sorted(cells):
        state, nodes = cells[cell]
        out += [(row, cell + 1, state) for _, row, _, _ in reversed(nodes)]
    return out


def model_nodes(nodes):
    """A cell's nodes as the model reference takes them: (pos, cref, calt)."""
    return [(pos, cref, calt) for pos, _, cref, calt in nodes]


def segment_report(cells, params=txmodel.DEFAULT_PARAMS):
    """The segment report of cells that each keep one state along the item."""
    out = []
    for cell in sorted(cells):
        state, nodes = cells[cell]
        out += txmodel.segment_lines(cell, model_nodes(nodes), [state - 1] * len(nodes), params)
    return "".join(out).encode()


class FixtureCase(txfixtures.SharedTempDirTest):
    """Builds the shared BAM, VCF and barcode list once per test class in
    cls.tmp, removed after the class."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bam, cls.vcf, cls.barcodes = build(cls.tmp)
