"""The command line as a user meets it: help, usage errors, option values and
their defaults, the stops on bad values, and "--" and "-" among the positional
arguments. Every case checks standard output, standard error and the exit code."""

import errno
import os
import shutil
import time
import unittest

import txfixtures
from cli_fixtures import (DEFAULT_CHROMS, DEFAULT_LIST_LINE, HELP, QUALITY_DEFAULT, USAGE_ERROR,
                          chrom_list_line, make_inputs)
from txfixtures import OUTPUT_SUFFIXES, cells_line, check_unhandled, lines

ARGS = txfixtures.program_args()
POSITIONALS = ["missing.bam", "missing.vcf.gz", "cells.tsv", "out_"]


class CliTest(txfixtures.TempDirTest):
    def run_tx(self, args):
        return txfixtures.run_program(ARGS.tarvenix, args, cwd=self.dir)


class HelpAndUsageError(CliTest):
    def test_help(self):
        cases = [
            ["-h"],
            ["--help"],
            ["--he"],
            ["--h"],
            ["--hel"],
            ["-h", "-h"],
            # Help wins over a command line that would not match otherwise.
            ["-h", "--bogus", "in.bam", "in.vcf"],
            ["in.bam", "--help", "-x"],
            ["--he", "a", "b", "c", "d", "e"],
            ["-h", "-MQ", "5"],
            ["--threads", "1", "--threads", "2", "-h"],
            ["-h"] + POSITIONALS,
            # "-ht": "h" asks for help, "t" takes the next argument.
            ["-ht", "8"],
        ]
        for args in cases:
            with self.subTest(args=args):
                run = self.run_tx(args)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, HELP, b""))

    def test_usage_error(self):
        p = POSITIONALS
        cases = [
            ("no arguments", []),
            ("value given to --help", ["--help=x"]),
            ("value given to --help, four positionals", ["--help=x"] + p),
            ("empty value given to --help", ["--help="] + p),
            ("ambiguous prefix beats help", ["-h", "--min", "3"]),
            ("missing value beats help", ["-h", "--threads"]),
            ("value to --help beats -h", ["-h", "--help=x"]),
            ("--min is ambiguous", ["--min", "5"] + p),
            ("--m is ambiguous", ["--m", "5"] + p),
            ("--t is ambiguous", ["--t", "5"] + p),
            ("--c is ambiguous", ["--c", "5"] + p),
            ("--chr is ambiguous", ["--chr", "5"] + p),
            ("--theta is ambiguous", ["--theta", "0.5"] + p),
            ("-MQ names no option", ["-MQ", "5"] + p),
            ("-BQ names no option", ["-BQ", "5"] + p),
            ("-CHR names no option", ["-CHR", "1"] + p),
            ("-minDP names no option", ["-minDP", "1"] + p),
            ("-cmPmb names no option", ["-cmPmb", "1"] + p),
            ("names are case-sensitive", ["--Threads", "3"] + p),
            ("unknown long option", ["--bogus"] + p),
            ("unknown short option", ["-x"] + p),
            ("no version option", ["--version"] + p),
            ("--threads twice", ["--threads", "1", "--threads", "2"] + p),
            ("-t and --threads", ["-t", "1", "--threads", "2"] + p),
            ("-t8 twice", ["-t8", "-t8"] + p),
            ("--chrom and a prefix of it", ["--chrom", "1", "--chro", "2"] + p),
            ("option value missing at the end", p + ["--threads"]),
            ("-t value missing at the end", p + ["-t"]),
            ("three positionals", p[:3]),
            ("five positionals", p + ["extra"]),
            ("-- before four more", ["--"] + p),
            ("-- between positionals", p[:1] + ["--"] + p[1:]),
            ("after --, an option is positional", p[:2] + ["--", "--threads", "8"]),
        ]
        for name, args in cases:
            with self.subTest(name, args=args):
                run = self.run_tx(args)
                self.assertEqual((run.returncode, run.stdout, run.stderr),
                                 (0, b"", USAGE_ERROR))


class ValuesUpToTheBamOpen(CliTest):
    """Runs whose options are all accepted: the quality line and the chromosome
    list are printed and the run then stops at the missing BAM file."""

    def check_reaches_bam_open(self, args, quality, list_line):
        run = self.run_tx(args)
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.stdout, (quality + "\n" + list_line + "\n").encode(), run)
        self.assertEqual(lines(run.stderr)[-1], "couldn't open input bam", run)

    def test_quality_line(self):
        p = POSITIONALS
        cases = [
            ([], 20, 13),
            (["--minM", "30"], 30, 13),
            (["--minMAPQ=30"], 30, 13),
            (["--minMAPQ", "1_0"], 10, 13),
            (["--minMAPQ", "+5"], 5, 13),
            (["--minMAPQ", "-9223372036854775808"], -9223372036854775808, 13),
            (["--minMAPQ", "9223372036854775807"], 9223372036854775807, 13),
            (["--minMAPQ", "nil"], 20, 13),
            (["--baseq", "7"], 20, 7),
            (["--ba=0"], 20, 0),
            (["--baseq", "-3"], 20, -3),
            (["--baseq", "nil"], 20, 13),
            (["--baseq", "2_"], 20, 2),
            (["--baseq", "14", "--minMAPQ", "0"], 0, 14),
        ]
        for options, mapq, baseq in cases:
            with self.subTest(options=options):
                # Options stand before, between or after the positionals alike.
                for args in (options + p, p[:2] + options + p[2:], p + options):
                    self.check_reaches_bam_open(
                        args, "min mapq %d min base qual %d" % (mapq, baseq), DEFAULT_LIST_LINE)

    def test_accepted_values_of_the_other_options(self):
        # Nothing of these shows before the BAM open, but none may stop the run.
        cases = [
            ["-t8"], ["-t", "8"], ["--threads=8"], ["--thr", "8"], ["--threads", "nil"],
            ["-t", "0"], ["-t-1"], ["--threads", "-1"],
            ["--minDP", "0", "--maxDP", "-5"], ["--minDP", "nil", "--maxDP", "nil"],
            ["--minDP", "9223372036854775807", "--maxDP", "-9223372036854775808"],
            ["--thetaREF", "nan", "--thetaALT", "-INF", "--cmPmb", "1e400"],
            ["--thetaREF", ".", "--thetaALT", "5.", "--cmPmb", "1_0.2_5"],
            ["--thetaR", "1e-1", "--thetaA", ".5", "--cm", "-0"],
            ["--thetaREF", "nil", "--thetaALT", "nil", "--cmPmb", "nil"],
            ["--thetaREF", "-.", "--cmPmb", "+.5E+2"],
        ]
        for options in cases:
            with self.subTest(options=options):
                self.check_reaches_bam_open(options + POSITIONALS, QUALITY_DEFAULT,
                                            DEFAULT_LIST_LINE)

    def test_chromosome_list(self):
        prefixed = ["chr" + c for c in DEFAULT_CHROMS]
        cases = [
            ([], DEFAULT_LIST_LINE),
            (["--chrName", "nil"], DEFAULT_LIST_LINE),
            (["--chrom", "nil"], DEFAULT_LIST_LINE),
            (["--chrom", "nil", "--chrName", "nil"], DEFAULT_LIST_LINE),
            (["--chrName", "x"], chrom_list_line(prefixed)),
            (["--chrN=no"], chrom_list_line(prefixed)),
            (["--chrom", "nil", "--chrName", "1"], chrom_list_line(prefixed)),
            (["--chrName", "x", "--chrom", "5"], '@["5"]'),
            (["--chrom", "5", "--chrName", "nil"], '@["5"]'),
            (["--chrom", "1,,2"], '@["1", "", "2"]'),
            (["--chrom="], '@[""]'),
            (["--chrom", ","], '@["", ""]'),
            (["--chrom", "2,1"], '@["2", "1"]'),
            (["--chrom", "1,1"], '@["1", "1"]'),
            (["--chrom", "*"], '@["*"]'),
            (["--chrom", "-3"], '@["-3"]'),
            (["--chrom=-3"], '@["-3"]'),
            (["--chro", "chr7,chrUn_KI270742v1"], '@["chr7", "chrUn_KI270742v1"]'),
            (["--chrom", " 1 , X"], '@[" 1 ", " X"]'),
            (["--chrom", "NIL"], '@["NIL"]'),
            # A value that looks like an option is the value.
            (["--chrom", "-h"], '@["-h"]'),
            (["--chrom", "--threads"], '@["--threads"]'),
            # Escapes inside the quotes.
            (["--chrom", "a\\b"], '@["a\\\\b"]'),
            (["--chrom", 'say "x"'], '@["say \\"x\\""]'),
            (["--chrom", "it's"], '@["it\\\'s"]'),
            (["--chrom", "a\tb,c\nd"], '@["a\\tb", "c\\nd"]'),
            (["--chrom", "\x07\x08\x0b\x0c\x0d"], '@["\\a\\b\\v\\f\\c"]'),
            (["--chrom", "\x1b[1m"], '@["\\e[1m"]'),
            (["--chrom", "\x01\x1f\x7f"], '@["\\x01\\x1F\\x7F"]'),
            (["--chrom", "\u00e9"], '@["\u00e9"]'),
        ]
        for options, list_line in cases:
            with self.subTest(options=options):
                self.check_reaches_bam_open(options + POSITIONALS, QUALITY_DEFAULT, list_line)

    def test_bytes_from_128_on_are_written_unchanged(self):
        run = self.run_tx([b"--chrom", b"\x80,\xff\xfe"] + [p.encode() for p in POSITIONALS])
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.stdout, QUALITY_DEFAULT.encode() + b'\n@["\x80", "\xff\xfe"]\n')


class StopsOnBadValues(CliTest):
    def test_unhandled_error_and_nothing_on_stdout(self):
        p = POSITIONALS
        range_error = "Parsed integer outside of valid range"
        cases = [
            (["--threads", "8.0"], "invalid integer: 8.0"),
            (["-t8.0"], "invalid integer: 8.0"),
            (["-th"], "invalid integer: h"),
            (["-t", "-h"], "invalid integer: -h"),
            (["-t="], "invalid integer: ="),
            (["--threads="], "invalid integer: "),
            (["--threads", " 8"], "invalid integer:  8"),
            (["--minDP", "1e3"], "invalid integer: 1e3"),
            (["--maxDP", "_1"], "invalid integer: _1"),
            (["--minMAPQ", "0x10"], "invalid integer: 0x10"),
            (["--baseq", "+"], "invalid integer: +"),
            (["--minMAPQ", "9223372036854775808"], range_error),
            (["--baseq", "-9223372036854775809"], range_error),
            (["--minDP", "99999999999999999999"], range_error),
            (["--thetaREF", "0,5"], "invalid float: 0,5"),
            (["--cmPmb", "Infinity"], "invalid float: Infinity"),
            (["--thetaALT="], "invalid float: "),
            (["--thetaALT", "1e"], "invalid float: 1e"),
            (["--thetaREF", "0.1.2"], "invalid float: 0.1.2"),
            # The first bad value in reading order is the one reported.
            (["--minDP", "1", "--maxDP", "x", "--threads", "y"], "invalid integer: y"),
            (["--maxDP", "x", "--minDP", "y"], "invalid integer: y"),
            (["--minMAPQ", "m", "--maxDP", "x"], "invalid integer: x"),
            (["--baseq", "b", "--minMAPQ", "m"], "invalid integer: m"),
            (["--thetaREF", "r", "--baseq", "b"], "invalid integer: b"),
            (["--cmPmb", "c", "--thetaALT", "a", "--thetaREF", "r"], "invalid float: r"),
            (["--cmPmb", "c", "--thetaALT", "a"], "invalid float: a"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                run = self.run_tx(options + p)
                self.assertEqual(run.stdout, b"", run)
                check_unhandled(self, run, ARGS.link, message)

    def test_positional_typed_as_nil(self):
        b, v, c, o = POSITIONALS
        cases = [
            (["nil", v, c, o], "input bam is required"),
            ([b, "nil", c, o], "input VCF file is required"),
            ([b, v, "nil", o], "input barcodeFile is required"),
            ([b, v, c, "nil"], "output prefix is required"),
            (["nil", "nil", "nil", "nil"], "input bam is required"),
            ([b, "nil", "nil", "nil"], "input barcodeFile is required"),
            ([b, "nil", c, "nil"], "output prefix is required"),
            # The integers read before the BAM all succeed here.
            (["-t", "8", "--minDP", "0", "--maxDP", "3", "nil", v, c, o], "input bam is required"),
            # The options read after the paths are not reached.
            (["--minMAPQ", "x", b, "nil", c, o], "input VCF file is required"),
            (["--cmPmb", "x", "nil", v, c, o], "input bam is required"),
            # A trailing "--" is the output prefix, so the four are complete.
            ([b, v, "nil", "--"], "input barcodeFile is required"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                run = self.run_tx(args)
                self.assertEqual((run.returncode, run.stdout, run.stderr),
                                 (1, b"", (line + "\n").encode()))

    def test_bad_integer_before_a_nil_positional_is_reported_instead(self):
        for options, message in [(["--threads", "x"], "invalid integer: x"),
                                 (["--threads", "8.0"], "invalid integer: 8.0"),
                                 (["--maxDP", "1.5"], "invalid integer: 1.5")]:
            with self.subTest(options=options):
                run = self.run_tx(options + ["nil", "nil", "nil", "nil"])
                self.assertEqual(run.stdout, b"", run)
                check_unhandled(self, run, ARGS.link, message)


class WholeRuns(CliTest):
    """Runs on real inputs, where the values show in what the run does."""

    def setUp(self):
        super().setUp()
        self.bam, self.vcf, self.cells = make_inputs(self.dir)

    def outputs(self):
        return sorted(f for f in os.listdir(self.dir) if f.endswith(OUTPUT_SUFFIXES))

    def check_complete(self, run, chroms):
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(lines(run.stdout),
                         [QUALITY_DEFAULT, chrom_list_line(chroms), cells_line(1)], run)

    def test_thread_count_forms_reach_the_readers(self):
        # htslib refuses a negative count for a BAM file, so -1 stops the run
        # where 8 goes through; each way of writing the option must agree.
        forms = [lambda n: ["-t" + n], lambda n: ["-t", n], lambda n: ["--threads=" + n],
                 lambda n: ["--thr", n]]
        for form in forms:
            for count in ("8", "-1"):
                options = form(count)
                with self.subTest(options=options):
                    run = self.run_tx(options + ["--chrom", "1", self.bam, self.vcf, self.cells,
                                                 os.path.join(self.dir, "o_")])
                    if count == "8":
                        self.check_complete(run, ["1"])
                    else:
                        self.assertEqual(lines(run.stdout), [QUALITY_DEFAULT, '@["1"]'], run)
                        check_unhandled(self, run, ARGS.link, "error setting number of threads",
                                        htslib_lines=True)

    def test_double_dash_as_the_output_prefix(self):
        run = self.run_tx(["--chrom", "1", self.bam, self.vcf, self.cells, "--"])
        self.check_complete(run, ["1"])
        self.assertEqual(self.outputs(), sorted("--1" + s for s in OUTPUT_SUFFIXES))

    def test_options_after_double_dash_are_positional(self):
        # VCF "--", barcode file "--threads", output prefix "8".
        shutil.copy(self.vcf, os.path.join(self.dir, "--"))
        shutil.copy(self.vcf + ".tbi", os.path.join(self.dir, "--.tbi"))
        shutil.copy(self.cells, os.path.join(self.dir, "--threads"))
        run = self.run_tx(["--chrom", "1", "in.bam", "--", "--threads", "8"])
        self.check_complete(run, ["1"])
        self.assertEqual(self.outputs(), sorted("81" + s for s in OUTPUT_SUFFIXES))

    def test_paths_are_taken_as_typed(self):
        os.mkdir(os.path.join(self.dir, "sub dir"))
        prefix = "./sub dir//p-"
        run = self.run_tx(["--chrom", "1", "./in.bam", "snps.vcf.gz", "cells.tsv", prefix])
        self.check_complete(run, ["1"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "sub dir"))),
                         sorted("p-1" + s for s in OUTPUT_SUFFIXES))

    def test_lone_dash_is_a_positional_argument(self):
        # "-" as the BAM is standard input, here empty: the BAM open fails.
        run = self.run_tx(["-", self.vcf, self.cells, "o_"])
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(lines(run.stdout), [QUALITY_DEFAULT, DEFAULT_LIST_LINE], run)
        self.assertEqual(lines(run.stderr)[-1], "couldn't open input bam", run)


class LinesAreFlushed(CliTest):
    def test_lines_readable_while_the_bam_open_waits(self):
        # Opening a FIFO blocks until a writer comes: by then both lines must
        # have left the program, though its standard output is a pipe.
        fifo = os.path.join(self.dir, "wait.bam")
        os.mkfifo(fifo)
        with txfixtures.started([ARGS.tarvenix, "--chrom", "2,1", fifo, "v.vcf.gz", "c.tsv", "o_"],
                                cwd=self.dir) as proc:
            try:
                seen = txfixtures.read_until(proc.stdout, lambda seen: seen.count(b"\n") >= 2, 20)
                self.assertIsNone(proc.poll(), "the program did not wait for the FIFO")
                self.assertEqual(seen, QUALITY_DEFAULT.encode() + b'\n@["2", "1"]\n')
            finally:
                # A writer that closes at once lets the open go on and fail. The
                # program may print its lines a moment before it opens the FIFO.
                deadline = time.monotonic() + 20
                while proc.poll() is None and time.monotonic() < deadline:
                    try:
                        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                        break
                    except OSError as error:
                        if error.errno != errno.ENXIO:
                            raise
                        time.sleep(0.01)
                _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(lines(err)[-1], "couldn't open input bam")


if __name__ == "__main__":
    unittest.main()
