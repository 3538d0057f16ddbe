// The model's terms written out from their definitions, for the expected
// values of the model tests: the binomial log density straight from the R
// math library, the switch probability as the distance, scaled, then the
// rate, then 1 - exp, and the log terms formed from it.
#ifndef TARVENIX_TESTS_MODEL_REFERENCE_H
#define TARVENIX_TESTS_MODEL_REFERENCE_H

#include "bind_rmath.h"
#include "model.h"
#include "viterbi.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace modelref {

inline double logBinom(double x, double n, double p) {
    return rmath::api().dbinom(x, n, p, 1);
}

// calt ALT reads out of cref + calt under each state.
inline tx::StatePair emission(int64_t cref, int64_t calt, double thetaREF, double thetaALT) {
    const double n = static_cast<double>(cref + calt), x = static_cast<double>(calt);
    return {logBinom(x, n, thetaREF), logBinom(x, n, thetaALT)};
}

inline tx::StatePair emission(int64_t cref, int64_t calt, const tx::ModelParams& m) {
    return emission(cref, calt, m.thetaREF, m.thetaALT);
}

inline double switchProbability(int64_t earlier, int64_t later, double cmPmb) {
    const double d = txtest::opaque(static_cast<double>(later - earlier));
    return 1.0 - std::exp(((-d) * 1e-8) * cmPmb);
}

// The log terms of a step between two nodes: into the other state, and staying.
struct TransitionLogs {
    double toOther;
    double stay;
};

inline TransitionLogs transitionLogs(int64_t earlier, int64_t later, double cmPmb) {
    const double p = switchProbability(earlier, later, cmPmb);
    return {std::log(p), std::log(1.0 - p)};
}

// The initial term of either state, log 0.5.
inline double logHalf() {
    return std::log(txtest::opaque(0.5));
}

// Equal bits, or both NaN of any payload.
inline testing::AssertionResult sameDouble(double actual, double expected) {
    if (txtest::bitsOf(actual) == txtest::bitsOf(expected) ||
        (std::isnan(actual) && std::isnan(expected)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << std::hexfloat << actual << " != " << expected;
}

} // namespace modelref

#endif
