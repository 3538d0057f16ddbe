// The variant records of one chromosome item, and what the program reads of a record.
#ifndef TARVENIX_VARIANTS_H
#define TARVENIX_VARIANTS_H

#include "vcf_reader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tx {

// Receives the reader's one record, valid until the next record is read.
using RecordConsumer = std::function<void(const bcf1_t& record)>;

// Hands out the records of `chrom` one at a time, in file order: the whole
// file from the current position for "*" and "-3", else the region through
// the tabix index of a text VCF or the CSI index of any other file. Fatal read
// conditions end the run with exit code 2.
void query(VcfReader& reader, const std::string& chrom, const RecordConsumer& consume);

// 1-based position.
inline int64_t POS(const bcf1_t& record) {
    return record.pos + 1;
}

// Allele 0.
inline std::string_view REF(const bcf1_t& record) {
    return record.n_allele > 0 ? std::string_view(record.d.allele[0]) : std::string_view();
}

// Number of alternate alleles; ALT(record, i) is allele i + 1.
inline int nALT(const bcf1_t& record) {
    return record.n_allele > 1 ? record.n_allele - 1 : 0;
}
inline std::string_view ALT(const bcf1_t& record, int i) {
    return std::string_view(record.d.allele[i + 1]);
}

} // namespace tx

#endif
