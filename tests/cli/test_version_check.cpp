// The start-up check of the htslib release, fed with version texts of our own.
#include "bind_hts.h"
#include "version_check.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(HtsVersionCheck, ReleasesFrom1_10OnPass) {
    for (const std::string text : {"1.10", "1.11", "1.10.2", "1.16", "1.16-3-gabc1234", "1.010",
                                   "1.1_0", "1.+10", "1.99.99.99", "1.10-rc1"}) {
        SCOPED_TRACE(text);
        EXPECT_NO_THROW(tx::checkHtsVersion(text));
    }
}

// The library the program runs with must pass its own check.
TEST(HtsVersionCheck, TheBoundLibraryPasses) {
    const std::string text = hts::api().hts_version();
    SCOPED_TRACE(text);
    EXPECT_NO_THROW(tx::checkHtsVersion(text));
}

txtest::Refusal refusalOf(const std::string& text) {
    return txtest::refusalOf([&] { tx::checkHtsVersion(text); });
}

TEST(HtsVersionCheck, MinorBelow10Stops) {
    for (const std::string text : {"1.9", "1.0", "1.09", "1.9.1", "1.9-45-gdeadbee"}) {
        SCOPED_TRACE(text);
        const std::string message = refusalOf(text).message;
        EXPECT_TRUE(contains(message, "1.10 or later")) << message;
        // The text as the library gave it, not only the part before the "-".
        EXPECT_TRUE(endsWith(message, text)) << message;
    }
}

TEST(HtsVersionCheck, MajorOtherThanOneStops) {
    for (const std::string text :
         {"2.0", "0.10", "10.1", "2", "", "01.10", "v1.10", " 1.10", "-1.10"}) {
        SCOPED_TRACE("\"" + text + "\"");
        const txtest::Refusal refusal = refusalOf(text);
        // The message names the condition that failed: the first field is "1".
        EXPECT_TRUE(contains(refusal.message, "\"1\"")) << refusal.message;
        EXPECT_NE(refusal.kind, "ValueError");
    }
}

TEST(HtsVersionCheck, MinorThatIsNoNumberStopsLikeAnyBadInteger) {
    struct Case {
        std::string text;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"1.x", "x"},  {"1.x.3", "x"},   {"1.1x-2", "1x"}, {"1.", ""},
        {"1.-10", ""}, {"1. 10", " 10"}, {"1.1e1", "1e1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const txtest::Refusal refusal = refusalOf(c.text);
        EXPECT_EQ(refusal.message, "invalid integer: " + c.field);
        EXPECT_EQ(refusal.kind, "ValueError");
    }
}

} // namespace
