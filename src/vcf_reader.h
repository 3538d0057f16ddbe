// The run's open variant file: VCF or BCF, its header, one reused record and
// the indexes, loaded when a query first needs them.
#ifndef TARVENIX_VCF_READER_H
#define TARVENIX_VCF_READER_H

#include "hts_handles.h"

#include <cstdint>
#include <string>

namespace tx {

struct VcfHeader {
    BcfHdrPtr hdr;
};

struct VcfReader {
    HtsFilePtr hts;
    VcfHeader header;
    BcfRecordPtr c;
    HtsIdxPtr bidx;
    TbxPtr tidx;
    std::string fname;

    // Releases the header, the indexes and the record, then closes a file
    // that is still open.
    ~VcfReader() {
        header.hdr.reset();
        tidx.reset();
        bidx.reset();
        c.reset();
        hts.reset();
    }
};

// Opens read-only, keeping every sample. False after the reader has written
// its own line to standard error; a BGZF file without its end-of-file block,
// an unreadable header or a refused thread count end the run through the
// unhandled-error path. The thread count is applied after the header is read.
[[nodiscard]] bool open(VcfReader& reader, const std::string& path, int64_t threads);

void close(VcfReader& reader);

} // namespace tx

#endif
