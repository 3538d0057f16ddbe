// The one-pass sweep against the per-SNP index query it stands in for. Each
// input is counted both ways, each on a reader of its own, and every SNP
// must get the same table: the same cells, in the same order, with the same
// counts, and the same lines on standard error. The inputs are a hand-made
// BAM with the shapes that are easy to get wrong (reads ending next to a SNP,
// long reference skips, items that the BAM names differently or not at all),
// random reads with many CIGAR shapes, and simulated gametes with dense SNPs;
// damaged BAMs check what the sweep keeps after a read error.
#include "snp_counter.h"

#include "allele_count.h"
#include "bam_reader.h"
#include "barcode_index.h"
#include "bind_hts.h"
#include "variants.h"
#include "vcf_reader.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using txtest::bgzfBlockSpans;
using txtest::Contig;
using txtest::makeBam;
using txtest::makeVcfGz;
using txtest::readBytes;
using txtest::samHeader;
using txtest::ScratchDir;
using txtest::shellQuoted;
using txtest::tool;
using txtest::toolOutput;
using txtest::vcfHeader;
using txtest::vcfLine;
using txtest::writeBytes;

// (cellIndex, cref, calt) of each entry, in entry order.
using Table = std::vector<std::array<int64_t, 3>>;

std::string text(const Table& table) {
    std::ostringstream out;
    out << "[";
    for (const auto& e : table)
        out << " (" << e[0] << "," << e[1] << "," << e[2] << ")";
    out << " ]";
    return out.str();
}

struct SnpTable {
    int64_t pos;
    std::string alleles;
    Table table;
    bool failed; // this SNP raised failedQueries()
};

struct WayRun {
    std::vector<SnpTable> snps;
    int64_t failedQueries = 0;
    std::string messages; // what the run wrote to standard error
};

int64_t entries(const WayRun& run) {
    int64_t n = 0;
    for (const SnpTable& s : run.snps)
        n += static_cast<int64_t>(s.table.size());
    return n;
}

int64_t countedReads(const WayRun& run) {
    int64_t n = 0;
    for (const SnpTable& s : run.snps)
        for (const auto& e : s.table)
            n += e[1] + e[2];
    return n;
}

// Standard error of a stretch of the test, sent to a file meanwhile. htslib
// and the counters write through the C stream, so it is flushed around the
// switch.
class CapturedStderr {
  public:
    CapturedStderr() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = dup(2);
        if (file_ != nullptr) dup2(fileno(file_), 2);
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string release() {
        restore();
        if (file_ == nullptr) return "";
        std::rewind(file_);
        std::string captured = txtest::readStream(file_);
        std::fclose(file_);
        file_ = nullptr;
        return captured;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

struct CountInputs {
    std::string bam;
    std::string vcf;
    const tx::BarcodeIndex* barcodes;
    int64_t minMAPQ = 20;
    int64_t baseq = 13;
};

// Counts every SNP of `item` (records with one ALT allele, as the pass asks)
// one way, on readers opened for this run alone.
WayRun runWay(const CountInputs& in, const std::string& item, tx::CountingWay way,
              int64_t threads = 0) {
    WayRun run;
    CapturedStderr captured;
    bool opened = false;
    {
        tx::BamReader bam;
        tx::VcfReader vcf;
        opened = tx::open(bam, in.bam, threads) && tx::open(vcf, in.vcf, 0);
        if (opened) {
            tx::SnpCounter counter(bam, *in.barcodes, in.minMAPQ, in.baseq, item, way);
            tx::query(vcf, item, [&](const bcf1_t& record) {
                if (tx::nALT(record) != 1) return;
                const int64_t before = counter.failedQueries();
                const tx::SnpCellCounts& counts = counter.count(record);
                SnpTable snp{tx::POS(record),
                             std::string(tx::REF(record)) + ">" + std::string(tx::ALT(record, 0)),
                             {},
                             counter.failedQueries() != before};
                for (const tx::SnpCellCounts::Entry& e : counts.entries())
                    snp.table.push_back({e.cellIndex, e.count.cref, e.count.calt});
                run.snps.push_back(std::move(snp));
            });
            run.failedQueries = counter.failedQueries();
        }
    }
    run.messages = captured.release();
    EXPECT_TRUE(opened) << in.bam << " / " << in.vcf << ": " << run.messages;
    return run;
}

// Both ways give the same table at every SNP; reports the first few that differ.
void expectSameTables(const WayRun& sweep, const WayRun& reference, const std::string& label) {
    ASSERT_EQ(sweep.snps.size(), reference.snps.size()) << label;
    int reported = 0;
    for (size_t i = 0; i < sweep.snps.size(); ++i) {
        const SnpTable& s = sweep.snps[i];
        const SnpTable& r = reference.snps[i];
        ASSERT_EQ(s.pos, r.pos) << label << " SNP #" << i;
        if (s.table == r.table && s.failed == r.failed) continue;
        ADD_FAILURE() << label << " SNP #" << i << " at POS " << s.pos << " " << s.alleles
                      << "\n  sweep     " << text(s.table) << (s.failed ? " failed" : "")
                      << "\n  reference " << text(r.table) << (r.failed ? " failed" : "");
        if (++reported == 10) {
            ADD_FAILURE() << label << ": further differences not shown";
            return;
        }
    }
}

// The sweep falls back to index queries where htslib lacks its calls; the
// comparison would then be between two runs of the reference.
bool sweepCallsBound() {
    const hts::Api& h = hts::api();
    return h.sam_itr_queryi && h.hts_parse_region && h.sam_hdr_name2tid && h.hts_get_log_level &&
           h.hts_set_log_level;
}

// Counts `item` both ways and requires the same result; returns the
// reference's run for the caller's checks of what the fixture holds.
WayRun expectSameBothWays(const CountInputs& in, const std::string& item,
                          int64_t sweepThreads = 0) {
    const std::string label = item + " (MAPQ " + std::to_string(in.minMAPQ) + ", baseq " +
                              std::to_string(in.baseq) + ", " + std::to_string(sweepThreads) +
                              " threads)";
    const WayRun sweep = runWay(in, item, tx::CountingWay::sweep, sweepThreads);
    const WayRun reference = runWay(in, item, tx::CountingWay::perSnpQuery);
    expectSameTables(sweep, reference, label);
    EXPECT_EQ(sweep.failedQueries, 0) << label;
    EXPECT_EQ(reference.failedQueries, 0) << label;
    EXPECT_EQ(sweep.messages, reference.messages) << label;
    return reference;
}

// The cells of the table at the first SNP on `pos`, in entry order.
std::vector<int64_t> cellsAt(const WayRun& run, int64_t pos) {
    std::vector<int64_t> cells;
    for (const SnpTable& s : run.snps) {
        if (s.pos != pos) continue;
        for (const auto& e : s.table)
            cells.push_back(e[0]);
        return cells;
    }
    ADD_FAILURE() << "no SNP at " << pos;
    return cells;
}

// Bases and qualities that differ from read to read and along a read, so that
// an entry at the wrong offset or of the wrong read changes the counts.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

struct Rng {
    uint64_t state;
    uint64_t next() { return mix(state++); }
    int64_t below(int64_t n) { return static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }
    int64_t range(int64_t lo, int64_t hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
};

int64_t queryLength(const std::string& cigar) {
    int64_t total = 0, number = 0;
    for (char c : cigar) {
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            continue;
        }
        if (c == 'M' || c == 'I' || c == 'S' || c == '=' || c == 'X') total += number;
        number = 0;
    }
    return total;
}

// ------------------------------------------------------------ hand-made reads

const std::vector<std::string> listedCells = {"AAAC-1", "CCCG-1", "GGGT-1",
                                              "TTTA-1", "ACGT-1", "TGCA-1"};

struct HandRead {
    HandRead(std::string contig_, int64_t pos_, std::string cigar_, int cell_, int flag_ = 0,
             int mapq_ = 60, std::string qual_ = "", bool noSequence_ = false)
        : contig(std::move(contig_)), pos(pos_), cigar(std::move(cigar_)), cell(cell_), flag(flag_),
          mapq(mapq_), qual(std::move(qual_)), noSequence(noSequence_) {}
    std::string contig;
    int64_t pos; // 1-based
    std::string cigar;
    int cell; // index into listedCells; -1 no CB tag, -2 a barcode not listed
    int flag;
    int mapq;
    std::string qual; // "" every base 'I'; "alternate" 'I' and '#'; "*"; else one character
    bool noSequence;
};

std::string samLine(const HandRead& r, int number) {
    const int64_t length = r.cigar == "*" ? 12 : queryLength(r.cigar);
    std::string seq, qual;
    for (int64_t k = 0; k < length; ++k) {
        seq += "ACGT"[mix(static_cast<uint64_t>(number) * 1000 + static_cast<uint64_t>(k)) & 3];
        if (r.qual.empty()) {
            qual += 'I';
        } else if (r.qual == "alternate") {
            qual += k % 2 == 0 ? 'I' : '#';
        } else {
            qual += r.qual[0];
        }
    }
    if (r.noSequence) seq = "*";
    if (r.noSequence || r.qual == "*") qual = "*";
    std::string line = "h" + std::to_string(number) + "\t" + std::to_string(r.flag) + "\t" +
                       r.contig + "\t" + std::to_string(r.pos) + "\t" + std::to_string(r.mapq) +
                       "\t" + r.cigar + "\t*\t0\t0\t" + seq + "\t" + qual;
    if (r.cell >= 0) line += "\tCB:Z:" + listedCells[static_cast<size_t>(r.cell)];
    if (r.cell == -2) line += "\tCB:Z:NNNN-1";
    return line + "\n";
}

std::vector<HandRead> handReads() {
    std::vector<HandRead> reads = {
        // "1": reads at and around the SNPs 99..118.
        {"1", 1, "5M", 1},
        {"1", 90, "10M", 0},     // ends on 99, one base before the SNP at 100
        {"1", 100, "10M", 1},    // starts on the SNP
        {"1", 101, "5M", 2},     // starts one base after it
        {"1", 40, "150M", 2},    // spans 40..189, across most SNPs of the contig
        {"1", 105, "4M3D6M", 3}, // 110 and 111 lie in the deletion; 112..117 after it
        {"1", 96, "5M2I5M", 4},  // insertion between 100 and 101
        {"1", 100, "3S5M", 5},   // clipped bases before the SNP
        {"1", 95, "5M3S", 0},    // clipped bases where 100..102 would be
        {"1", 100, "10M", 0, 4}, // unmapped, but placed with a CIGAR
        {"1", 100, "*", 1},      // mapped without CIGAR operations
        {"1", 98, "10M", -1},
        {"1", 98, "10M", -2},
        {"1", 98, "10M", 3, 1024},
        {"1", 98, "10M", 3, 0, 10},
        {"1", 98, "10M", 4, 0, 60, "-"}, // quality 12 everywhere
        {"1", 98, "10M", 4, 0, 60, "."}, // quality 13 everywhere
        {"1", 98, "10M", 5, 0, 60, "alternate"},
        {"1", 98, "12M", 2, 0, 60, "*"},
        {"1", 100, "10M", 5, 0, 60, "", true},
        {"1", 118, "1M", 1}, // one base, on the SNP one past the deletion read's end
        {"1", 150, "1X1=5M", 3, 256},
        {"1", 185, "5M", 4}, // ends on 189, the SNP at 190 is next
        {"1", 190, "5H5M2H", 5},
        {"1", 990, "11M", 0}, // reaches the last base of the contig
        {"1", 1000, "1M", 3},
        // Blocks whose last base is the one before a SNP, with no SNP inside.
        {"1", 600, "10M", 1},
        {"1", 620, "5M30N5M", 2},
        {"1", 598, "15M", 4, 0, 20},                // MAPQ on the minimum
        {"1", 597, "4S13M", 5, 0, 60, "alternate"}, // odd length: qualities start mid-byte
        // "2": long reference skips and the order of cells.
        {"2", 1, "200000N10M", 5},      // a skip from the first base on
        {"2", 100, "60M150000N50M", 4}, // 100..159, then 150160..150209
        {"2", 120, "10M100000N40M", 2}, // 120..129, then 100130..100169
        {"2", 140, "30M", 5},
        {"2", 200, "20M20000N20M20000N20M", 0}, // 200..219, 20220..20239, 40240..40259
        {"2", 290, "5M20D5M", 1},               // 300 and 305 lie in the deletion
        {"2", 500, "10M249000N10M", 1},         // 500..509, then 249510..249519
        {"2", 100125, "40M", 3},                // starts before the block of the read at 120
        {"2", 150150, "100M", 5},               // starts before the block of the read at 100
        {"2", 150160, "2S3M", 0},
        {"2", 399990, "11M", 0},  // reaches the last base
        {"2", 399995, "4M2S", 3}, // ends one before the SNP at 399999
        {"2", 399999, "2M", 4},
        // "4": SNPs on the first and the last base.
        {"4", 1, "10M", 0},
        {"4", 1, "3S7M", 1},
        {"4", 2, "5M", 2},
        {"4", 291, "10M", 3},
        {"4", 295, "6M4S", 4},
        {"4", 300, "1M", 5},
        // "5" and "5:20-20": with both in the header, "5:20-20" is ambiguous
        // as a region.
        {"5", 5, "40M", 0},
        {"5", 15, "20M", 1},
        {"5:20-20", 5, "40M", 2},
        {"5:20-20", 18, "10M", 3},
        // The BAM has no "6", but "6:50-50" is the name of a contig of its own.
        {"6:50-50", 30, "40M", 4},
        {"6:50-50", 45, "10M", 5},
    };
    // "-3": the contig of the whole-file items.
    for (int i = 0; i < 30; ++i) {
        const int64_t pos = 5 + 31 * i;
        const std::string cigar = i % 4 == 0 ? "30M200N30M" : i % 4 == 1 ? "5S60M" : "45M";
        reads.push_back({"-3", pos, cigar, (i * 5) % 6});
    }
    // "1": a stack of reads of interleaved cells under the SNP at 400.
    for (int i = 0; i < 12; ++i)
        reads.push_back({"1", 380 + i / 2, i % 3 == 0 ? "10M5N20M" : "30M", (i * 5) % 6});
    return reads;
}

const std::vector<Contig> handBamContigs = {{"1", 1000},      {"2", 400000},   {"3", 500},
                                            {"4", 300},       {"-3", 1000},    {"5", 100},
                                            {"5:20-20", 100}, {"6:50-50", 100}};

std::string handSnps() {
    std::string v;
    const auto add = [&v](const std::string& contig, std::vector<int64_t> positions) {
        for (int64_t p : positions) {
            const uint64_t ref = mix(static_cast<uint64_t>(p)) & 3;
            v += vcfLine(contig, p, std::string(1, "ACGT"[ref]),
                         std::string(1, "ACGT"[(ref + 1) % 4]));
        }
    };
    add("1", {1, 50, 99, 100, 101, 102});
    // Several records on one base: other ALT letters, two ALT alleles, none.
    v += vcfLine("1", 105, "A", "C");
    v += vcfLine("1", 105, "A", "G");
    v += vcfLine("1", 105, "A", "C,G");
    v += vcfLine("1", 105, "A", ".");
    v += vcfLine("1", 105, "A", "T");
    add("1", {110, 111, 117, 118, 150, 151, 189, 190, 194, 195,
              400, 400, 500, 601, 610, 611, 625, 660, 999, 1000});
    add("2", {150, 159, 160, 219, 220, 300, 305, 20210, 20230, 40250, 100150, 150200, 150200,
              150210, 200005, 249515, 399999, 400000, 400005});
    add("3", {10, 20});
    // POS 0 first: htslib reads it, and it has no base to count.
    add("4", {0, 1, 2, 299, 300});
    add("5", {10, 20, 20, 30});
    add("6", {40, 50, 60});
    add("absent", {10, 20});
    return v;
}

const std::vector<Contig> handVcfContigs = {{"1", 1000}, {"2", 500000}, {"3", 500},     {"4", 300},
                                            {"5", 100},  {"6", 100},    {"absent", 100}};

class SweepHandMadeTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<ScratchDir>();
        std::string sam = samHeader(handBamContigs);
        int number = 0;
        for (const HandRead& r : handReads())
            sam += samLine(r, number++);
        bam_ = makeBam(*dir_, "hand", sam);
        vcf_ = makeVcfGz(*dir_, "hand", vcfHeader(handVcfContigs) + handSnps(), true);

        // Whole-file items: two contigs, POS going back to 5 at the change.
        std::string twoContigs = vcfHeader({{"1", 1000}, {"2", 1000}});
        for (int64_t p : {10, 40, 100, 300, 301, 560, 900})
            twoContigs += vcfLine("1", p, "A", "G");
        for (int64_t p : {5, 36, 100, 200, 620, 800})
            twoContigs += vcfLine("2", p, "C", "T");
        wholeFileVcf_ = makeVcfGz(*dir_, "two_contigs", twoContigs, false);

        // Out of order within one contig, with POS 0 in the middle.
        std::string unsorted = vcfHeader({{"-3", 1000}});
        for (int64_t p : {500, 300, 300, 700, 0, 100, 950, 20, 960, 960, 40})
            unsorted += vcfLine("-3", p, "A", "T");
        unsortedVcf_ = makeVcfGz(*dir_, "unsorted", unsorted, false);

        barcodes_ = std::make_unique<tx::BarcodeIndex>();
        for (const std::string& b : listedCells)
            barcodes_->add(b);
    }
    static void TearDownTestSuite() {
        barcodes_.reset();
        dir_.reset();
    }

    static std::unique_ptr<ScratchDir> dir_;
    static std::string bam_, vcf_, wholeFileVcf_, unsortedVcf_;
    static std::unique_ptr<tx::BarcodeIndex> barcodes_;
};

std::unique_ptr<ScratchDir> SweepHandMadeTest::dir_;
std::string SweepHandMadeTest::bam_;
std::string SweepHandMadeTest::vcf_;
std::string SweepHandMadeTest::wholeFileVcf_;
std::string SweepHandMadeTest::unsortedVcf_;
std::unique_ptr<tx::BarcodeIndex> SweepHandMadeTest::barcodes_;

TEST_F(SweepHandMadeTest, EveryItemGivesTheTablesOfThePerSnpQuery) {
    ASSERT_TRUE(sweepCallsBound());
    struct Row {
        std::string item;
        std::string vcf;
        bool counts; // whether the item finds reads at all
    };
    const std::vector<Row> rows = {
        {"1", vcf_, true},
        {"2", vcf_, true},
        {"3", vcf_, false}, // a contig without reads
        {"4", vcf_, true},
        {"5", vcf_, true},
        {"5:20-20", vcf_, true},
        {"6", vcf_, true},
        {"absent", vcf_, false},
        {"2:100-400", vcf_, false}, // ranged: the BAM region text cannot be read
        {"*", wholeFileVcf_, false},
        {"-3", wholeFileVcf_, true},
        {"-3", unsortedVcf_, true},
        {"*", unsortedVcf_, false},
    };
    for (const auto& [minMAPQ, baseq] : {std::pair<int64_t, int64_t>{20, 13}, {0, 0}}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.item + " in " + row.vcf);
            CountInputs in{bam_, row.vcf, barcodes_.get(), minMAPQ, baseq};
            const WayRun reference = expectSameBothWays(in, row.item);
            EXPECT_GE(reference.snps.size(), 2u);
            if (row.counts) {
                EXPECT_GT(entries(reference), 0);
            } else {
                EXPECT_EQ(entries(reference), 0);
            }
        }
    }
}

// What the hand-made reads are meant to show, seen through the reference: if
// these fail, the fixture no longer holds the case that the comparison needs.
TEST_F(SweepHandMadeTest, FixtureHoldsTheCasesItNames) {
    const WayRun two =
        runWay(CountInputs{bam_, vcf_, barcodes_.get()}, "2", tx::CountingWay::perSnpQuery);
    // The read at 100 is first in the file, its block over 150200 starts
    // after the read at 150150; likewise the read at 120 against 100125.
    EXPECT_EQ(cellsAt(two, 150200), (std::vector<int64_t>{4, 5}));
    EXPECT_EQ(cellsAt(two, 100150), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(cellsAt(two, 159), (std::vector<int64_t>{4, 5}));
    EXPECT_EQ(cellsAt(two, 160), (std::vector<int64_t>{5}));
    EXPECT_EQ(cellsAt(two, 150210), (std::vector<int64_t>{5}));
    EXPECT_EQ(cellsAt(two, 300), (std::vector<int64_t>{}));
    EXPECT_EQ(cellsAt(two, 249515), (std::vector<int64_t>{1}));
    EXPECT_EQ(cellsAt(two, 40250), (std::vector<int64_t>{0}));
    EXPECT_EQ(cellsAt(two, 20210), (std::vector<int64_t>{}));
    EXPECT_EQ(cellsAt(two, 400000), (std::vector<int64_t>{0, 4}));

    const WayRun five =
        runWay(CountInputs{bam_, vcf_, barcodes_.get()}, "5", tx::CountingWay::perSnpQuery);
    // Both records on 20 fail to parse as a region, each with htslib's line.
    EXPECT_EQ(cellsAt(five, 20), (std::vector<int64_t>{}));
    EXPECT_NE(five.messages.find("ambiguous"), std::string::npos) << five.messages;
    EXPECT_EQ(cellsAt(five, 30), (std::vector<int64_t>{0, 1}));
    const WayRun six =
        runWay(CountInputs{bam_, vcf_, barcodes_.get()}, "6", tx::CountingWay::perSnpQuery);
    EXPECT_EQ(cellsAt(six, 40), (std::vector<int64_t>{}));
    EXPECT_EQ(cellsAt(six, 50), (std::vector<int64_t>{4, 5}));
}

// A CB tag behind a damaged aux field: htslib complains each time the read's
// tags are searched, and the sweep hands the rest to index queries.
TEST_F(SweepHandMadeTest, DamagedAuxFieldGivesTheSameTablesAndMessages) {
    ASSERT_TRUE(sweepCallsBound());
    std::string sam = samHeader({{"1", 1000}});
    for (int i = 0; i < 40; ++i) {
        const std::string seq(30, "ACGT"[i % 4]);
        sam += "a" + std::to_string(i) + "\t0\t1\t" + std::to_string(100 + 10 * i) +
               "\t60\t30M\t*\t0\t0\t" + seq + "\t" + std::string(30, 'I') + "\tXX:Z:tag" +
               std::to_string(i) + "\tCB:Z:" + listedCells[static_cast<size_t>(i % 6)] + "\n";
    }
    const std::string plain = makeBam(*dir_, "aux", sam);
    const std::string raw = dir_->file("aux.raw");
    tool("bgzip -dc " + shellQuoted(plain) + " > " + shellQuoted(raw));
    std::string bytes = readBytes(raw);
    const size_t at = bytes.find(std::string("XXZtag20\0", 9));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = '!'; // no aux type: the fields after it cannot be found
    writeBytes(raw, bytes);
    const std::string bam = dir_->file("aux_damaged.bam");
    tool("bgzip -c " + shellQuoted(raw) + " > " + shellQuoted(bam));
    tool("samtools index " + shellQuoted(bam));

    std::string snps = vcfHeader({{"1", 1000}});
    for (int64_t p = 95; p < 560; p += 7)
        snps += vcfLine("1", p, "A", "C");
    const std::string vcf = makeVcfGz(*dir_, "aux", snps, true);
    const WayRun reference = expectSameBothWays(CountInputs{bam, vcf, barcodes_.get()}, "1");
    EXPECT_GT(entries(reference), 50);
    EXPECT_NE(reference.messages.find("Corrupted aux data"), std::string::npos)
        << reference.messages;
}

// ---------------------------------------------------------------- random reads

// A random CIGAR: clips, one to four aligned blocks of M, = and X with
// insertions and padding inside, and deletions or skips of up to 150 kb
// between them.
std::string randomCigar(Rng& g, int64_t& refSpan) {
    std::string cigar;
    refSpan = 0;
    const auto op = [&cigar](int64_t n, char c) { cigar += std::to_string(n) + c; };
    if (g.chance(5)) op(g.range(1, 5), 'H');
    if (g.chance(15)) op(g.range(1, 10), 'S');
    const int64_t blocks = g.chance(30) ? g.range(2, 4) : 1;
    for (int64_t b = 0; b < blocks; ++b) {
        if (b > 0) {
            int64_t gap;
            const bool deletion = g.chance(40);
            if (deletion) {
                gap = g.range(1, 5);
            } else {
                const int64_t kind = g.below(10);
                gap = kind < 4   ? g.range(1, 50)
                      : kind < 7 ? g.range(1000, 20000)
                                 : g.range(100000, 150000);
            }
            op(gap, deletion ? 'D' : 'N');
            refSpan += gap;
        }
        const int64_t parts = g.range(1, 3);
        for (int64_t p = 0; p < parts; ++p) {
            if (p > 0 && g.chance(25)) op(g.range(1, 3), 'I');
            if (p > 0 && g.chance(5)) op(1, 'P');
            const int64_t n = g.range(1, 40);
            op(n, "MMM=X"[g.below(5)]);
            refSpan += n;
        }
    }
    if (g.chance(15)) op(g.range(1, 10), 'S');
    if (g.chance(5)) op(g.range(1, 5), 'H');
    return cigar;
}

struct RandomSet {
    std::string sam;
    std::string vcf;
};

// Reads on "r1" (wide, with long skips) and "r2" (short and deep), and SNPs
// both at random and on the first, last and next bases of read blocks.
RandomSet randomSet(uint64_t seed) {
    Rng g{seed};
    const std::vector<Contig> contigs = {{"r1", 400000}, {"r2", 5000}};
    RandomSet set{samHeader(contigs), vcfHeader(contigs)};
    std::map<std::string, std::vector<int64_t>> snps;
    const auto snpNear = [&](const std::string& contig, int64_t pos, int64_t length) {
        if (pos >= 1 && pos <= length) snps[contig].push_back(pos);
    };
    int number = 0;
    for (const auto& [contig, nReads] : {std::pair<std::string, int>{"r1", 1500}, {"r2", 800}}) {
        const int64_t length = contig == "r1" ? 400000 : 5000;
        for (int i = 0; i < nReads; ++i) {
            int64_t span = 0;
            std::string cigar;
            do {
                cigar = randomCigar(g, span);
            } while (span >= length || (contig == "r2" && span > 200));
            const int64_t pos = g.range(1, length - span);
            int flag = g.chance(50) ? 16 : 0;
            if (g.chance(3)) flag |= 1024;
            if (g.chance(3)) flag |= 4;
            if (g.chance(3)) flag |= 256;
            if (g.chance(2)) flag |= 2048;
            const bool noCigar = g.chance(2);
            const int64_t mapq = g.chance(10) ? g.range(0, 19) : g.range(20, 60);
            const int64_t qlen = noCigar ? 50 : queryLength(cigar);
            std::string seq, qual;
            for (int64_t k = 0; k < qlen; ++k) {
                seq += g.chance(1) ? 'N' : "ACGT"[g.below(4)];
                qual += static_cast<char>(33 + g.range(2, 40));
            }
            const int64_t missing = g.below(100);
            if (missing < 3) seq = "*";
            if (missing < 6) qual = "*";
            std::string line = "x" + std::to_string(number++) + "\t" + std::to_string(flag) + "\t" +
                               contig + "\t" + std::to_string(pos) + "\t" + std::to_string(mapq) +
                               "\t" + (noCigar ? "*" : cigar) + "\t*\t0\t0\t" + seq + "\t" + qual;
            const int64_t cb = g.below(100);
            if (cb < 85) {
                line += "\tCB:Z:" + listedCells[static_cast<size_t>(g.below(6))];
            } else if (cb < 95) {
                line += "\tCB:Z:NNNN-" + std::to_string(g.below(3));
            }
            set.sam += line + "\n";
            // SNPs on the edges of the read's blocks.
            if (!noCigar && g.chance(30)) {
                int64_t ref = pos, n = 0;
                for (char c : cigar) {
                    if (c >= '0' && c <= '9') {
                        n = n * 10 + (c - '0');
                        continue;
                    }
                    if (c == 'M' || c == '=' || c == 'X') {
                        snpNear(contig, ref - 1, length);
                        snpNear(contig, ref, length);
                        snpNear(contig, ref + n - 1, length);
                        snpNear(contig, ref + n, length);
                    }
                    if (c == 'M' || c == '=' || c == 'X' || c == 'D' || c == 'N') ref += n;
                    n = 0;
                }
            }
        }
        for (int i = 0; i < (contig == "r1" ? 1000 : 700); ++i)
            snpNear(contig, g.range(1, length), length);
    }
    for (auto& [contig, positions] : snps) {
        std::sort(positions.begin(), positions.end());
        for (int64_t p : positions) {
            const int64_t refCode = g.below(4);
            const char ref = "ACGT"[refCode];
            const char alt = "ACGT"[(refCode + g.range(1, 3)) % 4];
            set.vcf += vcfLine(contig, p, std::string(1, ref), std::string(1, alt));
            if (g.chance(5)) set.vcf += vcfLine(contig, p, std::string(1, ref), "T");
            if (g.chance(3)) set.vcf += vcfLine(contig, p, std::string(1, ref), "A,C");
        }
    }
    return set;
}

TEST(SweepRandomReadsTest, GivesTheTablesOfThePerSnpQuery) {
    ASSERT_TRUE(sweepCallsBound());
    ScratchDir dir;
    tx::BarcodeIndex barcodes;
    for (const std::string& b : listedCells)
        barcodes.add(b);
    for (uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const RandomSet set = randomSet(seed);
        const std::string name = "random" + std::to_string(seed);
        const std::string bam = makeBam(dir, name, set.sam);
        const std::string vcf = makeVcfGz(dir, name, set.vcf, true);
        for (const auto& [minMAPQ, baseq] : {std::pair<int64_t, int64_t>{20, 13}, {0, 0}}) {
            const CountInputs in{bam, vcf, &barcodes, minMAPQ, baseq};
            for (const std::string item : {"r1", "r2"}) {
                const WayRun reference = expectSameBothWays(in, item);
                EXPECT_GT(entries(reference), item == "r1" ? 1000 : 5000) << item;
            }
        }
    }
}

// ------------------------------------------------------------ simulated gametes

#ifdef TX_SIMULATOR

struct Simulated {
    std::string bam, vcf;
    tx::BarcodeIndex barcodes;
};

// A data set of the project's simulator with dense SNPs and many reads
// with soft clips and short indels.
void simulate(const ScratchDir& dir, const std::string& options, Simulated& out) {
    const std::string outDir = dir.file("sim");
    tool(std::string(TX_SIMULATOR) + " -o " + shellQuoted(outDir) + " -t 1 " + options);
    out.bam = outDir + "/sim.bam";
    out.vcf = outDir + "/sim.vcf.gz";
    out.barcodes = tx::readBarcodeList(outDir + "/sim_barcodes.txt");
}

TEST(SweepSimulatedTest, GivesTheTablesOfThePerSnpQuery) {
    ASSERT_TRUE(sweepCallsBound());
    ScratchDir dir;
    Simulated sim;
    simulate(dir,
             "--chroms 1,chrB,3 --lengths 30000,20000,12000 --cells 30 --snp-spacing 12 "
             "--depth 0.3 --special-frac 0.2 --cigar-frac 0.5 --foreign-barcodes 3",
             sim);
    ASSERT_EQ(sim.barcodes.size(), 30);
    const CountInputs in{sim.bam, sim.vcf, &sim.barcodes};
    for (const std::string item : {"1", "chrB", "3"}) {
        // The sweep with and without decompression threads.
        for (int64_t threads : {0, 3}) {
            const WayRun counted = expectSameBothWays(in, item, threads);
            EXPECT_GT(entries(counted), 1000) << item;
            EXPECT_GT(countedReads(counted), 1000) << item;
            EXPECT_GT(counted.snps.size(), 800u) << item;
        }
    }
}

// Reads cut off or spoiled in a middle BGZF block of the one contig, with the
// index of the whole file. Before the damage both ways read the same reads;
// the sweep must fail at least once, never hold counts the reference lacks,
// and once it has failed it counts exactly as the reference.
TEST(SweepSimulatedTest, DamagedBamKeepsTheTablesBeforeTheDamage) {
    ASSERT_TRUE(sweepCallsBound());
    ScratchDir dir;
    Simulated sim;
    simulate(dir,
             "--chroms 1 --lengths 60000 --cells 20 --snp-spacing 15 --depth 0.5 "
             "--special-frac 0.1 --cigar-frac 0.3 --foreign-barcodes 2",
             sim);
    const std::string bytes = readBytes(sim.bam);
    const std::vector<std::pair<size_t, size_t>> blocks = bgzfBlockSpans(bytes); // offset, size
    // Header, reads in enough blocks to have a middle, end-of-file block.
    ASSERT_GE(blocks.size(), 8u);
    const auto [middle, middleSize] = blocks[blocks.size() / 2];
    const std::string eofBlock = bytes.substr(blocks.back().first);

    struct Damage {
        std::string name;
        std::string bytes;
    };
    std::string corrupted = bytes;
    corrupted[middle + middleSize - 8] ^= static_cast<char>(0xFF); // the block's CRC
    const std::vector<Damage> damages = {
        {"truncated", bytes.substr(0, middle + middleSize / 2) + eofBlock},
        {"corrupted", corrupted},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string bam = dir.file(damage.name + ".bam");
        writeBytes(bam, damage.bytes);
        writeBytes(bam + ".bai", readBytes(sim.bam + ".bai"));
        // The last read that can be decoded from the start, as samtools sees it.
        const std::string last =
            toolOutput("samtools view " + shellQuoted(bam) + " 2>/dev/null | tail -n 1");
        std::istringstream fields(last);
        std::string name, flag, contig;
        int64_t lastReadPos = 0;
        fields >> name >> flag >> contig >> lastReadPos;
        ASSERT_GT(lastReadPos, 1000) << last;

        const CountInputs in{bam, sim.vcf, &sim.barcodes};
        const WayRun sweep = runWay(in, "1", tx::CountingWay::sweep);
        const WayRun reference = runWay(in, "1", tx::CountingWay::perSnpQuery);
        ASSERT_EQ(sweep.snps.size(), reference.snps.size());
        EXPECT_GT(sweep.failedQueries, 0);
        EXPECT_NE(sweep.messages.find("BAM query failed"), std::string::npos);

        size_t firstFailure = sweep.snps.size();
        int64_t before = 0, beforeEntries = 0;
        for (size_t i = 0; i < sweep.snps.size(); ++i) {
            const SnpTable& s = sweep.snps[i];
            const SnpTable& r = reference.snps[i];
            ASSERT_EQ(s.pos, r.pos);
            const std::string where = "SNP #" + std::to_string(i) + " at " + std::to_string(s.pos) +
                                      "\n  sweep     " + text(s.table) +
                                      (s.failed ? " failed" : "") + "\n  reference " +
                                      text(r.table) + (r.failed ? " failed" : "");
            if (s.failed && firstFailure == sweep.snps.size()) firstFailure = i;
            if (s.pos < lastReadPos) {
                // Every read that can reach this SNP lies before the damage.
                ++before;
                beforeEntries += static_cast<int64_t>(s.table.size());
                EXPECT_FALSE(s.failed) << where;
                EXPECT_FALSE(r.failed) << where;
                EXPECT_EQ(s.table, r.table) << where;
            } else if (i > firstFailure) {
                // From here on the sweep has handed over to index queries.
                EXPECT_EQ(s.table, r.table) << where;
                EXPECT_EQ(s.failed, r.failed) << where;
            } else {
                // The read error ends the SNP's reads early: the sweep's
                // cells are the first of the reference's, none with more.
                ASSERT_LE(s.table.size(), r.table.size()) << where;
                for (size_t e = 0; e < s.table.size(); ++e) {
                    EXPECT_EQ(s.table[e][0], r.table[e][0]) << where;
                    EXPECT_LE(s.table[e][1], r.table[e][1]) << where;
                    EXPECT_LE(s.table[e][2], r.table[e][2]) << where;
                }
            }
        }
        // The sweep reads on to the first read past each SNP, so the first
        // SNP at or after the last readable read is where it meets the damage.
        ASSERT_LT(firstFailure, sweep.snps.size());
        const auto firstAfter =
            std::find_if(sweep.snps.begin(), sweep.snps.end(),
                         [&](const SnpTable& s) { return s.pos >= lastReadPos; });
        ASSERT_NE(firstAfter, sweep.snps.end());
        EXPECT_EQ(sweep.snps[firstFailure].pos, firstAfter->pos);
        EXPECT_GT(before, 100);
        EXPECT_GT(beforeEntries, 100);
    }
}

#else

TEST(SweepSimulatedTest, NeedsTheSimulator) {
    GTEST_SKIP() << "built without the simulate_gametes target";
}

#endif

} // namespace
