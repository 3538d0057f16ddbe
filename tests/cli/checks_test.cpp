// The debug build's run-time checks: overflow, index bounds and absent values
// become unhandled errors of their own kind; the static build does the plain
// operation.
#include "checks.h"
#include "errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int64_t maxInt = std::numeric_limits<int64_t>::max();
constexpr int64_t minInt = std::numeric_limits<int64_t>::min();

#ifdef TX_CHECKED

template <class Body> std::string kindThrownBy(Body body) {
    try {
        body();
    } catch (const tx::UnhandledError& error) {
        EXPECT_FALSE(error.frames().empty()) << "no stack recorded for the traceback";
        return error.errorKind();
    }
    return "nothing thrown";
}

TEST(RunTimeChecks, OverflowIndexAndNilAreCaught) {
    std::vector<int> three{1, 2, 3};
    int* absent = nullptr;
    EXPECT_EQ(kindThrownBy([] { tx::addChecked(maxInt, 1); }), "OverflowDefect");
    EXPECT_EQ(kindThrownBy([] { tx::addChecked(minInt, -1); }), "OverflowDefect");
    EXPECT_EQ(kindThrownBy([] { tx::subChecked(minInt, 1); }), "OverflowDefect");
    EXPECT_EQ(kindThrownBy([&] { tx::atDebugChecked(three, 3); }), "IndexDefect");
    EXPECT_EQ(kindThrownBy([&] { tx::notNil(absent); }), "NilAccessDefect");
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
