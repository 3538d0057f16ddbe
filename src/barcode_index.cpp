// The listed cells: barcode text to 0-based cell index, read from the barcode file.
#include "barcode_index.h"

#include "errors.h"
#include "hts_handles.h"

#include <cerrno>
#include <cstring>

namespace tx {

BarcodeIndex readBarcodeList(const std::string& path) {
    const hts::Api& h = hts::api();
    HtsFilePtr file(h.hts_open(path.c_str(), "r"));
    if (!file)
        stopRun("could not open barcode file '" + path + "'. " + std::strerror(errno), 1);
    BarcodeIndex index;
    KString line;
    std::string barcode;
    for (;;) {
        int length = h.hts_getline(file.get(), '\n', &line.s);
        if (length < -1) stopRun("error reading barcode file '" + path + "'", 1);
        if (length <= 0) break;
        if (line.s.s[0] == '#') continue;
        barcode.assign(line.s.s, line.s.l);
        index.add(barcode);
    }
    return index;
}

} // namespace tx
