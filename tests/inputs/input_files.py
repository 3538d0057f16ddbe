"""Fixtures shared by the program-level input tests: a small indexed BAM, VCFs
and barcode files, all made from text in a test's directory."""

import os
import subprocess

import txfixtures

CONTIGS = [("chr1", 1000), ("chr2", 1000)]
CELLS = ["AAAC-1", "CCCG-1"]

# Every read lies on bases 1-50 and shows A there, so an A/G SNP in that range
# is counted for each listed cell that has a read.
READ_SEQ = "A" * 50
READ_QUAL = "I" * 50


def sam_text():
    lines = [txfixtures.sam_header(CONTIGS).rstrip("\n")]
    n = 0
    for contig, _ in CONTIGS:
        for cell in CELLS:
            n += 1
            lines.append("r%d\t0\t%s\t1\t60\t50M\t*\t0\t0\t%s\t%s\tCB:Z:%s"
                         % (n, contig, READ_SEQ, READ_QUAL, cell))
    return "\n".join(lines) + "\n"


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
    path = os.path.join(directory, name)
    if compress is None:
        txfixtures.write(path, content, "wb")
    else:
        packed = subprocess.run([compress, "-c"], input=content, stdout=subprocess.PIPE,
                                check=True).stdout
        txfixtures.write(path, packed, "wb")
    return path


def drop_tail(path, nbytes, out_path):
    """A copy of `path` without its last `nbytes` bytes."""
    data = txfixtures.read_bytes(path)
    txfixtures.write(out_path, data[:len(data) - nbytes], "wb")
    return out_path


# The BGZF end-of-file marker: an empty block of 28 bytes.
BGZF_EOF_SIZE = 28


def stderr_lines(run):
    return run.stderr.decode(errors="replace").splitlines()


def stdout_lines(run):
    return run.stdout.decode(errors="replace").splitlines()


def size_line(path):
    """The second line of a .mtx file, padding removed: "rows cells entries"."""
    with open(path, "rb") as f:
        f.readline()
        return f.readline().decode().strip()


def cell_line(n):
    return "fetch given SNPs in %d  single cells" % n
