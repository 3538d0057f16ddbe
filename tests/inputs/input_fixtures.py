"""Fixtures shared by the program-level input tests: a small indexed BAM, VCFs
and barcode files, all made from text in a test's directory, and runs on them."""

import os

import txfixtures

CONTIGS = [("chr1", 1000), ("chr2", 1000)]
CELLS = ["AAAC-1", "CCCG-1"]

# Every read lies on bases 1-50 and shows A there, so an A/G SNP in that range
# is counted for each listed cell that has a read.
READ_SEQ = "A" * 50


def sam_text():
    reads = [(contig, cell) for contig, _ in CONTIGS for cell in CELLS]
    return txfixtures.sam_text(CONTIGS, [txfixtures.sam_line("r%d" % n, contig, 1, READ_SEQ, cell)
                                         for n, (contig, cell) in enumerate(reads, 1)])


# (chrom, pos, ref, alt): one-ALT SNPs under the reads.
RECORDS = [("chr1", 10, "A", "G"), ("chr1", 20, "A", "G"), ("chr2", 5, "A", "G")]


def make_bam(directory, name="reads", index=True):
    return txfixtures.make_bam(directory, name, sam_text(), index=index)


def make_vcf(directory, name="snps", records=RECORDS, index=True, samples=()):
    text = txfixtures.vcf_text(CONTIGS, records, samples=samples)
    return txfixtures.make_vcf(directory, name, text, index=index)


def make_bcf(directory, name="snps", records=RECORDS, index=True):
    return txfixtures.make_bcf(directory, name, txfixtures.vcf_text(CONTIGS, records),
                               index=index)


def make_barcodes(directory, content=None, name="barcodes.tsv", compress=None):
    """content: bytes (default: the listed cells); compress: None, "gzip" or "bgzip"."""
    if content is None:
        content = "".join(c + "\n" for c in CELLS).encode()
    if compress is not None:
        content = txfixtures.output_of(compress, "-c", input=content)
    return txfixtures.write(os.path.join(directory, name), content)


def drop_tail(path, nbytes, out_path):
    """A copy of `path` without its last `nbytes` bytes."""
    data = txfixtures.read_bytes(path)
    return txfixtures.write(out_path, data[:len(data) - nbytes])


class InputRunTest(txfixtures.TempDirTest):
    """The BAM, VCF and barcode list above, made in self.dir for each test, and
    runs on them or on other files with --minDP 0, writing to out_ in self.dir."""

    def setUp(self):
        super().setUp()
        self.bam = make_bam(self.dir)
        self.vcf = make_vcf(self.dir)
        self.barcodes = make_barcodes(self.dir)

    def run_tx(self, bam, vcf, barcodes, *options, chrom="chr1"):
        args = list(options) + ["--chrom", chrom, "--minDP", "0", bam, vcf, barcodes,
                                os.path.join(self.dir, "out_")]
        return txfixtures.run_program(txfixtures.program_args().tarvenix, args, cwd=self.dir)

    def out(self, chrom, suffix):
        return os.path.join(self.dir, "out_" + chrom + suffix)
