// The variant records of one chromosome item: the three reading modes, the
// record fields that the rest of the program reads, and the stops of the
// variant reader.
#include "variants.h"
#include "vcf_reader.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using txtest::bgzfBlockSpans;
using txtest::bgzfEofBlock;
using txtest::makeBcf;
using txtest::makeVcfGz;
using txtest::readBytes;
using txtest::refusalOf;
using txtest::ScratchDir;
using txtest::writeBytes;

struct Rec {
    std::string chrom;
    int64_t pos;
    std::string ref;
    std::vector<std::string> alt;
    bool operator==(const Rec& o) const {
        return chrom == o.chrom && pos == o.pos && ref == o.ref && alt == o.alt;
    }
};

std::ostream& operator<<(std::ostream& out, const Rec& r) {
    out << r.chrom << ":" << r.pos << " " << r.ref << " [";
    for (const std::string& a : r.alt)
        out << a << ";";
    return out << "]";
}

const char* header = "##fileformat=VCFv4.2\n"
                     "##contig=<ID=chr1,length=1000>\n"
                     "##contig=<ID=chr2,length=1000>\n"
                     "##contig=<ID=chr3,length=1000>\n"
                     "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
                     "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";

// Records of two contigs; chr3 is declared but has none.
const char* body = "chr1\t1\t.\tA\tG\t.\t.\tDP=3\n"   // first base of the contig
                   "chr1\t10\t.\tACgT\tA\t.\t.\t.\n"  // several bases, case kept
                   "chr1\t20\t.\tC\t.\t.\t.\t.\n"     // no ALT allele
                   "chr1\t30\t.\tG\tT,CA\t.\t.\t.\n"  // two ALT alleles
                   "chr1\t40\t.\tAAAAA\tA\t.\t.\t.\n" // deletion over 40-44
                   "chr1\t50\t.\tT\tC\t.\t.\t.\n"
                   "chr2\t5\t.\tT\tA\t.\t.\t.\n"
                   "chr2\t700\t.\tG\tC\t.\t.\t.\n";

const std::vector<Rec> allRecords = {
    {"chr1", 1, "A", {"G"}},        {"chr1", 10, "ACgT", {"A"}},  {"chr1", 20, "C", {}},
    {"chr1", 30, "G", {"T", "CA"}}, {"chr1", 40, "AAAAA", {"A"}}, {"chr1", 50, "T", {"C"}},
    {"chr2", 5, "T", {"A"}},        {"chr2", 700, "G", {"C"}},
};

std::vector<Rec> recordsOf(const std::string& chrom) {
    std::vector<Rec> out;
    for (const Rec& r : allRecords)
        if (r.chrom == chrom) out.push_back(r);
    return out;
}

// Runs one query, copying out of each handed-out record what the program reads
// of it. Also checks that every record handed out is the reader's own record.
std::vector<Rec> collect(tx::VcfReader& reader, const std::string& item) {
    std::vector<Rec> out;
    tx::query(reader, item, [&](const bcf1_t& record) {
        EXPECT_EQ(&record, reader.c.get()) << "a copy was handed out";
        Rec r;
        r.chrom = bcf_hdr_id2name(reader.header.hdr.get(), record.rid);
        r.pos = tx::POS(record);
        r.ref = std::string(tx::REF(record));
        for (int i = 0; i < tx::nALT(record); ++i)
            r.alt.emplace_back(tx::ALT(record, i));
        out.push_back(r);
    });
    return out;
}

enum class Kind { vcfGz, bcf };

struct Files {
    std::string indexedVcf, plainVcf, unindexedVcf, indexedBcf, unindexedBcf;
};

// The same records as a bgzipped VCF and a BCF, each with and without an index,
// and as an uncompressed VCF. Built once for the suite.
class VcfQuery : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<ScratchDir>();
        const std::string text = std::string(header) + body;
        files_.indexedVcf = makeVcfGz(*dir_, "indexed", text, true);
        files_.unindexedVcf = makeVcfGz(*dir_, "unindexed", text, false);
        files_.plainVcf = dir_->file("plain.vcf");
        writeBytes(files_.plainVcf, text);
        files_.indexedBcf = makeBcf(*dir_, "indexed", text, true);
        files_.unindexedBcf = makeBcf(*dir_, "unindexed", text, false);
    }
    static void TearDownTestSuite() { dir_.reset(); }
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    static void openOrFail(tx::VcfReader& reader, const std::string& path) {
        ASSERT_TRUE(tx::open(reader, path, 0)) << path;
    }

    static std::unique_ptr<ScratchDir> dir_;
    static Files files_;
};

std::unique_ptr<ScratchDir> VcfQuery::dir_;
Files VcfQuery::files_;

TEST_F(VcfQuery, WholeFileItemGivesEveryRecordInFileOrderWithoutAnIndex) {
    for (const std::string& path : {files_.unindexedVcf, files_.plainVcf, files_.unindexedBcf,
                                    files_.indexedVcf, files_.indexedBcf}) {
        for (const std::string item : {"*", "-3"}) {
            SCOPED_TRACE(path + " item " + item);
            tx::VcfReader reader;
            ASSERT_NO_FATAL_FAILURE(openOrFail(reader, path));
            EXPECT_EQ(collect(reader, item), allRecords);
            EXPECT_FALSE(reader.tidx) << "whole-file reading loaded a tabix index";
            EXPECT_FALSE(reader.bidx) << "whole-file reading loaded a CSI index";
        }
    }
}

TEST_F(VcfQuery, SecondWholeFileItemGivesNothing) {
    for (const std::string& path : {files_.unindexedVcf, files_.unindexedBcf}) {
        SCOPED_TRACE(path);
        tx::VcfReader reader;
        ASSERT_NO_FATAL_FAILURE(openOrFail(reader, path));
        EXPECT_EQ(collect(reader, "*").size(), allRecords.size());
        EXPECT_TRUE(collect(reader, "-3").empty());
        EXPECT_TRUE(collect(reader, "*").empty());
    }
}

// Where an indexed query leaves the file is htslib's business; the whole-file
// item must go on from there to the end, never back to the start. chr2 lies
// beyond the chr1 query, so something is left to read.
TEST_F(VcfQuery, WholeFileItemAfterAnIndexedItemReadsOnFromThere) {
    for (const std::string& path : {files_.indexedVcf, files_.indexedBcf}) {
        SCOPED_TRACE(path);
        tx::VcfReader reader;
        ASSERT_NO_FATAL_FAILURE(openOrFail(reader, path));
        EXPECT_EQ(collect(reader, "chr1"), recordsOf("chr1"));
        std::vector<Rec> rest = collect(reader, "*");
        ASSERT_FALSE(rest.empty());
        ASSERT_LE(rest.size(), allRecords.size());
        std::vector<Rec> tail(allRecords.end() - static_cast<std::ptrdiff_t>(rest.size()),
                              allRecords.end());
        EXPECT_EQ(rest, tail) << "not a run of records up to the end of the file";
        for (const Rec& r : rest)
            EXPECT_NE(r.chrom, "chr1") << r;
    }
}

struct RegionCase {
    std::string item;
    std::vector<Rec> expected;
};

TEST_F(VcfQuery, IndexedItems) {
    const std::vector<Rec> chr1 = recordsOf("chr1");
    const std::vector<RegionCase> cases = {
        {"chr1", chr1},
        {"chr2", recordsOf("chr2")},
        {"chr3", {}},  // declared, no records
        {"chrUn", {}}, // absent everywhere
        {"chr*", {}},  // a contig name, not the whole file
        {"-30", {}},
        {"chr1:25-45", {chr1[3], chr1[4]}}, // 30, and 40 by its span
        {"chr1:42-44", {chr1[4]}},          // only the deletion reaches here
        {"chr1:1-1", {chr1[0]}},
        {"chr1:51-1000", {}},
        {"chr2:1-10", {recordsOf("chr2")[0]}},
        {"chr1", chr1}, // again: the index is kept
    };
    for (const std::string& path : {files_.indexedVcf, files_.indexedBcf}) {
        tx::VcfReader reader;
        ASSERT_NO_FATAL_FAILURE(openOrFail(reader, path));
        for (const RegionCase& c : cases) {
            SCOPED_TRACE(path + " item " + c.item);
            EXPECT_EQ(collect(reader, c.item), c.expected);
        }
        EXPECT_TRUE(reader.tidx || reader.bidx);
    }
}

// Only the index of the file's own kind is loaded, once, at the first indexed item.
TEST_F(VcfQuery, IndexLoadedAtFirstIndexedItemAndKept) {
    struct Case {
        std::string path;
        bool tabix;
    };
    for (const Case& c : {Case{files_.indexedVcf, true}, Case{files_.indexedBcf, false}}) {
        SCOPED_TRACE(c.path);
        tx::VcfReader reader;
        ASSERT_NO_FATAL_FAILURE(openOrFail(reader, c.path));
        EXPECT_FALSE(reader.tidx);
        EXPECT_FALSE(reader.bidx);
        collect(reader, "chr2");
        EXPECT_EQ(static_cast<bool>(reader.tidx), c.tabix);
        EXPECT_EQ(static_cast<bool>(reader.bidx), !c.tabix);
        const void* loaded = c.tabix ? static_cast<const void*>(reader.tidx.get())
                                     : static_cast<const void*>(reader.bidx.get());
        collect(reader, "chr1");
        const void* after = c.tabix ? static_cast<const void*>(reader.tidx.get())
                                    : static_cast<const void*>(reader.bidx.get());
        EXPECT_EQ(loaded, after) << "index replaced by a later query";
    }
}

// Ends the run with exit code 2 at the first indexed item, before any record.
TEST_F(VcfQuery, IndexedItemWithoutIndexStops) {
    struct Case {
        std::string path, item;
    };
    const std::vector<Case> cases = {
        {files_.unindexedVcf, "chr1"}, {files_.unindexedBcf, "chr1"},
        {files_.unindexedVcf, "chr*"}, {files_.unindexedBcf, "-30"},
        {files_.plainVcf, "chr1"},     {files_.unindexedVcf, "chr1:1-20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " item " + c.item);
        tx::VcfReader reader;
        ASSERT_NO_FATAL_FAILURE(openOrFail(reader, c.path));
        const std::string fileName = std::filesystem::path(c.path).filename().string();
        EXPECT_EXIT(
            {
                // A record handed out before the stop would end the child by a signal.
                tx::query(reader, c.item, [](const bcf1_t&) { std::abort(); });
            },
            testing::ExitedWithCode(2), "(^|\n)[^\n]*" + fileName + "\n$");
    }
}

// Only the text before the first ":" is looked up, so a contig whose own name
// holds a ":" is out of reach of indexed items (htslib's own region reader
// would find it); the whole-file item still gives its records.
TEST_F(VcfQuery, ContigNameCutAtTheFirstColon) {
    ScratchDir dir;
    const std::string text = "##fileformat=VCFv4.2\n##contig=<ID=HLA:1,length=1000>\n"
                             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
                             "HLA:1\t1\t.\tA\tG\t.\t.\t.\nHLA:1\t5\t.\tC\tT\t.\t.\t.\n";
    for (const std::string& path :
         {makeVcfGz(dir, "colon", text, true), makeBcf(dir, "colon", text, true)}) {
        SCOPED_TRACE(path);
        tx::VcfReader reader;
        ASSERT_NO_FATAL_FAILURE(openOrFail(reader, path));
        for (const std::string item : {"HLA:1", "HLA:1:1-10", "HLA"}) {
            SCOPED_TRACE(item);
            EXPECT_TRUE(collect(reader, item).empty());
        }
        tx::VcfReader whole;
        ASSERT_NO_FATAL_FAILURE(openOrFail(whole, path));
        EXPECT_EQ(collect(whole, "*"),
                  (std::vector<Rec>{{"HLA:1", 1, "A", {"G"}}, {"HLA:1", 5, "C", {"T"}}}));
    }
}

// The unpack level decodes the alleles and FILTER but never INFO or FORMAT.
TEST_F(VcfQuery, BcfRecordsUnpackedToAllelesAndFilterOnly) {
    tx::VcfReader reader;
    ASSERT_NO_FATAL_FAILURE(openOrFail(reader, files_.indexedBcf));
    int seen = 0;
    tx::query(reader, "chr1:1-1", [&](const bcf1_t& record) {
        ++seen;
        EXPECT_EQ(record.unpacked & (BCF_UN_STR | BCF_UN_FLT), BCF_UN_STR | BCF_UN_FLT);
        EXPECT_EQ(record.unpacked & (BCF_UN_INFO | BCF_UN_FMT), 0);
    });
    EXPECT_EQ(seen, 1);
}

class VcfRecordErrors : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ScratchDir dir;
};

const char* sampleHeader = "##fileformat=VCFv4.2\n"
                           "##contig=<ID=chr1,length=1000>\n"
                           "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\n";

// htslib cannot parse a line with one sample column for two samples.
const char* shortLine = "chr1\t20\t.\tC\tT\t.\t.\t.\tGT\t0/1\n";

// A line that fails to parse is not handed out; the lines around it are.
TEST_F(VcfRecordErrors, TabixLineThatCannotBeParsedIsPassedOver) {
    const std::string text = std::string(sampleHeader) +
                             "chr1\t10\t.\tA\tG\t.\t.\t.\tGT\t0/1\t1/1\n" + shortLine +
                             "chr1\t30\t.\tG\tT\t.\t.\t.\tGT\t0/0\t0/1\n";
    tx::VcfReader reader;
    ASSERT_TRUE(tx::open(reader, makeVcfGz(dir, "bad", text, true), 0));
    std::vector<int64_t> positions;
    testing::internal::CaptureStderr();
    tx::query(reader, "chr1", [&](const bcf1_t& record) { positions.push_back(tx::POS(record)); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(positions, (std::vector<int64_t>{10, 30}));
    EXPECT_NE(err.find("warning: could not parse the VCF line at chr1:20, skipped\n"),
              std::string::npos)
        << err;
}

// A contig missing from the header leaves errcode 1 on the last record: no
// message, the query ends normally.
TEST_F(VcfRecordErrors, WholeFileEndingWithUndeclaredContigGoesOn) {
    const std::string text =
        std::string(header) + "chr1\t10\t.\tA\tG\t.\t.\t.\n" + "chrNew\t5\t.\tC\tT\t.\t.\t.\n";
    tx::VcfReader reader;
    ASSERT_TRUE(tx::open(reader, makeVcfGz(dir, "newctg", text, false), 0));
    testing::internal::CaptureStderr();
    std::vector<Rec> got = collect(reader, "*");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, (std::vector<Rec>{{"chr1", 10, "A", {"G"}}, {"chrNew", 5, "C", {"T"}}}));
    EXPECT_EQ(reader.c->errcode, BCF_ERR_CTG_UNDEF);
    EXPECT_EQ(err.find("errcode"), std::string::npos) << err;
}

// A parse error in the whole-file mode ends the loop (the lines after it are
// not read) and then the run, with exit code 2.
TEST_F(VcfRecordErrors, WholeFileParseErrorStops) {
    const std::string text = std::string(sampleHeader) +
                             "chr1\t10\t.\tA\tG\t.\t.\t.\tGT\t0/1\t1/1\n" + shortLine +
                             "chr1\t30\t.\tG\tT\t.\t.\t.\tGT\t0/0\t0/1\n";
    tx::VcfReader reader;
    ASSERT_TRUE(tx::open(reader, makeVcfGz(dir, "bad", text, false), 0));
    EXPECT_EXIT(
        {
            tx::query(reader, "*", [](const bcf1_t& record) {
                std::fprintf(stderr, "handed out %lld\n", static_cast<long long>(tx::POS(record)));
            });
        },
        testing::ExitedWithCode(2),
        "handed out 10\n(\\[[^\n]*\n)*[^\n]*:4\nlast read variant:chr1\t20\t[^\n]*\n$");
}

// A BCF cut in the middle of a block (its end-of-file block put back, so that
// it opens): the records before the damage are handed out in order, then the
// read error ends the run with exit code 2 rather than passing for the end of
// the file.
TEST_F(VcfRecordErrors, WholeFileReadOfADamagedBcfStops) {
    std::string text = "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=100000>\n"
                       "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";
    const int64_t nRecords = 20000;
    for (int64_t pos = 1; pos <= nRecords; ++pos)
        text += "chr1\t" + std::to_string(pos) + "\t.\tA\tG\t.\t.\t.\n";
    const std::string bcf = makeBcf(dir, "long", text, false);
    const std::string whole = readBytes(bcf);
    const std::string cut = dir.file("cut.bcf");
    writeBytes(cut, whole.substr(0, whole.size() / 2) + bgzfEofBlock());
    tx::VcfReader reader;
    ASSERT_TRUE(tx::open(reader, cut, 0));
    EXPECT_EXIT(
        {
            int64_t next = 1;
            tx::query(reader, "*", [&](const bcf1_t& record) {
                if (tx::POS(record) != next) std::exit(3);
                ++next;
            });
            std::fprintf(stderr, "read %lld records\n", static_cast<long long>(next - 1));
            std::exit(0);
        },
        testing::ExitedWithCode(2),
        "error reading variant record, errcode:[0-9]+\nlast read variant:chr1\t[0-9]+\t[^\n]*\n$");
}

// htslib's tabix reader fails on a blank line (result -2) and its iterator
// then gives nothing more of the region: the records after the line would be
// lost, so the query stops the run instead, naming the file. A region that
// does not reach the blank line reads as usual.
TEST_F(VcfRecordErrors, TabixBlankLineStopsTheRegionThatHoldsIt) {
    const std::string text = std::string(header) + "chr1\t10\t.\tA\tG\t.\t.\t.\n\n" +
                             "chr1\t30\t.\tG\tT\t.\t.\t.\n" + "chr2\t5\t.\tT\tA\t.\t.\t.\n";
    const std::string path = makeVcfGz(dir, "blank", text, true);
    {
        tx::VcfReader reader;
        ASSERT_TRUE(tx::open(reader, path, 0));
        EXPECT_EQ(collect(reader, "chr2"), (std::vector<Rec>{{"chr2", 5, "T", {"A"}}}));
    }
    tx::VcfReader reader;
    ASSERT_TRUE(tx::open(reader, path, 0));
    EXPECT_EXIT(
        {
            tx::query(reader, "chr1", [](const bcf1_t& record) {
                std::fprintf(stderr, "handed out %lld\n", static_cast<long long>(tx::POS(record)));
            });
        },
        testing::ExitedWithCode(2),
        "handed out 10\n(\\[[^\n]*\n|The offending[^\n]*\n)*"
        "error reading variant record from VCF file:[^\n]*blank\\.vcf\\.gz\n$");
}

// The whole-file reader reads a blank line as a record without alleles, which
// the pass leaves alone: no record is lost, none is read twice.
TEST_F(VcfRecordErrors, WholeFileReadsOnPastABlankLine) {
    const std::string text = std::string(header) + "chr1\t10\t.\tA\tG\t.\t.\t.\n\n" +
                             "chr1\t30\t.\tG\tT\t.\t.\t.\n" + "chr2\t5\t.\tT\tA\t.\t.\t.\n";
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "bgzipped" : "plain");
        std::string path = dir.file(compressed ? "wblank" : "wblank.vcf");
        if (compressed) {
            path = makeVcfGz(dir, "wblank", text, false);
        } else {
            writeBytes(path, text);
        }
        tx::VcfReader reader;
        ASSERT_TRUE(tx::open(reader, path, 0));
        std::vector<Rec> withAlleles;
        for (const Rec& r : collect(reader, "*"))
            if (!r.alt.empty()) withAlleles.push_back(r);
        EXPECT_EQ(withAlleles, (std::vector<Rec>{{"chr1", 10, "A", {"G"}},
                                                 {"chr1", 30, "G", {"T"}},
                                                 {"chr2", 5, "T", {"A"}}}));
    }
}

// A text VCF that is not BGZF-compressed has no BGZF stream for an index to
// read: an indexed item stops the run, even with a .tbi beside the file, and
// the whole file still reads.
TEST_F(VcfRecordErrors, IndexedItemOfAnUncompressedVcfStops) {
    const std::string text = std::string(header) + body;
    const std::string gz = makeVcfGz(dir, "source", text, true);
    const std::string plain = dir.file("plain.vcf");
    writeBytes(plain, text);
    writeBytes(plain + ".tbi", readBytes(gz + ".tbi"));
    for (const std::string item : {"chr1", "chr2:1-10"}) {
        SCOPED_TRACE(item);
        tx::VcfReader reader;
        ASSERT_TRUE(tx::open(reader, plain, 0));
        EXPECT_EXIT(tx::query(reader, item, [](const bcf1_t&) { std::abort(); }),
                    testing::ExitedWithCode(2),
                    "^VCF file is not BGZF-compressed, so it cannot be read through an "
                    "index:[^\n]*plain\\.vcf\n$");
    }
    tx::VcfReader reader;
    ASSERT_TRUE(tx::open(reader, plain, 0));
    EXPECT_EQ(collect(reader, "*"), allRecords);
}

// A block that fails to decompress in the middle of a bgzipped VCF: htslib's
// line reader passes over it without a failing result, so the damage shows
// only in the stream's error flag. Every mode stops there with exit code 2.
TEST_F(VcfRecordErrors, CorruptBlockInTheMiddleStops) {
    std::string text = std::string(header);
    for (int pos = 1; pos <= 30000; ++pos)
        text += "chr1\t" + std::to_string(pos) + "\t.\tA\tG\t.\t.\t.\n";
    const std::string gz = makeVcfGz(dir, "long", text, true);
    std::string bytes = readBytes(gz);
    // The second block.
    const auto spans = bgzfBlockSpans(bytes);
    ASSERT_GE(spans.size(), 4u) << "the file needs a third block before its end-of-file block";
    const size_t first = spans[0].second, second = spans[1].second;
    for (size_t i = first + second / 2; i < first + second / 2 + 4; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    const std::string damaged = dir.file("damaged.vcf.gz");
    writeBytes(damaged, bytes);
    writeBytes(damaged + ".tbi", readBytes(gz + ".tbi"));
    struct Case {
        std::string item, lastLine;
    };
    // The whole-file reader too: the record spliced across the gap is not shown.
    const std::string line = "error reading variant record from VCF file:[^\n]*damaged\\.vcf\\.gz";
    for (const Case& c : {Case{"chr1", line}, Case{"*", line}}) {
        SCOPED_TRACE(c.item);
        tx::VcfReader reader;
        ASSERT_TRUE(tx::open(reader, damaged, 0));
        EXPECT_EXIT(
            {
                int64_t next = 1;
                tx::query(reader, c.item, [&](const bcf1_t& record) {
                    if (tx::POS(record) != next) std::exit(3); // a record lost or spliced
                    ++next;
                });
                std::exit(0);
            },
            testing::ExitedWithCode(2), c.lastLine + "\n$");
    }
}

class VcfOpen : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ScratchDir dir;
};

TEST_F(VcfOpen, MissingFileGivesFalseWithTheReadersLine) {
    const std::string missing = dir.file("absent.vcf.gz");
    tx::VcfReader reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tx::open(reader, missing, 4));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(missing + ". No such file or directory\n"), std::string::npos) << err;
}

TEST_F(VcfOpen, HeaderThatCannotBeReadIsAnOSError) {
    const std::string notVcf = dir.file("reads.sam");
    writeBytes(notVcf, "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:1000\n");
    const std::string bam = dir.file("reads.bam");
    txtest::tool("samtools view -b -o " + txtest::shellQuoted(bam) + " " +
                 txtest::shellQuoted(notVcf));
    tx::VcfReader reader;
    const txtest::Refusal refusal = refusalOf([&] { (void)tx::open(reader, bam, 0); });
    EXPECT_EQ(refusal.kind, "OSError");
    EXPECT_NE(refusal.message.find("'" + bam + "'"), std::string::npos) << refusal.message;
}

// A BGZF file cut short has lost its end-of-file block: refused at open, as a
// BAM file is. Plain text has no such block and opens.
TEST_F(VcfOpen, BgzfFileWithoutEndOfFileBlockIsRefused) {
    const std::string text = std::string(header) + body;
    for (const std::string& path :
         {makeVcfGz(dir, "v", text, false), makeBcf(dir, "b", text, false)}) {
        SCOPED_TRACE(path);
        const std::string whole = readBytes(path);
        const std::string cut = path + ".cut";
        writeBytes(cut, whole.substr(0, whole.size() - bgzfEofBlock().size()));
        tx::VcfReader reader;
        const txtest::Refusal refusal = refusalOf([&] { (void)tx::open(reader, cut, 0); });
        EXPECT_EQ(refusal.message,
                  "invalid bgzf file '" + cut + "': its end-of-file block is missing");
        EXPECT_EQ(refusal.kind, "ValueError");
    }
    const std::string plain = dir.file("plain.vcf");
    writeBytes(plain, text);
    tx::VcfReader reader;
    EXPECT_TRUE(tx::open(reader, plain, 4));
}

// The BAM open refuses these first in a run, so the VCF open is tried alone here.
TEST_F(VcfOpen, RefusedThreadCounts) {
    const std::string vcf =
        makeVcfGz(dir, "v", std::string(header) + "chr1\t5\t.\tA\tG\t.\t.\t.\n", false);
    for (int64_t threads : {int64_t{-1}, int64_t{4294967296}, int64_t{-2147483649}}) {
        SCOPED_TRACE(threads);
        tx::VcfReader reader;
        const txtest::Refusal refusal = refusalOf([&] { (void)tx::open(reader, vcf, threads); });
        EXPECT_EQ(refusal.message, "error setting number of threads");
        EXPECT_EQ(refusal.kind, "ValueError");
    }
    tx::VcfReader reader;
    ASSERT_TRUE(tx::open(reader, vcf, 2));
    EXPECT_EQ(collect(reader, "*").size(), 1u);
}

} // namespace
