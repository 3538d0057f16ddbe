// The listed cells: barcode text to 0-based cell index, read from the barcode file.
#ifndef TARVENIX_BARCODE_INDEX_H
#define TARVENIX_BARCODE_INDEX_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

// Barcodes in the order they were first listed, with an open-addressing
// table of their indices: every read that passes the flag filters is looked
// up, so the lookup is kept to one hash and, as a rule, one comparison.
class BarcodeIndex {
  public:
    BarcodeIndex() : slots_(1024, emptySlot) {}

    // Adds a barcode not seen before with the next index; a repeat keeps the
    // index of its first appearance.
    void add(const std::string& barcode) {
        size_t slot = slotOf(barcode);
        if (slots_[slot] != emptySlot) return;
        slots_[slot] = static_cast<int64_t>(barcodes_.size());
        barcodes_.push_back(barcode);
        if (barcodes_.size() * 2 > slots_.size()) rehash();
    }

    // The cell index, or -1 for a barcode that is not listed.
    int64_t find(std::string_view barcode) const {
        const int64_t index = slots_[slotOf(barcode)];
        return index == emptySlot ? -1 : index;
    }

    int64_t size() const { return static_cast<int64_t>(barcodes_.size()); }
    const std::string& barcode(int64_t cellIndex) const {
        return barcodes_[static_cast<size_t>(cellIndex)];
    }

  private:
    static constexpr int64_t emptySlot = -1;

    // Eight bytes at a time, each word mixed in by a multiply and a shift:
    // barcodes are short, and every read that passes the flag filters is
    // looked up.
    static uint64_t hash(std::string_view text) {
        uint64_t h = text.size() * 0x9E3779B97F4A7C15ull;
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        uint64_t tail = 0;
        std::memcpy(&tail, text.data() + i, text.size() - i);
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }

    // The slot that holds `barcode`, or the empty slot where it would go.
    size_t slotOf(std::string_view barcode) const {
        const size_t mask = slots_.size() - 1;
        size_t slot = static_cast<size_t>(hash(barcode)) & mask;
        while (slots_[slot] != emptySlot && barcodes_[static_cast<size_t>(slots_[slot])] != barcode)
            slot = (slot + 1) & mask;
        return slot;
    }

    void rehash() {
        std::vector<int64_t> old(slots_.size() * 2, emptySlot);
        slots_.swap(old);
        for (size_t i = 0; i < barcodes_.size(); ++i)
            slots_[slotOf(barcodes_[i])] = static_cast<int64_t>(i);
    }

    std::vector<std::string> barcodes_;
    std::vector<int64_t> slots_; // a power of two, at most half full
};

// Reads the barcode file (plain, gzip or BGZF text): one barcode per line,
// "#" lines skipped, the first empty line ends the list. A file that cannot be
// opened or read, or a BGZF file without its end-of-file block, ends the run
// with exit code 1.
BarcodeIndex readBarcodeList(const std::string& path);

} // namespace tx

#endif
