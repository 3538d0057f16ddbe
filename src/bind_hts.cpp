// Fills the htslib table, statically or by dlopen of "libhts.so".
#include "bind_hts.h"

#ifdef TX_DLOPEN
#include "bind_loader.h"
#endif

namespace hts {
namespace {
Api table;
}

const Api& api() {
    return table;
}

#ifdef TX_DLOPEN

#define TX_IMPORT(name) bind::lookUpInto(library, #name, table.name)

void bind() {
    void* library = bind::openLibrary("libhts.so");
    TX_IMPORT(hts_open);
    TX_IMPORT(hts_set_threads);
    TX_IMPORT(hts_check_EOF);
    TX_IMPORT(sam_hdr_read);
    TX_IMPORT(sam_index_load);
    TX_IMPORT(sam_itr_querys);
    TX_IMPORT(hts_itr_next);
    TX_IMPORT(hts_itr_destroy);
    TX_IMPORT(bam_init1);
    TX_IMPORT(bam_destroy1);
    TX_IMPORT(bam_aux_get);
    TX_IMPORT(bam_aux2Z);
    TX_IMPORT(bam_aux2A);
    TX_IMPORT(sam_hdr_destroy);
    TX_IMPORT(hts_idx_destroy);
    TX_IMPORT(hts_close);
    TX_IMPORT(bcf_hdr_read);
    TX_IMPORT(bcf_init);
    TX_IMPORT(bcf_read);
    TX_IMPORT(bcf_unpack);
    TX_IMPORT(tbx_index_load);
    TX_IMPORT(hts_idx_load);
    TX_IMPORT(hts_parse_reg);
    TX_IMPORT(tbx_name2id);
    TX_IMPORT(bcf_hdr_id2int);
    TX_IMPORT(hts_itr_query);
    TX_IMPORT(tbx_readrec);
    TX_IMPORT(bcf_readrec);
    TX_IMPORT(vcf_parse);
    TX_IMPORT(bcf_subset_format);
    TX_IMPORT(vcf_format);
    TX_IMPORT(bcf_destroy);
    TX_IMPORT(bcf_hdr_destroy);
    TX_IMPORT(tbx_destroy);
    TX_IMPORT(hts_getline);
    TX_IMPORT(hts_version);
    TX_IMPORT(hts_set_fai_filename);
    TX_IMPORT(bcf_hdr_set_samples);
    TX_IMPORT(bcf_hdr_sync);
    // Only a speed-up: a library without it still runs the program.
    bind::lookUpOptionalInto(library, "hts_set_cache_size", table.hts_set_cache_size);
    bind::lookUpOptionalInto(library, "sam_itr_queryi", table.sam_itr_queryi);
    bind::lookUpOptionalInto(library, "hts_parse_region", table.hts_parse_region);
    bind::lookUpOptionalInto(library, "sam_hdr_name2tid", table.sam_hdr_name2tid);
    bind::lookUpOptionalInto(library, "hts_get_log_level", table.hts_get_log_level);
    bind::lookUpOptionalInto(library, "hts_set_log_level", table.hts_set_log_level);
}

#undef TX_IMPORT

#else

void bind() {
    table.hts_version = &::hts_version;
    table.hts_open = &::hts_open;
    table.hts_close = &::hts_close;
    table.hts_set_threads = &::hts_set_threads;
    table.hts_check_EOF = &::hts_check_EOF;
    table.hts_getline = &::hts_getline;
    table.hts_set_fai_filename = &::hts_set_fai_filename;
    table.hts_set_cache_size = &::hts_set_cache_size;
    table.sam_hdr_read = &::sam_hdr_read;
    table.sam_hdr_destroy = &::sam_hdr_destroy;
    table.sam_index_load = &::sam_index_load;
    table.sam_itr_querys = &::sam_itr_querys;
    table.hts_itr_next = &::hts_itr_next;
    table.hts_itr_destroy = &::hts_itr_destroy;
    table.hts_itr_query = &::hts_itr_query;
    table.hts_idx_destroy = &::hts_idx_destroy;
    table.hts_idx_load = &::hts_idx_load;
    table.hts_parse_reg = &::hts_parse_reg;
    table.bam_init1 = &::bam_init1;
    table.bam_destroy1 = &::bam_destroy1;
    table.bam_aux_get = &::bam_aux_get;
    table.bam_aux2Z = &::bam_aux2Z;
    table.bam_aux2A = &::bam_aux2A;
    table.bcf_hdr_read = &::bcf_hdr_read;
    table.bcf_hdr_destroy = &::bcf_hdr_destroy;
    table.bcf_hdr_set_samples = &::bcf_hdr_set_samples;
    table.bcf_hdr_sync = &::bcf_hdr_sync;
    table.bcf_hdr_id2int = &::bcf_hdr_id2int;
    table.bcf_init = &::bcf_init;
    table.bcf_destroy = &::bcf_destroy;
    table.bcf_read = &::bcf_read;
    table.bcf_unpack = &::bcf_unpack;
    table.bcf_readrec = &::bcf_readrec;
    table.bcf_subset_format = &::bcf_subset_format;
    table.vcf_parse = &::vcf_parse;
    table.vcf_format = &::vcf_format;
    table.tbx_index_load = &::tbx_index_load;
    table.tbx_name2id = &::tbx_name2id;
    table.tbx_readrec = &::tbx_readrec;
    table.tbx_destroy = &::tbx_destroy;
    table.sam_itr_queryi = &::sam_itr_queryi;
    table.hts_parse_region = &::hts_parse_region;
    table.sam_hdr_name2tid = &::sam_hdr_name2tid;
    table.hts_get_log_level = &::hts_get_log_level;
    table.hts_set_log_level = &::hts_set_log_level;
}

#endif

} // namespace hts
