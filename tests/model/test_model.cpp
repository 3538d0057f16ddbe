// The model's terms: emission pairs from the binomial density, the switch
// probability from the distance, and the stop on positions out of order.
#include "model.h"

#include "model_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using tx::getEmission;
using tx::getTrans;
using tx::stateAlt;
using tx::stateRef;

using modelref::logBinom;
using modelref::switchProbability;
using txtest::bitsOf;
using txtest::inf;
using txtest::nan;
using txtest::opaque;

TEST(GetEmission, ThreeRefOneAltIsTheBinomialLogDensityOfEachTheta) {
    const tx::StatePair e = getEmission(3, 1, 0.1, 0.9);
    EXPECT_EQ(bitsOf(e[stateRef]), bitsOf(logBinom(1.0, 4.0, 0.1)));
    EXPECT_EQ(bitsOf(e[stateAlt]), bitsOf(logBinom(1.0, 4.0, 0.9)));
    // 4 * 0.1 * 0.9^3 = 0.2916 and 4 * 0.9 * 0.1^3 = 0.0036: the library's
    // result lies within the rounding of the closed form.
    EXPECT_DOUBLE_EQ(e[stateRef], std::log(opaque(0.2916)));
    EXPECT_DOUBLE_EQ(e[stateAlt], std::log(opaque(0.0036)));
    EXPECT_EQ(e[stateRef], -1.2323722788476339);
    EXPECT_EQ(e[stateAlt], -5.6268214335200746);
}

TEST(GetEmission, CountsMapToSuccessesAndTrials) {
    // Swapping x and n-x, or passing the REF count as x, changes these values;
    // the thetas are not symmetric so the two elements differ.
    struct Case {
        int64_t cref, calt;
        double thetaREF, thetaALT;
    };
    for (const Case& c : {Case{5, 2, 0.1, 0.9}, Case{2, 5, 0.1, 0.9}, Case{0, 7, 0.25, 0.6},
                          Case{1, 0, 0.3, 0.8}, Case{4, 4, 0.05, 0.999}}) {
        SCOPED_TRACE(testing::Message()
                     << c.cref << "/" << c.calt << " " << c.thetaREF << " " << c.thetaALT);
        const double n = static_cast<double>(c.cref + c.calt);
        const double x = static_cast<double>(c.calt);
        const tx::StatePair e = getEmission(c.cref, c.calt, c.thetaREF, c.thetaALT);
        EXPECT_EQ(bitsOf(e[stateRef]), bitsOf(logBinom(x, n, c.thetaREF)));
        EXPECT_EQ(bitsOf(e[stateAlt]), bitsOf(logBinom(x, n, c.thetaALT)));
    }
}

TEST(GetEmission, NoReadsGiveZeroForAnyThetaInRange) {
    for (double ref : {0.0, 0.1, 0.5, 1.0}) {
        for (double alt : {0.0, 0.9, 1.0}) {
            const tx::StatePair e = getEmission(0, 0, ref, alt);
            EXPECT_EQ(bitsOf(e[stateRef]), bitsOf(0.0)) << ref;
            EXPECT_EQ(bitsOf(e[stateAlt]), bitsOf(0.0)) << alt;
        }
    }
}

TEST(GetEmission, AllReadsOfOneAlleleFollowTheClosedForm) {
    // No ALT read: n ln(1 - theta). The library computes exactly this product
    // for theta of at least 0.1, so equality holds to the bit.
    for (int64_t n = 1; n <= 12; ++n) {
        for (double theta : {0.1, 0.9, 0.5, 0.3}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " theta " << theta);
            const tx::StatePair noAlt = getEmission(n, 0, theta, theta);
            const double expected = static_cast<double>(n) * std::log(1.0 - opaque(theta));
            EXPECT_EQ(noAlt[stateRef], expected);
            EXPECT_EQ(noAlt[stateAlt], expected);
            // No REF read: n ln(theta). For theta close to 1 the library takes
            // another route and the last bits may differ, so only a few ulp.
            const tx::StatePair noRef = getEmission(0, n, theta, theta);
            const double closed = static_cast<double>(n) * std::log(opaque(theta));
            EXPECT_NEAR(noRef[stateRef], closed, 8 * std::abs(closed) * 0x1p-52);
            const double allAlt = logBinom(static_cast<double>(n), static_cast<double>(n), theta);
            EXPECT_EQ(bitsOf(noRef[stateRef]), bitsOf(allAlt));
            EXPECT_EQ(bitsOf(noRef[stateAlt]), bitsOf(allAlt));
        }
    }
}

TEST(GetEmission, ThetaAtTheBoundsGivesZeroOrMinusInfinity) {
    struct Case {
        int64_t cref, calt;
        double expectRef, expectAlt;
    };
    // thetaREF 0: no ALT read is certain, any ALT read impossible.
    // thetaALT 1: no REF read is certain, any REF read impossible.
    for (const Case& c : {Case{3, 0, 0.0, -inf}, Case{0, 3, -inf, 0.0}, Case{2, 1, -inf, -inf},
                          Case{1, 2, -inf, -inf}}) {
        SCOPED_TRACE(testing::Message() << c.cref << "/" << c.calt);
        const tx::StatePair e = getEmission(c.cref, c.calt, 0.0, 1.0);
        EXPECT_EQ(e[stateRef], c.expectRef);
        EXPECT_EQ(e[stateAlt], c.expectAlt);
    }
}

TEST(GetEmission, ThetaOutsideTheUnitIntervalGivesNaNWithoutStopping) {
    for (double bad : {1.5, -0.1, nan}) {
        SCOPED_TRACE(bad);
        const tx::StatePair refBad = getEmission(3, 1, bad, 0.9);
        EXPECT_TRUE(std::isnan(refBad[stateRef]));
        EXPECT_EQ(bitsOf(refBad[stateAlt]), bitsOf(logBinom(1.0, 4.0, 0.9)));
        const tx::StatePair altBad = getEmission(3, 1, 0.1, bad);
        EXPECT_EQ(bitsOf(altBad[stateRef]), bitsOf(logBinom(1.0, 4.0, 0.1)));
        EXPECT_TRUE(std::isnan(altBad[stateAlt]));
    }
}

TEST(GetEmission, SameArgumentsGiveSameBits) {
    const tx::StatePair first = getEmission(6, 3, 0.1, 0.9);
    const tx::StatePair second = getEmission(6, 3, 0.1, 0.9);
    EXPECT_EQ(bitsOf(first[stateRef]), bitsOf(second[stateRef]));
    EXPECT_EQ(bitsOf(first[stateAlt]), bitsOf(second[stateAlt]));
}

TEST(InitProb, IsOneHalfForEachState) {
    const tx::StatePair init = tx::initProb();
    EXPECT_EQ(init[stateRef], 0.5);
    EXPECT_EQ(init[stateAlt], 0.5);
}

TEST(GetTrans, ThousandBasesAtTheDefaultRate) {
    const double t = ((-1000.0) * 1e-8) * 0.1;
    EXPECT_EQ(t, -1.0000000000000002e-06);
    const double p = getTrans(100, 1100, 0.1);
    EXPECT_EQ(bitsOf(p), bitsOf(1.0 - std::exp(opaque(t))));
    EXPECT_EQ(p, 9.9999949998430537e-07);
    // The stay term is formed from p and is not t.
    const double stay = std::log(1.0 - p);
    EXPECT_EQ(stay, -9.9999999998413863e-07);
    EXPECT_NE(stay, t);
    // 1 - exp(t) keeps the rounding of the subtraction; e^t - 1 computed
    // directly would not.
    EXPECT_NE(bitsOf(p), bitsOf(-std::expm1(opaque(t))));
}

TEST(GetTrans, DistanceIsScaledBeforeTheRateIsApplied) {
    // Scaling the rate first changes the last bits of t for most inputs, and
    // for these ones the bits of p as well.
    struct Case {
        int64_t earlier, later;
        double cmPmb;
    };
    for (const Case& c : {Case{0, 581337224, 0.1}, Case{1000, 250273527, 0.7},
                          Case{5, 9105614, 2.5}, Case{10, 272148621, 0.05}}) {
        SCOPED_TRACE(testing::Message() << c.earlier << ".." << c.later << " " << c.cmPmb);
        const double d = opaque(static_cast<double>(c.later - c.earlier));
        const double rateFirst = 1.0 - std::exp((-d) * (1e-8 * c.cmPmb));
        const double p = getTrans(c.earlier, c.later, c.cmPmb);
        EXPECT_EQ(bitsOf(p), bitsOf(switchProbability(c.earlier, c.later, c.cmPmb)));
        EXPECT_NE(bitsOf(p), bitsOf(rateFirst));
    }
}

TEST(GetTrans, EqualPositionsGiveExactlyZero) {
    for (double cmPmb : {0.1, 7.5, -2.0, 0.0}) {
        const double p = getTrans(4242, 4242, cmPmb);
        EXPECT_EQ(bitsOf(p), bitsOf(0.0)) << cmPmb; // +0: 1 - exp(-0) or 1 - exp(+0)
        EXPECT_EQ(std::log(p), -inf);
        EXPECT_EQ(std::log(1.0 - p), 0.0);
    }
}

TEST(GetTrans, RateZeroNegativeAndInfinite) {
    for (int64_t d : {1, 1000, 123456789}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(bitsOf(getTrans(10, 10 + d, 0.0)), bitsOf(0.0));
        const double negative = getTrans(10, 10 + d, -0.1);
        EXPECT_LT(negative, 0.0);
        EXPECT_EQ(bitsOf(negative), bitsOf(switchProbability(10, 10 + d, -0.1)));
        EXPECT_TRUE(std::isnan(std::log(negative)));
        EXPECT_GT(std::log(1.0 - negative), 0.0);
        EXPECT_EQ(getTrans(10, 10 + d, inf), 1.0);
    }
    // -0 * inf.
    EXPECT_TRUE(std::isnan(getTrans(10, 10, inf)));
}

TEST(GetTrans, VeryLongDistancesSwitchWithProbabilityOne) {
    // exp(-37) is above 2^-54, so 1 - exp(t) stays just below 1; from
    // exp(t) <= 2^-54 on the subtraction rounds to 1 exactly.
    EXPECT_EQ(getTrans(0, 3700000000, 1.0), std::nextafter(1.0, 0.0));
    for (int64_t later : {int64_t{3800000000}, int64_t{40000000000}, int64_t{1} << 62}) {
        SCOPED_TRACE(later);
        const double p = getTrans(0, later, 1.0);
        EXPECT_EQ(p, 1.0);
        EXPECT_EQ(std::log(1.0 - p), -inf);
    }
    EXPECT_EQ(getTrans(1, 400000000001, 0.1), 1.0);
}

TEST(GetTransDeathTest, LaterPositionLowerStopsTheRun) {
    EXPECT_EXIT(getTrans(1100, 100, 0.1), testing::ExitedWithCode(1), "^Wrong order of snps\n$");
    EXPECT_EXIT(getTrans(1, 0, 0.0), testing::ExitedWithCode(1), "^Wrong order of snps\n$");
}

} // namespace
