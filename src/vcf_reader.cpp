// The run's open variant file: VCF or BCF, its header, one reused record and
// the indexes, loaded when a query first needs them.
#include "vcf_reader.h"

#include "bgzf_chain.h"
#include "errors.h"
#include "input_compression.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tx {

bool open(VcfReader& reader, const std::string& path, int64_t threads) {
    const hts::Api& h = hts::api();
    reader.fname = path;
    reader.hts.reset(h.hts_open(path.c_str(), "r"));
    if (!reader.hts) {
        std::fprintf(stderr, "error opening VCF file %s. %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (!readableCompression(*reader.hts)) {
        std::fprintf(stderr, "error opening VCF file %s. %s\n", path.c_str(),
                     unreadableCompressionText);
        return false;
    }
    // A BGZF file cut short: refused here, as the BAM file is, rather than
    // read as if it ended early. Plain and gzip files pass (no such block).
    if (h.hts_check_EOF(reader.hts.get()) < 1)
        throw UnhandledError("invalid bgzf file '" + path + "': its end-of-file block is missing",
                             kind::value);
    reader.header.hdr.reset(h.bcf_hdr_read(reader.hts.get()));
    if (!reader.header.hdr)
        throw UnhandledError("could not read the VCF header from '" + path + "'", kind::os);
    // The threads come after the header: htslib's threaded reader reads ahead,
    // and a damaged block far into the file could otherwise fail the header.
    attachThreads(reader.hts.get(), path, threads);
    reader.c.reset(h.bcf_init());
    if (!reader.c) {
        std::fprintf(stderr, "error opening VCF file %s\n", path.c_str());
        return false;
    }
    return true;
}

// Only the file handle goes; header, indexes and record live on until the destructor runs.
void close(VcfReader& reader) {
    reader.hts.reset();
}

} // namespace tx
