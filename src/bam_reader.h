// The run's open alignment file: BAM, its header, index and one reused record.
#ifndef TARVENIX_BAM_READER_H
#define TARVENIX_BAM_READER_H

#include "hts_handles.h"

#include <cstdint>
#include <string>

namespace tx {

struct BamReader {
    HtsFilePtr hts;
    SamHdrPtr hdr;
    BamRecordPtr rec;
    HtsIdxPtr idx;
    std::string path;
    // Whether decompression threads are attached, and whether the block cache
    // that per-SNP queries use has been set up.
    bool threaded = false;
    bool blockCache = false;

    // Releases the index, the header and the record, then closes a file that
    // is still open.
    ~BamReader() {
        idx.reset();
        hdr.reset();
        rec.reset();
        hts.reset();
    }
};

// Opens read-only with a required index; only BAM and CRAM files are taken.
// False after the reader has written its own line to standard error; a
// missing BGZF end-of-file block (checked before the threads are attached) or
// a refused thread count end the run through the unhandled-error path.
[[nodiscard]] bool open(BamReader& reader, const std::string& path, int64_t threads);

// Closes the file; the header, record and index go with the reader.
void close(BamReader& reader);

} // namespace tx

#endif
