"""Reference computations and fixtures of the whole-program tests of the model.

The expected outputs are worked out here from the model's definitions: the
binomial log density comes from the R math library and log/exp from the C
math library, both called through ctypes, and every sum is formed in the order
the program must use, so the expected bits are those of a correct run.
"""

import collections
import ctypes
import math
import os
import random

import txfixtures

REF, ALT = 0, 1

_rmath = ctypes.CDLL("libRmath.so")
_rmath.dbinom.restype = ctypes.c_double
_rmath.dbinom.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_double, ctypes.c_int]
_libm = ctypes.CDLL("libm.so.6")
for _name in ("log", "exp"):
    getattr(_libm, _name).restype = ctypes.c_double
    getattr(_libm, _name).argtypes = [ctypes.c_double]


def log(x):
    """The C library's log: -inf for 0 and NaN below 0, where math.log raises."""
    return _libm.log(x)


Params = collections.namedtuple("Params", "theta_ref theta_alt cm_pmb")
DEFAULT_PARAMS = Params(0.1, 0.9, 0.1)


def emission(cref, calt, params):
    n, x = float(cref + calt), float(calt)
    return (_rmath.dbinom(x, n, params.theta_ref, 1), _rmath.dbinom(x, n, params.theta_alt, 1))


def switch_probability(earlier, later, cm_pmb):
    t = ((-float(later - earlier)) * 1e-8) * cm_pmb
    return 1.0 - _libm.exp(t)


def ratio_text(x):
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    text = "%.16g" % x
    if not any(ch == "." or ch.isalpha() for ch in text):
        text += ".0"
    return text


def decode(nodes, params):
    """Viterbi path of one cell's nodes [(pos, cref, calt)]: the states, first node first."""
    half = log(0.5)
    scores, back = None, []
    for k, (pos, cref, calt) in enumerate(nodes):
        e = emission(cref, calt, params)
        if k == 0:
            scores = [e[REF] + half, e[ALT] + half]
            back.append(None)
            continue
        p = switch_probability(nodes[k - 1][0], pos, params.cm_pmb)
        w, v = log(p), log(1.0 - p)
        a, b = scores[REF] + v, scores[ALT] + w
        c, d = scores[REF] + w, scores[ALT] + v
        from_ref = REF if a > b else ALT
        from_alt = REF if c > d else ALT
        scores = [(a if a > b else b) + e[REF], (c if c > d else d) + e[ALT]]
        back.append((from_ref, from_alt))
    states = [REF if scores[REF] > scores[ALT] else ALT]
    for k in range(len(nodes) - 1, 0, -1):
        states.append(back[k][states[-1]])
    states.reverse()
    return states


def segment_lines(cell_index, nodes, states, params):
    """The report lines of one decoded cell, the segment with the highest positions first."""
    m = len(nodes)
    E = [emission(c, a, params) for _, c, a in nodes]
    L, M = [], []
    for k in range(m - 1):
        p = switch_probability(nodes[k][0], nodes[k + 1][0], params.cm_pmb)
        L.append(log(p))
        M.append(log(1.0 - p))
    lines = []
    b = m - 1
    while b >= 0:
        a = b
        while a > 0 and states[a - 1] == states[b]:
            a -= 1
        s = states[b]
        o = 1 - s
        dec = E[b][s] if b == m - 1 else L[b] + E[b][s]
        flip = E[b][o] if b == m - 1 else M[b] + E[b][o]
        for k in range(b - 1, a - 1, -1):
            dec = dec + E[k][s]
            flip = flip + E[k][o]
        if a > 0:
            dec = dec + L[a - 1]
            flip = flip + M[a - 1]
        lines.append("ithSperm%d %d %d %s %d %d\n" % (cell_index, nodes[a][0], nodes[b][0],
                                                     ratio_text(dec - flip), b - a + 1, s + 1))
        b = a - 1
    return lines


# ---- fixtures --------------------------------------------------------------

Snp = collections.namedtuple("Snp", "chrom pos ref alt")
# `count` reads of cell `barcode` showing `base` at the SNP (chrom, pos).
Reads = collections.namedtuple("Reads", "chrom pos barcode base count")

READ_LENGTH = 11


def sam_records(reads):
    """One 11-base read per count, the SNP in its middle; other bases 'N'."""
    lines = []
    serial = 0
    for r in reads:
        for _ in range(r.count):
            serial += 1
            seq = "N" * 5 + r.base + "N" * 5
            lines.append("r%d\t0\t%s\t%d\t60\t%dM\t*\t0\t0\t%s\t%s\tCB:Z:%s" % (
                serial, r.chrom, r.pos - 5, READ_LENGTH, seq, "I" * READ_LENGTH, r.barcode))
    return "\n".join(lines) + "\n"


Expected = collections.namedtuple("Expected", "files first_nodes")


def expected_run(chroms, snps, reads, barcodes, params=DEFAULT_PARAMS, min_dp=1, max_dp=10):
    """What a run over these inputs writes: per chromosome item the annotation text,
    the entries of the three matrices, the segment lines; and the first-node lines.

    files[chrom] = dict(annot=str, nrows=int, total=[(row, col, v)], alt=[...],
                        vi=[...], seg=[str]); entries within a row in cell order.
    first_nodes: list of lists of cell indexes, one list per SNP row that starts cells.
    """
    index = {}
    for b in barcodes:
        index.setdefault(b, len(index))
    by_site = collections.defaultdict(list)
    for r in reads:
        by_site[(r.chrom, r.pos)].append(r)
    files, first_nodes = {}, []
    for chrom in chroms:
        annot = "POS\tREF\tALT\n"
        row = 0
        total, alt = [], []
        nodes = collections.defaultdict(list)  # cell -> [(pos, cref, calt)]
        rows = collections.defaultdict(list)
        for snp in snps:
            if snp.chrom != chrom or "," in snp.alt:
                continue
            counts = {}
            for r in by_site[(snp.chrom, snp.pos)]:
                if r.barcode not in index:
                    continue
                cell = index[r.barcode]
                cref, calt = counts.get(cell, (0, 0))
                if r.base == snp.ref[0]:
                    cref += r.count
                elif r.base == snp.alt[0]:
                    calt += r.count
                counts[cell] = (cref, calt)
            if not counts:
                continue
            row += 1
            annot += "%d\t%s\t%s\n" % (snp.pos, snp.ref[0], snp.alt[0])
            starts = []
            for cell in sorted(counts):
                cref, calt = counts[cell]
                if not (min_dp < cref + calt < max_dp):
                    continue
                total.append((row, cell + 1, cref + calt))
                alt.append((row, cell + 1, calt))
                if not nodes[cell]:
                    starts.append(cell)
                nodes[cell].append((snp.pos, cref, calt))
                rows[cell].append(row)
            if starts:
                first_nodes.append(starts)
        vi, seg = [], []
        for cell in range(len(index)):
            if not nodes[cell]:
                continue
            states = decode(nodes[cell], params)
            for k in range(len(states) - 1, -1, -1):
                vi.append((rows[cell][k], cell + 1, states[k] + 1))
            seg += segment_lines(cell, nodes[cell], states, params)
        files[chrom] = dict(annot=annot, nrows=row, total=total, alt=alt, vi=vi, seg=seg)
    return Expected(files, first_nodes)


def write_inputs(directory, contigs, snps, reads, barcodes, vcf_index=True):
    """BAM, bgzipped VCF and barcode file from text; returns their three paths."""
    sam = txfixtures.sam_header(contigs) + sam_records(reads)
    bam = txfixtures.make_bam(directory, "cells", sam)
    records = [(s.chrom, s.pos, s.ref, s.alt) for s in snps]
    vcf = txfixtures.make_vcf(directory, "snps", txfixtures.vcf_text(contigs, records),
                              index=vcf_index)
    barcode_path = txfixtures.write(os.path.join(directory, "barcodes.txt"),
                                    "".join(b + "\n" for b in barcodes))
    return bam, vcf, barcode_path


def mtx_entries(data):
    """The entry lines of a .mtx file as (row, col, value), and its first 100 bytes."""
    head, _, body = data.partition(b"\n")
    size, _, body = body.partition(b"\n")
    entries = [tuple(int(f) for f in line.split(b" ")) for line in body.splitlines()]
    return head + b"\n" + size + b"\n", entries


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


def first_node_text(actual_stdout, first_nodes):
    """The expected first-node lines, cells starting at one SNP in the order the
    program printed them (free), provided it printed that same set."""
    printed = [int(line[len(b"first node to "):]) for line in actual_stdout.splitlines()
               if line.startswith(b"first node to ")]
    out, k = [], 0
    for group in first_nodes:
        got = printed[k:k + len(group)]
        out += got if sorted(got) == sorted(group) else group
        k += len(group)
    return "".join("first node to %d\n" % c for c in out)


def generate_mosaic(seed, contigs, n_cells, snps_per_contig, min_gap=200):
    """A deterministic synthetic data set: every cell a REF/ALT mosaic with a few
    crossovers per contig, 0 to 6 reads per SNP, some reads with the other allele
    or a third base, and reads of a barcode that is not listed.
    Returns (snps, reads, barcodes)."""
    rnd = random.Random(seed)
    bases = "ACGT"
    barcodes = ["CELL%03d-1" % i for i in range(n_cells)]
    snps, reads = [], []
    for chrom, length in contigs:
        positions = sorted(rnd.sample(range(100, length - 100, min_gap), snps_per_contig))
        chrom_snps = []
        for pos in positions:
            ref = rnd.choice(bases)
            alt = rnd.choice([b for b in bases if b != ref])
            chrom_snps.append(Snp(chrom, pos, ref, alt))
        # A few records with two ALT alleles: they take no row.
        for k in rnd.sample(range(len(chrom_snps)), 3):
            s = chrom_snps[k]
            chrom_snps[k] = s._replace(alt=s.alt + "," + [b for b in bases if b not in (s.ref, s.alt)][0])
        snps += chrom_snps
        for cell, barcode in enumerate(barcodes + ["NOTLISTED-1"]):
            crossovers = sorted(rnd.sample(range(1, len(positions)), rnd.randint(1, 3)))
            state = rnd.randint(0, 1)
            for k, snp in enumerate(chrom_snps):
                if crossovers and k == crossovers[0]:
                    state = 1 - state
                    crossovers.pop(0)
                if rnd.random() < 0.35:
                    continue
                depth = rnd.randint(1, 6)
                alt0 = snp.alt[0]
                shown = {snp.ref: 0, alt0: 0}
                other = [b for b in bases if b not in (snp.ref, alt0)][0]
                shown[other] = 0
                for _ in range(depth):
                    u = rnd.random()
                    if u < 0.03:
                        shown[other] += 1
                    elif (u < 0.12) == (state == 0):
                        shown[alt0] += 1
                    else:
                        shown[snp.ref] += 1
                for base, count in shown.items():
                    if count:
                        reads.append(Reads(chrom, snp.pos, barcode, base, count))
    return snps, reads, barcodes
