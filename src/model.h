// The two-state model of a cell along a chromosome: initial, emission and switch terms.
#ifndef TARVENIX_MODEL_H
#define TARVENIX_MODEL_H

#include <array>
#include <cstdint>

namespace tx {

enum ViState : uint8_t { stateRef = 0, stateAlt = 1, stateN = 2 };

inline ViState otherState(ViState s) {
    return s == stateRef ? stateAlt : stateRef;
}

// Written to the state matrix and the segment report as 1 (REF) or 2 (ALT).
inline char stateCode(ViState s) {
    return s == stateRef ? '1' : '2';
}

// Indexed by state.
using StatePair = std::array<double, 2>;

inline StatePair initProb() {
    return {0.5, 0.5};
}

// Natural-log binomial terms of calt ALT reads out of cref + calt, per state.
StatePair getEmission(int64_t cref, int64_t calt, double thetaREF, double thetaALT);

// Switch probability between two SNPs of a cell; "Wrong order of snps" and
// exit code 1 when the later position is lower.
double getTrans(int64_t earlierPos, int64_t laterPos, double cmPmb);

} // namespace tx

#endif
