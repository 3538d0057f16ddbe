// Counting the reads of each cell at one SNP: which reads count, and which
// base of a read lies on the SNP. Every case has a contig of its own in one
// BAM and one VCF, both made from text when the suite starts.
#include "allele_count.h"
#include "bam_reader.h"
#include "barcode_index.h"
#include "bind_hts.h"
#include "variants.h"
#include "vcf_reader.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using txtest::vcfLine;

// cell index -> (cref, calt)
using Counts = std::map<int64_t, std::pair<int64_t, int64_t>>;

struct Read {
    int flag;
    int64_t pos; // 1-based, as in SAM
    int mapq;
    std::string cigar;
    std::string seq;
    std::string qual;
    std::string tags; // tab-separated SAM aux fields
};

// An 8-base read from position 5 whose base 5 lies on a SNP at position 10.
// The other bases are C, so a neighbour taken by mistake shows neither allele.
Read covering(char base, const std::string& tags, int flag = 0, int mapq = 60,
              char snpQuality = 'I', char otherQuality = 'I') {
    return Read{flag,
                5,
                mapq,
                "8M",
                "CCCCC" + std::string(1, base) + "CC",
                std::string(5, otherQuality) + snpQuality + std::string(2, otherQuality),
                tags};
}

const std::vector<std::string> listedBarcodes = {"AAAC-1", "CCCG-1", "GGGT-1", "G", "1AE3", "5"};
const std::string cell0 = "CB:Z:AAAC-1";
const std::string cell1 = "CB:Z:CCCG-1";
const std::string cell2 = "CB:Z:GGGT-1";

struct ReadCase {
    std::string contig;
    std::string ref, alt;
    std::vector<Read> reads;
    int64_t minMAPQ, baseq;
    Counts expected;
};

// Most cases pair the read under test (cell 0) with a passing ALT read of
// cell 1, so that an empty result cannot come from a broken fixture.
std::vector<ReadCase> readCases() {
    const Read control = covering('G', cell1);
    return {
        {"ref_base", "A", "G", {covering('A', cell0)}, 20, 13, {{0, {1, 0}}}},
        {"alt_base", "A", "G", {covering('G', cell0)}, 20, 13, {{0, {0, 1}}}},
        // Placed on the SNP with a CIGAR, but flagged unmapped.
        {"unmapped_placed",
         "A",
         "G",
         {Read{4, 10, 60, "8M", "ACCCCCCC", "IIIIIIII", cell0}, control},
         20,
         13,
         {{1, {0, 1}}}},
        {"mapq_equal",
         "A",
         "G",
         {covering('A', cell0, 0, 20), control},
         20,
         13,
         {{0, {1, 0}}, {1, {0, 1}}}},
        {"mapq_below", "A", "G", {covering('A', cell0, 0, 19), control}, 20, 13, {{1, {0, 1}}}},
        // 255 is an unsigned byte: it must not read as -1. The control's 60 is
        // below this minimum.
        {"mapq_255", "A", "G", {covering('A', cell0, 0, 255), control}, 255, 13, {{0, {1, 0}}}},
        {"mapq_zero_min_negative",
         "A",
         "G",
         {covering('A', cell0, 0, 0), control},
         -5,
         13,
         {{0, {1, 0}}, {1, {0, 1}}}},
        {"duplicate", "A", "G", {covering('A', cell0, 0x400), control}, 20, 13, {{1, {0, 1}}}},
        {"secondary_supplementary_qcfail",
         "A",
         "G",
         {covering('A', cell0, 0x100), covering('G', cell1, 0x800), covering('A', cell2, 0x200)},
         20,
         13,
         {{0, {1, 0}}, {1, {0, 1}}, {2, {1, 0}}}},
        // A proper pair whose two mates both cover the SNP.
        {"both_mates",
         "A",
         "G",
         {covering('A', cell0, 0x1 | 0x2 | 0x20 | 0x40),
          covering('G', cell0, 0x1 | 0x2 | 0x10 | 0x80)},
         20,
         13,
         {{0, {1, 1}}}},
        {"no_cb", "A", "G", {covering('A', "UB:Z:AAAC-1"), control}, 20, 13, {{1, {0, 1}}}},
        {"cb_type_a",
         "A",
         "G",
         {covering('A', "CB:A:G"), control},
         20,
         13,
         {{1, {0, 1}}, {3, {1, 0}}}},
        {"cb_type_h",
         "A",
         "G",
         {covering('A', "CB:H:1AE3"), control},
         20,
         13,
         {{1, {0, 1}}, {4, {1, 0}}}},
        // "5" is listed, so a number taken as its text would be counted.
        {"cb_numeric_types",
         "A",
         "G",
         {covering('A', "CB:i:5"), covering('A', "CB:f:5"), covering('A', "CB:B:c,5"), control},
         20,
         13,
         {{1, {0, 1}}}},
        {"cb_case_prefix_suffix",
         "A",
         "G",
         {covering('A', "CB:Z:aaac-1"), covering('A', "CB:Z:AAAC-1x"), covering('A', "CB:Z:AAAC"),
          covering('A', "CB:Z:"), control},
         20,
         13,
         {{1, {0, 1}}}},
        // Qualities 13 ('.') and 12 ('-'); the neighbours have the other
        // outcome, so reading the wrong byte changes the result.
        {"baseq_equal",
         "A",
         "G",
         {covering('A', cell0, 0, 60, '.', '-'), control},
         20,
         13,
         {{0, {1, 0}}, {1, {0, 1}}}},
        {"baseq_below",
         "A",
         "G",
         {covering('A', cell0, 0, 60, '-', 'I'), control},
         20,
         13,
         {{1, {0, 1}}}},
        // No qualities stored: every byte is 255, which passes a baseq of 255
        // (the control's 40 does not).
        {"no_qualities",
         "A",
         "G",
         {Read{0, 5, 60, "8M", "CCCCCACC", "*", cell0}, control},
         20,
         255,
         {{0, {1, 0}}}},
        {"no_qualities_baseq_256",
         "A",
         "G",
         {Read{0, 5, 60, "8M", "CCCCCACC", "*", cell0}, control},
         20,
         256,
         {}},
        // No bases stored: the aligned index lies outside the read, "." and 0.
        {"no_sequence_baseq_13",
         "A",
         "G",
         {Read{0, 5, 60, "8M", "*", "*", cell0}, control},
         20,
         13,
         {{1, {0, 1}}}},
        {"no_sequence_baseq_0",
         "A",
         "G",
         {Read{0, 5, 60, "8M", "*", "*", cell0}, control},
         20,
         0,
         {{0, {0, 0}}, {1, {0, 1}}}},
        {"third_base_and_n",
         "A",
         "G",
         {covering('C', cell0), covering('N', cell2), control},
         20,
         13,
         {{0, {0, 0}}, {1, {0, 1}}, {2, {0, 0}}}},
        // An insertion written with its anchor base: REF is tested first.
        {"shared_first_letter",
         "A",
         "AT",
         {covering('A', cell0), covering('A', cell0), covering('T', cell1)},
         20,
         13,
         {{0, {2, 0}}, {1, {0, 0}}}},
        {"lower_case_alleles",
         "a",
         "g",
         {covering('A', cell0), covering('G', cell1)},
         20,
         13,
         {{0, {0, 0}}, {1, {0, 0}}}},
        {"symbolic_alt",
         "A",
         "<DEL>",
         {covering('A', cell0), covering('G', cell1)},
         20,
         13,
         {{0, {1, 0}}, {1, {0, 0}}}},
        {"reads_add_up",
         "A",
         "G",
         {covering('A', cell0), covering('G', cell0), covering('A', cell0), covering('A', cell0),
          covering('G', cell1), covering('G', cell1)},
         20,
         13,
         {{0, {3, 1}}, {1, {0, 2}}}},
        {"every_read_filtered",
         "A",
         "G",
         {covering('A', cell0, 0x4), covering('A', cell0, 0x400), covering('A', "CB:Z:TTTT-1")},
         20,
         13,
         {}},
    };
}

// A read whose CIGAR places the SNP somewhere particular. `index` is the
// query index of the base aligned to the SNP, or -1 when none is. The
// aligned base is always A (REF); the base a naive walk would land on is G
// (ALT) or, before a gap, A, so a wrong choice shows in the counts.
struct Placement {
    std::string contig;
    int64_t snpPos; // 1-based
    int64_t readPos;
    std::string cigar;
    std::string seq;
    int index;
};

std::vector<Placement> placements() {
    return {
        {"inside_m", 10, 5, "8M", "CCCCCACC", 5},
        {"after_leading_soft_clip", 10, 7, "2S6M", "GGCCCACC", 5},
        {"after_hard_clip_and_insertion", 10, 5, "2H2M2I4M", "CCGGCCCA", 7},
        {"first_base_after_deletion", 10, 5, "4M1D4M", "CCCCACCC", 4},
        {"last_m_before_insertion", 10, 5, "6M2I2M", "CCCCCACGCC", 5},
        {"last_m_before_soft_clip", 10, 5, "6M2S", "CCCCCACG", 5},
        {"last_m_before_deletion", 10, 5, "6M2D2M", "CCCGCACC", 5},
        {"last_m_before_skip", 10, 5, "6M5N2M", "GCCCCACC", 5},
        {"x_between_equals", 10, 5, "5=1X2=", "CCCCCACC", 5},
        {"last_aligned_base", 10, 5, "6M", "CCCCCA", 5},
        {"in_deletion", 10, 5, "4M3D4M", "CCACCCCC", -1},
        {"in_skip", 10, 5, "4M3N4M", "CCACCCCC", -1},
        {"in_leading_deletion", 10, 9, "3D5M", "ACCCC", -1},
        // Mapped but without CIGAR operations: it spans one base, nothing aligned.
        {"no_cigar", 10, 10, "*", "ACCCCCCC", -1},
        {"pos1_first_base", 1, 1, "5M", "ACCCC", 0},
        {"pos1_after_soft_clip", 1, 1, "2S5M", "GGACCCC", 2},
        // POS 0: no reference base, so no read has a base on the SNP.
        {"pos0_plain", 0, 1, "8M", "ACCCCCCC", -1},
        {"pos0_soft_clip", 0, 1, "3S5M", "GGAACCCC", -1},
    };
}

// Quality 30 + i at query index i, so a quality shows which byte was read.
std::string indexQualities(size_t length) {
    std::string qual;
    for (size_t i = 0; i < length; ++i)
        qual += static_cast<char>(33 + 30 + i);
    return qual;
}

std::string samLine(const std::string& name, const std::string& contig, const Read& r) {
    return name + "\t" + std::to_string(r.flag) + "\t" + contig + "\t" + std::to_string(r.pos) +
           "\t" + std::to_string(r.mapq) + "\t" + r.cigar + "\t*\t0\t0\t" + r.seq + "\t" + r.qual +
           (r.tags.empty() ? "" : "\t" + r.tags) + "\n";
}

class AlleleCountTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<txtest::ScratchDir>();
        std::vector<txtest::Contig> contigs;
        std::string samBody, vcfBody;
        int n = 0;
        for (const ReadCase& c : readCases()) {
            contigs.push_back({c.contig, 1000});
            vcfBody += vcfLine(c.contig, 10, c.ref, c.alt);
            for (const Read& r : c.reads)
                samBody += samLine("r" + std::to_string(n++), c.contig, r);
        }
        for (const Placement& p : placements()) {
            contigs.push_back({p.contig, 1000});
            vcfBody += vcfLine(p.contig, p.snpPos, "A", "G");
            Read r{0, p.readPos, 60, p.cigar, p.seq, indexQualities(p.seq.size()), cell0};
            samBody += samLine(p.contig, p.contig, r);
        }
        const std::string bam =
            txtest::makeBam(*dir_, "reads", txtest::samHeader(contigs) + samBody);
        // tabix warns about the record at POS 0, which is meant.
        const std::string vcf =
            txtest::makeVcfGz(*dir_, "snps", txtest::vcfHeader(contigs) + vcfBody, true);

        bam_ = std::make_unique<tx::BamReader>();
        ASSERT_TRUE(tx::open(*bam_, bam, 0));
        vcf_ = std::make_unique<tx::VcfReader>();
        ASSERT_TRUE(tx::open(*vcf_, vcf, 0));
        barcodes_ = std::make_unique<tx::BarcodeIndex>();
        for (const std::string& b : listedBarcodes)
            barcodes_->add(b);
        counts_ = std::make_unique<tx::SnpCellCounts>(barcodes_->size());
    }

    static void TearDownTestSuite() {
        counts_.reset();
        if (bam_) tx::close(*bam_);
        if (vcf_) tx::close(*vcf_);
        bam_.reset();
        vcf_.reset();
        dir_.reset();
    }

    // Counts the one SNP of `contig`. The same table serves every call, as in
    // a pass, so counts left over from an earlier SNP would show.
    static Counts count(const std::string& contig, int64_t minMAPQ, int64_t baseq) {
        Counts result;
        int records = 0;
        tx::query(*vcf_, contig, [&](const bcf1_t& record) {
            ++records;
            tx::countAllele(record, *bam_, contig, minMAPQ, *barcodes_, baseq, *counts_);
            for (const auto& e : counts_->entries()) {
                EXPECT_EQ(result.count(e.cellIndex), 0u) << "cell " << e.cellIndex << " twice";
                result[e.cellIndex] = {e.count.cref, e.count.calt};
            }
        });
        EXPECT_EQ(records, 1) << contig;
        return result;
    }

    // The one read of `contig`.
    static tx::BamRecordPtr readOf(const std::string& contig) {
        const hts::Api& h = hts::api();
        tx::BamRecordPtr read(h.bam_init1());
        tx::HtsItrPtr it(h.sam_itr_querys(bam_->idx.get(), bam_->hdr.get(), contig.c_str()));
        EXPECT_TRUE(it != nullptr) << contig;
        if (!it) return nullptr;
        EXPECT_GT(h.hts_itr_next(bam_->hts->fp.bgzf, it.get(), read.get(), bam_->hts.get()), 0)
            << contig;
        return read;
    }

    static std::unique_ptr<txtest::ScratchDir> dir_;
    static std::unique_ptr<tx::BamReader> bam_;
    static std::unique_ptr<tx::VcfReader> vcf_;
    static std::unique_ptr<tx::BarcodeIndex> barcodes_;
    static std::unique_ptr<tx::SnpCellCounts> counts_;
};

std::unique_ptr<txtest::ScratchDir> AlleleCountTest::dir_;
std::unique_ptr<tx::BamReader> AlleleCountTest::bam_;
std::unique_ptr<tx::VcfReader> AlleleCountTest::vcf_;
std::unique_ptr<tx::BarcodeIndex> AlleleCountTest::barcodes_;
std::unique_ptr<tx::SnpCellCounts> AlleleCountTest::counts_;

TEST_F(AlleleCountTest, ReadFiltersBarcodesQualitiesAndAlleles) {
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.contig);
        EXPECT_EQ(count(c.contig, c.minMAPQ, c.baseq), c.expected);
    }
}

TEST_F(AlleleCountTest, BaseAlignedToTheSnp) {
    for (const Placement& p : placements()) {
        SCOPED_TRACE(p.contig + " " + p.cigar);
        tx::BamRecordPtr read = readOf(p.contig);
        ASSERT_TRUE(read != nullptr);
        const tx::BaseAtSnp at = tx::baseAtSnp(*read, p.snpPos - 1);
        if (p.index >= 0) {
            EXPECT_TRUE(at.aligned);
            EXPECT_EQ(at.base, p.seq[static_cast<size_t>(p.index)]);
            EXPECT_EQ(at.quality, 30 + p.index);
        } else {
            EXPECT_FALSE(at.aligned);
        }
        // With baseq 0 even a "." base of quality 0 would make an entry, so
        // a read with nothing on the SNP must be passed over by the walk.
        const Counts expected = p.index >= 0 ? Counts{{0, {1, 0}}} : Counts{};
        EXPECT_EQ(count(p.contig, 20, 0), expected);
    }
}

TEST_F(AlleleCountTest, ContigMissingFromTheBamGivesAnEmptyTable) {
    // The VCF record of "inside_m" queried under names the BAM header lacks.
    for (const std::string chrom : {"absent", "*", "-3"}) {
        SCOPED_TRACE(chrom);
        int records = 0;
        tx::query(*vcf_, "inside_m", [&](const bcf1_t& record) {
            ++records;
            tx::countAllele(record, *bam_, chrom, 20, *barcodes_, 13, *counts_);
            EXPECT_TRUE(counts_->empty());
        });
        EXPECT_EQ(records, 1);
    }
}

} // namespace
