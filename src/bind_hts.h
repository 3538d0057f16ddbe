// The one table through which the program calls htslib.
#ifndef TARVENIX_BIND_HTS_H
#define TARVENIX_BIND_HTS_H

#include <htslib/hts.h>
#include <htslib/sam.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

namespace hts {

// One typed pointer per htslib function the program uses. The entries keep
// htslib's own names so call sites read like plain htslib code.
struct Api {
    decltype(&::hts_version) hts_version;
    decltype(&::hts_open) hts_open;
    decltype(&::hts_close) hts_close;
    decltype(&::hts_set_threads) hts_set_threads;
    decltype(&::hts_check_EOF) hts_check_EOF;
    decltype(&::hts_getline) hts_getline;
    decltype(&::hts_set_fai_filename) hts_set_fai_filename;
    decltype(&::hts_set_cache_size) hts_set_cache_size; // may be null in the debug build
    decltype(&::sam_hdr_read) sam_hdr_read;
    decltype(&::sam_hdr_destroy) sam_hdr_destroy;
    decltype(&::sam_index_load) sam_index_load;
    decltype(&::sam_itr_querys) sam_itr_querys;
    decltype(&::hts_itr_next) hts_itr_next;
    decltype(&::hts_itr_destroy) hts_itr_destroy;
    decltype(&::hts_itr_query) hts_itr_query;
    decltype(&::hts_idx_destroy) hts_idx_destroy;
    decltype(&::hts_idx_load) hts_idx_load;
    decltype(&::hts_parse_reg) hts_parse_reg;
    decltype(&::bam_init1) bam_init1;
    decltype(&::bam_destroy1) bam_destroy1;
    decltype(&::bam_aux_get) bam_aux_get;
    decltype(&::bam_aux2Z) bam_aux2Z;
    decltype(&::bam_aux2A) bam_aux2A;
    decltype(&::bcf_hdr_read) bcf_hdr_read;
    decltype(&::bcf_hdr_destroy) bcf_hdr_destroy;
    decltype(&::bcf_hdr_set_samples) bcf_hdr_set_samples;
    decltype(&::bcf_hdr_sync) bcf_hdr_sync;
    decltype(&::bcf_hdr_id2int) bcf_hdr_id2int;
    decltype(&::bcf_init) bcf_init;
    decltype(&::bcf_destroy) bcf_destroy;
    decltype(&::bcf_read) bcf_read;
    decltype(&::bcf_unpack) bcf_unpack;
    decltype(&::bcf_readrec) bcf_readrec;
    decltype(&::bcf_subset_format) bcf_subset_format;
    decltype(&::vcf_parse) vcf_parse;
    decltype(&::vcf_format) vcf_format;
    decltype(&::tbx_index_load) tbx_index_load;
    decltype(&::tbx_name2id) tbx_name2id;
    decltype(&::tbx_readrec) tbx_readrec;
    decltype(&::tbx_destroy) tbx_destroy;

    // Used by the one-pass read sweep only; the debug build looks them up
    // as optional, and counts by per-SNP queries without them.
    decltype(&::sam_itr_queryi) sam_itr_queryi;
    decltype(&::hts_parse_region) hts_parse_region;
    decltype(&::sam_hdr_name2tid) sam_hdr_name2tid;
    decltype(&::hts_get_log_level) hts_get_log_level;
    decltype(&::hts_set_log_level) hts_set_log_level;
};

// Fills the table: at link time in the static build, from "libhts.so" at
// start-up in the debug build. Must run before any other htslib use; a
// library or symbol that cannot be found ends the run.
void bind();

const Api& api();

} // namespace hts

#endif
