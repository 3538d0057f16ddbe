// The segment report: runs of equal decoded state of a cell, with their log-likelihood ratio.
#include "segments.h"

#include "checks.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tx {

// Walks a decoded cell's nodes backwards from the last one and writes a line for each run of equal
// state. The open run carries two log-likelihood sums, one for the decoded state and one with that
// state flipped; their difference is the printed ratio. Positions fall during the walk, so a run's
// end is known first and its start only when the state changes or the chain ends.
std::string formatRatio(double ratio) {
    if (std::isnan(ratio)) return "nan";
    if (std::isinf(ratio)) return ratio > 0 ? "inf" : "-inf";
    // The program never sets a locale, so the point is always ".".
    char text[40];
    int n = std::snprintf(text, sizeof text, "%.16g", ratio);
    std::string out(text, static_cast<size_t>(n));
    // The letters also catch the e of an exponent: 3 becomes 3.0, while 1e+20 stays as it is.
    if (out.find_first_of(".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
        std::string::npos)
        out += ".0";
    return out;
}

namespace {

struct OpenSegment {
    double decodedSum;
    double flippedSum;
    int64_t segStart;
    int64_t segEnd;
    int64_t nSnps;
    ViState state;
};

void appendInteger(std::string& line, int64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line.append(digits, end);
}

void writeSegmentLine(OutFile& report, std::string& line, int64_t cellIndex,
                      const OpenSegment& seg) {
    line.assign("ithSperm");
    appendInteger(line, cellIndex);
    line += ' ';
    appendInteger(line, seg.segStart);
    line += ' ';
    appendInteger(line, seg.segEnd);
    line += ' ';
    line += formatRatio(seg.decodedSum - seg.flippedSum);
    line += ' ';
    appendInteger(line, seg.nSnps);
    line += ' ';
    line += stateCode(seg.state);
    line += '\n';
    report.write(line);
}

} // namespace

void writeSegments(int64_t cellIndex, const SpermViNodes& cell, const ViNodeStore& store,
                   const ModelParams& model, OutFile& report) {
    if (cell.nNodes == 0) return;
    std::string line;
    const ViNode* later = &store[cell.lastNode];
    OpenSegment seg{};
    seg.state = later->state;
    StatePair e = getEmission(later->cRef, later->cAlt, model.thetaREF, model.thetaALT);
    // The state indexes a two-entry pair, so it must already be stateRef or stateAlt.
    seg.decodedSum = e[seg.state];
    seg.flippedSum = e[otherState(seg.state)];
    seg.segEnd = later->pos;
    seg.nSnps = 1;
    while (later->previous != noNode) {
        const ViNode* node = &store[later->previous];
        e = getEmission(node->cRef, node->cAlt, model.thetaREF, model.thetaALT);
        if (node->state == seg.state) {
            // Stay terms inside a run are left out: flipping the whole run keeps them, so they
            // would cancel in the ratio.
            seg.decodedSum = seg.decodedSum + e[seg.state];
            seg.flippedSum = seg.flippedSum + e[otherState(seg.state)];
            seg.nSnps = addChecked(seg.nSnps, 1);
        } else {
            // Flipping one run turns the switch at its border into a stay, so the border counts in
            // the closing run and again in the next. For 1,000,000 bases and cmPmb 0.1, p is about
            // 0.0009995 and the terms are about -6.908 and -0.001.
            const double p = getTrans(node->pos, later->pos, model.cmPmb);
            const double switchTerm = std::log(p);
            const double stayTerm = std::log(1.0 - p);
            seg.segStart = later->pos;
            seg.decodedSum = seg.decodedSum + switchTerm;
            seg.flippedSum = seg.flippedSum + stayTerm;
            writeSegmentLine(report, line, cellIndex, seg);
            seg.state = node->state;
            seg.nSnps = 1;
            seg.decodedSum = switchTerm + e[seg.state];
            seg.flippedSum = stayTerm + e[otherState(seg.state)];
            seg.segEnd = node->pos;
        }
        later = node;
    }
    // No node precedes this one, so there is no border term; the equal start probabilities would
    // cancel.
    seg.segStart = later->pos;
    writeSegmentLine(report, line, cellIndex, seg);
}

} // namespace tx
