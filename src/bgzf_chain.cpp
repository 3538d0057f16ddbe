// Decompression threads for an input whose BGZF block chain is whole.
#include "bgzf_chain.h"

#include "errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cstdio>

namespace tx {
namespace {

constexpr int headerLength = 18;

// A file descriptor closed when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The block header as htslib's threaded reader checks it: gzip with the
// extra field, whose one subfield "BC" holds the block size.
bool validHeader(const unsigned char* h) {
    return h[0] == 31 && h[1] == 139 && h[2] == 8 && (h[3] & 4) != 0 && h[10] == 6 && h[11] == 0 &&
           h[12] == 'B' && h[13] == 'C' && h[14] == 2 && h[15] == 0;
}

} // namespace

int64_t firstBrokenBgzfBlock(const std::string& path) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat status;
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    const int64_t size = status.st_size;
    int64_t offset = 0;
    unsigned char header[headerLength];
    while (offset < size) {
        if (::pread(file.fd, header, headerLength, offset) != headerLength) return offset;
        if (!validHeader(header)) return offset;
        const int64_t blockLength = (header[16] | (header[17] << 8)) + 1;
        if (blockLength < headerLength || offset + blockLength > size) return offset;
        offset += blockLength;
    }
    return -1;
}

bool attachThreads(htsFile* file, const std::string& path, int64_t threads) {
    if (threads == 0) return false;
    if (threads < INT_MIN || threads > INT_MAX)
        throw UnhandledError("error setting number of threads", kind::value);
    if (file->format.compression == bgzf) {
        const int64_t broken = firstBrokenBgzfBlock(path);
        if (broken >= 0) {
            std::fprintf(stderr,
                         "warning: '%s' has a damaged BGZF block at byte %" PRId64
                         "; it is read without decompression threads\n",
                         path.c_str(), broken);
            return false;
        }
    }
    if (hts::api().hts_set_threads(file, static_cast<int>(threads)) != 0)
        throw UnhandledError("error setting number of threads", kind::value);
    return true;
}

} // namespace tx
