"""Damaged and mislabelled inputs, one table: each row is a run of the program on
files made here from a small hand-made set (three contigs, two cells, a read
over every SNP), with the exit code it must end with and fragments of the
lines it must write. No row passes on a crash (a signal, or an exit code of
128 or more) or a hang (the run is stopped after a time limit).

The BGZF files are written here with small blocks, so that each has many
blocks and a block in the middle (in chr2) can be damaged while the index
stays intact."""

import os
import re
import struct
import subprocess
import unittest
import zlib

import txfixtures
from txfixtures import copy, own_lines, sh

ARGS = txfixtures.program_args()

# The last line of a run whose BAM queries failed while the counts were made:
# it writes all its outputs and then ends with exit code 1.
BAM_QUERY_SUMMARY = r"error: [0-9]+ BAM queries failed; the counts at their SNPs are incomplete"

# A run that takes longer than this is taken for a hang.
TIME_LIMIT = 60

CONTIGS = [("chr1", 100000), ("chr2", 100000), ("chr3", 100000)]
CHROMS = [name for name, _ in CONTIGS]
CELLS = ["AAAC-1", "CCCG-1"]
SNPS_PER_CONTIG = 200
# A/G SNPs every 100 bases; each cell has one read of A over each of them.
POSITIONS = [100 + 100 * i for i in range(SNPS_PER_CONTIG)]
RECORDS = [(chrom, pos) for chrom in CHROMS for pos in POSITIONS]

# --- BGZF -------------------------------------------------------------------

BGZF_EOF = bytes.fromhex("1f8b08040000000000ff0600424302001b0003000000000000000000")
BLOCK_HEADER_SIZE = 18


def bgzf_block(data):
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    deflated = packer.compress(data) + packer.flush()
    size = BLOCK_HEADER_SIZE + len(deflated) + 8
    header = struct.pack("<BBBBIBBHBBHH", 31, 139, 8, 4, 0, 0, 255, 6, 66, 67, 2, size - 1)
    return header + deflated + struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(data))


def bgzf_blocks(data, block_size):
    """The BGZF blocks of `data`, `block_size` bytes each (the end-of-file block not included)."""
    return [bgzf_block(data[i:i + block_size]) for i in range(0, len(data), block_size)]


def corrupt_deflate_data(block):
    """The block with four bytes in the middle of its deflate data inverted."""
    damaged = bytearray(block)
    middle = BLOCK_HEADER_SIZE + (len(block) - BLOCK_HEADER_SIZE - 8) // 2
    for i in range(middle, middle + 4):
        damaged[i] ^= 0xFF
    return bytes(damaged)


def corrupt_block_header(block):
    """The block with its gzip magic bytes spoiled."""
    return bytes([block[0] ^ 0xFF, block[1] ^ 0xFF]) + block[2:]


def write_blocks(path, blocks, eof=True):
    return txfixtures.write(path, b"".join(blocks) + (BGZF_EOF if eof else b""))


def unpack_bgzf(path):
    return txfixtures.output_of("bgzip", "-dc", path)


def middle(blocks):
    return len(blocks) // 2


def replaced(blocks, k, block):
    return blocks[:k] + [block] + blocks[k + 1:]


# --- the hand-made set -------------------------------------------------------


def vcf_text(blank_line_after=None):
    records = []
    for chrom, pos in RECORDS:
        records.append((chrom, pos, "A", "G"))
        if (chrom, pos) == blank_line_after:
            records.append("")
    return txfixtures.vcf_text(CONTIGS, records).encode()


def sam_text():
    reads = [(chrom, pos, cell) for chrom, pos in RECORDS for cell in CELLS]
    return txfixtures.sam_text(CONTIGS, [
        txfixtures.sam_line("r%d" % n, chrom, pos - 10, "A" * 50, cell)
        for n, (chrom, pos, cell) in enumerate(reads, 1)])


class DamagedSet:
    """Every file of the table, made once in `directory`."""

    def __init__(self, directory):
        self.dir = directory
        self.files = {}
        self._vcfs()
        self._bcfs()
        self._bams()
        self._barcodes()

    def path(self, name):
        return os.path.join(self.dir, name)

    def _damaged_copies(self, kind, ext, blocks, good, index_ext, header_block):
        """Three damaged copies of the file `good` made of `blocks`, each with
        the index of `good`: "<kind> corrupt" (its middle block's deflate data
        spoiled), "<kind> bad block header" (block `header_block`'s header
        spoiled) and "<kind> cut" (cut at the middle block, no end-of-file block)."""
        m = middle(blocks)
        copies = [
            ("corrupt", replaced(blocks, m, corrupt_deflate_data(blocks[m])), True),
            ("bad block header", replaced(blocks, header_block,
                                          corrupt_block_header(blocks[header_block])), True),
            ("cut", blocks[:m], False),
        ]
        for damage, damaged_blocks, eof in copies:
            name = damage.replace("bad block header", "badheader")
            path = write_blocks(self.path(name + ext), damaged_blocks, eof=eof)
            copy(good + index_ext, path + index_ext)
            self.files[kind + " " + damage] = path

    def _vcfs(self):
        text = vcf_text()
        header_end = text.index(b"\n%s\t" % CHROMS[0].encode()) + 1
        # The header in a block of its own, then blocks of about 40 records.
        blocks = [bgzf_block(text[:header_end])] + bgzf_blocks(text[header_end:], 1000)
        good = write_blocks(self.path("good.vcf.gz"), blocks)
        sh("tabix", "-f", "-p", "vcf", good)
        self.files["vcf"] = good
        m = middle(blocks)
        assert b"chr2\t" in zlib.decompress(blocks[m][BLOCK_HEADER_SIZE:-8], -15)
        self._damaged_copies("vcf", ".vcf.gz", blocks, good, ".tbi", m)
        # The blank line sits among the records of chr1.
        blank_text = vcf_text(blank_line_after=("chr1", POSITIONS[SNPS_PER_CONTIG // 2]))
        blank = write_blocks(self.path("blank.vcf.gz"), bgzf_blocks(blank_text, 1000))
        sh("tabix", "-f", "-p", "vcf", blank)
        self.files["vcf blank line"] = blank
        plain = txfixtures.write(self.path("plain.vcf"), text)
        copy(good + ".tbi", plain + ".tbi")
        self.files["plain vcf with tbi"] = plain

    def _bcfs(self):
        source = txfixtures.write(self.path("bcf_src.vcf"), vcf_text())
        packed = self.path("packed.bcf")
        sh("bcftools", "view", "--no-version", "-Ou", "-o", packed, source)
        blocks = bgzf_blocks(unpack_bgzf(packed), 1000)
        good = write_blocks(self.path("good.bcf"), blocks)
        sh("bcftools", "index", "-f", good)
        self.files["bcf"] = good
        self._damaged_copies("bcf", ".bcf", blocks, good, ".csi", middle(blocks))

    def _bams(self):
        sam = txfixtures.write(self.path("reads.sam"), sam_text())
        packed = self.path("packed.bam")
        sh("samtools", "view", "--no-PG", "-u", "-o", packed, sam)
        raw = unpack_bgzf(packed)
        blocks = bgzf_blocks(raw, 4000)
        good = write_blocks(self.path("good.bam"), blocks)
        sh("samtools", "index", good)
        self.files["bam"] = good
        # The spoiled header early in the file, where htslib's threaded reader
        # reaches it before the first query seeks.
        self._damaged_copies("bam", ".bam", blocks, good, ".bai", 2)
        # A file still being copied: part of its first block only.
        first = txfixtures.write(self.path("first.bam"), blocks[0][:len(blocks[0]) // 2])
        copy(good + ".bai", first + ".bai")
        self.files["bam cut in first block"] = first
        # The same reads in blocks of another size, with the index of the first
        # layout: its offsets point into the middle of blocks.
        stale = write_blocks(self.path("stale.bam"), bgzf_blocks(raw, 2500))
        copy(good + ".bai", stale + ".bai")
        self.files["bam stale index"] = stale
        # SAM text and bgzipped SAM, named and indexed like a BAM.
        text = copy(sam, self.path("text_sam.bam"))
        copy(good + ".bai", text + ".bai")
        self.files["sam text"] = text
        bgzf_sam = write_blocks(self.path("bgzf_sam.bam"),
                                bgzf_blocks(txfixtures.read_bytes(sam), 4000))
        sh("samtools", "index", "-c", bgzf_sam)
        self.files["bgzipped sam"] = bgzf_sam
        # CRAM with its reference inside, so that none has to be found.
        reference = self.path("ref.fa")
        txfixtures.write(reference, "".join(">%s\n%s\n" % (name, "A" * length)
                                            for name, length in CONTIGS))
        cram = self.path("reads.cram")
        sh("samtools", "view", "--no-PG", "-C", "-T", reference, "--output-fmt-option",
           "embed_ref=1", "-o", cram, good)
        sh("samtools", "index", cram)
        os.remove(reference)
        if os.path.exists(reference + ".fai"):
            os.remove(reference + ".fai")
        self.files["cram"] = cram

    def _barcodes(self):
        # The two cells of the reads, then enough other barcodes for many blocks.
        text = "".join(c + "\n" for c in CELLS + ["BC%06d-1" % i for i in range(3000)]).encode()
        blocks = bgzf_blocks(text, 2000)
        self.files["barcodes"] = write_blocks(self.path("barcodes.txt.gz"), blocks)
        self.files["barcodes cut"] = write_blocks(self.path("barcodes_cut.txt.gz"),
                                                  blocks[:middle(blocks)], eof=False)


# --- the table ---------------------------------------------------------------


class Row:
    """One run: the inputs by their key in DamagedSet.files, the options, the
    chromosome list, the expected exit code and the fragments that lines of
    standard error must hold (none at all of the program's own for an
    expected 0). `complete` names items whose annotation file must hold every
    SNP of the contig; `last_line` is a pattern that the whole last line of
    the program's own must match."""

    def __init__(self, name, rc, fragments=(), bam="bam", vcf="vcf", barcodes="barcodes",
                 options=(), chroms=",".join(CHROMS), complete=(), last_line=None):
        self.name = name
        self.rc = rc
        self.fragments = list(fragments)
        self.bam, self.vcf, self.barcodes = bam, vcf, barcodes
        self.options = list(options)
        self.chroms = chroms
        self.complete = list(complete)
        self.last_line = last_line


def vcf_read_error(files, key):
    return "error reading variant record from VCF file:" + files[key]


def damaged_chain(files, key):
    return "warning: '%s' has a damaged BGZF block at byte" % files[key]


def rows(files):
    threads0 = ["--threads", "0"]
    whole_file_error = "error reading variant record, errcode:"
    return [
        # The intact set reads whole, with and without threads.
        Row("intact set", 0, complete=CHROMS),
        Row("intact set, threads 0", 0, options=threads0, complete=CHROMS),
        Row("intact set, BCF", 0, vcf="bcf", complete=CHROMS),
        Row("CRAM", 0, bam="cram", complete=CHROMS),
        # A corrupt block in chr2 with the index intact: chr1 is read in full,
        # then the run stops at chr2, whatever the thread count.
        Row("VCF corrupt middle block", 2, [vcf_read_error(files, "vcf corrupt")],
            vcf="vcf corrupt", complete=["chr1"]),
        Row("VCF corrupt middle block, threads 0", 2, [vcf_read_error(files, "vcf corrupt")],
            vcf="vcf corrupt", options=threads0, complete=["chr1"]),
        Row("VCF corrupt middle block, whole file", 2, [vcf_read_error(files, "vcf corrupt")],
            vcf="vcf corrupt", chroms="*"),
        Row("VCF corrupt middle block, whole file, threads 0", 2,
            [vcf_read_error(files, "vcf corrupt")], vcf="vcf corrupt", chroms="*",
            options=threads0),
        # A spoiled block header: htslib's threaded reader would wait for ever
        # on it (its read-ahead thread gives up), so such a file is read without
        # threads, with a warning; the outcome is that of --threads 0.
        Row("VCF bad block header", 2, [damaged_chain(files, "vcf bad block header"),
                                        vcf_read_error(files, "vcf bad block header")],
            vcf="vcf bad block header", complete=["chr1"]),
        Row("VCF bad block header, threads 0", 2, [vcf_read_error(files, "vcf bad block header")],
            vcf="vcf bad block header", options=threads0, complete=["chr1"]),
        Row("BCF bad block header", 2, [damaged_chain(files, "bcf bad block header"),
                                        vcf_read_error(files, "bcf bad block header")],
            vcf="bcf bad block header", complete=["chr1"]),
        Row("BAM bad block header", 1, [damaged_chain(files, "bam bad block header")],
            bam="bam bad block header", last_line=BAM_QUERY_SUMMARY),
        Row("BAM bad block header, threads 0", 1, [], bam="bam bad block header",
            options=threads0, last_line=BAM_QUERY_SUMMARY),
        Row("BCF corrupt middle block", 2, [vcf_read_error(files, "bcf corrupt")],
            vcf="bcf corrupt", complete=["chr1"]),
        Row("BCF corrupt middle block, threads 0", 2, [vcf_read_error(files, "bcf corrupt")],
            vcf="bcf corrupt", options=threads0, complete=["chr1"]),
        Row("BCF corrupt middle block, whole file", 2,
            [whole_file_error, "last read variant:chr2\t"], vcf="bcf corrupt", chroms="*"),
        Row("BCF corrupt middle block, whole file, threads 0", 2,
            [whole_file_error, "last read variant:chr2\t"], vcf="bcf corrupt", chroms="*",
            options=threads0),
        # BAM read errors while counting: every output is written, then exit 1.
        Row("BAM corrupt middle block", 1, bam="bam corrupt", complete=["chr1", "chr3"],
            last_line=BAM_QUERY_SUMMARY),
        Row("BAM corrupt middle block, threads 0", 1, bam="bam corrupt", options=threads0,
            complete=["chr1", "chr3"], last_line=BAM_QUERY_SUMMARY),
        Row("BAM stale index", 1, bam="bam stale index", options=threads0,
            last_line=BAM_QUERY_SUMMARY),
        # Cut at a block boundary: no end-of-file block, refused at open.
        Row("VCF cut at a block boundary", 1, ["invalid bgzf file '%s'" % files["vcf cut"]],
            vcf="vcf cut"),
        Row("VCF cut at a block boundary, whole file", 1,
            ["invalid bgzf file '%s'" % files["vcf cut"]], vcf="vcf cut", chroms="*"),
        Row("BCF cut at a block boundary", 1, ["invalid bgzf file '%s'" % files["bcf cut"]],
            vcf="bcf cut"),
        Row("BAM cut at a block boundary", 1, ["invalid bgzf file [ValueError]"], bam="bam cut"),
        Row("barcode list cut at a block boundary", 1,
            ["could not open barcode file '%s'. Its BGZF end-of-file block is missing"
             % files["barcodes cut"]], barcodes="barcodes cut"),
        # A file still being copied, with the default threads and without.
        Row("BAM cut inside its first block", 1, ["invalid bgzf file [ValueError]"],
            bam="bam cut in first block"),
        Row("BAM cut inside its first block, threads 0", 1, ["invalid bgzf file [ValueError]"],
            bam="bam cut in first block", options=threads0),
        # A blank line among the chr1 records: the tabix reader cannot go past
        # it, so chr1 stops the run; chr2 and chr3 lie beyond it; the whole-file
        # reader passes over it.
        Row("VCF blank line", 2, [vcf_read_error(files, "vcf blank line")],
            vcf="vcf blank line"),
        Row("VCF blank line, other contigs", 0, vcf="vcf blank line", chroms="chr2,chr3",
            complete=["chr2", "chr3"]),
        Row("VCF blank line, whole file", 0, vcf="vcf blank line", chroms="*"),
        # Alignment files that are not BAM or CRAM.
        Row("SAM text named .bam", 1,
            ["could not open '%s'. It is not a BAM or CRAM file" % files["sam text"],
             "couldn't open input bam"], bam="sam text"),
        Row("bgzipped SAM named .bam", 1,
            ["could not open '%s'. It is not a BAM or CRAM file" % files["bgzipped sam"],
             "couldn't open input bam"], bam="bgzipped sam"),
        # An uncompressed VCF: no index can serve it; the whole file still reads.
        Row("plain VCF with a .tbi", 2,
            ["VCF file is not BGZF-compressed, so it cannot be read through an index:"
             + files["plain vcf with tbi"]], vcf="plain vcf with tbi"),
        Row("plain VCF, whole file", 0, vcf="plain vcf with tbi", chroms="*"),
    ]


class DamagedInputs(txfixtures.SharedTempDirTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.files = DamagedSet(cls.tmp).files

    def run_row(self, row, out_dir):
        args = row.options + ["--chrom", row.chroms, "--minDP", "0", self.files[row.bam],
                              self.files[row.vcf], self.files[row.barcodes],
                              os.path.join(out_dir, "out_")]
        # htslib looks no reference up for the CRAM, whose reference is inside;
        # should it try, it finds only this empty directory.
        env = dict(os.environ, REF_PATH=out_dir, REF_CACHE=out_dir)
        try:
            return txfixtures.run_program(ARGS.tarvenix, args, cwd=out_dir, env=env,
                                          timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            return None

    def check_row(self, row):
        out_dir = self.new_dir()
        proc = self.run_row(row, out_dir)
        self.assertIsNotNone(proc, "no end within %d s: a hang" % TIME_LIMIT)
        described = "rc=%d stderr=%r" % (proc.returncode, proc.stderr[-2000:])
        self.assertGreaterEqual(proc.returncode, 0, "ended by a signal: " + described)
        self.assertLess(proc.returncode, 128, "a crash: " + described)
        self.assertEqual(proc.returncode, row.rc, described)
        lines = own_lines(proc.stderr)
        if row.rc == 0 and not row.fragments:
            self.assertEqual(lines, [], described)
        for fragment in row.fragments:
            self.assertTrue(any(fragment in line for line in lines),
                            "%r not in %r" % (fragment, lines))
        if row.last_line is not None:
            self.assertTrue(lines, described)
            self.assertIsNotNone(re.fullmatch(row.last_line, lines[-1]), described)
        for chrom in row.complete:
            self.assertEqual(txfixtures.annotation_positions(
                os.path.join(out_dir, "out_" + chrom + "_snpAnnot.txt")), POSITIONS, chrom)

    def test_rows(self):
        for row in rows(self.files):
            with self.subTest(row.name):
                self.check_row(row)

    def test_thread_count_does_not_change_the_exit_code(self):
        # The damaged variant files, indexed and whole-file, with and without threads.
        for vcf in ("vcf corrupt", "bcf corrupt"):
            for chroms in (",".join(CHROMS), "*"):
                with self.subTest(vcf=vcf, chroms=chroms):
                    codes = []
                    for options in ([], ["--threads", "0"], ["--threads", "1"]):
                        out_dir = self.new_dir("threads-")
                        proc = self.run_row(Row("", 0, vcf=vcf, chroms=chroms, options=options),
                                            out_dir)
                        self.assertIsNotNone(proc, "a hang with %r" % options)
                        codes.append(proc.returncode)
                    self.assertEqual(codes, [2, 2, 2])


if __name__ == "__main__":
    unittest.main()
