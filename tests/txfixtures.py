"""Shared helpers of the whole-program tests: fixtures built from text, and runs of tarvenix."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest


def program_args():
    """Reads --tarvenix and --link from the command line, leaving the rest to unittest."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--tarvenix", required=True)
    parser.add_argument("--link", default="static")
    args, rest = parser.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    return args


class Run:
    """The outcome of one run of the program."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return "Run(rc=%r, stdout=%r, stderr=%r)" % (self.returncode, self.stdout, self.stderr)


def run_program(binary, args, cwd=None, env=None):
    """Runs the program with `args` (list of str or bytes); stdout/stderr as bytes."""
    proc = subprocess.run([binary] + list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return Run(proc.returncode, proc.stdout, proc.stderr)


def sh(*cmd, cwd=None):
    """Runs a helper tool (samtools, bcftools, bgzip, tabix); fails loudly."""
    subprocess.run(list(cmd), cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def write(path, text, mode="w"):
    with open(path, mode) as f:
        f.write(text)
    return path


def sam_header(contigs):
    """contigs: list of (name, length)."""
    lines = ["@HD\tVN:1.6\tSO:coordinate"]
    lines += ["@SQ\tSN:%s\tLN:%d" % (name, length) for name, length in contigs]
    return "\n".join(lines) + "\n"


def make_bam(directory, name, sam_text, index=True):
    """SAM text -> coordinate-sorted BAM (+ .bai). Returns the BAM path."""
    sam = write(os.path.join(directory, name + ".sam"), sam_text)
    bam = os.path.join(directory, name + ".bam")
    sh("samtools", "sort", "-o", bam, sam)
    if index:
        sh("samtools", "index", bam)
    return bam


def vcf_text(contigs, records, samples=()):
    """contigs: list of (name, length); records: list of tab-free tuples
    (chrom, pos, ref, alt) or full data lines (str)."""
    lines = ["##fileformat=VCFv4.2"]
    lines += ["##contig=<ID=%s,length=%d>" % (name, length) for name, length in contigs]
    if samples:
        lines.append('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">')
    header = "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO"
    if samples:
        header += "\tFORMAT\t" + "\t".join(samples)
    lines.append(header)
    for r in records:
        if isinstance(r, str):
            lines.append(r)
        else:
            chrom, pos, ref, alt = r
            line = "%s\t%d\t.\t%s\t%s\t.\t.\t." % (chrom, pos, ref, alt)
            if samples:
                line += "\tGT" + "\t0/1" * len(samples)
            lines.append(line)
    return "\n".join(lines) + "\n"


def make_vcf(directory, name, text, index=True):
    """VCF text -> bgzipped VCF (+ .tbi). Returns the .vcf.gz path."""
    plain = write(os.path.join(directory, name + ".vcf"), text)
    sh("bgzip", "-f", plain)
    gz = plain + ".gz"
    if index:
        sh("tabix", "-f", "-p", "vcf", gz)
    return gz


def make_bcf(directory, name, text, index=True):
    """VCF text -> BCF (+ .csi). Returns the .bcf path."""
    plain = write(os.path.join(directory, name + "_src.vcf"), text)
    bcf = os.path.join(directory, name + ".bcf")
    sh("bcftools", "view", "--no-version", "-Ob", "-o", bcf, plain)
    if index:
        sh("bcftools", "index", "-f", bcf)
    return bcf


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


OUTPUT_SUFFIXES = ("_snpAnnot.txt", "_totalCount.mtx", "_altCount.mtx", "_vi.mtx",
                   "_viSegInfo.txt")


def mtx_text(nrows, ncells, entries):
    """The expected bytes of a .mtx file: banner, size line padded to 50, entry lines."""
    size = "%d %d %d" % (nrows, ncells, len(entries))
    body = "".join("%d %d %d\n" % e for e in entries)
    return ("%%MatrixMarket matrix coordinate integer general\n" + size.ljust(50) + "\n" +
            body).encode()


class TempDirTest(unittest.TestCase):
    """A test case with a fresh temporary directory in self.dir."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tarvenix-test-")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()
