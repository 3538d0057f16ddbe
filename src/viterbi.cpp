// The online Viterbi pass of every cell along one chromosome, and its traceback.
#include "viterbi.h"

#include "checks.h"
#include "errors.h"
#include "progress.h"

#include <cmath>
#include <memory>
#include <string>

namespace tx {

// Decodes a two-state path for each cell in log space, with the nodes of all cells in one shared
// store. The forward step builds a cell's new node from that cell's last node alone, so entries of
// different cells may interleave, while each cell's own entries must arrive in path order. After a
// cell's last entry the traceback follows the previous links from its last node, settles each
// state and writes it out.
uint32_t ViNodeStore::append(const ViNode& node) {
    // Ids stop one short of noNode, so no stored node can carry the value that ends a chain.
    if (size_ >= static_cast<int64_t>(noNode))
        throw UnhandledError("too many entries on one chromosome", kind::overflow);
    const auto id = static_cast<uint32_t>(size_);
    // Left uninitialised on purpose: each node is written before it is read,
    // and untouched pages of the newest block then cost no memory.
    if ((id & blockMask) == 0) blocks_.emplace_back(new ViNode[size_t{1} << blockBits]);
    (*this)[id] = node;
    ++size_;
    return id;
}

void addViNode(std::vector<SpermViNodes>& cells, ViNodeStore& store, int64_t cellIndex,
               int64_t snpRow, int64_t pos, int64_t cref, int64_t calt, const ModelParams& model) {
    const StatePair e = getEmission(cref, calt, model.thetaREF, model.thetaALT);
    SpermViNodes& cell = atDebugChecked(cells, static_cast<size_t>(cellIndex));
    ViNode node{};
    if (cell.nNodes == 0) {
        printProgress("first node to " + std::to_string(cellIndex));
        const StatePair init = initProb();
        node.pathScore[stateRef] = e[stateRef] + std::log(init[stateRef]);
        node.pathScore[stateAlt] = e[stateAlt] + std::log(init[stateAlt]);
        node.pathState[stateRef] = stateN;
        node.pathState[stateAlt] = stateN;
        node.state = stateN;
    } else {
        const ViNode& last = store[cell.lastNode];
        const double p = getTrans(last.pos, pos, model.cmPmb);
        const double w = std::log(p);       // switch
        const double v = std::log(1.0 - p); // stay
        // The candidate coming from stateRef wins only when strictly greater:
        // ties and NaN go to stateAlt.
        const double a = last.pathScore[stateRef] + v;
        const double b = last.pathScore[stateAlt] + w;
        if (a > b) {
            node.pathScore[stateRef] = a;
            node.pathState[stateRef] = stateRef;
        } else {
            node.pathScore[stateRef] = b;
            node.pathState[stateRef] = stateAlt;
        }
        const double c = last.pathScore[stateRef] + w;
        const double d = last.pathScore[stateAlt] + v;
        if (c > d) {
            node.pathScore[stateAlt] = c;
            node.pathState[stateAlt] = stateRef;
        } else {
            node.pathScore[stateAlt] = d;
            node.pathState[stateAlt] = stateAlt;
        }
        // Added after the comparisons: the emission is the same for both candidates of a state, so
        // it cannot change which one wins.
        node.pathScore[stateAlt] += e[stateAlt];
        node.pathScore[stateRef] += e[stateRef];
        node.state = stateRef;
    }
    node.pos = pos;
    node.cRef = cref;
    node.cAlt = calt;
    node.snpRow = snpRow;
    // Read before lastNode is overwritten below. For a cell's first node it is still noNode, which
    // later stops the traceback.
    node.previous = cell.lastNode;
    cell.lastNode = store.append(node);
    cell.nNodes = addChecked(cell.nNodes, 1);
}

void traceBackCell(int64_t cellIndex, const SpermViNodes& cell, ViNodeStore& store,
                   MtxFile& stateMatrix) {
    // An empty cell's lastNode is noNode, which must not be used as an index.
    if (cell.nNodes == 0) return;
    const int64_t column = cellIndex + 1;
    ViNode* node = &store[cell.lastNode];
    // A tie goes to stateAlt here too. Scores of -3.2 for stateRef and -2.9 for stateAlt give
    // stateAlt, written as 2.
    node->state = node->pathScore[stateRef] > node->pathScore[stateAlt] ? stateRef : stateAlt;
    stateMatrix.writeEntry(node->snpRow, column, node->state == stateRef ? 1 : 2);
    while (node->previous != noNode) {
        ViNode* earlier = &store[node->previous];
        // The later node, indexed by its own decoded state, names the state of the earlier one, so
        // states must be settled from last to first.
        earlier->state = node->pathState[node->state];
        stateMatrix.writeEntry(earlier->snpRow, column, earlier->state == stateRef ? 1 : 2);
        node = earlier;
    }
}

} // namespace tx
