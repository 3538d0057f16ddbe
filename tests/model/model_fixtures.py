"""The inputs of the whole-program model tests, built from lists of SNPs and
read counts, and what a run over them must write, worked out with the model
reference."""

import collections
import os
import random

import txfixtures
import txmodel

Snp = collections.namedtuple("Snp", "chrom pos ref alt")
# `count` reads of cell `barcode` showing `base` at the SNP (chrom, pos).
Reads = collections.namedtuple("Reads", "chrom pos barcode base count")


def sam_records(reads):
    """One 11-base read per count, the SNP in its middle; other bases 'N'."""
    lines = []
    for r in reads:
        for _ in range(r.count):
            seq = "N" * 5 + r.base + "N" * 5
            lines.append(txfixtures.sam_line("r%d" % (len(lines) + 1), r.chrom, r.pos - 5, seq,
                                             r.barcode))
    return lines


Expected = collections.namedtuple("Expected", "files first_nodes")


def expected_run(chroms, snps, reads, barcodes, params=txmodel.DEFAULT_PARAMS, min_dp=1,
                 max_dp=10):
    """What a run over these inputs writes: per chromosome item the annotation text,
    the entries of the three matrices, the segment lines; and the first-node lines.

    files[chrom] = dict(annot=bytes, nrows=int, total=[(row, col, v)], alt=[...],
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
        annot = []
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
            annot.append("%d\t%s\t%s" % (snp.pos, snp.ref[0], snp.alt[0]))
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
            states = txmodel.decode(nodes[cell], params)
            for k in range(len(states) - 1, -1, -1):
                vi.append((rows[cell][k], cell + 1, states[k] + 1))
            seg += txmodel.segment_lines(cell, nodes[cell], states, params)
        files[chrom] = dict(annot=txfixtures.annot_text(annot), nrows=row, total=total, alt=alt,
                            vi=vi, seg=seg)
    return Expected(files, first_nodes)


def write_inputs(directory, contigs, snps, reads, barcodes, vcf_index=True):
    """BAM, bgzipped VCF and barcode file from text; returns their three paths."""
    bam = txfixtures.make_bam(directory, "cells",
                              txfixtures.sam_text(contigs, sam_records(reads)))
    records = [(s.chrom, s.pos, s.ref, s.alt) for s in snps]
    vcf = txfixtures.make_vcf(directory, "snps", txfixtures.vcf_text(contigs, records),
                              index=vcf_index)
    barcode_path = txfixtures.write_lines(os.path.join(directory, "barcodes.txt"), barcodes)
    return bam, vcf, barcode_path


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
            third = [b for b in bases if b not in (s.ref, s.alt)][0]
            chrom_snps[k] = s._replace(alt=s.alt + "," + third)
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
