// The two-state model of a cell along a chromosome: initial, emission and switch terms.
#include "model.h"

#include "bind_rmath.h"
#include "checks.h"
#include "errors.h"

#include <cmath>

namespace tx {

StatePair getEmission(int64_t cref, int64_t calt, double thetaREF, double thetaALT) {
    const double n = static_cast<double>(addChecked(cref, calt));
    const double x = static_cast<double>(calt);
    const auto dbinom = rmath::api().dbinom;
    return {dbinom(x, n, thetaREF, 1), dbinom(x, n, thetaALT, 1)};
}

double getTrans(int64_t earlierPos, int64_t laterPos, double cmPmb) {
    if (laterPos < earlierPos) stopRun("Wrong order of snps", 1);
    const int64_t d = subChecked(laterPos, earlierPos);
    // The distance is scaled before the rate is applied; 1e-8 * cmPmb first
    // rounds differently. 1 - exp(t) is kept as written rather than -expm1(t)
    // so the last bits match the stored reports.
    const double t = (-static_cast<double>(d) * 1e-8) * cmPmb;
    return 1.0 - std::exp(t);
}

} // namespace tx
