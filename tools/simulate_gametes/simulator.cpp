// simulate_gametes: the model and the files it writes.
//
// Model: per chromosome a random reference; heterozygous SNPs between two
// parental haplotypes (A carries REF, B carries ALT); every gamete is, per
// chromosome, a mosaic of A and B switching at a Poisson number of crossovers
// at uniform positions; each gamete gets sparse reads drawn from its own mosaic
// (plus sequencing errors) and tagged with its barcode in CB:Z.  A fraction of
// reads are "special" (duplicates, low MAPQ, unmapped but placed, secondary,
// supplementary, without CB, with a barcode not in the list) so that read
// filters matter.  On request a fraction of reads is split by one long
// reference skip (N), as spliced RNA reads are.
#include "simulator.h"

#include "random.h"

#include <htslib/bgzf.h>
#include <htslib/faidx.h>
#include <htslib/hts.h>
#include <htslib/sam.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace sim {
namespace {

constexpr char kBases[4] = {'A', 'C', 'G', 'T'};

// ---------------------------------------------------------------- model

enum Kind : uint8_t {
    NORMAL = 0,
    DUP,       // exact copy of the preceding NORMAL read, flagged 0x400
    LOWMAPQ,   // MAPQ 0..19, other haplotype
    UNMAPPED,  // 0x4 set but placed, with a CIGAR; other haplotype
    SECONDARY, // 0x100, own haplotype
    SUPPL,     // 0x800, hard-clipped, own haplotype
    NOCB,      // no CB, CR:Z carries the cell's barcode; other haplotype
    FOREIGN,   // CB not in the barcode list; random haplotype
    N_KINDS
};
constexpr int kNumSpecial = N_KINDS - 2; // DUP is made alongside a NORMAL read
constexpr Kind kSpecialKinds[] = {DUP, LOWMAPQ, UNMAPPED, SECONDARY, SUPPL, NOCB, FOREIGN};
static_assert(sizeof(kSpecialKinds) / sizeof(kSpecialKinds[0]) == kNumSpecial + 1,
              "every special kind is listed");
const char* kKindNames[N_KINDS] = {"normal",    "duplicate",     "low_mapq", "unmapped",
                                   "secondary", "supplementary", "no_cb",    "foreign_cb"};

struct ReadDesc {
    int32_t pos; // 0-based leftmost aligned base
    uint32_t cell;
    uint32_t id;  // unique within the chromosome; also breaks ties when sorting
    uint16_t len; // read length before hard clipping
    uint8_t kind;
    uint64_t seed;
};

struct Chrom {
    std::string name;
    int64_t len = 0;
    std::string ref;
    std::vector<int32_t> snp_pos; // 0-based, ascending
    std::vector<char> alt;
};

struct CellChrom {
    uint8_t start_hap = 0;   // 0 = A (REF), 1 = B (ALT)
    std::vector<int32_t> co; // 0-based first base of the new haplotype, ascending
};

// Phred quality distribution of bases: mostly high, with a tail to 2 so the
// base-quality filter matters; a handful of values keeps the BAM compressible.
struct QualTable {
    std::array<uint8_t, 100> q{};
    QualTable() {
        const std::pair<int, int> w[] = {{2, 3},   {5, 2},   {8, 2},   {11, 2}, {12, 2},
                                         {13, 2},  {14, 2},  {18, 3},  {22, 4}, {25, 4},
                                         {30, 10}, {33, 15}, {37, 35}, {40, 14}};
        size_t k = 0;
        for (const auto& [qual, weight] : w)
            for (int i = 0; i < weight; ++i)
                q[k++] = static_cast<uint8_t>(qual);
        if (k != q.size()) throw std::logic_error("quality weights must sum to 100");
    }
};

std::string random_barcode(Master& rng) {
    std::string s(16, 'A');
    for (auto& ch : s)
        ch = kBases[rng.below(4)];
    return s + "-1";
}

std::string join_path(const Options& o, const std::string& suffix) {
    return (std::filesystem::path(o.out_dir) / (o.prefix + suffix)).string();
}

class Simulator {
  public:
    explicit Simulator(const Options& o) : opt_(o), rng_(o.seed) {
        for (int q = 0; q <= 60; ++q)
            err_by_q_[q] = std::min(0.75, opt_.error_rate + std::pow(10.0, -q / 10.0));
    }

    void run();

  private:
    void make_barcodes();
    void make_chrom(size_t ci, Chrom& ch);
    void make_crossovers(const Chrom& ch, std::vector<CellChrom>& cc);
    std::vector<ReadDesc> make_reads(const Chrom& ch);
    void write_read(bam1_t* b, int tid, const Chrom& ch, const std::vector<CellChrom>& cc,
                    const ReadDesc& r);

    void open_outputs();
    void write_vcf_records(int rid, const Chrom& ch);
    void close_outputs();

    const Options& opt_;
    Master rng_;
    QualTable qual_;
    double err_by_q_[61];

    std::vector<std::string> barcodes_, foreign_;
    std::vector<double> cell_depth_;

    htsFile* bam_ = nullptr;
    sam_hdr_t* bam_hdr_ = nullptr;
    htsFile* vcf_ = nullptr;
    htsFile* bcf_ = nullptr;
    bcf_hdr_t* vcf_hdr_ = nullptr;
    FILE* truth_ = nullptr;
    FILE* fasta_ = nullptr;
    // htslib keeps only the pointer to an index file name until the index is saved
    std::string bai_fn_, csi_fn_;

    uint64_t n_snps_ = 0, n_co_ = 0, n_zero_co_ = 0;
    uint64_t n_kind_[N_KINDS] = {};
    uint64_t n_softclip_ = 0, n_ins_ = 0, n_del_ = 0, n_skip_ = 0;

    // scratch buffers reused across reads
    std::string seq_, qual_buf_;
    std::vector<uint32_t> cigar_;
};

void Simulator::make_barcodes() {
    std::unordered_set<std::string> used;
    auto fresh = [&]() {
        for (;;) {
            std::string b = random_barcode(rng_);
            if (used.insert(b).second) return b;
        }
    };
    for (int i = 0; i < opt_.cells; ++i)
        barcodes_.push_back(fresh());
    for (int i = 0; i < opt_.foreign_barcodes; ++i)
        foreign_.push_back(fresh());
    for (int i = 0; i < opt_.cells; ++i)
        cell_depth_.push_back(opt_.depth *
                              (1.0 - opt_.depth_spread + 2.0 * opt_.depth_spread * rng_.unit()));

    const std::string fn = join_path(opt_, "_barcodes.txt");
    FILE* f = std::fopen(fn.c_str(), "w");
    if (!f) die("cannot write " + fn + ": " + std::strerror(errno));
    if (opt_.barcode_comment)
        std::fprintf(f, "# simulate_gametes barcodes, seed %" PRIu64 "\n", opt_.seed);
    for (const auto& b : barcodes_)
        std::fprintf(f, "%s\n", b.c_str());
    if (std::fclose(f) != 0) die("error writing " + fn);
}

void Simulator::make_chrom(size_t ci, Chrom& ch) {
    ch.name = opt_.chroms[ci];
    ch.len = opt_.lengths[ci];
    ch.ref.resize(static_cast<size_t>(ch.len));
    // 32 bases per 64-bit draw
    for (int64_t i = 0; i < ch.len; i += 32) {
        uint64_t x = rng_();
        for (int64_t j = i; j < std::min(ch.len, i + 32); ++j, x >>= 2)
            ch.ref[j] = kBases[x & 3];
    }
    // Keep SNPs off the first and last bases so every SNP can be covered.
    const int64_t gap_hi = 2 * opt_.snp_spacing - 1;
    for (int64_t p = 10 + rng_.range(0, gap_hi - 1); p < ch.len - 10; p += rng_.range(1, gap_hi)) {
        ch.snp_pos.push_back(static_cast<int32_t>(p));
        const int r = static_cast<int>(std::find(kBases, kBases + 4, ch.ref[p]) - kBases);
        ch.alt.push_back(kBases[(r + 1 + static_cast<int>(rng_.below(3))) % 4]);
    }
}

void Simulator::make_crossovers(const Chrom& ch, std::vector<CellChrom>& cc) {
    cc.assign(opt_.cells, CellChrom{});
    const bool can_cross = ch.snp_pos.size() >= 2;
    // A crossover at 0-based x separates SNPs < x from SNPs >= x; keep it
    // strictly inside (first SNP, last SNP] so it changes something observable.
    const int64_t lo = can_cross ? ch.snp_pos.front() + 1 : 0;
    const int64_t hi = can_cross ? ch.snp_pos.back() : 0;
    for (int c = 0; c < opt_.cells; ++c) {
        CellChrom& x = cc[c];
        x.start_hap = static_cast<uint8_t>(rng_.below(2));
        const int k = can_cross ? rng_.poisson(opt_.crossovers) : 0;
        for (int i = 0; i < k; ++i) {
            // Rejection keeps positions distinct (and apart, with --min-co-gap);
            // give up on this crossover after many tries on a crowded chromosome.
            for (int attempt = 0; attempt < 1000; ++attempt) {
                const int64_t p = rng_.range(lo, hi);
                bool ok = true;
                for (int32_t q : x.co)
                    if (std::llabs(q - p) <= opt_.min_co_gap) ok = false;
                if (ok) {
                    x.co.push_back(static_cast<int32_t>(p));
                    break;
                }
            }
        }
        std::sort(x.co.begin(), x.co.end());
        n_co_ += x.co.size();
        if (x.co.empty()) ++n_zero_co_;
        std::fprintf(truth_, "%d\t%s\t%s\t%c\t%zu\t", c, barcodes_[c].c_str(), ch.name.c_str(),
                     x.start_hap ? 'B' : 'A', x.co.size());
        if (x.co.empty()) std::fputc('.', truth_);
        for (size_t i = 0; i < x.co.size(); ++i)
            std::fprintf(truth_, "%s%d", i ? "," : "", x.co[i] + 1);
        std::fputc('\n', truth_);
    }
}

std::vector<ReadDesc> Simulator::make_reads(const Chrom& ch) {
    std::vector<ReadDesc> reads;
    double expected = 0;
    const double mean_len = 0.5 * (opt_.min_len + opt_.max_len);
    for (int c = 0; c < opt_.cells; ++c)
        expected += cell_depth_[c] * static_cast<double>(ch.len) / mean_len;
    reads.reserve(static_cast<size_t>(expected * (1.0 + opt_.special_frac) * 1.01 + 16));
    // Room at the end for the longest reference span (read + deletion, or
    // read + skip).  Without skips the bound is the one it always was, so
    // the reads stay the same.
    const int64_t max_start = ch.len - opt_.max_len - 8 - (opt_.skip_frac > 0 ? opt_.skip_max : 0);
    uint32_t id = 0;
    for (int c = 0; c < opt_.cells; ++c) {
        const double n_exact = cell_depth_[c] * static_cast<double>(ch.len) / mean_len;
        uint64_t n = static_cast<uint64_t>(n_exact);
        if (rng_.unit() < n_exact - static_cast<double>(n)) ++n;
        for (uint64_t i = 0; i < n; ++i) {
            ReadDesc r{};
            r.pos = static_cast<int32_t>(rng_.range(0, max_start));
            r.cell = static_cast<uint32_t>(c);
            r.len = static_cast<uint16_t>(rng_.range(opt_.min_len, opt_.max_len));
            r.seed = rng_();
            r.kind = NORMAL;
            if (rng_.unit() < opt_.special_frac)
                r.kind = kSpecialKinds[rng_.below(kNumSpecial + 1)];
            if (r.kind == FOREIGN && foreign_.empty()) r.kind = NORMAL;
            if (r.kind == DUP) {
                ReadDesc orig = r;
                orig.kind = NORMAL;
                orig.id = id++;
                reads.push_back(orig);
            }
            r.id = id++;
            reads.push_back(r);
        }
    }
    std::sort(reads.begin(), reads.end(), [](const ReadDesc& a, const ReadDesc& b) {
        return a.pos != b.pos ? a.pos < b.pos : a.id < b.id;
    });
    return reads;
}

void Simulator::write_read(bam1_t* b, int tid, const Chrom& ch, const std::vector<CellChrom>& cc,
                           const ReadDesc& r) {
    SplitMix64 g(r.seed); // a duplicate shares its original's seed, hence its content
    const Kind kind = static_cast<Kind>(r.kind);
    ++n_kind_[kind];

    // --- CIGAR: S? M (I|D)? M S?, or H M / M H for supplementary reads
    cigar_.clear();
    int qlen = r.len;
    bool complex = g.unit() < opt_.cigar_frac;
    // Drawn only when skips are asked for, so that otherwise every read gets
    // the same random numbers as before the option existed.
    const bool skip = opt_.skip_frac > 0 && kind != SUPPL && g.unit() < opt_.skip_frac;
    if (kind == SUPPL) {
        const int h = static_cast<int>(g.range(10, r.len / 3));
        qlen = r.len - h;
        if (g.below(2)) {
            cigar_.push_back(bam_cigar_gen(h, BAM_CHARD_CLIP));
            cigar_.push_back(bam_cigar_gen(qlen, BAM_CMATCH));
        } else {
            cigar_.push_back(bam_cigar_gen(qlen, BAM_CMATCH));
            cigar_.push_back(bam_cigar_gen(h, BAM_CHARD_CLIP));
        }
        complex = false;
    } else if (skip) {
        const int m1 = static_cast<int>(g.range(5, qlen - 5));
        const int n = static_cast<int>(g.range(opt_.skip_min, opt_.skip_max));
        cigar_.push_back(bam_cigar_gen(m1, BAM_CMATCH));
        cigar_.push_back(bam_cigar_gen(n, BAM_CREF_SKIP));
        cigar_.push_back(bam_cigar_gen(qlen - m1, BAM_CMATCH));
        ++n_skip_;
    } else if (complex) {
        // 1..3 features out of {left clip, right clip, indel}
        int pick = static_cast<int>(g.range(1, 7));
        const int max_clip = std::min(20, qlen / 8);
        const int sl = (pick & 1) ? static_cast<int>(g.range(1, max_clip)) : 0;
        const int sr = (pick & 2) ? static_cast<int>(g.range(1, max_clip)) : 0;
        int ins = 0, del = 0;
        if (pick & 4) (g.below(2) ? ins : del) = static_cast<int>(g.range(1, 3));
        const int m = qlen - sl - sr - ins;
        const int m1 = static_cast<int>(g.range(5, m - 5));
        if (sl) cigar_.push_back(bam_cigar_gen(sl, BAM_CSOFT_CLIP));
        if (ins || del) {
            cigar_.push_back(bam_cigar_gen(m1, BAM_CMATCH));
            cigar_.push_back(ins ? bam_cigar_gen(ins, BAM_CINS) : bam_cigar_gen(del, BAM_CDEL));
            cigar_.push_back(bam_cigar_gen(m - m1, BAM_CMATCH));
        } else {
            cigar_.push_back(bam_cigar_gen(m, BAM_CMATCH));
        }
        if (sr) cigar_.push_back(bam_cigar_gen(sr, BAM_CSOFT_CLIP));
        if (sl || sr) ++n_softclip_;
        if (ins) ++n_ins_;
        if (del) ++n_del_;
    } else {
        cigar_.push_back(bam_cigar_gen(qlen, BAM_CMATCH));
    }

    // --- which haplotype the bases come from
    const CellChrom& cell = cc[r.cell];
    int hap_mode; // 0: the cell's own mosaic, 1: its complement, 2: fixed random
    switch (kind) {
    case LOWMAPQ:
    case UNMAPPED:
    case NOCB:
        hap_mode = 1;
        break;
    case FOREIGN:
        hap_mode = 2;
        break;
    default:
        hap_mode = 0;
    }
    const uint8_t fixed_hap = static_cast<uint8_t>(g.below(2));
    // haplotype at r.pos and the next crossover after it
    size_t co_i = static_cast<size_t>(std::upper_bound(cell.co.begin(), cell.co.end(), r.pos) -
                                      cell.co.begin());
    uint8_t hap = static_cast<uint8_t>((cell.start_hap + co_i) & 1);
    if (hap_mode == 1) hap ^= 1;
    if (hap_mode == 2) hap = fixed_hap;
    const bool follows_mosaic = hap_mode != 2;
    size_t snp_i = static_cast<size_t>(
        std::lower_bound(ch.snp_pos.begin(), ch.snp_pos.end(), r.pos) - ch.snp_pos.begin());

    // --- bases and qualities
    seq_.resize(qlen);
    qual_buf_.resize(qlen);
    int qi = 0;
    int64_t rp = r.pos;
    auto random_base = [&]() { return kBases[g.below(4)]; };
    for (uint32_t op : cigar_) {
        const int n = static_cast<int>(bam_cigar_oplen(op));
        switch (bam_cigar_op(op)) {
        case BAM_CMATCH:
            for (int k = 0; k < n; ++k, ++rp, ++qi) {
                if (follows_mosaic)
                    while (co_i < cell.co.size() && cell.co[co_i] <= rp) {
                        hap ^= 1;
                        ++co_i;
                    }
                char base = ch.ref[rp];
                while (snp_i < ch.snp_pos.size() && ch.snp_pos[snp_i] < rp)
                    ++snp_i;
                if (snp_i < ch.snp_pos.size() && ch.snp_pos[snp_i] == rp && hap)
                    base = ch.alt[snp_i];
                // one draw gives the quality (high half) and the error decision (low half)
                const uint64_t x = g();
                const uint8_t q = qual_.q[(x >> 32) % 100];
                if (unit_double(x << 32) < err_by_q_[q]) {
                    const int bi = static_cast<int>(std::find(kBases, kBases + 4, base) - kBases);
                    base = kBases[(bi + 1 + static_cast<int>(g.below(3))) % 4];
                }
                seq_[qi] = base;
                qual_buf_[qi] = static_cast<char>(q);
            }
            break;
        case BAM_CDEL:
        case BAM_CREF_SKIP:
            rp += n;
            break;
        case BAM_CINS:
        case BAM_CSOFT_CLIP:
            for (int k = 0; k < n; ++k, ++qi) {
                seq_[qi] = random_base();
                qual_buf_[qi] = static_cast<char>(qual_.q[g.below(100)]);
            }
            break;
        default:
            break; // hard clips consume nothing
        }
    }

    // --- flags and MAPQ
    uint16_t flag = g.below(2) ? BAM_FREVERSE : 0;
    int mapq = g.below(100) < 85 ? 60 : static_cast<int>(g.range(20, 59));
    switch (kind) {
    case DUP:
        flag |= BAM_FDUP;
        break;
    case LOWMAPQ:
        mapq = static_cast<int>(g.range(0, 19));
        break;
    case UNMAPPED:
        flag = BAM_FUNMAP;
        break;
    case SECONDARY:
        flag |= BAM_FSECONDARY;
        break;
    case SUPPL:
        flag |= BAM_FSUPPLEMENTARY;
        break;
    default:
        break;
    }

    char name[64];
    const int lname = std::snprintf(name, sizeof name, "sim.%s.%" PRIu32, ch.name.c_str(), r.id);
    if (bam_set1(b, static_cast<size_t>(lname), name, flag, tid, r.pos, static_cast<uint8_t>(mapq),
                 cigar_.size(), cigar_.data(), -1, -1, 0, static_cast<size_t>(qlen), seq_.data(),
                 qual_buf_.data(), 64) < 0)
        die("bam_set1 failed");

    char umi[11];
    for (int k = 0; k < 10; ++k)
        umi[k] = kBases[g.below(4)];
    umi[10] = '\0';
    const std::string* bc = &barcodes_[r.cell];
    if (kind == FOREIGN) {
        bc = &foreign_[g.below(foreign_.size())];
    }
    const char* cb_tag = kind == NOCB ? "CR" : "CB";
    if (bam_aux_append(b, cb_tag, 'Z', static_cast<int>(bc->size() + 1),
                       reinterpret_cast<const uint8_t*>(bc->c_str())) < 0 ||
        bam_aux_append(b, "UB", 'Z', 11, reinterpret_cast<const uint8_t*>(umi)) < 0)
        die("bam_aux_append failed");
}

void Simulator::open_outputs() {
    // BAM header with every chromosome, so the whole file is written in one pass
    kstring_t text = KS_INITIALIZE;
    ksprintf(&text, "@HD\tVN:1.6\tSO:coordinate\n");
    for (size_t i = 0; i < opt_.chroms.size(); ++i)
        ksprintf(&text, "@SQ\tSN:%s\tLN:%" PRId64 "\n", opt_.chroms[i].c_str(), opt_.lengths[i]);
    ksprintf(&text, "@PG\tID:simulate_gametes\tPN:simulate_gametes\tVN:%s\n", kVersion);
    bam_hdr_ = sam_hdr_parse(ks_len(&text), ks_str(&text));
    ks_free(&text);
    if (!bam_hdr_) die("cannot build the BAM header");
    const std::string bam_fn = join_path(opt_, ".bam");
    bai_fn_ = bam_fn + ".bai";
    bam_ = sam_open(bam_fn.c_str(), "wb");
    if (!bam_) die("cannot write " + bam_fn);
    if (opt_.threads > 1) hts_set_threads(bam_, opt_.threads);
    if (sam_hdr_write(bam_, bam_hdr_) < 0) die("cannot write the BAM header");
    if (sam_idx_init(bam_, bam_hdr_, 0, bai_fn_.c_str()) < 0) die("cannot start the BAM index");

    vcf_hdr_ = bcf_hdr_init("w");
    bcf_hdr_append(vcf_hdr_, "##source=simulate_gametes");
    for (size_t i = 0; i < opt_.chroms.size(); ++i) {
        const std::string line =
            "##contig=<ID=" + opt_.chroms[i] + ",length=" + std::to_string(opt_.lengths[i]) + ">";
        if (bcf_hdr_append(vcf_hdr_, line.c_str()) < 0) die("cannot add contig to VCF header");
    }
    if (bcf_hdr_sync(vcf_hdr_) < 0) die("cannot build the VCF header");
    const std::string vcf_fn = join_path(opt_, ".vcf.gz");
    vcf_ = hts_open(vcf_fn.c_str(), "wz");
    if (!vcf_) die("cannot write " + vcf_fn);
    if (bcf_hdr_write(vcf_, vcf_hdr_) < 0) die("cannot write the VCF header");
    if (opt_.bcf) {
        const std::string bcf_fn = join_path(opt_, ".bcf");
        bcf_ = hts_open(bcf_fn.c_str(), "wb");
        if (!bcf_) die("cannot write " + bcf_fn);
        if (bcf_hdr_write(bcf_, vcf_hdr_) < 0) die("cannot write the BCF header");
        csi_fn_ = bcf_fn + ".csi";
        if (bcf_idx_init(bcf_, vcf_hdr_, 14, csi_fn_.c_str()) < 0)
            die("cannot start the BCF index");
    }

    const std::string truth_fn = join_path(opt_, "_truth.tsv");
    truth_ = std::fopen(truth_fn.c_str(), "w");
    if (!truth_) die("cannot write " + truth_fn + ": " + std::strerror(errno));
    std::fprintf(truth_, "# simulate_gametes %s seed %" PRIu64 "; A = REF haplotype, B = ALT\n",
                 kVersion, opt_.seed);
    std::fprintf(truth_, "cell\tbarcode\tchrom\tstart_hap\tn_co\tpositions\n");

    if (opt_.fasta) {
        const std::string fa_fn = join_path(opt_, ".fa");
        fasta_ = std::fopen(fa_fn.c_str(), "w");
        if (!fasta_) die("cannot write " + fa_fn + ": " + std::strerror(errno));
    }
}

void Simulator::write_vcf_records(int rid, const Chrom& ch) {
    bcf1_t* rec = bcf_init();
    int pass = bcf_hdr_id2int(vcf_hdr_, BCF_DT_ID, "PASS");
    char alleles[4] = {0, ',', 0, 0};
    for (size_t i = 0; i < ch.snp_pos.size(); ++i) {
        bcf_clear(rec);
        rec->rid = rid;
        rec->pos = ch.snp_pos[i];
        alleles[0] = ch.ref[ch.snp_pos[i]];
        alleles[2] = ch.alt[i];
        bcf_update_alleles_str(vcf_hdr_, rec, alleles);
        rec->qual = 60;
        bcf_update_filter(vcf_hdr_, rec, &pass, 1);
        if (bcf_write(vcf_, vcf_hdr_, rec) < 0) die("error writing VCF record");
        if (bcf_ && bcf_write(bcf_, vcf_hdr_, rec) < 0) die("error writing BCF record");
    }
    bcf_destroy(rec);
    n_snps_ += ch.snp_pos.size();
}

void Simulator::close_outputs() {
    if (sam_idx_save(bam_) < 0) die("cannot write the BAM index");
    if (sam_close(bam_) < 0) die("error closing the BAM");
    sam_hdr_destroy(bam_hdr_);
    if (hts_close(vcf_) < 0) die("error closing the VCF");
    const std::string vcf_fn = join_path(opt_, ".vcf.gz");
    if (tbx_index_build3(vcf_fn.c_str(), nullptr, 0, opt_.threads, &tbx_conf_vcf) < 0)
        die("cannot index " + vcf_fn);
    if (bcf_) {
        if (bcf_idx_save(bcf_) < 0) die("cannot write the BCF index");
        if (hts_close(bcf_) < 0) die("error closing the BCF");
    }
    bcf_hdr_destroy(vcf_hdr_);
    if (std::fclose(truth_) != 0) die("error writing the truth table");
    if (fasta_) {
        if (std::fclose(fasta_) != 0) die("error writing the FASTA");
        const std::string fa_fn = join_path(opt_, ".fa");
        if (fai_build(fa_fn.c_str()) < 0) die("cannot index " + fa_fn);
    }
}

void Simulator::run() {
    const auto t0 = std::chrono::steady_clock::now();
    std::error_code ec;
    std::filesystem::create_directories(opt_.out_dir, ec);
    if (ec) die("cannot create " + opt_.out_dir + ": " + ec.message());
    make_barcodes();
    open_outputs();

    bam1_t* b = bam_init1();
    uint64_t n_reads = 0;
    for (size_t ci = 0; ci < opt_.chroms.size(); ++ci) {
        Chrom ch;
        make_chrom(ci, ch);
        std::vector<CellChrom> cc;
        make_crossovers(ch, cc);
        write_vcf_records(static_cast<int>(ci), ch);
        if (fasta_) {
            std::fprintf(fasta_, ">%s\n", ch.name.c_str());
            for (int64_t i = 0; i < ch.len; i += 60)
                std::fprintf(fasta_, "%.*s\n", static_cast<int>(std::min<int64_t>(60, ch.len - i)),
                             ch.ref.data() + i);
        }
        const std::vector<ReadDesc> reads = make_reads(ch);
        for (const ReadDesc& r : reads) {
            write_read(b, static_cast<int>(ci), ch, cc, r);
            if (sam_write1(bam_, bam_hdr_, b) < 0) die("error writing the BAM");
        }
        n_reads += reads.size();
        std::fprintf(stderr, "simulate_gametes: chromosome %s: %zu SNPs, %zu reads\n",
                     ch.name.c_str(), ch.snp_pos.size(), reads.size());
    }
    bam_destroy1(b);
    close_outputs();
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    const std::string sum_fn = join_path(opt_, "_summary.txt");
    std::ofstream sum(sum_fn);
    sum << "seed=" << opt_.seed << "\n"
        << "chromosomes=" << opt_.chroms.size() << "\n"
        << "cells=" << opt_.cells << "\n"
        << "snps=" << n_snps_ << "\n"
        << "reads=" << n_reads << "\n";
    for (int k = 0; k < N_KINDS; ++k)
        sum << "reads_" << kKindNames[k] << "=" << n_kind_[k] << "\n";
    sum << "reads_soft_clipped=" << n_softclip_ << "\n"
        << "reads_insertion=" << n_ins_ << "\n"
        << "reads_deletion=" << n_del_ << "\n";
    if (opt_.skip_frac > 0) sum << "reads_ref_skip=" << n_skip_ << "\n";
    sum << "crossovers=" << n_co_ << "\n"
        << "cell_chroms_without_crossover=" << n_zero_co_ << "\n";
    sum.close();
    if (!sum) die("error writing " + sum_fn);
    std::fprintf(stderr,
                 "simulate_gametes: %d cells, %" PRIu64 " SNPs, %" PRIu64 " reads, %" PRIu64
                 " crossovers in %.1f s\n",
                 opt_.cells, n_snps_, n_reads, n_co_, secs);
}

} // namespace

void simulate(const Options& options) {
    Simulator simulator(options);
    simulator.run();
}

} // namespace sim
