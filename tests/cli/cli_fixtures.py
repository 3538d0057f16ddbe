"""What the command-line tests expect from the program: the help and usage
texts, the quality and chromosome-list lines, and a small set of inputs on
which a run goes all the way through."""

import os

import txfixtures

# The usage text as (leading blanks, text) per line; two blanks follow the
# option words in the --baseq and --help lines only.
USAGE_LINES = [
    (2, "Obtain allele counts for cell barcodes listed in barcodeFile at the SNP positions "
        "in VCF from the BAM file."),
    (0, ""),
    (2, "Usage:"),
    (6, "tarvenix [options] <BAM> <VCF> <barcodeFile> <out_prefix>"),
    (0, ""),
    (2, "Options:"),
    (6, "-t --threads <threads> number of BAM decompression threads [default: 4]"),
    (6, "-MQ --minMAPQ <mapq> Minimum MAPQ for read filtering [default: 20]"),
    (6, "-BQ --baseq <baseq>  base quality threshold for a base to be used for counting "
        "[default: 13]"),
    (6, "-CHR --chrom <chrom> the selected chromsome (whole genome if not supplied,separate "
        "by comma if multiple chroms)"),
    (6, "-minDP --minDP <minDP> the minimum DP for a SNP to be included in the output file "
        "[default: 1]"),
    (6, "-maxDP --maxDP <maxDP> the maximum DP for a SNP to be included in the output file "
        "[default: 10]"),
    (6, "-chrName --chrName <chrName> the chr names with chr prefix or not, if not supplied "
        "then no prefix"),
    (6, "-thetaREF --thetaREF <thetaREF> the theta for the binomial distribution conditioning "
        "on hidden state being REF [default: 0.1]"),
    (6, "-thetaALT --thetaALT <thetaALT> the theta for the binomial distribution conditioning "
        "on hidden state being ALT [default: 0.9]"),
    (6, "-cmPmb --cmPmb <cmPmb> the average centiMorgan distances per megabases default 0.1 "
        "cm per Mb [default 0.1]"),
    (6, "-h --help  show help"),
    (0, ""),
    (2, "Examples"),
    (6, "./tarvenix --threads 10 AAAGTAGCACGTCTCT-1.raw.bam "
        "AAAGTAGCACGTCTCT-1.raw.bam.dp3.alt.vcf.gz barcodeFile.tsv ./percell/ccsnp-"),
]

# Trimmed at both ends, then one line feed.
HELP = ("\n".join(" " * blanks + text for blanks, text in USAGE_LINES).strip() + "\n").encode()

USAGE_ERROR = b"Usage:\n      tarvenix [options] <BAM> <VCF> <barcodeFile> <out_prefix>\n"

DEFAULT_CHROMS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
                  "15", "16", "17", "18", "19", "X", "Y"]


def chrom_list_line(items):
    """The chromosome list line for items that need no escaping."""
    return "@[" + ", ".join('"%s"' % item for item in items) + "]"


DEFAULT_LIST_LINE = chrom_list_line(DEFAULT_CHROMS)
QUALITY_DEFAULT = "min mapq 20 min base qual 13"


CELL = "AAAC-1"


def make_inputs(directory):
    """A BAM with one read of one listed cell over one SNP of contig "1";
    returns (bam, vcf, barcodes) paths."""
    sam = txfixtures.sam_text([("1", 1000)],
                              [txfixtures.sam_line("r1", "1", 100, "ACGTACGTAC", CELL)])
    bam = txfixtures.make_bam(directory, "in", sam)
    vcf = txfixtures.make_vcf(directory, "snps",
                              txfixtures.vcf_text([("1", 1000)], [("1", 102, "G", "T")]))
    barcodes = txfixtures.write_lines(os.path.join(directory, "cells.tsv"), [CELL])
    return bam, vcf, barcodes
