// The online Viterbi pass of every cell along one chromosome, and its traceback.
#ifndef TARVENIX_VITERBI_H
#define TARVENIX_VITERBI_H

#include "model.h"
#include "mtx_file.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tx {

// One node per kept (SNP, cell) entry. Kept small: a chromosome holds one per
// entry of every cell until its traceback.
struct ViNode {
    int64_t pos; // 1-based SNP position
    int64_t cRef;
    int64_t cAlt;
    double pathScore[2];  // best log score of a path ending here, per state
    int64_t snpRow;       // 1-based row of the SNP in the chromosome's matrices
    uint32_t previous;    // the cell's preceding node in the store, or noNode
    ViState pathState[2]; // predecessor's state on that path, per state
    ViState state;        // decoded state, set by the traceback
};

constexpr uint32_t noNode = UINT32_MAX;

// All nodes of one chromosome, appended in the order the entries come. Nodes
// live in fixed blocks that never move, so growing the store never copies
// it; a block's pages are touched only as nodes are written, so the memory
// stays close to one node per entry.
class ViNodeStore {
  public:
    uint32_t append(const ViNode& node);
    ViNode& operator[](uint32_t id) { return blocks_[id >> blockBits][id & blockMask]; }
    const ViNode& operator[](uint32_t id) const { return blocks_[id >> blockBits][id & blockMask]; }
    int64_t size() const { return size_; }

  private:
    static constexpr uint32_t blockBits = 16;
    static constexpr uint32_t blockMask = (1u << blockBits) - 1;
    std::vector<std::unique_ptr<ViNode[]>> blocks_;
    int64_t size_ = 0;
};

// A cell's nodes on one chromosome: how many there are and the id of the
// last one. Each node links to the cell's node before it, so the traceback
// and the segment walk both run from the last node back; the SNP row of a
// node is in the node itself.
struct SpermViNodes {
    int64_t nNodes = 0;
    uint32_t lastNode = noNode;
};

struct ModelParams {
    double thetaREF;
    double thetaALT;
    double cmPmb;
};

// The forward step for one kept entry of cell `cellIndex`.
void addViNode(std::vector<SpermViNodes>& cells, ViNodeStore& store, int64_t cellIndex,
               int64_t snpRow, int64_t pos, int64_t cref, int64_t calt, const ModelParams& model);

// Decodes the cell from its last node to its first, setting every node's
// state and writing one state-matrix line per node in that order.
void traceBackCell(int64_t cellIndex, const SpermViNodes& cell, ViNodeStore& store,
                   MtxFile& stateMatrix);

} // namespace tx

#endif
