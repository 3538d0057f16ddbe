// The run's open alignment file: BAM, its header, index and one reused record.
#include "bam_reader.h"

#include "bgzf_chain.h"
#include "errors.h"
#include "input_compression.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tx {
bool open(BamReader& reader, const std::string& path, int64_t threads) {
    const hts::Api& h = hts::api();
    reader.hts.reset(h.hts_open(path.c_str(), "r"));
    if (!reader.hts) {
        std::fprintf(stderr, "could not open '%s'. %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    reader.path = path;
    if (!readableCompression(*reader.hts)) {
        std::fprintf(stderr, "could not open '%s'. %s\n", path.c_str(), unreadableCompressionText);
        return false;
    }
    // The counting reads alignment records through the index; SAM text, even
    // bgzipped, reads differently and would give no counts, or no BGZF stream
    // at all.
    const htsExactFormat format = reader.hts->format.format;
    if (format != bam && format != cram) {
        std::fprintf(stderr, "could not open '%s'. It is not a BAM or CRAM file\n", path.c_str());
        return false;
    }
    // Before any thread is attached: htslib's threaded reader can wait for
    // ever on a file whose first block is incomplete.
    if (h.hts_check_EOF(reader.hts.get()) < 1)
        throw UnhandledError("invalid bgzf file", kind::value);
    reader.threaded = attachThreads(reader.hts.get(), path, threads);
    reader.hdr.reset(h.sam_hdr_read(reader.hts.get()));
    if (!reader.hdr) {
        std::fprintf(stderr, "could not read the header of '%s'\n", path.c_str());
        return false;
    }
    reader.rec.reset(h.bam_init1());
    if (!reader.rec) {
        std::fprintf(stderr, "could not make a record for '%s'. %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    errno = 0;
    reader.idx.reset(h.sam_index_load(reader.hts.get(), path.c_str()));
    if (!reader.idx) {
        std::fprintf(stderr, "index not found for:%s. %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void close(BamReader& reader) {
    reader.hts.reset();
}

} // namespace tx
