// Which compressed inputs htslib can read line by line or record by record.
#ifndef TARVENIX_INPUT_COMPRESSION_H
#define TARVENIX_INPUT_COMPRESSION_H

#include <htslib/hts.h>

namespace tx {

// htslib recognises xz, bzip2, zstd and razf streams by their content but
// cannot decompress them when reading: its line and header readers abort the
// process on such a file. The program refuses them at open instead.
inline bool readableCompression(const htsFile& file) {
    switch (file.format.compression) {
    case xz_compression:
    case bzip2_compression:
    case zstd_compression:
    case razf_compression:
        return false;
    default:
        return true;
    }
}

inline constexpr const char* unreadableCompressionText = "Its compression cannot be read";

} // namespace tx

#endif
