// Per-cell REF and ALT read counts at one SNP.
#ifndef TARVENIX_ALLELE_COUNT_H
#define TARVENIX_ALLELE_COUNT_H

#include "bam_reader.h"
#include "barcode_index.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

struct AlleleCount {
    int64_t cref = 0;
    int64_t calt = 0;
};

void inc_count_cref(AlleleCount& count);
void inc_count_calt(AlleleCount& count);

// The cells seen at one SNP with their counts, keyed by cell (the barcode's
// index in the BarcodeIndex) and visited in the order the cells were first
// seen. The storage is kept between SNPs so that counting allocates nothing
// once it has grown to the busiest SNP.
class SnpCellCounts {
  public:
    struct Entry {
        int64_t cellIndex;
        AlleleCount count;
    };

    explicit SnpCellCounts(int64_t nCells) : slotOfCell_(static_cast<size_t>(nCells), noSlot) {}

    // The entry of a cell, made with 0 and 0 on first use.
    AlleleCount& entry(int64_t cellIndex);

    // Forgets every entry.
    void clear();

    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    static constexpr int32_t noSlot = -1;
    std::vector<Entry> entries_;
    std::vector<int32_t> slotOfCell_;
};

// The base and quality a read shows at a reference position, as found by
// walking its CIGAR; `aligned` is false when no match operation of the read
// covers the position (it lies in a deletion or skip, or outside the read).
struct BaseAtSnp {
    bool aligned = false;
    char base = '.';
    int quality = 0;
};

// `snpPos0` is the 0-based reference position of the SNP.
BaseAtSnp baseAtSnp(const bam1_t& read, int64_t snpPos0);

// The bits of htslib's bam_cigar_type: whether an operation consumes query
// bases, reference bases, or both (the match operations M, = and X).
inline constexpr int consumesQuery = 1;
inline constexpr int consumesReference = 2;
inline constexpr int matchOperation = consumesQuery | consumesReference;

// The letters of htslib's 4-bit base codes.
inline constexpr char baseLetters[] = "=ACMGRSVTWYHKDBN";

// The CB tag as text: a one-character A field, or a Z or H field, which
// stays valid as long as the record is not overwritten. False for a missing
// tag or one of another type.
bool cellBarcode(const bam1_t* read, std::string_view& barcode);

// The comparison letters of a SNP: the first characters of REF and of its
// one ALT allele.
struct AlleleLetters {
    char ref;
    char alt;
};
AlleleLetters alleleLetters(const bcf1_t& record);

// The reference way of counting: one index query of the SNP's one base with
// region text "chrom:POS-POS" (the item alone for POS 0). Counts the reads of
// every listed cell at the SNP of `record` (exactly one ALT allele) into
// `counts`, which is cleared first. False after a read error, whose warning
// line it has written; the counts then hold the reads before the error.
bool countAllele(const bcf1_t& record, BamReader& bam, const std::string& chrom, int64_t minMAPQ,
                 const BarcodeIndex& barcodes, int64_t baseq, SnpCellCounts& counts);

// The same over an iterator already made for the SNP's query; takes it over.
bool countQueriedReads(HtsItrPtr iterator, const bcf1_t& record, BamReader& bam,
                       const std::string& chrom, int64_t minMAPQ, const BarcodeIndex& barcodes,
                       int64_t baseq, SnpCellCounts& counts);

// The region text of the per-SNP query: "chrom:POS-POS", or the item alone
// for POS 0; written into `buffer`, which the caller keeps between calls.
const char* regionText(std::string& buffer, const std::string& chrom, int64_t pos);

// The warning of a BAM read error at the SNP on 1-based `pos`.
void warnQueryFailed(int64_t error, const std::string& chrom, int64_t pos);

} // namespace tx

#endif
