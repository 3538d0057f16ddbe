// One sorted pass over the reads of a contig, for SNPs taken in position order.
#ifndef TARVENIX_READ_SWEEP_H
#define TARVENIX_READ_SWEEP_H

#include "allele_count.h"
#include "bam_reader.h"
#include "barcode_index.h"
#include "hts_handles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tx {

// Reads a contig once, in file order, and answers "which listed cells show
// what at this SNP" for SNPs of non-decreasing position.
//
// The reads an index query of one base would return are those of the contig
// that start at or before the base and whose alignment span reaches it; of
// them, only reads that pass the read filters and align a match operation to
// the base can make an entry. So each decoded read that passes the filters is
// cut into its match blocks ("pieces") over one copy of its bases and
// qualities: a piece waits until the SNPs reach its first base and is dropped
// once they have passed its last, and the copy goes with its last piece. A
// read with a long reference skip thus costs the same memory whatever the
// length of the skip. At a SNP the pieces that cover it are visited in the
// file order of their reads, which is the order the index query would have
// returned them in.
//
// Storage for pieces and read bytes is pooled and reused, so once the window
// has grown to the deepest stretch of the contig no read allocates.
class ReadSweep {
  public:
    ReadSweep(const BarcodeIndex& barcodes, int64_t minMAPQ, int64_t baseq)
        : barcodes_(barcodes), minMAPQ_(minMAPQ), baseq_(baseq) {}

    // True while the sweep reads contig `tid` from its own iterator, so that
    // a SNP at or after `lastSnpPos0()` can be counted from it.
    bool live() const { return static_cast<bool>(iterator_); }
    int contig() const { return tid_; }
    int64_t lastSnpPos0() const { return lastSnpPos0_; }

    // Starts a new sweep of contig `tid` that can serve SNPs from the 0-based
    // position `fromPos0` on; forgets every read of an earlier sweep. False
    // when htslib gives no iterator.
    bool start(BamReader& bam, int tid, int64_t fromPos0);

    // Ends the sweep; it must be started again before the next count. Called
    // whenever something else moves the file position.
    void stop();

    // What became of a count: `served` is false when the sweep met a read it
    // cannot stand in for (the SNP is then left to an index query, and the
    // sweep is stopped); `readError` is 0, or the read error that ended the
    // sweep while reading up to this SNP, whose counts then hold the reads
    // decoded before the error (the sweep is stopped as well).
    struct Outcome {
        bool served;
        int64_t readError;
    };

    // Counts the kept reads at the SNP on the 0-based position `snpPos0`
    // (not below the previous SNP's) into `counts`, cleared first.
    Outcome count(BamReader& bam, int64_t snpPos0, char refLetter, char altLetter,
                  SnpCellCounts& counts);

  private:
    // A read that passed the filters: its cell, its place in the file and a
    // copy of its bases (4-bit codes, two to a byte) and qualities.
    struct ReadCopy {
        uint64_t order = 0;
        int64_t cellIndex = 0;
        int64_t queryLength = 0;
        int32_t livePieces = 0;
        // Packed bases, then qualities; grown, never shrunk, never cleared.
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
    };
    // A match block of a read: reference bases [start, end) aligned to the
    // read's bases from query index `queryStart` on.
    struct Piece {
        int64_t start = 0;
        int64_t end = 0;
        int64_t queryStart = 0;
        uint64_t order = 0;
        uint32_t read = 0;
    };

    // Reads the next record; false when the contig is done or a read failed.
    bool readNext(BamReader& bam);
    void keep(const bam1_t& read, int64_t cellIndex);
    uint32_t newPiece(const Piece& piece);
    void wait(uint32_t piece, bool startsTheRead);
    bool passesReadFilters(const bam1_t& read, int64_t& cellIndex);
    // Whether a match block of the read ends after the 0-based `pos0`.
    static bool reachesPast(const bam1_t& read, int64_t pos0);
    bool startsLater(uint32_t a, uint32_t b) const;
    void activateUpTo(int64_t snpPos0);
    void release(uint32_t piece);
    void clearWindow();

    const BarcodeIndex& barcodes_;
    const int64_t minMAPQ_;
    const int64_t baseq_;

    HtsItrPtr iterator_;
    int tid_ = -1;
    int64_t lastSnpPos0_ = 0;
    int64_t lastReadPos0_ = 0;
    bool contigDone_ = false;
    int64_t readError_ = 0;
    bool aborted_ = false;
    uint64_t nextOrder_ = 0;
    std::string_view barcode_;

    std::vector<ReadCopy> reads_;
    std::vector<uint32_t> freeReads_;
    std::vector<Piece> pieces_;
    std::vector<uint32_t> freePieces_;
    // Pieces whose first base the SNPs have not reached. Blocks that start
    // where their read starts come in order of their start, as the reads do,
    // and queue up; the others (after a deletion, skip or insertion) wait in
    // a heap on start.
    std::vector<uint32_t> queue_;
    size_t queueHead_ = 0;
    std::vector<uint32_t> waiting_;
    // Pieces that cover the current SNP, in file order of their reads.
    std::vector<uint32_t> covering_;
    std::vector<uint32_t> fromQueue_;
    std::vector<uint32_t> fromHeap_;
    std::vector<uint32_t> arriving_;
    std::vector<uint32_t> merged_;
};

} // namespace tx

#endif
