"""The static and the debug build print the same segment report, and the same other
files, for one input with many segments; both match the model worked out here.

Run with --tarvenix <debug build> --static <static build>. A missing static build
is a failure: the comparison is the point of this test.
"""

import os
import unittest

import model_fixtures
import txfixtures
import txmodel

ARGS = txfixtures.program_args("--static")
STATIC = ARGS.static

CONTIGS = [("4", 3000000), ("X", 2000000)]
N_CELLS = 40
SNPS_PER_CONTIG = 160
PARAMS = txmodel.Params(0.1, 0.9, 5.0)
OPTIONS = ["--chrom", "4,X", "--cmPmb", "5", "--threads", "2"]


class DeliverablesAgreeTest(txfixtures.TempDirTest):

    def run_both(self, bam, vcf, barcodes):
        results = {}
        for name, binary in (("static", STATIC), ("debug", ARGS.tarvenix)):
            out = os.path.join(self.dir, name + "-")
            run = txfixtures.run_program(binary, OPTIONS + [bam, vcf, barcodes, out])
            self.assertEqual(run.returncode, 0, (name, run))
            files = {chrom + suffix: txfixtures.read_bytes(out + chrom + suffix)
                     for chrom, _ in CONTIGS for suffix in txfixtures.OUTPUT_SUFFIXES}
            results[name] = (run, files)
        return results

    def test_same_report_from_both_builds(self):
        self.assertTrue(os.path.isfile(STATIC) and os.access(STATIC, os.X_OK),
                        "static build not found at %s (build it first, or set "
                        "TX_STATIC_TARVENIX)" % STATIC)
        snps, reads, barcodes = model_fixtures.generate_mosaic(20240611, CONTIGS, N_CELLS,
                                                               SNPS_PER_CONTIG)
        bam, vcf, barcode_path = model_fixtures.write_inputs(self.dir, CONTIGS, snps, reads,
                                                             barcodes)
        results = self.run_both(bam, vcf, barcode_path)

        static_run, static_files = results["static"]
        debug_run, debug_files = results["debug"]
        for name in static_files:
            with self.subTest(file=name):
                self.assertEqual(static_files[name], debug_files[name])
        self.assertEqual(static_run.stdout, debug_run.stdout)
        self.assertEqual(static_run.stderr, debug_run.stderr)

        # Both against the model, so that agreeing on a wrong report fails too.
        want = model_fixtures.expected_run([c for c, _ in CONTIGS], snps, reads, barcodes,
                                           PARAMS)
        segments = 0
        ratios = set()
        for chrom, _ in CONTIGS:
            lines = want.files[chrom]["seg"]
            segments += len(lines)
            ratios.update(line.split(" ")[3] for line in lines)
            files = want.files[chrom]
            with self.subTest(chrom=chrom):
                self.assertEqual(static_files[chrom + "_viSegInfo.txt"], "".join(lines).encode())
                self.assertEqual(static_files[chrom + "_vi.mtx"],
                                 txfixtures.mtx_text(files["nrows"], N_CELLS, files["vi"]))
                self.assertEqual(static_files[chrom + "_snpAnnot.txt"], files["annot"])
                txfixtures.assert_count_matrices(
                    self, static_files[chrom + "_totalCount.mtx"],
                    static_files[chrom + "_altCount.mtx"], files["nrows"], N_CELLS,
                    files["total"], files["alt"])
        # The data set is meant to be hard to agree on by chance.
        self.assertGreater(segments, 4 * N_CELLS)
        self.assertGreater(len(ratios), segments * 3 // 4)
        self.assertTrue(any(len(r.replace("-", "").replace(".", "")) >= 16 for r in ratios))


if __name__ == "__main__":
    unittest.main()
