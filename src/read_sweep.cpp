// One sorted pass over the reads of a contig, for SNPs taken in position order.
#include "read_sweep.h"

#include "checks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tx {
namespace {

// A read placed before the one read just before it: the file is not sorted
// the way its index says, so the sweep cannot stand in for index queries.
// Reported like htslib's code for a record that is not valid where it stands.
constexpr int64_t readOutOfOrder = -4;

} // namespace

bool ReadSweep::start(BamReader& bam, int tid, int64_t fromPos0) {
    const hts::Api& h = hts::api();
    stop();
    iterator_.reset(h.sam_itr_queryi(bam.idx.get(), tid, fromPos0, HTS_POS_MAX));
    if (!iterator_) return false;
    tid_ = tid;
    lastSnpPos0_ = fromPos0;
    lastReadPos0_ = INT64_MIN;
    contigDone_ = false;
    readError_ = 0;
    aborted_ = false;
    return true;
}

void ReadSweep::stop() {
    iterator_.reset();
    tid_ = -1;
    clearWindow();
}

void ReadSweep::clearWindow() {
    for (uint32_t id : covering_)
        release(id);
    for (size_t i = queueHead_; i < queue_.size(); ++i)
        release(queue_[i]);
    for (uint32_t id : waiting_)
        release(id);
    covering_.clear();
    queue_.clear();
    queueHead_ = 0;
    waiting_.clear();
}

void ReadSweep::release(uint32_t piece) {
    const uint32_t read = pieces_[piece].read;
    freePieces_.push_back(piece);
    if (--reads_[read].livePieces == 0) freeReads_.push_back(read);
}

bool ReadSweep::reachesPast(const bam1_t& read, int64_t pos0) {
    const uint32_t* cigar = bam_get_cigar(&read);
    int64_t refPos0 = read.core.pos;
    for (uint32_t i = 0; i < read.core.n_cigar; ++i) {
        const int type = bam_cigar_type(bam_cigar_op(cigar[i]));
        const int64_t length = bam_cigar_oplen(cigar[i]);
        if (type & consumesReference) refPos0 += length;
        if (type == matchOperation && length > 0 && refPos0 > pos0) return true;
    }
    return false;
}

bool ReadSweep::passesReadFilters(const bam1_t& read, int64_t& cellIndex) {
    const uint16_t flag = read.core.flag;
    if (flag & BAM_FUNMAP) return false;
    if (static_cast<int64_t>(read.core.qual) < minMAPQ_) return false;
    if (flag & BAM_FDUP) return false;
    // A read that can serve no coming SNP is not worth its tag lookup (and
    // the index query would not have asked for its tag either).
    if (!reachesPast(read, lastSnpPos0_)) return false;
    // htslib reports a damaged aux field each time it is asked for the tag,
    // and an index query asks once per SNP the read covers. So ask quietly
    // here; a damaged field ends the sweep and lets the index queries ask.
    const hts::Api& h = hts::api();
    const int logLevel = h.hts_get_log_level();
    h.hts_set_log_level(HTS_LOG_OFF);
    errno = 0;
    const bool tagged = cellBarcode(&read, barcode_);
    const bool damaged = !tagged && errno == EINVAL;
    h.hts_set_log_level(static_cast<htsLogLevel>(logLevel));
    if (damaged) {
        aborted_ = true;
        return false;
    }
    if (!tagged) return false;
    cellIndex = barcodes_.find(barcode_);
    return cellIndex >= 0;
}

void ReadSweep::keep(const bam1_t& read, int64_t cellIndex) {
    uint32_t slot;
    if (!freeReads_.empty()) {
        slot = freeReads_.back();
        freeReads_.pop_back();
    } else {
        slot = static_cast<uint32_t>(reads_.size());
        reads_.emplace_back();
    }
    ReadCopy& copy = reads_[slot];
    copy.order = nextOrder_++;
    copy.cellIndex = cellIndex;
    copy.queryLength = read.core.l_qseq;
    copy.livePieces = 0;

    // Blocks that end before the SNP being read up to can serve no SNP.
    const uint32_t* cigar = bam_get_cigar(&read);
    int64_t queryOffset = 0;
    int64_t refPos0 = read.core.pos;
    for (uint32_t i = 0; i < read.core.n_cigar; ++i) {
        const int type = bam_cigar_type(bam_cigar_op(cigar[i]));
        const int64_t length = bam_cigar_oplen(cigar[i]);
        if (type == matchOperation && length > 0 && refPos0 + length > lastSnpPos0_) {
            const uint32_t piece =
                newPiece(Piece{refPos0, refPos0 + length, queryOffset, copy.order, slot});
            wait(piece, refPos0 == read.core.pos);
            ++copy.livePieces;
        }
        if (type & consumesQuery) queryOffset += length;
        if (type & consumesReference) refPos0 += length;
    }
    if (copy.livePieces == 0) {
        freeReads_.push_back(slot);
        return;
    }
    // The packed bases and the qualities stand one after the other in the
    // record, so one copy takes both.
    const size_t queryLength = static_cast<size_t>(read.core.l_qseq);
    const size_t size = (queryLength + 1) / 2 + queryLength;
    if (size > copy.capacity) {
        copy.bytes.reset(new uint8_t[size]);
        copy.capacity = size;
    }
    // A read stored without bases has nothing to copy (and no buffer yet).
    if (size > 0) std::memcpy(copy.bytes.get(), bam_get_seq(&read), size);
}

uint32_t ReadSweep::newPiece(const Piece& piece) {
    uint32_t id;
    if (!freePieces_.empty()) {
        id = freePieces_.back();
        freePieces_.pop_back();
        pieces_[id] = piece;
    } else {
        id = static_cast<uint32_t>(pieces_.size());
        pieces_.push_back(piece);
    }
    return id;
}

void ReadSweep::wait(uint32_t piece, bool startsTheRead) {
    if (startsTheRead &&
        (queueHead_ == queue_.size() || pieces_[queue_.back()].start <= pieces_[piece].start)) {
        if (queueHead_ == queue_.size()) {
            queue_.clear();
            queueHead_ = 0;
        } else if (queueHead_ > 4096 && queueHead_ * 2 > queue_.size()) {
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
            queueHead_ = 0;
        }
        queue_.push_back(piece);
        return;
    }
    waiting_.push_back(piece);
    std::push_heap(waiting_.begin(), waiting_.end(),
                   [this](uint32_t a, uint32_t b) { return startsLater(a, b); });
}

bool ReadSweep::startsLater(uint32_t a, uint32_t b) const {
    const Piece& pa = pieces_[a];
    const Piece& pb = pieces_[b];
    return pa.start != pb.start ? pa.start > pb.start : pa.order > pb.order;
}

bool ReadSweep::readNext(BamReader& bam) {
    const hts::Api& h = hts::api();
    bam1_t* read = bam.rec.get();
    htsFile* file = bam.hts.get();
    const int64_t result =
        h.hts_itr_next(file->is_bgzf ? file->fp.bgzf : nullptr, iterator_.get(), read, file);
    if (result <= 0) {
        contigDone_ = true;
        if (result < -1) readError_ = result;
        return false;
    }
    if (read->core.pos < lastReadPos0_) {
        contigDone_ = true;
        readError_ = readOutOfOrder;
        return false;
    }
    lastReadPos0_ = read->core.pos;
    int64_t cellIndex = -1;
    if (passesReadFilters(*read, cellIndex)) keep(*read, cellIndex);
    return !aborted_;
}

void ReadSweep::activateUpTo(int64_t snpPos0) {
    size_t kept = 0;
    for (uint32_t id : covering_) {
        if (pieces_[id].end > snpPos0) {
            covering_[kept++] = id;
        } else {
            release(id);
        }
    }
    covering_.resize(kept);

    // Pieces that lie wholly between two SNPs are dropped on arrival.
    fromQueue_.clear();
    while (queueHead_ < queue_.size() && pieces_[queue_[queueHead_]].start <= snpPos0) {
        const uint32_t id = queue_[queueHead_++];
        if (pieces_[id].end > snpPos0) {
            fromQueue_.push_back(id);
        } else {
            release(id);
        }
    }
    fromHeap_.clear();
    const auto later = [this](uint32_t a, uint32_t b) { return startsLater(a, b); };
    while (!waiting_.empty() && pieces_[waiting_.front()].start <= snpPos0) {
        std::pop_heap(waiting_.begin(), waiting_.end(), later);
        const uint32_t id = waiting_.back();
        waiting_.pop_back();
        if (pieces_[id].end > snpPos0) {
            fromHeap_.push_back(id);
        } else {
            release(id);
        }
    }
    const auto inFileOrder = [this](uint32_t a, uint32_t b) {
        return pieces_[a].order < pieces_[b].order;
    };
    // The queue gives its pieces in file order already.
    const std::vector<uint32_t>* arriving = &fromQueue_;
    if (!fromHeap_.empty()) {
        std::sort(fromHeap_.begin(), fromHeap_.end(), inFileOrder);
        arriving_.clear();
        std::merge(fromQueue_.begin(), fromQueue_.end(), fromHeap_.begin(), fromHeap_.end(),
                   std::back_inserter(arriving_), inFileOrder);
        arriving = &arriving_;
    }
    if (arriving->empty()) return;
    if (covering_.empty() || inFileOrder(covering_.back(), arriving->front())) {
        covering_.insert(covering_.end(), arriving->begin(), arriving->end());
    } else {
        merged_.clear();
        std::merge(covering_.begin(), covering_.end(), arriving->begin(), arriving->end(),
                   std::back_inserter(merged_), inFileOrder);
        covering_.swap(merged_);
    }
}

ReadSweep::Outcome ReadSweep::count(BamReader& bam, int64_t snpPos0, char refLetter, char altLetter,
                                    SnpCellCounts& counts) {
    counts.clear();
    lastSnpPos0_ = snpPos0;
    // An index query of this base reads on to the first read that starts
    // after it; so does the sweep, which keeps that read for later SNPs.
    while (!contigDone_ && lastReadPos0_ <= snpPos0) {
        if (!readNext(bam)) break;
    }
    if (aborted_) {
        // No read decoded for this SNP has been counted yet: the index query
        // can take it over whole.
        stop();
        return Outcome{false, 0};
    }
    activateUpTo(snpPos0);
    for (uint32_t id : covering_) {
        const Piece& piece = pieces_[id];
        const ReadCopy& copy = reads_[piece.read];
        const int64_t k = piece.queryStart + (snpPos0 - piece.start);
        char base = '.';
        int quality = 0;
        if (k >= 0 && k < copy.queryLength) {
            base = baseLetters[bam_seqi(copy.bytes.get(), k)];
            quality = copy.bytes[static_cast<size_t>((copy.queryLength + 1) / 2 + k)];
        }
        if (static_cast<int64_t>(quality) < baseq_) continue;
        AlleleCount& entry = counts.entry(copy.cellIndex);
        if (base == refLetter) {
            inc_count_cref(entry);
        } else if (base == altLetter) {
            inc_count_calt(entry);
        }
    }
    const int64_t error = readError_;
    if (error != 0) stop();
    return Outcome{true, error};
}

} // namespace tx
