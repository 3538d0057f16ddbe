// From parsed texts to the run's options: the chromosome text and its split,
// the escaped chromosome list, the "nil" rule with its defaults, and which of
// several bad values stops the run.
#include "command_line.h"
#include "options.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// Written without spaces because splitting keeps them: "1, 2" would give the item " 2".
const std::string defaultList = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,X,Y";
const std::string prefixedList = "chr1,chr2,chr3,chr4,chr5,chr6,chr7,chr8,chr9,chr10,chr11,"
                                 "chr12,chr13,chr14,chr15,chr16,chr17,chr18,chr19,chrX,chrY";

// A missing key and the text "nil" mean the same, as the first two cases show, but an empty text
// counts as given. An empty --chrName therefore selects the prefixed list, and an empty --chrom
// replaces the list with an empty text. The value of --chrName is otherwise ignored: even "no"
// turns the prefix on.
TEST(ChromosomeText, ChromWinsThenChrNameChoosesThePrefix) {
    struct Case {
        const char* name;
        tx::ParsedArgs args;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"neither given", {}, defaultList},
        {"both nil", {{"--chrom", "nil"}, {"--chrName", "nil"}}, defaultList},
        {"chrName nil", {{"--chrName", "nil"}}, defaultList},
        {"chrName any value", {{"--chrName", "x"}}, prefixedList},
        {"chrName empty", {{"--chrName", ""}}, prefixedList},
        {"chrName with chrom nil", {{"--chrName", "no"}, {"--chrom", "nil"}}, prefixedList},
        {"chrom beats chrName", {{"--chrom", "5"}, {"--chrName", "x"}}, "5"},
        {"chrom as typed", {{"--chrom", " 2 ,chr1,,"}}, " 2 ,chr1,,"},
        {"chrom empty", {{"--chrom", ""}}, ""},
        {"chrom NIL is not nil", {{"--chrom", "NIL"}}, "NIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tx::chromosomeText(c.args), c.text);
    }
}

// A text with n commas gives n + 1 items, so the empty text still gives one empty item and ",a,"
// gives three. Nothing is trimmed, sorted, merged or dropped, and "*" and "-3" get no special
// treatment at this stage.
TEST(SplitChromosomes, EveryPieceBetweenCommasIsOneItem) {
    struct Case {
        std::string text;
        Items items;
    };
    const std::vector<Case> cases = {
        {"5", {"5"}},
        {"", {""}},
        {",", {"", ""}},
        {"1,,2", {"1", "", "2"}},
        {"2,1", {"2", "1"}},
        {"1,1", {"1", "1"}},
        {",a,", {"", "a", ""}},
        {" 1 , 2 ", {" 1 ", " 2 "}},
        {"*", {"*"}},
        {"-3", {"-3"}},
        {"chr1;chr2", {"chr1;chr2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(tx::splitChromosomes(c.text), c.items);
    }
    const Items defaults = tx::splitChromosomes(defaultList);
    // Stops the test on a wrong size, because the indexed reads below would otherwise run past the
    // end.
    ASSERT_EQ(defaults.size(), 21u);
    EXPECT_EQ(defaults.front(), "1");
    EXPECT_EQ(defaults[18], "19");
    EXPECT_EQ(defaults[19], "X");
    EXPECT_EQ(defaults.back(), "Y");
}

// The list is written as @[...] with a comma and a space between items. Empty items keep their
// quotes, so they stay visible: {"1", "", "2"} shows three entries.
TEST(ChromosomeList, ItemsQuotedAndSeparated) {
    EXPECT_EQ(tx::formatChromosomeList({"1"}), "@[\"1\"]");
    EXPECT_EQ(tx::formatChromosomeList({""}), "@[\"\"]");
    EXPECT_EQ(tx::formatChromosomeList({"1", "", "2"}), "@[\"1\", \"\", \"2\"]");
    EXPECT_EQ(tx::formatChromosomeList({"chrX", "chrY"}), "@[\"chrX\", \"chrY\"]");
    EXPECT_EQ(tx::formatChromosomeList(tx::splitChromosomes(defaultList)),
              "@[\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\", \"10\", \"11\", "
              "\"12\", \"13\", \"14\", \"15\", \"16\", \"17\", \"18\", \"19\", \"X\", \"Y\"]");
}

// Backslash and both kinds of quote get a backslash in front. Some control bytes have a letter of
// their own, with 0x0D written as \c and 0x1B as \e; the other control bytes tested, and 0x7F,
// become \x with two upper-case hex digits, so 0x0E gives \x0E. Bytes from 0x80 up pass through
// unchanged, which keeps UTF-8 text intact.
TEST(ChromosomeList, EscapesInsideTheQuotes) {
    struct Case {
        // A std::string rather than a C string, because one case holds a single zero byte, which a
        // C string would take as its end.
        std::string item;
        std::string written; // between the quotes
    };
    const std::vector<Case> cases = {
        {"\\", "\\\\"},
        {"\"", "\\\""},
        {"'", "\\'"},
        {"a\\b\"c'd", "a\\\\b\\\"c\\'d"},
        {"\x07", "\\a"},
        {"\x08", "\\b"},
        {"\x09", "\\t"},
        {"\x0a", "\\n"},
        {"\x0b", "\\v"},
        {"\x0c", "\\f"},
        {"\x0d", "\\c"},
        {"\x1b", "\\e"},
        {std::string(1, '\0'), "\\x00"},
        {"\x01", "\\x01"},
        {"\x06", "\\x06"},
        {"\x0e", "\\x0E"},
        {"\x1a", "\\x1A"},
        {"\x1c", "\\x1C"},
        {"\x1f", "\\x1F"},
        {"\x7f", "\\x7F"},
        {" ", " "},
        {"~", "~"},
        {"chr1_KI270706v1_random", "chr1_KI270706v1_random"},
        {"HLA-A*01:01", "HLA-A*01:01"},
        {"\x80", "\x80"},
        {"\xff", "\xff"},
        {"\xc3\xa9", "\xc3\xa9"}, // UTF-8 e acute, both bytes unchanged
        {"a\tb\nc", "a\\tb\\nc"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Read as unsigned so that the trace shows 0xFF as 255 on platforms where plain char is
        // signed. The numbers also keep raw control bytes out of the failure report.
        for (unsigned char b : c.item)
            shown += std::to_string(b) + " ";
        SCOPED_TRACE("bytes " + shown);
        EXPECT_EQ(tx::formatChromosomeList({c.item}), "@[\"" + c.written + "\"]");
    }
}

// Parsed texts as the parser hands them over when the four positional
// arguments are given and every option is absent.
tx::ParsedArgs absentOptions() {
    // --baseq holds "13" rather than "nil" because the parser fills in that default itself, as the
    // last test checks.
    return {{"--threads", "nil"},      {"--minMAPQ", "nil"},
            {"--baseq", "13"},         {"--chrom", "nil"},
            {"--minDP", "nil"},        {"--maxDP", "nil"},
            {"--chrName", "nil"},      {"--thetaREF", "nil"},
            {"--thetaALT", "nil"},     {"--cmPmb", "nil"},
            {"--help", "false"},       {"<BAM>", "in.bam"},
            {"<VCF>", "in.vcf.gz"},    {"<barcodeFile>", "cells.tsv"},
            {"<out_prefix>", "out/p-"}};
}

// Works on its own copy of the base texts, so one case cannot affect the next. A key already
// present is overwritten and a new one is added.
tx::ParsedArgs with(tx::ParsedArgs args, const tx::ParsedArgs& changes) {
    for (const auto& change : changes)
        args[change.first] = change.second;
    return args;
}

TEST(ReadRunOptions, AbsentAndNilOptionsTakeTheirDefaults) {
    // With --baseq at "13" the value would come from the text alone. Setting it to "nil" makes the
    // option reader supply its own default, which has to be 13 as well.
    const tx::ParsedArgs allNil = with(absentOptions(), {{"--baseq", "nil"}});
    for (const tx::ParsedArgs& args : {absentOptions(), allNil}) {
        const tx::RunOptions o = tx::readRunOptions(args);
        EXPECT_EQ(o.threads, 4);
        EXPECT_EQ(o.minMAPQ, 20);
        EXPECT_EQ(o.baseq, 13);
        EXPECT_EQ(o.minDP, 1);
        EXPECT_EQ(o.maxDP, 10);
        // Exact comparison is sound here if the default is the double nearest to 0.1, the same
        // value the literal in the test has.
        EXPECT_EQ(o.thetaREF, 0.1);
        EXPECT_EQ(o.thetaALT, 0.9);
        EXPECT_EQ(o.cmPmb, 0.1);
        EXPECT_EQ(o.chroms, tx::splitChromosomes(defaultList));
        EXPECT_EQ(o.bamPath, "in.bam");
        EXPECT_EQ(o.vcfPath, "in.vcf.gz");
        EXPECT_EQ(o.barcodePath, "cells.tsv");
        EXPECT_EQ(o.outPrefix, "out/p-");
    }
}

// Conversion is the only test a number has to pass: a negative thread count, the smallest 64-bit
// integer, NaN and an infinity all reach the options unchanged. Code that uses these fields cannot
// assume sensible ranges. The paths are likewise taken as typed, including outer spaces, "-", "--"
// and an empty output prefix.
TEST(ReadRunOptions, GivenValuesAreConvertedAndNotRangeTested) {
    const tx::RunOptions o =
        tx::readRunOptions(with(absentOptions(), {{"--threads", "-1"},
                                                  {"--minMAPQ", "1_0"},
                                                  {"--baseq", "-9223372036854775808"},
                                                  {"--minDP", "0"},
                                                  {"--maxDP", "+7"},
                                                  {"--thetaREF", "nan"},
                                                  {"--thetaALT", "1e400"},
                                                  {"--cmPmb", "-."},
                                                  {"--chrom", "2,1,,*"},
                                                  {"<BAM>", " a b "},
                                                  {"<VCF>", "--"},
                                                  {"<barcodeFile>", "-"},
                                                  {"<out_prefix>", ""}}));
    EXPECT_EQ(o.threads, -1);
    EXPECT_EQ(o.minMAPQ, 10);
    EXPECT_EQ(o.baseq, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(o.minDP, 0);
    EXPECT_EQ(o.maxDP, 7);
    // NaN needs its own check because it never equals anything, itself included.
    EXPECT_TRUE(std::isnan(o.thetaREF));
    EXPECT_EQ(o.thetaALT, std::numeric_limits<double>::infinity());
    // The text "-." reads as a signed zero. This comparison holds for either sign, so the sign is
    // not pinned down here.
    EXPECT_EQ(o.cmPmb, 0.0);
    EXPECT_EQ(o.chroms, (Items{"2", "1", "", "*"}));
    EXPECT_EQ(o.bamPath, " a b ");
    EXPECT_EQ(o.vcfPath, "--");
    EXPECT_EQ(o.barcodePath, "-");
    EXPECT_EQ(o.outPrefix, "");
}

// The options are read in a fixed order and the first bad one is reported.
TEST(ReadRunOptions, FirstBadValueInReadingOrderIsReported) {
    struct Case {
        const char* name;
        tx::ParsedArgs changes;
        std::string message;
    };
    // Most cases pair two bad values that are neighbours among the numeric options, which fixes
    // their order as threads, minDP, maxDP, minMAPQ, baseq, thetaREF, thetaALT, cmPmb. The
    // position counts, not the type of error: an out-of-range --maxDP is reported before the
    // malformed --minMAPQ "1.5". The last two cases place the numbers up to --maxDP ahead of the
    // "nil" check on the BAM path.
    const std::vector<Case> cases = {
        {"threads before minDP", {{"--threads", "t"}, {"--minDP", "d"}}, "invalid integer: t"},
        {"minDP before maxDP", {{"--maxDP", "x"}, {"--minDP", "d"}}, "invalid integer: d"},
        {"maxDP before minMAPQ", {{"--minMAPQ", "m"}, {"--maxDP", "x"}}, "invalid integer: x"},
        {"minMAPQ before baseq", {{"--baseq", "b"}, {"--minMAPQ", "m"}}, "invalid integer: m"},
        {"baseq before thetaREF", {{"--thetaREF", "r"}, {"--baseq", "b"}}, "invalid integer: b"},
        {"thetaREF before thetaALT",
         {{"--thetaALT", "a"}, {"--thetaREF", "r"}},
         "invalid float: r"},
        {"thetaALT before cmPmb", {{"--cmPmb", "c"}, {"--thetaALT", "a"}}, "invalid float: a"},
        {"range before a later syntax error",
         {{"--maxDP", "9223372036854775808"}, {"--minMAPQ", "1.5"}},
         "Parsed integer outside of valid range"},
        {"maxDP before a nil BAM", {{"--maxDP", "x"}, {"<BAM>", "nil"}}, "invalid integer: x"},
        {"threads before every nil path",
         {{"--threads", "8.0"},
          {"<BAM>", "nil"},
          {"<VCF>", "nil"},
          {"<barcodeFile>", "nil"},
          {"<out_prefix>", "nil"}},
         "invalid integer: 8.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The changes are laid over texts that convert without error, so a refusal can only come
        // from the values named in the case.
        const txtest::Refusal refusal =
            txtest::refusalOf([&] { (void)tx::readRunOptions(with(absentOptions(), c.changes)); });
        EXPECT_EQ(refusal.message, c.message);
        EXPECT_EQ(refusal.kind, "ValueError");
    }
}

// A positional argument typed as "nil" ends the run with its own line and
// exit code 1; the later options are not read any more.
TEST(ReadRunOptionsDeathTest, NilPositionalArgumentsStopInReadingOrder) {
    struct Case {
        const char* name;
        tx::ParsedArgs changes;
        const char* line;
    };
    // The order among the paths is BAM, barcode file, output prefix, VCF, which differs from their
    // order on the command line, where the VCF comes second. The cases with two or more "nil"
    // paths prove it by expecting the line of the earliest one. The last cases show that all four
    // are checked before --minMAPQ and the floats, so a bad text there goes unreported.
    const std::vector<Case> cases = {
        {"BAM", {{"<BAM>", "nil"}}, "input bam is required"},
        {"barcode file", {{"<barcodeFile>", "nil"}}, "input barcodeFile is required"},
        {"out prefix", {{"<out_prefix>", "nil"}}, "output prefix is required"},
        {"VCF", {{"<VCF>", "nil"}}, "input VCF file is required"},
        {"all four",
         {{"<BAM>", "nil"}, {"<VCF>", "nil"}, {"<barcodeFile>", "nil"}, {"<out_prefix>", "nil"}},
         "input bam is required"},
        {"barcode file before out prefix and VCF",
         {{"<VCF>", "nil"}, {"<barcodeFile>", "nil"}, {"<out_prefix>", "nil"}},
         "input barcodeFile is required"},
        {"out prefix before VCF",
         {{"<VCF>", "nil"}, {"<out_prefix>", "nil"}},
         "output prefix is required"},
        {"VCF before minMAPQ",
         {{"<VCF>", "nil"}, {"--minMAPQ", "x"}},
         "input VCF file is required"},
        {"BAM before the floats", {{"<BAM>", "nil"}, {"--cmPmb", "x"}}, "input bam is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tx::ParsedArgs args = with(absentOptions(), c.changes);
        // The call ends the process, so it runs in a child process whose exit code and standard
        // error are examined. The pattern is anchored at both ends: the expected line must be all
        // that was written, so a second message would fail the case.
        EXPECT_EXIT(tx::readRunOptions(args), testing::ExitedWithCode(1),
                    std::string("^") + c.line + "\n$");
    }
}

// Only the four positional arguments are given. The parser stores a text for each absent option
// instead of leaving its key out, and it converts nothing: the defaults for "nil" are applied
// later, when the options are read.
TEST(ParseCommandLine, EveryOptionReadsNilWhenAbsentButBaseq) {
    const tx::ParseResult result = tx::parseCommandLine({"b.bam", "v.vcf.gz", "c.tsv", "o_"});
    // The values are examined only after a successful parse, so a refusal shows up as a wrong
    // outcome and not as a missing key.
    ASSERT_EQ(result.outcome, tx::ParseOutcome::parsed);
    for (const char* name : {"--threads", "--minMAPQ", "--chrom", "--minDP", "--maxDP", "--chrName",
                             "--thetaREF", "--thetaALT", "--cmPmb"}) {
        SCOPED_TRACE(name);
        // Checked before the lookup because at() throws on a missing key, which would hide the
        // name of the option concerned.
        ASSERT_EQ(result.values.count(name), 1u);
        EXPECT_EQ(result.values.at(name), "nil");
    }
    EXPECT_EQ(result.values.at("--baseq"), "13");
    EXPECT_EQ(result.values.at("<BAM>"), "b.bam");
    EXPECT_EQ(result.values.at("<VCF>"), "v.vcf.gz");
    EXPECT_EQ(result.values.at("<barcodeFile>"), "c.tsv");
    EXPECT_EQ(result.values.at("<out_prefix>"), "o_");
}

} // namespace
