// A Matrix Market coordinate file of integers whose size line is filled in
// once its counts are known.
#include "mtx_file.h"

#include "errors.h"

#include <charconv>
#include <string_view>

namespace tx {
namespace {

constexpr std::string_view banner = "%%MatrixMarket matrix coordinate integer general\n";
constexpr size_t sizeFieldWidth = 50;
// The size field starts right after the banner's line feed.
constexpr long sizeFieldOffset = static_cast<long>(banner.size());

} // namespace

void MtxFile::writeHeader() {
    file_.write(banner);
    file_.write(std::string(sizeFieldWidth, ' '));
    file_.write("\n");
}

void MtxFile::writeEntry(int64_t row, int64_t column, int64_t value) {
    // Each number takes at most 20 characters, each separator one.
    char line[3 * 21];
    char* p = line;
    for (int64_t number : {row, column, value}) {
        p = std::to_chars(p, p + 20, number).ptr;
        *p++ = ' ';
    }
    p[-1] = '\n';
    file_.write(std::string_view(line, static_cast<size_t>(p - line)));
}

void MtxFile::seekToSizeField() {
    file_.seekTo(sizeFieldOffset);
}

void MtxFile::writeSizeLine(const std::string& sizeLine) {
    file_.write(sizeLine);
}

std::string mtxSizeLine(int64_t nRows, int64_t nCells, int64_t nEntries) {
    std::string line =
        std::to_string(nRows) + " " + std::to_string(nCells) + " " + std::to_string(nEntries);
    if (line.size() > sizeFieldWidth) throw UnhandledError("cannot write to stream", kind::io);
    return line;
}

} // namespace tx
