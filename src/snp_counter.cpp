// Counting the reads of every listed cell at the SNPs of one chromosome item.
#include "snp_counter.h"

#include "variants.h"

namespace tx {
namespace {

bool sweepCallsBound() {
    const hts::Api& h = hts::api();
    return h.sam_itr_queryi && h.hts_parse_region && h.sam_hdr_name2tid && h.hts_get_log_level &&
           h.hts_set_log_level;
}

// The contig lookup that htslib's own region queries of a BAM use.
int contigId(void* header, const char* name) {
    return hts::api().sam_hdr_name2tid(static_cast<sam_hdr_t*>(header), name);
}

} // namespace

SnpCounter::SnpCounter(BamReader& bam, const BarcodeIndex& barcodes, int64_t minMAPQ, int64_t baseq,
                       const std::string& chrom, CountingWay way)
    : bam_(bam), barcodes_(barcodes), minMAPQ_(minMAPQ), baseq_(baseq), chrom_(chrom),
      counts_(barcodes.size()), sweep_(barcodes, minMAPQ, baseq),
      sweeping_(way == CountingWay::sweep && bam.hts->format.format == htsExactFormat::bam &&
                bam.hts->is_bgzf && sweepCallsBound()) {}

const SnpCellCounts& SnpCounter::count(const bcf1_t& record) {
    const int64_t pos = POS(record);
    const bool inOrder = !anySnp_ || pos >= previousPos_;
    anySnp_ = true;
    previousPos_ = pos;
    const bool ok =
        sweeping_ && inOrder && pos >= 1 ? countBySweep(record, pos) : countByQuery(record);
    if (!ok) {
        ++failedQueries_;
        sweeping_ = false;
    }
    return counts_;
}

bool SnpCounter::countByQuery(const bcf1_t& record) {
    // The query moves the file position under the sweep.
    sweep_.stop();
    return countAllele(record, bam_, chrom_, minMAPQ_, barcodes_, baseq_, counts_);
}

bool SnpCounter::countBySweep(const bcf1_t& record, int64_t pos) {
    const hts::Api& h = hts::api();
    // Read the region text exactly as the per-SNP query would, so that the
    // same contig is found (or none, with the same messages from htslib).
    int tid = -1;
    hts_pos_t begin = 0, end = 0;
    if (!h.hts_parse_region(regionText(region_, chrom_, pos), &tid, &begin, &end, contigId,
                            bam_.hdr.get(), HTS_PARSE_THOUSANDS_SEP)) {
        counts_.clear();
        return true;
    }
    const auto queryParsed = [&] {
        sweep_.stop();
        HtsItrPtr iterator(h.sam_itr_queryi(bam_.idx.get(), tid, begin, end));
        return countQueriedReads(std::move(iterator), record, bam_, chrom_, minMAPQ_, barcodes_,
                                 baseq_, counts_);
    };
    // A name that htslib reads as more than the one base (a contig whose own
    // name ends in ":POS-POS") is left to the query.
    if (begin != pos - 1 || end != pos) return queryParsed();
    if (!sweep_.live() || sweep_.contig() != tid || begin < sweep_.lastSnpPos0()) {
        if (!sweep_.start(bam_, tid, begin)) return queryParsed();
    }
    const AlleleLetters letters = alleleLetters(record);
    const ReadSweep::Outcome outcome = sweep_.count(bam_, begin, letters.ref, letters.alt, counts_);
    if (!outcome.served) {
        sweeping_ = false;
        return queryParsed();
    }
    if (outcome.readError != 0) {
        warnQueryFailed(outcome.readError, chrom_, pos);
        return false;
    }
    return true;
}

} // namespace tx
