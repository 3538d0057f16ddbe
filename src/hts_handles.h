// Owning handles for htslib objects; every release goes through the binding table.
#ifndef TARVENIX_HTS_HANDLES_H
#define TARVENIX_HTS_HANDLES_H

#include "bind_hts.h"

#include <htslib/kstring.h>

#include <memory>

namespace tx {

// Pairs htslib objects with std::unique_ptr: a deleter passes the raw pointer to the matching
// release function in the table from hts::api(), so the object is freed on scope exit, reset or
// unwinding. unique_ptr skips the deleter for a null pointer. The table is looked up at release
// time, so it must be bound before a non-null handle is destroyed. KString does the same for a
// kstring_t held by value.
struct HtsClose {
    void operator()(htsFile* file) const noexcept { hts::api().hts_close(file); }
};
struct SamHdrDestroy {
    void operator()(sam_hdr_t* header) const noexcept { hts::api().sam_hdr_destroy(header); }
};
struct BamDestroy {
    void operator()(bam1_t* record) const noexcept { hts::api().bam_destroy1(record); }
};
struct IdxDestroy {
    void operator()(hts_idx_t* index) const noexcept { hts::api().hts_idx_destroy(index); }
};
struct ItrDestroy {
    void operator()(hts_itr_t* iterator) const noexcept { hts::api().hts_itr_destroy(iterator); }
};
struct BcfHdrDestroy {
    void operator()(bcf_hdr_t* header) const noexcept { hts::api().bcf_hdr_destroy(header); }
};
struct BcfDestroy {
    void operator()(bcf1_t* record) const noexcept { hts::api().bcf_destroy(record); }
};
struct TbxDestroy {
    void operator()(tbx_t* index) const noexcept { hts::api().tbx_destroy(index); }
};

using HtsFilePtr = std::unique_ptr<htsFile, HtsClose>;
using SamHdrPtr = std::unique_ptr<sam_hdr_t, SamHdrDestroy>;
using BamRecordPtr = std::unique_ptr<bam1_t, BamDestroy>;
using HtsIdxPtr = std::unique_ptr<hts_idx_t, IdxDestroy>;
using HtsItrPtr = std::unique_ptr<hts_itr_t, ItrDestroy>;
using BcfHdrPtr = std::unique_ptr<bcf_hdr_t, BcfHdrDestroy>;
using BcfRecordPtr = std::unique_ptr<bcf1_t, BcfDestroy>;
using TbxPtr = std::unique_ptr<tbx_t, TbxDestroy>;

// A kstring_t whose text is freed when it goes out of scope.
struct KString {
    // Starts with zero length and a null buffer, so code reading s.s must allow for null until
    // something has been written.
    kstring_t s = KS_INITIALIZE;
    KString() = default;
    // A copy would share the buffer pointer, and both destructors would free it.
    KString(const KString&) = delete;
    KString& operator=(const KString&) = delete;
    ~KString() { ks_free(&s); }
};

} // namespace tx

#endif
