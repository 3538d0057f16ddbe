#!/usr/bin/env python3
"""Checks tools/accuracy.py on tiny hand-written truth and segment files."""

import json
import os
import sys
import unittest

import txfixtures

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                      "accuracy.py")

# Segments are written as tarvenix writes them: highest positions first.
TWO_SEGS = [(0, 200, 300, 2), (0, 10, 100, 1)]  # call interval: 100 .. 200

HEADER = "cell\tbarcode\tchrom\tstart_hap\tn_co\tpositions\n"


def truth_text(rows):
    """rows: (cell, chrom, start_hap, [positions])"""
    out = ["# hand-written\n", HEADER]
    for cell, chrom, hap, pos in rows:
        out.append(f"{cell}\tBC{cell}-1\t{chrom}\t{hap}\t{len(pos)}\t"
                   f"{','.join(map(str, pos)) if pos else '.'}\n")
    return "".join(out)


def seg_text(segs):
    """segs: (cell, start, end, state); written in the given order."""
    return "".join(f"ithSperm{c} {s} {e} 12.5 7 {st}\n" for c, s, e, st in segs)


class AccuracyScript(txfixtures.TempDirTest):
    def run_script(self, truth_rows, segs_by_chrom, *extra, raw_truth=None):
        """Runs the script on files of their own; its output as text."""
        d = self.new_dir()
        truth = txfixtures.write(os.path.join(d, "truth.tsv"),
                                 raw_truth if raw_truth is not None else truth_text(truth_rows))
        for chrom, segs in segs_by_chrom.items():
            txfixtures.write(os.path.join(d, f"out_{chrom}_viSegInfo.txt"),
                             segs if isinstance(segs, str) else seg_text(segs))
        run = txfixtures.run_program(sys.executable, [SCRIPT, "--truth", truth, "--prefix",
                                                      os.path.join(d, "out_"), "--json", "-",
                                                      *extra])
        p = txfixtures.Run(run.returncode, run.stdout.decode(), run.stderr.decode())
        res = json.loads(p.stdout) if p.returncode in (0, 1) else None
        return p, res

    def counts(self, res):
        t = res["total"]
        return t["true"], t["calls"], t["matched"]

    def test_matching_cases(self):
        cases = [
            # name, true positions of cell 0, segments, tolerance, (true, calls, matched)
            ("inside", [150], TWO_SEGS, 0, (1, 1, 1)),
            ("at the higher SNP", [200], TWO_SEGS, 0, (1, 1, 1)),
            ("at the lower SNP: that SNP is already switched", [100], TWO_SEGS, 0, (1, 1, 0)),
            ("at the lower SNP, tolerance 1", [100], TWO_SEGS, 1, (1, 1, 1)),
            ("one past the higher SNP", [201], TWO_SEGS, 0, (1, 1, 0)),
            ("one past, tolerance 1", [201], TWO_SEGS, 1, (1, 1, 1)),
            ("two past, tolerance 1", [202], TWO_SEGS, 1, (1, 1, 0)),
            ("elsewhere on the chromosome", [5000], TWO_SEGS, 0, (1, 1, 0)),
            ("false call", [], TWO_SEGS, 0, (0, 1, 0)),
            ("missed crossover", [150], [(0, 10, 300, 1)], 0, (1, 0, 0)),
            ("no crossover, none called", [], [(0, 10, 300, 1)], 0, (0, 0, 0)),
            ("one call cannot match two crossovers", [120, 180], TWO_SEGS, 0, (2, 1, 1)),
            ("two calls, each its own crossover", [150, 450],
             [(0, 500, 600, 1), (0, 200, 400, 2), (0, 10, 100, 1)], 0, (2, 2, 2)),
            ("widened calls compete for one crossover", [115],
             [(0, 130, 200, 1), (0, 110, 120, 2), (0, 10, 100, 1)], 50, (1, 2, 1)),
        ]
        for name, pos, segs, tol, want in cases:
            with self.subTest(name):
                p, res = self.run_script([(0, "1", "A", pos)], {"1": segs},
                                         "--tolerance", str(tol))
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(self.counts(res), want)

    def test_cells_and_chromosomes_are_kept_apart(self):
        # Cell 1's crossover must not match cell 0's call, nor chromosome 2's.
        truth = [(0, "1", "A", []), (1, "1", "A", [150]), (0, "2", "B", [150]),
                 (1, "2", "B", [])]
        segs = {"1": TWO_SEGS, "2": [(1, 200, 300, 1), (1, 10, 100, 2)]}
        p, res = self.run_script(truth, segs)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.counts(res), (2, 2, 0))
        self.assertEqual(res["chromosomes"]["1"]["precision"], 0.0)
        self.assertEqual(res["total"]["recall"], 0.0)

    def test_rates_and_state_agreement(self):
        truth = [(0, "1", "A", [150]), (1, "1", "B", [150]), (2, "1", "A", [])]
        segs = {"1": [
            (0, 200, 300, 2), (0, 10, 100, 1),          # right call, right states
            (1, 200, 300, 2), (1, 10, 100, 1),          # right place, states swapped
            (2, 600, 700, 2), (2, 10, 500, 1),          # false call
        ]}
        p, res = self.run_script(truth, segs)
        t = res["total"]
        self.assertEqual(self.counts(res), (2, 3, 2))
        self.assertAlmostEqual(t["recall"], 1.0)
        self.assertAlmostEqual(t["precision"], 2 / 3)
        # bp that agree: cell 0 all 192, cell 1 none, cell 2 the first 491 of 592
        self.assertAlmostEqual(t["state_agreement"], (192 + 491) / (192 + 192 + 592))
        self.assertEqual(t["cells_without_true_co"], 1)
        self.assertEqual(t["cells_without_true_co_called_none"], 0)

    def test_thresholds_set_exit_status(self):
        truth = [(0, "1", "A", [150]), (1, "1", "A", [150])]
        segs = {"1": TWO_SEGS}  # recall 0.5, precision 1.0
        for args, code in [((), 0), (("--min-recall", "0.5"), 0), (("--min-recall", "0.6"), 1),
                           (("--min-precision", "1.0"), 0),
                           (("--min-recall", "0.4", "--min-precision", "1.0"), 0)]:
            with self.subTest(args=args):
                p, _ = self.run_script(truth, segs, *args)
                self.assertEqual(p.returncode, code, p.stderr)

    def test_segments_of_cells_without_truth_are_false_calls(self):
        p, res = self.run_script([(0, "1", "A", [])], {"1": [(7, 200, 300, 2), (7, 10, 100, 1)]})
        self.assertEqual(p.returncode, 0)
        self.assertEqual(self.counts(res), (0, 1, 0))
        self.assertIn("cell 7", p.stderr)

    def test_bad_input_exits_2(self):
        good_truth = [(0, "1", "A", [150])]
        cases = [
            ("missing segment file", good_truth, {}, None),
            ("five fields", good_truth, {"1": "ithSperm0 10 100 1.0 1\n"}, None),
            ("state 3", good_truth, {"1": "ithSperm0 10 100 1.0 1 3\n"}, None),
            ("no cell prefix", good_truth, {"1": "cell0 10 100 1.0 1 1\n"}, None),
            ("overlapping segments", good_truth, {"1": [(0, 10, 100, 1), (0, 100, 200, 2)]}, None),
            ("bad truth hap", None, {"1": []}, HEADER + "0\tX\t1\tC\t0\t.\n"),
            ("truth without header", None, {"1": []}, "0\tX\t1\tA\t0\t.\n"),
        ]
        for name, truth, segs, raw in cases:
            with self.subTest(name):
                p, _ = self.run_script(truth, segs, raw_truth=raw)
                self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
                self.assertIn("accuracy.py:", p.stderr)


if __name__ == "__main__":
    unittest.main()
