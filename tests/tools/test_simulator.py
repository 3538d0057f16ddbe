#!/usr/bin/env python3
"""Checks simulate_gametes' output independently of tarvenix.

Usage: test_simulator.py SIMULATE_GAMETES [unittest options]

Reads the BAM back with samtools and checks, read by read, that the bases at
SNPs come from the haplotype the truth table gives the read's cell (or the
other one for the reads meant to be filtered out), that every special kind of
read is present, and that the output is sorted, indexed and reproducible.
"""

import bisect
import collections
import os
import re
import sys
import unittest

import txfixtures

SIM = None
SMALL = ["--chroms", "1,chrB", "--lengths", "200000,120000", "--cells", "12",
         "--snp-spacing", "300", "--depth", "0.3", "--special-frac", "0.2",
         "--cigar-frac", "0.3", "--foreign-barcodes", "3", "--crossovers", "2",
         "--barcode-comment", "--bcf", "--fasta"]


def run(cmd):
    """The standard output of a fixture tool, as text."""
    return txfixtures.output_of(*cmd, text=True)


def simulate(out_dir, *args):
    done = txfixtures.run_program(SIM, ["-o", out_dir, *args])
    return txfixtures.Run(done.returncode, done.stdout.decode(), done.stderr.decode())


def read_truth(path):
    truth = {}
    with open(path) as f:
        lines = [l.rstrip("\n").split("\t") for l in f if not l.startswith("#")]
    assert lines[0] == ["cell", "barcode", "chrom", "start_hap", "n_co", "positions"], lines[0]
    for cell, bc, chrom, hap, n, pos in lines[1:]:
        p = [] if pos == "." else [int(x) for x in pos.split(",")]
        assert int(n) == len(p)
        truth[(int(cell), chrom)] = (bc, hap, p)
    return truth


def hap_at(start_hap, positions, pos1):
    """Haplotype 'A'/'B' at 1-based position pos1."""
    flips = bisect.bisect_right(positions, pos1)
    return start_hap if flips % 2 == 0 else ("B" if start_hap == "A" else "A")


def aligned_pairs(pos1, cigar):
    """Yields (query index, 1-based reference position) of aligned bases."""
    q, r = 0, pos1
    for n, op in re.findall(r"(\d+)([MIDNSHP=X])", cigar):
        n = int(n)
        if op in "M=X":
            for k in range(n):
                yield q + k, r + k
            q += n
            r += n
        elif op in "IS":
            q += n
        elif op in "DN":
            r += n


class Dataset:
    """A simulated data set read back into memory."""

    def __init__(self, d):
        self.d = d
        self.truth = read_truth(self.f("sim_truth.tsv"))
        with open(self.f("sim_barcodes.txt")) as fh:
            self.bc_lines = fh.read().splitlines()
        self.barcodes = [l for l in self.bc_lines if not l.startswith("#")]
        self.snps = collections.defaultdict(dict)
        for line in run(["bcftools", "query", "-f", "%CHROM\t%POS\t%REF\t%ALT\n",
                         self.f("sim.vcf.gz")]).splitlines():
            chrom, pos, ref, alt = line.split("\t")
            self.snps[chrom][int(pos)] = (ref, alt)
        self.ref = {}
        with open(self.f("sim.fa")) as fh:
            for line in fh:
                line = line.strip()
                if line.startswith(">"):
                    name = line[1:]
                    self.ref[name] = []
                else:
                    self.ref[name].append(line)
        self.ref = {k: "".join(v) for k, v in self.ref.items()}
        self.reads = [l.split("\t") for l in run(["samtools", "view", self.f("sim.bam")]).splitlines()]
        with open(self.f("sim_summary.txt")) as fh:
            self.summary = dict(l.split("=") for l in fh.read().split())

    def f(self, name):
        return os.path.join(self.d, name)

    def own_bases(self, min_q=30):
        """Yields (cell, chrom, 1-based position, base) of high-quality aligned
        bases of reads that carry their cell's own haplotype."""
        index = {b: i for i, b in enumerate(self.barcodes)}
        for r in self.reads:
            flag, chrom, pos1, mapq, cigar, seq, qual = (
                int(r[1]), r[2], int(r[3]), int(r[4]), r[5], r[9], r[10])
            tags = dict((t[:2], t[5:]) for t in r[11:])
            if flag & 0x4 or mapq < 20 or tags.get("CB") not in index:
                continue
            for qi, rp in aligned_pairs(pos1, cigar):
                if ord(qual[qi]) - 33 >= min_q:
                    yield index[tags["CB"]], chrom, rp, seq[qi]


class Simulator(txfixtures.SharedTempDirTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.d = os.path.join(cls.tmp, "a")
        p = simulate(cls.d, "--seed", "7", "--threads", "3", *SMALL)
        if p.returncode != 0:
            raise RuntimeError(p.stderr)
        ds = Dataset(cls.d)
        cls.ds = ds
        cls.truth, cls.barcodes, cls.bc_lines = ds.truth, ds.barcodes, ds.bc_lines
        cls.snps, cls.ref, cls.reads, cls.summary = ds.snps, ds.ref, ds.reads, ds.summary

    @classmethod
    def f(cls, name):
        return os.path.join(cls.d, name)

    def test_files_headers_and_indexes(self):
        for name in ["sim.bam", "sim.bam.bai", "sim.vcf.gz", "sim.vcf.gz.tbi", "sim.bcf",
                     "sim.bcf.csi", "sim.fa", "sim.fa.fai"]:
            self.assertTrue(os.path.getsize(self.f(name)) > 0, name)
        run(["samtools", "quickcheck", self.f("sim.bam")])
        hdr = run(["samtools", "view", "-H", self.f("sim.bam")])
        self.assertIn("SO:coordinate", hdr)
        self.assertEqual(re.findall(r"@SQ\tSN:(\S+)\tLN:(\d+)", hdr),
                         [("1", "200000"), ("chrB", "120000")])
        vcf_hdr = run(["bcftools", "view", "-h", self.f("sim.vcf.gz")])
        self.assertIn("##contig=<ID=chrB,length=120000>", vcf_hdr)
        # the indexes answer region queries, and agree with a full scan
        in_region = int(run(["samtools", "view", "-c", self.f("sim.bam"), "chrB:50001-60000"]))
        starts = [int(r[3]) for r in self.reads if r[2] == "chrB"]
        inside = sum(1 for p in starts if 50001 <= p <= 60000)
        near = sum(1 for p in starts if 50001 - 200 < p <= 60000)  # no read spans 200 bp
        self.assertGreater(inside, 0)
        self.assertTrue(inside <= in_region <= near, (inside, in_region, near))
        vcf_region = run(["bcftools", "view", "-H", "-r", "chrB:50001-60000", self.f("sim.vcf.gz")])
        bcf_region = run(["bcftools", "view", "-H", "-r", "chrB:50001-60000", self.f("sim.bcf")])
        self.assertEqual(vcf_region, bcf_region)
        self.assertEqual(len(vcf_region.splitlines()),
                         sum(1 for p in self.snps["chrB"] if 50001 <= p <= 60000))
        self.assertEqual(run(["bcftools", "view", "-H", self.f("sim.vcf.gz")]),
                         run(["bcftools", "view", "-H", self.f("sim.bcf")]))

    def test_sorted_and_counted(self):
        order = {"1": 0, "chrB": 1}
        keys = [(order[r[2]], int(r[3])) for r in self.reads]
        self.assertEqual(keys, sorted(keys))
        self.assertEqual(len(self.reads), int(self.summary["reads"]))
        self.assertEqual(len({r[0] for r in self.reads}), len(self.reads), "read names unique")

    def test_snps(self):
        n = sum(len(v) for v in self.snps.values())
        self.assertEqual(n, int(self.summary["snps"]))
        # mean spacing 300 over 320 kb
        self.assertGreater(n, 900)
        self.assertLess(n, 1250)
        for chrom, snps in self.snps.items():
            for pos, (ref, alt) in snps.items():
                self.assertEqual(self.ref[chrom][pos - 1], ref)
                self.assertIn(alt, "ACGT")
                self.assertNotEqual(ref, alt)

    def test_truth_and_barcodes(self):
        self.assertTrue(self.bc_lines[0].startswith("#"))
        self.assertEqual(len(self.barcodes), 12)
        self.assertEqual(len(set(self.barcodes)), 12)
        for b in self.barcodes:
            self.assertRegex(b, r"^[ACGT]{16}-1$")
        self.assertEqual(len(self.truth), 12 * 2)
        n_co = 0
        for (cell, chrom), (bc, hap, pos) in self.truth.items():
            self.assertEqual(bc, self.barcodes[cell])
            self.assertIn(hap, "AB")
            self.assertEqual(pos, sorted(set(pos)))
            first, last = min(self.snps[chrom]), max(self.snps[chrom])
            for p in pos:
                self.assertTrue(first < p <= last, (chrom, p))
            n_co += len(pos)
        self.assertEqual(n_co, int(self.summary["crossovers"]))
        # mean 2 per chromosome: 48 expected over 24 chromosome copies
        self.assertGreater(n_co, 25)
        self.assertLess(n_co, 75)

    def test_every_kind_of_read_is_present(self):
        listed = set(self.barcodes)
        kinds = collections.Counter()
        quals = set()
        for r in self.reads:
            flag, mapq, cigar = int(r[1]), int(r[4]), r[5]
            tags = dict((t[:2], t[5:]) for t in r[11:])
            kinds["dup"] += bool(flag & 0x400)
            kinds["unmapped placed"] += bool(flag & 0x4) and int(r[3]) > 0
            kinds["secondary"] += bool(flag & 0x100)
            kinds["supplementary"] += bool(flag & 0x800) and "H" in cigar
            kinds["low mapq"] += mapq < 20
            kinds["mapq 20"] += mapq == 20
            kinds["no CB"] += "CB" not in tags and tags.get("CR") in listed
            kinds["foreign CB"] += "CB" in tags and tags["CB"] not in listed
            kinds["reverse"] += bool(flag & 0x10)
            for op in "SID":
                kinds[op] += op in cigar
            quals.update(ord(c) - 33 for c in r[10])
        s = self.summary
        self.assertEqual(kinds["dup"], int(s["reads_duplicate"]))
        self.assertEqual(kinds["unmapped placed"], int(s["reads_unmapped"]))
        self.assertEqual(kinds["secondary"], int(s["reads_secondary"]))
        self.assertEqual(kinds["supplementary"], int(s["reads_supplementary"]))
        self.assertEqual(kinds["no CB"], int(s["reads_no_cb"]))
        self.assertEqual(kinds["foreign CB"], int(s["reads_foreign_cb"]))
        self.assertEqual(kinds["low mapq"], int(s["reads_low_mapq"]))
        for k in ["dup", "unmapped placed", "secondary", "supplementary", "low mapq", "mapq 20",
                  "no CB", "foreign CB", "reverse", "S", "I", "D"]:
            self.assertGreater(kinds[k], 0, k)
        self.assertEqual(min(quals), 2)
        self.assertEqual(max(quals), 40)
        self.assertTrue({12, 13} <= quals)

    def test_bases_follow_the_cells_mosaic(self):
        """At SNPs, high-quality bases carry the allele of the cell's haplotype
        there (the other one for reads meant to be dropped); elsewhere the
        reference base."""
        index = {b: i for i, b in enumerate(self.barcodes)}
        stats = collections.defaultdict(lambda: [0, 0])  # group -> [agree, total]
        for r in self.reads:
            flag, chrom, pos1, mapq, cigar, seq, qual = (
                int(r[1]), r[2], int(r[3]), int(r[4]), r[5], r[9], r[10])
            tags = dict((t[:2], t[5:]) for t in r[11:])
            bc = tags.get("CB", tags.get("CR"))
            if bc not in index:
                continue
            _, start_hap, cos = self.truth[(index[bc], chrom)]
            other = flag & 0x4 or mapq < 20 or "CB" not in tags
            group = "other haplotype" if other else "own haplotype"
            for qi, rp in aligned_pairs(pos1, cigar):
                if ord(qual[qi]) - 33 < 30:
                    continue
                snp = self.snps[chrom].get(rp)
                if snp is None:
                    stats["non-SNP"][0] += seq[qi] == self.ref[chrom][rp - 1]
                    stats["non-SNP"][1] += 1
                    continue
                hap = hap_at(start_hap, cos, rp)
                if other:
                    hap = "A" if hap == "B" else "B"
                expected = snp[0] if hap == "A" else snp[1]
                stats[group][0] += seq[qi] == expected
                stats[group][1] += 1
                stats[group + " ALT"][1] += 1
                stats[group + " ALT"][0] += hap == "B"
        for group in ["own haplotype", "other haplotype", "non-SNP"]:
            agree, total = stats[group]
            self.assertGreater(total, 50, group)
            self.assertGreater(agree / total, 0.98, f"{group}: {agree}/{total}")
        # both haplotypes are really sampled
        agree, total = stats["own haplotype ALT"]
        self.assertTrue(0.3 < agree / total < 0.7, f"ALT share {agree}/{total}")

    def test_crossover_position_is_the_first_base_of_the_new_haplotype(self):
        # A SNP at every base, so the bases on both sides of each crossover are
        # seen; an off-by-one between reads and truth shows at once.
        d = os.path.join(self.tmp, "dense")
        p = simulate(d, "--seed", "3", "--chroms", "x", "--lengths", "3000", "--cells", "6",
                     "--snp-spacing", "1", "--depth", "8", "--crossovers", "3",
                     "--special-frac", "0", "--error-rate", "0", "--fasta")
        self.assertEqual(p.returncode, 0, p.stderr)
        ds = Dataset(d)
        self.assertEqual(len(ds.snps["x"]), 3000 - 20)  # all but the 10 bases at each end
        want = {}  # (cell, position) -> allele the truth puts there
        n_co = 0
        for (cell, chrom), (_, hap, cos) in ds.truth.items():
            for P in cos:
                n_co += 1
                for pos in (P - 1, P):
                    h = hap_at(hap, cos, pos)
                    want[(cell, pos)] = ds.snps[chrom][pos][0 if h == "A" else 1]
        self.assertGreater(n_co, 5)
        agree = total = 0
        for cell, _, pos, base in ds.own_bases():
            if (cell, pos) in want:
                agree += base == want[(cell, pos)]
                total += 1
        self.assertGreater(total, 4 * n_co)
        self.assertGreater(agree / total, 0.97, f"{agree}/{total}")

    def test_reference_skips(self):
        """--skip-frac splits reads by one N of the asked length; the bases after
        the skip come from the reference past it, and the read ends on the
        chromosome.  Without the option no read has an N and the summary has
        no line for them."""
        self.assertFalse(any("N" in r[5] for r in self.reads))
        self.assertNotIn("reads_ref_skip", self.summary)
        d = os.path.join(self.tmp, "skips")
        p = simulate(d, "--seed", "11", "--chroms", "s", "--lengths", "60000", "--cells", "8",
                     "--snp-spacing", "50", "--depth", "1", "--special-frac", "0.2",
                     "--skip-frac", "0.3", "--skip-len", "2000-9000", "--fasta")
        self.assertEqual(p.returncode, 0, p.stderr)
        ds = Dataset(d)
        index = {b: i for i, b in enumerate(ds.barcodes)}
        n_skip = n_other = 0
        agree = collections.Counter()
        total = collections.Counter()
        for r in ds.reads:
            flag, pos1, mapq, cigar, seq, qual = (
                int(r[1]), int(r[3]), int(r[4]), r[5], r[9], r[10])
            m = re.fullmatch(r"(\d+)M(\d+)N(\d+)M", cigar)
            if "N" not in cigar:
                n_other += not flag & 0x800
                continue
            self.assertIsNotNone(m, cigar)
            self.assertFalse(flag & 0x800, "a supplementary read keeps its hard clip, no skip")
            self.assertTrue(2000 <= int(m[2]) <= 9000, cigar)
            self.assertLessEqual(pos1 + sum(int(x) for x in m.groups()) - 1, 60000)
            n_skip += 1
            tags = dict((t[:2], t[5:]) for t in r[11:])
            if flag & 0x4 or mapq < 20 or tags.get("CB") not in index:
                continue
            _, start_hap, cos = ds.truth[(index[tags["CB"]], "s")]
            for qi, rp in aligned_pairs(pos1, cigar):
                if ord(qual[qi]) - 33 < 30:
                    continue
                side = "after" if qi >= int(m[1]) else "before"
                snp = ds.snps["s"].get(rp)
                if snp is None:
                    expected = ds.ref["s"][rp - 1]
                else:
                    expected = snp[0] if hap_at(start_hap, cos, rp) == "A" else snp[1]
                    side += " SNP"
                agree[side] += seq[qi] == expected
                total[side] += 1
        self.assertEqual(n_skip, int(ds.summary["reads_ref_skip"]))
        self.assertTrue(0.25 < n_skip / (n_skip + n_other) < 0.35, (n_skip, n_other))
        for side in ["before", "after", "before SNP", "after SNP"]:
            self.assertGreater(total[side], 50, side)
            self.assertGreater(agree[side] / total[side], 0.98, f"{side}: {agree[side]}/{total[side]}")

    def test_reproducible_whatever_the_threads(self):
        other = os.path.join(self.tmp, "b")
        p = simulate(other, "--seed", "7", "--threads", "1", *SMALL)
        self.assertEqual(p.returncode, 0, p.stderr)
        for name in ["sim.bam", "sim.vcf.gz", "sim.bcf", "sim_truth.tsv", "sim_barcodes.txt",
                     "sim.fa"]:
            self.assertTrue(txfixtures.read_bytes(self.f(name)) ==
                            txfixtures.read_bytes(os.path.join(other, name)), f"{name} differs")
        reseeded = os.path.join(self.tmp, "c")
        p = simulate(reseeded, "--seed", "8", *SMALL)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotEqual(txfixtures.read_bytes(self.f("sim_truth.tsv")),
                            txfixtures.read_bytes(os.path.join(reseeded, "sim_truth.tsv")))

    def test_bad_options_are_refused(self):
        cases = [
            ["--lengths", "100000,100000", "--chroms", "1,2,3"],
            ["--read-len", "150-100"],
            ["--chroms", "1,1"],
            ["--chroms", "1,,2"],
            ["--lengths", "500"],
            ["--depth", "0"],
            ["--special-frac", "1.5"],
            ["--skip-len", "9000-2000"],
            ["--skip-len", "9000"],
            ["--skip-frac", "-0.1"],
            ["--skip-frac", "0.1", "--skip-len", "1000-2000000"],  # longer than a chromosome
            ["--cells", "x"],
            ["--prefix", "a/b"],
            ["stray"],
        ]
        for args in cases:
            with self.subTest(args=args):
                d = os.path.join(self.tmp, "bad")
                p = simulate(d, *args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertTrue(p.stderr.strip(), "an error message is printed")
                self.assertFalse(os.path.exists(os.path.join(d, "sim.bam")))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_simulator.py SIMULATE_GAMETES [unittest options]")
    SIM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
