// Counting the reads of every listed cell at the SNPs of one chromosome item.
#ifndef TARVENIX_SNP_COUNTER_H
#define TARVENIX_SNP_COUNTER_H

#include "allele_count.h"
#include "bam_reader.h"
#include "barcode_index.h"
#include "read_sweep.h"

#include <cstdint>
#include <string>

namespace tx {

// How the reads at a SNP are found. `sweep` reads the item's contig once, in
// file order, and keeps each read while it can still cover a coming SNP;
// `perSnpQuery` makes one index query of one base per SNP. Both give the same
// tables on every BAM that reads without error; the per-SNP query is the
// reference, and the sweep falls back to it wherever it cannot be sure of
// giving the same reads.
enum class CountingWay { sweep, perSnpQuery };

// One per chromosome item: the pass asks it for the table of each SNP with
// exactly one ALT allele, in VCF order.
class SnpCounter {
  public:
    SnpCounter(BamReader& bam, const BarcodeIndex& barcodes, int64_t minMAPQ, int64_t baseq,
               const std::string& chrom, CountingWay way = CountingWay::sweep);

    // The cells with reads at the SNP of `record` and their counts; valid
    // until the next call.
    const SnpCellCounts& count(const bcf1_t& record);

    // The SNPs whose reads could not all be read (each has written its
    // warning line).
    int64_t failedQueries() const { return failedQueries_; }

  private:
    bool countBySweep(const bcf1_t& record, int64_t pos);
    bool countByQuery(const bcf1_t& record);

    BamReader& bam_;
    const BarcodeIndex& barcodes_;
    const int64_t minMAPQ_;
    const int64_t baseq_;
    const std::string chrom_;
    SnpCellCounts counts_;
    ReadSweep sweep_;
    // False where only index queries can give the same reads: the per-SNP
    // way asked for, a file that is not BAM, an htslib without the calls the
    // sweep needs, and after a read error.
    bool sweeping_;
    bool anySnp_ = false;
    int64_t previousPos_ = 0;
    std::string region_;
    int64_t failedQueries_ = 0;
};

} // namespace tx

#endif
