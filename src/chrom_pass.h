// One pass over a chromosome item: counts, matrices, Viterbi pass, state matrix and segments.
#ifndef TARVENIX_CHROM_PASS_H
#define TARVENIX_CHROM_PASS_H

#include "bam_reader.h"
#include "barcode_index.h"
#include "options.h"
#include "vcf_reader.h"

#include <string>

namespace tx {

// Writes the five output files of `chrom`. Returns the number of SNPs whose
// BAM reads could not all be read (each has written its warning).
int64_t runChromosomePass(const RunOptions& options, BamReader& bam, VcfReader& vcf,
                          const BarcodeIndex& barcodes, const std::string& chrom);

} // namespace tx

#endif
