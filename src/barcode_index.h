// The listed cells: barcode text to 0-based cell index, read from the barcode file.
#ifndef TARVENIX_BARCODE_INDEX_H
#define TARVENIX_BARCODE_INDEX_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tx {

class BarcodeIndex {
  public:
    BarcodeIndex() { indexOf_.reserve(1024); }

    // Adds a barcode not seen before with the next index; a repeat keeps the
    // index of its first appearance.
    void add(const std::string& barcode) {
        if (indexOf_.emplace(barcode, static_cast<int64_t>(barcodes_.size())).second)
            barcodes_.push_back(barcode);
    }

    // The cell index, or -1 for a barcode that is not listed.
    int64_t find(const std::string& barcode) const {
        auto found = indexOf_.find(barcode);
        return found == indexOf_.end() ? -1 : found->second;
    }

    int64_t size() const { return static_cast<int64_t>(barcodes_.size()); }
    const std::string& barcode(int64_t cellIndex) const {
        return barcodes_[static_cast<size_t>(cellIndex)];
    }

  private:
    std::unordered_map<std::string, int64_t> indexOf_;
    std::vector<std::string> barcodes_;
};

// Reads the barcode file (plain, gzip or BGZF text): one barcode per line,
// "#" lines skipped, the first empty line ends the list. A file that cannot be
// opened or read, or a BGZF file without its end-of-file block, ends the run
// with exit code 1.
BarcodeIndex readBarcodeList(const std::string& path);

} // namespace tx

#endif
