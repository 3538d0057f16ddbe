// Per-cell REF and ALT read counts at one SNP.
#include "allele_count.h"

#include "checks.h"
#include "variants.h"

#include <charconv>
#include <cstdio>

namespace tx {

void inc_count_cref(AlleleCount& count) {
    count.cref = addChecked(count.cref, 1);
}
void inc_count_calt(AlleleCount& count) {
    count.calt = addChecked(count.calt, 1);
}

// The returned reference points into entries_, so a later call that adds another cell can leave it
// dangling. Use it up before asking for the next cell.
AlleleCount& SnpCellCounts::entry(int64_t cellIndex) {
    int32_t& slot = atDebugChecked(slotOfCell_, static_cast<size_t>(cellIndex));
    if (slot == noSlot) {
        // The slot number is the size before the push, so the first cell seen gets slot 0, the
        // second slot 1. Swapping the two steps would point one past the new entry.
        slot = static_cast<int32_t>(entries_.size());
        entries_.push_back(Entry{cellIndex, AlleleCount{}});
    }
    return entries_[static_cast<size_t>(slot)].count;
}

void SnpCellCounts::clear() {
    // Only the slots of cells seen at this SNP are reset, so the cost does not grow with the
    // number of listed cells. This must run before entries_ is emptied, since the entries tell
    // which slots to reset.
    for (const Entry& e : entries_)
        slotOfCell_[static_cast<size_t>(e.cellIndex)] = noSlot;
    entries_.clear();
}

// With a read at refPos0 100 and CIGAR 5S10M2D20M, position 107 falls in the 10M and gives k = 5 +
// 7 = 12. Position 111 falls in the 2D and is not aligned, while 112 opens the 20M at k = 15.
BaseAtSnp baseAtSnp(const bam1_t& read, int64_t snpPos0) {
    BaseAtSnp result;
    const uint32_t* cigar = bam_get_cigar(&read);
    int64_t queryOffset = 0;
    int64_t refPos0 = read.core.pos;
    for (uint32_t i = 0; i < read.core.n_cigar; ++i) {
        int op = bam_cigar_op(cigar[i]);
        int64_t length = bam_cigar_oplen(cigar[i]);
        int type = bam_cigar_type(op);
        const bool takesQuery = type & consumesQuery, takesRef = type & consumesReference;
        if (takesRef && snpPos0 < refPos0 + length) {
            // Earlier operations all ended at or before the SNP, so the first test holds only for
            // a SNP left of the read's start.
            if (snpPos0 < refPos0 || !takesQuery) return result; // deletion, skip or before
            int64_t k = queryOffset + (snpPos0 - refPos0);
            result.aligned = true;
            // A record may store no sequence (l_qseq 0). The read then still counts as aligned,
            // with base '.' and quality 0.
            if (k >= 0 && k < read.core.l_qseq) {
                result.base = baseLetters[bam_seqi(bam_get_seq(&read), k)];
                result.quality = bam_get_qual(&read)[k];
            }
            return result;
        }
        if (takesQuery) queryOffset += length;
        if (takesRef) refPos0 += length;
    }
    return result;
}

bool cellBarcode(const bam1_t* read, std::string_view& barcode) {
    const hts::Api& h = hts::api();
    uint8_t* field = h.bam_aux_get(read, "CB");
    if (field == nullptr) return false;
    switch (field[0]) {
    case 'A': {
        // Valid until the next call, like the record's own texts.
        static char letter;
        letter = h.bam_aux2A(field);
        barcode = std::string_view(&letter, 1);
        return true;
    }
    case 'Z':
    case 'H':
        barcode = std::string_view(notNil(h.bam_aux2Z(field)));
        return true;
    default:
        return false;
    }
}

AlleleLetters alleleLetters(const bcf1_t& record) {
    const std::string_view ref = REF(record);
    const std::string_view alt = ALT(record, 0);
    // An empty allele becomes '\0', which baseAtSnp never returns, so no read can match it. Of a
    // longer allele such as "AT" only the 'A' is compared.
    return AlleleLetters{ref.empty() ? '\0' : ref[0], alt.empty() ? '\0' : alt[0]};
}

const char* regionText(std::string& buffer, const std::string& chrom, int64_t pos) {
    buffer.assign(chrom);
    if (pos >= 1) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, pos).ptr;
        buffer += ':';
        // to_chars writes no terminating null, so the digits are appended by range. "chr1" with
        // pos 120 becomes "chr1:120-120".
        buffer.append(digits, end);
        buffer += '-';
        buffer.append(digits, end);
    }
    return buffer.c_str();
}

void warnQueryFailed(int64_t error, const std::string& chrom, int64_t pos) {
    std::fprintf(stderr, "warning: BAM query failed with error %lld for %s:%lld..%lld\n",
                 static_cast<long long>(error), chrom.c_str(), static_cast<long long>(pos - 1),
                 static_cast<long long>(pos));
}

namespace {

constexpr int bamBlockCacheBytes = 8 << 20;

// Neighbouring SNPs query the same stretch of the file, one index query each;
// keeping decompressed blocks saves inflating them again. htslib's threaded
// reader does not consult this cache, and the one-pass sweep reads each block
// once, so it is set up only when a query without threads first needs it.
void useBlockCache(BamReader& bam) {
    const hts::Api& h = hts::api();
    if (bam.blockCache) return;
    // Set even when no cache is made, so the decision is taken once per reader.
    bam.blockCache = true;
    if (!bam.threaded && h.hts_set_cache_size != nullptr)
        h.hts_set_cache_size(bam.hts.get(), bamBlockCacheBytes);
}

} // namespace

bool countAllele(const bcf1_t& record, BamReader& bam, const std::string& chrom, int64_t minMAPQ,
                 const BarcodeIndex& barcodes, int64_t baseq, SnpCellCounts& counts) {
    useBlockCache(bam);
    // Reused across calls.
    static std::string region;
    HtsItrPtr iterator(hts::api().sam_itr_querys(bam.idx.get(), bam.hdr.get(),
                                                 regionText(region, chrom, POS(record))));
    return countQueriedReads(std::move(iterator), record, bam, chrom, minMAPQ, barcodes, baseq,
                             counts);
}

bool countQueriedReads(HtsItrPtr iterator, const bcf1_t& record, BamReader& bam,
                       const std::string& chrom, int64_t minMAPQ, const BarcodeIndex& barcodes,
                       int64_t baseq, SnpCellCounts& counts) {
    const hts::Api& h = hts::api();
    // Clearing comes before the null check, so a SNP without an iterator yields empty counts and
    // not those of the previous SNP.
    counts.clear();
    const AlleleLetters letters = alleleLetters(record);
    const int64_t pos = POS(record);
    if (!iterator) return true;

    std::string_view barcode;
    bam1_t* read = bam.rec.get();
    htsFile* file = bam.hts.get();
    // htslib's own sam_itr_next hands the BGZF stream only to a BGZF file.
    BGZF* stream = file->is_bgzf ? file->fp.bgzf : nullptr;
    int64_t result;
    while ((result = h.hts_itr_next(stream, iterator.get(), read, file)) > 0) {
        const uint16_t flag = read->core.flag;
        // An unmapped read can carry its mate's position and so turn up in the query.
        if (flag & BAM_FUNMAP) continue;
        if (static_cast<int64_t>(read->core.qual) < minMAPQ) continue;
        if (flag & BAM_FDUP) continue;
        // The CIGAR walk is cheaper than the tag scan and decides as much.
        const BaseAtSnp snpBase = baseAtSnp(*read, pos - 1);
        if (!snpBase.aligned) continue;
        if (static_cast<int64_t>(snpBase.quality) < baseq) continue;
        if (!cellBarcode(read, barcode)) continue;
        const int64_t cellIndex = barcodes.find(barcode);
        if (cellIndex < 0) continue;
        // The entry is made before the base is compared, so a cell whose reads all show a third
        // letter is still listed, with 0 and 0.
        AlleleCount& count = counts.entry(cellIndex);
        if (snpBase.base == letters.ref) {
            inc_count_cref(count);
        } else if (snpBase.base == letters.alt) {
            inc_count_calt(count);
        }
    }
    iterator.reset();
    // The iterator returns -1 at the normal end of the region and a lower value on an error.
    if (result < -1) {
        warnQueryFailed(result, chrom, pos);
        return false;
    }
    return true;
}

} // namespace tx
