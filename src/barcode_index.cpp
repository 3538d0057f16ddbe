// The listed cells: barcode text to 0-based cell index, read from the barcode file.
#include "barcode_index.h"

#include "errors.h"
#include "hts_handles.h"
#include "input_compression.h"

#include <htslib/bgzf.h>

#include <cerrno>
#include <cstring>

namespace tx {

BarcodeIndex readBarcodeList(const std::string& path) {
    const hts::Api& h = hts::api();
    HtsFilePtr file(h.hts_open(path.c_str(), "r"));
    if (!file) stopRun("could not open barcode file '" + path + "'. " + std::strerror(errno), 1);
    if (!readableCompression(*file))
        stopRun("could not open barcode file '" + path + "'. " + unreadableCompressionText, 1);
    // A BGZF list cut at a block boundary reads as a shorter list without any
    // error; its missing end-of-file block is the only sign. Plain and gzip
    // files pass.
    if (h.hts_check_EOF(file.get()) < 1)
        stopRun("could not open barcode file '" + path + "'. Its BGZF end-of-file block is missing",
                1);
    BarcodeIndex index;
    KString line;
    std::string barcode;
    for (;;) {
        int length = h.hts_getline(file.get(), '\n', &line.s);
        // A BGZF file cut short reads as the end of the file; its error flag
        // tells the two apart, so the run does not go on with part of the cells.
        const bool damaged = length == -1 && file->format.compression != no_compression &&
                             file->fp.bgzf && file->fp.bgzf->errcode != 0;
        if (length < -1 || damaged) stopRun("error reading barcode file '" + path + "'", 1);
        if (length <= 0) break;
        if (line.s.s[0] == '#') continue;
        barcode.assign(line.s.s, line.s.l);
        index.add(barcode);
    }
    return index;
}

} // namespace tx
