"""Shared helpers of the Python tests: temporary directories, runs of tarvenix
and of the fixture tools, input files built from SAM and VCF text, and the
output files and lines read back and compared.

Every Python test finds this module on its path; what only one area needs
stays in that area's <area>_fixtures.py."""

import argparse
import collections
import contextlib
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

# ---- the test script's command line ------------------------------------------


_program_args = None


def program_args(*required):
    """Reads --tarvenix, --link and the options named in `required` (each
    with a value) from the command line, leaving the rest to unittest; read
    once, by the test script, and then given to every caller. The program's
    path is made absolute, so that runs in another directory find it."""
    global _program_args
    if _program_args is None:
        parser = argparse.ArgumentParser(add_help=False)
        parser.add_argument("--tarvenix", required=True)
        parser.add_argument("--link", default="static")
        for option in required:
            parser.add_argument(option, required=True)
        args, rest = parser.parse_known_args()
        sys.argv = [sys.argv[0]] + rest
        args.tarvenix = os.path.abspath(args.tarvenix)
        _program_args = args
    return _program_args


# ---- temporary directories ---------------------------------------------------

TMP_PREFIX = "tarvenix-test-"


class TempDirTest(unittest.TestCase):
    """A test case with a fresh temporary directory in self.dir."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix=TMP_PREFIX)
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def new_dir(self, prefix="run-"):
        """A fresh directory inside self.dir, for one run of several in a test."""
        return tempfile.mkdtemp(dir=self.dir, prefix=prefix)


class SharedTempDirTest(unittest.TestCase):
    """One temporary directory per test class in cls.tmp, for inputs made once
    in setUpClass (after calling this one) and used by every test."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        tmp = tempfile.TemporaryDirectory(prefix=TMP_PREFIX)
        # Removed even when the subclass fails to build its inputs.
        cls.addClassCleanup(tmp.cleanup)
        cls.tmp = tmp.name

    def new_dir(self, prefix="run-"):
        """A fresh directory inside cls.tmp, for the outputs of one run."""
        return tempfile.mkdtemp(dir=self.tmp, prefix=prefix)


# ---- runs --------------------------------------------------------------------


class Run:
    """The outcome of one run of a program."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return "Run(rc=%r, stdout=%r, stderr=%r)" % (self.returncode, self.stdout, self.stderr)


def run_program(binary, args, cwd=None, env=None, timeout=300):
    """Runs `binary` with `args` (list of str or bytes) and no standard input;
    stdout/stderr as bytes. Raises subprocess.TimeoutExpired on a hang."""
    proc = subprocess.run([binary] + list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return Run(proc.returncode, proc.stdout, proc.stderr)


@contextlib.contextmanager
def started(cmd, cwd=None):
    """Starts `cmd` (a list) with its standard output and error on pipes, for a
    test that watches it while it runs; a process still running when the
    block is left is killed."""
    proc = subprocess.Popen(list(cmd), cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()


def read_until(stream, enough, seconds):
    """Reads what `stream` gives until enough(bytes so far) holds, the stream
    ends or `seconds` have passed; returns the bytes read."""
    seen = b""
    deadline = time.monotonic() + seconds
    while not enough(seen) and time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.2)
        if ready:
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
    return seen


def sh(*cmd, cwd=None):
    """Runs a fixture tool (samtools, bcftools, bgzip, tabix, ...); its messages
    show only when it fails, and then the fixture, not the program, is wrong."""
    proc = subprocess.run(list(cmd), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if proc.returncode != 0:
        raise RuntimeError("%r failed: %s" % (cmd, proc.stdout.decode(errors="replace")))


def output_of(*cmd, input=None, check=True, text=False):
    """The standard output of a fixture tool fed `input` (bytes) on standard
    input: bytes, or str with `text`. With `check`, a failing tool raises with
    its messages; without it, its messages are dropped."""
    proc = subprocess.run(list(cmd), input=input, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if check and proc.returncode != 0:
        raise RuntimeError("%r failed: %s" % (cmd, proc.stderr.decode(errors="replace")))
    return proc.stdout.decode() if text else proc.stdout


# ---- files -------------------------------------------------------------------


def write(path, data):
    """Writes str as text or bytes as they are; returns the path."""
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return path


def write_lines(path, lines):
    """Each line followed by a line feed, as in a barcode list."""
    return write(path, "".join(line + "\n" for line in lines))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def copy(src, dst):
    shutil.copyfile(src, dst)
    return dst


# ---- input files from text ---------------------------------------------------


def sam_header(contigs):
    """contigs: list of (name, length)."""
    lines = ["@HD\tVN:1.6\tSO:coordinate"]
    lines += ["@SQ\tSN:%s\tLN:%d" % (name, length) for name, length in contigs]
    return "\n".join(lines) + "\n"


def sam_line(name, contig, pos, seq, barcode=None, flag=0, mapq=60):
    """A read aligned without gaps from 1-based `pos`, every base of quality
    40, with a CB tag when `barcode` is given."""
    tags = "\tCB:Z:%s" % barcode if barcode is not None else ""
    return "%s\t%d\t%s\t%d\t%d\t%dM\t*\t0\t0\t%s\t%s%s" % (
        name, flag, contig, pos, mapq, len(seq), seq, "I" * len(seq), tags)


def sam_text(contigs, lines):
    return sam_header(contigs) + "".join(line + "\n" for line in lines)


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


# The BGZF end-of-file marker: an empty block of 28 bytes.
BGZF_EOF_SIZE = 28


def bgzf_block_spans(data):
    """(offset, size) of each BGZF block of `data`, from the size in each block's header."""
    spans, offset = [], 0
    while offset < len(data):
        size = (data[offset + 16] | data[offset + 17] << 8) + 1
        spans.append((offset, size))
        offset += size
    return spans


# ---- what a run writes -------------------------------------------------------

OUTPUT_SUFFIXES = ("_snpAnnot.txt", "_totalCount.mtx", "_altCount.mtx", "_vi.mtx",
                   "_viSegInfo.txt")

MTX_BANNER = b"%%MatrixMarket matrix coordinate integer general\n"
# The first two lines while a matrix is written: the size field is filled in
# when its pass ends.
MTX_OPEN_HEADER = MTX_BANNER + b" " * 50 + b"\n"


def annot_text(lines):
    """The expected bytes of an annotation file with these "POS\\tREF\\tALT" lines."""
    return ("POS\tREF\tALT\n" + "".join(line + "\n" for line in lines)).encode()


# The five files of an item whose pass stopped before its first record.
STOPPED_PASS_FILES = {"_snpAnnot.txt": annot_text([]), "_totalCount.mtx": MTX_OPEN_HEADER,
                      "_altCount.mtx": MTX_OPEN_HEADER, "_vi.mtx": MTX_OPEN_HEADER,
                      "_viSegInfo.txt": b""}


def annotation_positions(path):
    """The positions listed in an annotation file, below its header line."""
    with open(path) as f:
        lines = f.read().splitlines()
    if lines[:1] != ["POS\tREF\tALT"]:
        raise AssertionError("no annotation header in %s: %r" % (path, lines[:1]))
    return [int(line.split("\t")[0]) for line in lines[1:]]


def mtx_text(nrows, ncells, entries):
    """The expected bytes of a .mtx file: banner, size line padded to 50, entry lines."""
    size = "%d %d %d" % (nrows, ncells, len(entries))
    body = "".join("%d %d %d\n" % e for e in entries)
    return MTX_BANNER + size.ljust(50).encode() + b"\n" + body.encode()


def mtx_entries(data):
    """The entry lines of .mtx bytes as (row, col, value), below the two header lines."""
    body = data.split(b"\n", 2)[2] if data.count(b"\n") >= 2 else b""
    return [tuple(int(f) for f in line.split(b" ")) for line in body.splitlines()]


def mtx_size_line(path):
    """The second line of a .mtx file, padding removed: "rows cells entries"."""
    with open(path, "rb") as f:
        f.readline()
        return f.readline().decode().strip()


def in_program_row_order(actual, expected):
    """`expected` with the entries of each row put in the column order of `actual`,
    when a row holds the same columns in both; otherwise `expected` unchanged. The
    order of a SNP's cells is free, everything else about the file is not."""
    def by_row(entries):
        rows = collections.OrderedDict()
        for e in entries:
            rows.setdefault(e[0], []).append(e)
        return rows
    got, want = by_row(actual), by_row(expected)
    if list(got) != list(want):
        return expected
    out = []
    for row, entries in want.items():
        cols = [e[1] for e in got[row]]
        if sorted(cols) != sorted(e[1] for e in entries):
            return expected
        position = {c: i for i, c in enumerate(cols)}
        out += sorted(entries, key=lambda e: position[e[1]])
    return out


def assert_count_matrices(test, total, alt, nrows, ncells, total_entries, alt_entries):
    """The two count matrices (bytes) byte for byte, a row's cells taken in the
    program's order, and the same (row, column) pairs in the same order in both."""
    for data, entries in ((total, total_entries), (alt, alt_entries)):
        test.assertEqual(data, mtx_text(
            nrows, ncells, in_program_row_order(mtx_entries(data), entries)))
    test.assertEqual([e[:2] for e in mtx_entries(total)], [e[:2] for e in mtx_entries(alt)])


# ---- what a run prints -------------------------------------------------------


def lines(data):
    return data.decode("utf-8", "surrogateescape").splitlines()


def own_lines(stderr):
    """Standard error without htslib's own "[E::...]" / "[W::...]" lines."""
    return [line for line in lines(stderr) if not line.startswith("[")]


def cells_line(n):
    return "fetch given SNPs in %d  single cells" % n


UNHANDLED_PREFIX = "Error: unhandled exception: "
TRACEBACK_HEADING = "Traceback (most recent call last)"


def unhandled_report(test, run, link, htslib_lines=False):
    """Checks that the run ended through the unhandled-error path and returns
    its report after the prefix: "<message> [<kind>]".

    The static build writes the report line alone; the debug build writes the
    traceback heading first and at least one stack line before the report.
    With `htslib_lines`, htslib's own lines may stand among them."""
    test.assertEqual(run.returncode, 1, run)
    test.assertTrue(run.stderr.endswith(b"\n"), run)
    err = own_lines(run.stderr) if htslib_lines else lines(run.stderr)
    test.assertTrue(err, run)
    test.assertTrue(err[-1].startswith(UNHANDLED_PREFIX), run)
    if link == "dlopen":
        test.assertEqual(err[0], TRACEBACK_HEADING, run)
        test.assertGreaterEqual(len(err), 3, "no stack line: %r" % (run,))
    else:
        test.assertEqual(len(err), 1, run)
    return err[-1][len(UNHANDLED_PREFIX):]


def check_unhandled(test, run, link, message, kind="ValueError", htslib_lines=False):
    """The run ended through the unhandled-error path with this message and kind."""
    test.assertEqual(unhandled_report(test, run, link, htslib_lines), "%s [%s]" % (message, kind),
                     run)
