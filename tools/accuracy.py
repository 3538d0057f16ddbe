#!/usr/bin/env python3
"""Compare tarvenix's crossover calls with a simulate_gametes truth table.

Usage:
  accuracy.py --truth TRUTH.tsv --prefix OUT_PREFIX [--chrom 1,2,3]
              [--tolerance BP] [--min-recall R] [--min-precision P] [--json FILE]

For every chromosome c (default: all chromosomes of the truth table) it reads
OUT_PREFIX + c + "_viSegInfo.txt": one segment per line,
"ithSperm<cell> <start> <end> <llr> <n_snps> <state>" with state 1 = REF
haplotype (A), 2 = ALT haplotype (B).

A called crossover is a change of state between two consecutive segments of
one cell (segments ordered by position).  It spans [a, b]: a = end of the lower
segment, b = start of the higher one.  SNP a is on the old haplotype and SNP b
on the new one, so a true crossover at P (bases < P old, >= P new) lies in it
when a < P <= b.  With --tolerance T it matches when a - T < P <= b + T.
Calls and true crossovers are matched one-to-one (per cell and chromosome, a
maximum matching), so two true crossovers inside one call count once.

The default tolerance is 0: the interval between the two facing SNPs is
already all the uncertainty a decoder can have, since the cell has no kept
data inside it; a call whose interval misses the true position put at least
one SNP on the wrong haplotype.

Reported: true crossovers, calls, matches, recall = matched true / true,
precision = matched calls / calls (1.0 when the denominator is 0), and the
bp-weighted agreement of called segment states with the true haplotype.
Exit status: 0 when thresholds are met, 1 when --min-recall or --min-precision
is not met, 2 on bad input.
"""

import argparse
import json
import os
import sys
from collections import defaultdict


class InputError(Exception):
    pass


def read_truth(path):
    """Returns (chrom order, {(cell, chrom): (start_hap, [positions])}, {cell: barcode})."""
    truth = {}
    barcodes = {}
    chroms = []
    header = None
    try:
        f = open(path, encoding="utf-8")
    except OSError as e:
        raise InputError(f"cannot read truth table: {e}")
    with f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if header is None:
                header = fields
                need = ["cell", "chrom", "start_hap", "positions"]
                missing = [c for c in need if c not in header]
                if missing:
                    raise InputError(f"{path}:{lineno}: header lacks {', '.join(missing)}")
                col = {name: i for i, name in enumerate(header)}
                continue
            if len(fields) != len(header):
                raise InputError(f"{path}:{lineno}: {len(fields)} fields, header has {len(header)}")
            try:
                cell = int(fields[col["cell"]])
            except ValueError:
                raise InputError(f"{path}:{lineno}: bad cell index {fields[col['cell']]!r}")
            chrom = fields[col["chrom"]]
            hap = fields[col["start_hap"]]
            if hap not in ("A", "B"):
                raise InputError(f"{path}:{lineno}: start_hap must be A or B, not {hap!r}")
            pos_text = fields[col["positions"]]
            try:
                positions = [] if pos_text == "." else sorted(int(p) for p in pos_text.split(","))
            except ValueError:
                raise InputError(f"{path}:{lineno}: bad positions {pos_text!r}")
            if (cell, chrom) in truth:
                raise InputError(f"{path}:{lineno}: cell {cell} chromosome {chrom} listed twice")
            truth[(cell, chrom)] = (hap, positions)
            if "barcode" in col:
                barcodes[cell] = fields[col["barcode"]]
            if chrom not in chroms:
                chroms.append(chrom)
    if header is None:
        raise InputError(f"{path}: no header line")
    return chroms, truth, barcodes


def read_segments(path):
    """Returns {cell: [(start, end, state), ...]} sorted by start."""
    segs = defaultdict(list)
    try:
        f = open(path, encoding="utf-8")
    except OSError as e:
        raise InputError(f"cannot read segments: {e}")
    with f:
        for lineno, line in enumerate(f, 1):
            if not line.strip():
                continue
            fields = line.split()
            if len(fields) != 6 or not fields[0].startswith("ithSperm"):
                raise InputError(f"{path}:{lineno}: expected 'ithSperm<cell> start end llr n state'")
            try:
                cell = int(fields[0][len("ithSperm"):])
                start, end = int(fields[1]), int(fields[2])
                float(fields[3])
                int(fields[4])
                state = int(fields[5])
            except ValueError:
                raise InputError(f"{path}:{lineno}: malformed segment line {line.strip()!r}")
            if state not in (1, 2):
                raise InputError(f"{path}:{lineno}: state must be 1 or 2, not {state}")
            if start > end:
                raise InputError(f"{path}:{lineno}: start {start} > end {end}")
            segs[cell].append((start, end, state))
    for cell, lst in segs.items():
        lst.sort()
        for (s0, e0, _), (s1, _, _) in zip(lst, lst[1:]):
            if s1 <= e0:
                raise InputError(f"{path}: cell {cell}: segments [{s0},{e0}] and [{s1},..] overlap")
    return segs


def calls_from_segments(segments):
    """Crossover intervals (a, b) from position-ordered segments; also counts
    neighbouring segments with the same state, which are not crossovers."""
    calls, same_state = [], 0
    for (_, e0, st0), (s1, _, st1) in zip(segments, segments[1:]):
        if st0 != st1:
            calls.append((e0, s1))
        else:
            same_state += 1
    return calls, same_state


def match(calls, positions, tol):
    """Size of a maximum one-to-one matching of call intervals to true positions.

    Greedy by interval right end, each taking the leftmost free point it
    contains, is optimal for points and intervals on a line."""
    pts = sorted(positions)
    used = [False] * len(pts)
    n = 0
    for a, b in sorted(calls, key=lambda c: (c[1], c[0])):
        lo, hi = a - tol, b + tol  # match lo < P <= hi
        for i, p in enumerate(pts):
            if not used[i] and lo < p <= hi:
                used[i] = True
                n += 1
                break
    return n


def true_state_overlap(start, end, state, start_hap, positions):
    """bp of [start, end] on which the truth agrees with `state`."""
    hap = 1 if start_hap == "A" else 2
    agree = 0
    lo = 1
    for p in positions + [None]:
        hi = (p - 1) if p is not None else end  # truth constant on [lo, hi]
        ov = min(hi, end) - max(lo, start) + 1
        if ov > 0 and hap == state:
            agree += ov
        if p is None or p > end:
            break
        lo = p
        hap = 3 - hap
    return agree


def ratio(num, den):
    return num / den if den else 1.0


def evaluate(truth_path, prefix, chroms=None, tol=0):
    truth_chroms, truth, _ = read_truth(truth_path)
    chroms = chroms or truth_chroms
    cells = sorted({c for c, _ in truth})
    warnings = []
    per_chrom = {}
    tot = defaultdict(int)
    for chrom in chroms:
        if not any(ch == chrom for _, ch in truth):
            raise InputError(f"chromosome {chrom} is not in the truth table")
        segs = read_segments(f"{prefix}{chrom}_viSegInfo.txt")
        r = defaultdict(int)
        for cell in sorted(set(cells) | set(segs)):
            if (cell, chrom) not in truth:
                warnings.append(f"chromosome {chrom}: cell {cell} has segments but no truth row")
                start_hap, positions = None, []
            else:
                start_hap, positions = truth[(cell, chrom)]
            calls, same = calls_from_segments(segs.get(cell, []))
            m = match(calls, positions, tol)
            r["true"] += len(positions)
            r["calls"] += len(calls)
            r["matched"] += m
            r["same_state_neighbours"] += same
            r["cells_with_segments"] += bool(segs.get(cell))
            if not positions:
                r["cells_without_true_co"] += 1
                r["cells_without_true_co_called_none"] += not calls
            for s, e, st in segs.get(cell, []):
                r["seg_bp"] += e - s + 1
                if start_hap is not None:
                    r["seg_bp_agree"] += true_state_overlap(s, e, st, start_hap, positions)
        if r["same_state_neighbours"]:
            warnings.append(f"chromosome {chrom}: {r['same_state_neighbours']} neighbouring "
                            "segments of one cell have the same state")
        for k, v in r.items():
            tot[k] += v
        per_chrom[chrom] = r

    def summary(r):
        return {
            "true": r["true"],
            "calls": r["calls"],
            "matched": r["matched"],
            "recall": ratio(r["matched"], r["true"]),
            "precision": ratio(r["matched"], r["calls"]),
            "state_agreement": ratio(r["seg_bp_agree"], r["seg_bp"]),
            "cells_with_segments": r["cells_with_segments"],
            "cells_without_true_co": r["cells_without_true_co"],
            "cells_without_true_co_called_none": r["cells_without_true_co_called_none"],
        }

    return {
        "tolerance": tol,
        "chromosomes": {c: summary(per_chrom[c]) for c in chroms},
        "total": summary(tot),
        "warnings": warnings,
    }


def print_report(res, out):
    cols = ["chrom", "true", "calls", "matched", "recall", "precision", "state_agree",
            "no_co_cells", "no_co_ok"]
    rows = []
    for name, s in list(res["chromosomes"].items()) + [("total", res["total"])]:
        rows.append([name, s["true"], s["calls"], s["matched"], f"{s['recall']:.4f}",
                     f"{s['precision']:.4f}", f"{s['state_agreement']:.4f}",
                     s["cells_without_true_co"], s["cells_without_true_co_called_none"]])
    widths = [max(len(str(x)) for x in col) for col in zip(cols, *rows)]
    for row in [cols] + rows:
        out.write("  ".join(str(x).rjust(w) for x, w in zip(row, widths)) + "\n")
    out.write(f"tolerance: {res['tolerance']} bp\n")


def main(argv=None):
    ap = argparse.ArgumentParser(
        description="Recall and precision of tarvenix crossover calls against a simulated truth.",
        epilog="Exit status: 0 ok, 1 a threshold not met, 2 bad input.")
    ap.add_argument("--truth", required=True, help="truth table written by simulate_gametes")
    ap.add_argument("--prefix", required=True,
                    help="tarvenix output prefix; reads PREFIX<chrom>_viSegInfo.txt")
    ap.add_argument("--chrom", help="comma-separated chromosomes (default: those of the truth)")
    ap.add_argument("--tolerance", type=int, default=0,
                    help="widen each call interval by this many bp on both sides (default 0)")
    ap.add_argument("--min-recall", type=float, help="fail (exit 1) when recall is lower")
    ap.add_argument("--min-precision", type=float, help="fail (exit 1) when precision is lower")
    ap.add_argument("--json", help="also write the figures as JSON to this file ('-' = stdout)")
    args = ap.parse_args(argv)
    if args.tolerance < 0:
        ap.error("--tolerance must be >= 0")
    chroms = [c for c in args.chrom.split(",") if c] if args.chrom else None
    try:
        res = evaluate(args.truth, args.prefix, chroms, args.tolerance)
    except InputError as e:
        print(f"accuracy.py: {e}", file=sys.stderr)
        return 2
    for w in res["warnings"]:
        print(f"accuracy.py: warning: {w}", file=sys.stderr)
    if args.json == "-":
        json.dump(res, sys.stdout, indent=1)
        sys.stdout.write("\n")
    else:
        print_report(res, sys.stdout)
        if args.json:
            with open(args.json, "w", encoding="utf-8") as f:
                json.dump(res, f, indent=1)
    failed = []
    t = res["total"]
    if args.min_recall is not None and t["recall"] < args.min_recall:
        failed.append(f"recall {t['recall']:.4f} < {args.min_recall}")
    if args.min_precision is not None and t["precision"] < args.min_precision:
        failed.append(f"precision {t['precision']:.4f} < {args.min_precision}")
    for msg in failed:
        print(f"accuracy.py: FAIL: {msg}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
