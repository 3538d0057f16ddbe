// The debug build's run-time checks: overflow, index bounds and absent values
// become unhandled errors of their own kind; the static build does the plain
// operation.
#include "checks.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int64_t maxInt = std::numeric_limits<int64_t>::max();
constexpr int64_t minInt = std::numeric_limits<int64_t>::min();

#ifdef TX_CHECKED

TEST(RunTimeChecks, OverflowIndexAndNilAreCaught) {
    std::vector<int> three{1, 2, 3};
    int* absent = nullptr;
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {"add above the maximum", [] { tx::addChecked(maxInt, 1); }, "OverflowDefect"},
        {"add below the minimum", [] { tx::addChecked(minInt, -1); }, "OverflowDefect"},
        {"subtract below the minimum", [] { tx::subChecked(minInt, 1); }, "OverflowDefect"},
        {"index past the end", [&] { tx::atDebugChecked(three, 3); }, "IndexDefect"},
        {"absent value", [&] { tx::notNil(absent); }, "NilAccessDefect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const txtest::Refusal refusal = txtest::refusalOf(c.call);
        EXPECT_EQ(refusal.kind, c.kind);
        EXPECT_TRUE(refusal.stackRecorded) << "no stack recorded for the traceback";
    }
}

#endif

// Within range both builds give the plain results.
TEST(RunTimeChecks, InRangeValuesPassThrough) {
    std::vector<int> three{1, 2, 3};
    int value = 7;
    EXPECT_EQ(tx::addChecked(maxInt - 1, 1), maxInt);
    EXPECT_EQ(tx::subChecked(minInt + 1, 1), minInt);
    EXPECT_EQ(tx::atDebugChecked(three, 2), 3);
    EXPECT_EQ(tx::notNil(&value), &value);
}

} // namespace
