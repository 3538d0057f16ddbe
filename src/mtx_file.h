// A Matrix Market coordinate file of integers whose size line is filled in
// once its counts are known.
#ifndef TARVENIX_MTX_FILE_H
#define TARVENIX_MTX_FILE_H

#include "out_file.h"

#include <cstdint>
#include <string>

namespace tx {

// The layout: the banner line, a second line of 50 spaces reserved for the
// size line, then one "row column value" line per entry. The counts of the
// size line are final only after the last entry, so the file is written front
// to back and the reserved field is overwritten at the end, in place, with
// one repositioning.
class MtxFile {
  public:
    [[nodiscard]] bool open(const std::string& path) { return file_.open(path); }
    const std::string& path() const { return file_.path(); }

    // The banner and the blank size field.
    void writeHeader();

    // "row column value\n"
    void writeEntry(int64_t row, int64_t column, int64_t value);

    // Repositions to the size field; what is buffered goes to the file first.
    void seekToSizeField();
    // Writes the size line over the first spaces of the field, which must be
    // the current position; the rest of the field and its line feed stay.
    void writeSizeLine(const std::string& sizeLine);

    void finish() { file_.finish(); }

  private:
    OutFile file_;
};

// "rows cells entries", the size line of all three matrices of a chromosome.
// A line that does not fit the reserved field is a failed write.
std::string mtxSizeLine(int64_t nRows, int64_t nCells, int64_t nEntries);

} // namespace tx

#endif
