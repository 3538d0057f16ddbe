// The one table through which the program calls htslib.
#ifndef TARVENIX_BIND_HTS_H
#define TARVENIX_BIND_HTS_H

#include <htslib/hts.h>
#include <htslib/sam.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

// Every htslib function the program binds, in the order the debug build looks
// them up (so the first one missing from a library is the one named). Adding
// a function is one line here.
#define TX_HTS_REQUIRED(X)                                                                         \
    X(hts_open)                                                                                    \
    X(hts_set_threads)                                                                             \
    X(hts_check_EOF)                                                                               \
    X(sam_hdr_read)                                                                                \
    X(sam_index_load)                                                                              \
    X(sam_itr_querys)                                                                              \
    X(hts_itr_next)                                                                                \
    X(hts_itr_destroy)                                                                             \
    X(bam_init1)                                                                                   \
    X(bam_destroy1)                                                                                \
    X(bam_aux_get)                                                                                 \
    X(bam_aux2Z)                                                                                   \
    X(bam_aux2A)                                                                                   \
    X(sam_hdr_destroy)                                                                             \
    X(hts_idx_destroy)                                                                             \
    X(hts_close)                                                                                   \
    X(bcf_hdr_read)                                                                                \
    X(bcf_init)                                                                                    \
    X(bcf_read)                                                                                    \
    X(bcf_unpack)                                                                                  \
    X(tbx_index_load)                                                                              \
    X(hts_idx_load)                                                                                \
    X(hts_parse_reg)                                                                               \
    X(tbx_name2id)                                                                                 \
    X(bcf_hdr_id2int)                                                                              \
    X(hts_itr_query)                                                                               \
    X(tbx_readrec)                                                                                 \
    X(bcf_readrec)                                                                                 \
    X(vcf_parse)                                                                                   \
    X(bcf_subset_format)                                                                           \
    X(vcf_format)                                                                                  \
    X(bcf_destroy)                                                                                 \
    X(bcf_hdr_destroy)                                                                             \
    X(tbx_destroy)                                                                                 \
    X(hts_getline)                                                                                 \
    X(hts_version)                                                                                 \
    X(hts_set_fai_filename)                                                                        \
    X(bcf_hdr_set_samples)                                                                         \
    X(bcf_hdr_sync)

// Looked up too, but a library without them still runs the program:
// hts_set_cache_size only speeds up per-SNP queries, and the rest serve the
// one-pass read sweep, without which counting falls back to per-SNP queries.
#define TX_HTS_OPTIONAL(X)                                                                         \
    X(hts_set_cache_size)                                                                          \
    X(sam_itr_queryi)                                                                              \
    X(hts_parse_region)                                                                            \
    X(sam_hdr_name2tid)                                                                            \
    X(hts_get_log_level)                                                                           \
    X(hts_set_log_level)

namespace hts {

// One typed pointer per htslib function the program uses. The entries keep
// htslib's own names so call sites read like plain htslib code. In the debug
// build an optional entry is null when the library lacks it.
struct Api {
#define TX_HTS_ENTRY(name) decltype(&::name) name;
    TX_HTS_REQUIRED(TX_HTS_ENTRY)
    TX_HTS_OPTIONAL(TX_HTS_ENTRY)
#undef TX_HTS_ENTRY
};

// Fills the table: at link time in the static build, from "libhts.so" at
// start-up in the debug build. Must run before any other htslib use; a
// library or symbol that cannot be found ends the run.
void bind();

const Api& api();

} // namespace hts

#endif
