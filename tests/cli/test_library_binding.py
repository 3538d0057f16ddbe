"""The debug build's start-up binding: the libraries are found by file name
through the dynamic loader, every function is looked up by name, and the
htslib version check runs on what the bound library reports, before any
argument is read. Stand-in libraries are compiled here from C text."""

import os
import unittest

import txfixtures
from cli_fixtures import HELP, QUALITY_DEFAULT, make_inputs
from txfixtures import check_unhandled, lines

ARGS = txfixtures.program_args()

# Every htslib function the program binds; three of them are never called.
HTS_FUNCTIONS = [
    "hts_open", "hts_set_threads", "hts_check_EOF", "sam_hdr_read", "sam_index_load",
    "sam_itr_querys", "hts_itr_next", "hts_itr_destroy", "bam_init1", "bam_destroy1",
    "bam_aux_get", "bam_aux2Z", "bam_aux2A", "sam_hdr_destroy", "hts_idx_destroy", "hts_close",
    "bcf_hdr_read", "bcf_init", "bcf_read", "bcf_unpack", "tbx_index_load", "hts_idx_load",
    "hts_parse_reg", "tbx_name2id", "bcf_hdr_id2int", "hts_itr_query", "tbx_readrec",
    "bcf_readrec", "vcf_parse", "bcf_subset_format", "vcf_format", "bcf_destroy",
    "bcf_hdr_destroy", "tbx_destroy", "hts_getline", "hts_version", "hts_set_fai_filename",
    "bcf_hdr_set_samples", "bcf_hdr_sync",
]


class BindingTest(txfixtures.TempDirTest):
    def library_dir(self, name):
        path = os.path.join(self.dir, name)
        os.makedirs(path, exist_ok=True)
        return path

    def compile_library(self, directory, file_name, c_text, *link):
        source = txfixtures.write(os.path.join(directory, file_name + ".c"), c_text)
        txfixtures.sh("cc", "-shared", "-fPIC", "-o", os.path.join(directory, file_name), source,
                      *link)

    def stub_hts(self, directory, functions):
        """A libhts.so holding `functions`, each doing nothing."""
        text = "".join("int %s(void) { return 0; }\n" % f for f in functions
                       if f != "hts_version")
        if "hts_version" in functions:
            text += 'const char *hts_version(void) { return "1.16"; }\n'
        self.compile_library(directory, "libhts.so", text)

    def hts_reporting_version(self, directory, version):
        """A libhts.so that gives `version` as its version text and takes
        every other function from the real htslib it depends on."""
        self.compile_library(directory, "libhts.so",
                             'const char *hts_version(void) { return "%s"; }\n' % version,
                             "-Wl,--no-as-needed", "-lhts")

    def run_with(self, directory, args, cwd=None):
        env = dict(os.environ)
        env["LD_LIBRARY_PATH"] = directory
        return txfixtures.run_program(ARGS.tarvenix, args, cwd=cwd or self.dir, env=env)

    def assert_stopped(self, run, line):
        self.assertEqual((run.returncode, run.stdout, run.stderr),
                         (1, b"", (line + "\n").encode()))


class LibrariesAndFunctions(BindingTest):
    def test_file_that_is_no_library(self):
        for file_name in ("libhts.so", "libRmath.so"):
            with self.subTest(file_name):
                directory = self.library_dir("bad-" + file_name)
                txfixtures.write(os.path.join(directory, file_name), "not a shared library\n")
                # Even help needs the libraries.
                self.assert_stopped(self.run_with(directory, ["-h"]), "could not load: " + file_name)

    def test_each_htslib_function_is_required(self):
        for missing in HTS_FUNCTIONS:
            with self.subTest(missing=missing):
                directory = self.library_dir("without-" + missing)
                self.stub_hts(directory, [f for f in HTS_FUNCTIONS if f != missing])
                self.assert_stopped(self.run_with(directory, ["-h"]), "could not import: " + missing)

    def test_no_other_htslib_function_is_required(self):
        # With all of them present (and doing nothing) the program gets as far
        # as the help, which calls nothing but hts_version.
        directory = self.library_dir("complete")
        self.stub_hts(directory, HTS_FUNCTIONS)
        run = self.run_with(directory, ["--he"])
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, HELP, b""))

    def test_first_missing_function_is_named(self):
        # The program looks up hts_open, hts_set_threads, hts_check_EOF, ... in
        # that order; a library holding only the first two lacks the third.
        directory = self.library_dir("two")
        self.stub_hts(directory, ["hts_open", "hts_set_threads"])
        self.assert_stopped(self.run_with(directory, ["-h"]), "could not import: hts_check_EOF")
        empty = self.library_dir("empty")
        self.compile_library(empty, "libhts.so", "int unrelated(void) { return 0; }\n")
        self.assert_stopped(self.run_with(empty, ["-h"]), "could not import: hts_open")

    def test_math_library_without_dbinom(self):
        directory = self.library_dir("rmath")
        self.compile_library(directory, "libRmath.so", "double pbinom(void) { return 0; }\n")
        self.assert_stopped(self.run_with(directory, ["-h"]), "could not import: dbinom")


class VersionOfTheBoundLibrary(BindingTest):
    """The check reads the version text that the bound library gives, before
    the command line is looked at."""

    def test_versions_that_stop_the_run(self):
        cases = [
            ("1.9", None, "1.10 or later"),
            ("1.9-45-gdeadbee", None, "1.10 or later"),
            ("2.0", None, '"1"'),
            ("1.x", "invalid integer: x", None),
        ]
        for version, message, part in cases:
            with self.subTest(version=version):
                directory = self.library_dir("v" + version)
                self.hts_reporting_version(directory, version)
                for args in (["-h"], []):
                    run = self.run_with(directory, args)
                    self.assertEqual(run.stdout, b"", run)
                    if message is not None:
                        check_unhandled(self, run, ARGS.link, message)
                        continue
                    report = txfixtures.unhandled_report(self, run, ARGS.link)
                    self.assertIn(part, report, run)
                    if version.startswith("1."):
                        # The version text in full, "-" part included.
                        self.assertIn(version, report, run)

    def test_versions_that_pass(self):
        for version in ("1.10", "1.11", "1.10.2", "1.16-3-gabc"):
            with self.subTest(version=version):
                directory = self.library_dir("v" + version)
                self.hts_reporting_version(directory, version)
                run = self.run_with(directory, ["-h"])
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, HELP, b""))


SPY = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

/* Reports each thread count handed over, then passes it to the real htslib,
   which this library depends on and so supplies every other function. */
int hts_set_threads(void *fp, int n) {
    fprintf(stderr, "spy: hts_set_threads %d\n", n);
    int (*real)(void *, int) = (int (*)(void *, int))dlsym(RTLD_NEXT, "hts_set_threads");
    return real(fp, n);
}
"""


class ThreadCountHandedToHtslib(BindingTest):
    def setUp(self):
        super().setUp()
        self.spy = self.library_dir("spy")
        self.compile_library(self.spy, "libhts.so", SPY, "-Wl,--no-as-needed", "-lhts", "-ldl")
        self.bam, self.vcf, self.cells = make_inputs(self.dir)

    def test_thread_count_for_both_readers(self):
        files = [self.bam, self.vcf, self.cells, os.path.join(self.dir, "o_")]
        cases = [
            (["-t8"], 8), (["-t", "8"], 8), (["--threads=8"], 8), (["--thr", "8"], 8),
            ([], 4), (["--threads", "nil"], 4), (["-t", "1_6"], 16), (["-t0"], None),
        ]
        for options, count in cases:
            with self.subTest(options=options):
                run = self.run_with(self.spy, options + ["--chrom", "1"] + files)
                self.assertEqual(run.returncode, 0, run)
                calls = [l for l in lines(run.stderr) if l.startswith("spy:")]
                expected = [] if count is None else ["spy: hts_set_threads %d" % count] * 2
                self.assertEqual(calls, expected, run)

    def test_threads_option_after_double_dash_is_a_path(self):
        os.symlink(self.vcf, os.path.join(self.dir, "--"))
        os.symlink(self.vcf + ".tbi", os.path.join(self.dir, "--.tbi"))
        os.symlink(self.cells, os.path.join(self.dir, "--threads"))
        run = self.run_with(self.spy, ["--chrom", "1", self.bam, "--", "--threads", "8"])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(lines(run.stdout)[0], QUALITY_DEFAULT, run)
        self.assertEqual([l for l in lines(run.stderr) if l.startswith("spy:")],
                         ["spy: hts_set_threads 4"] * 2, run)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "81_snpAnnot.txt")))


if __name__ == "__main__":
    unittest.main()
