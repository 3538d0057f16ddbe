// The integer and float rules that turn option texts into numbers: accepted
// spellings, exact values, range limits and every refusal with its message.
#include "number_text.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Runs tables of texts through the integer and the float parser and compares either the returned
// value or the refusal's message and kind. Accepted texts are checked by calling the parser
// directly; refused ones go through two small helpers that hand back what was thrown. The two
// rules share their treatment of signs and underscores but part at the limits: an integer that is
// too large is refused, while a float that is too large becomes an infinity.
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();
using txtest::inf;
using txtest::Refusal;

// Unlike the "invalid integer" message, this one does not contain the text that was refused.
const std::string outOfRange = "Parsed integer outside of valid range";

// What the integer and the float rule refuse `text` with.
Refusal integerRefusal(const std::string& text) {
    // The parsed value is dropped because only the refusal matters here.
    return txtest::refusalOf([&] { (void)tx::parseInteger(text); });
}

Refusal floatRefusal(const std::string& text) {
    return txtest::refusalOf([&] { (void)tx::parseFloat(text); });
}

// An underscore is accepted after a digit, even as the last character, and adds nothing to the
// value: "-1_2_3_" gives -123. Both ends of the range are reached exactly, with and without
// leading zeros.
TEST(IntegerRule, AcceptedTexts) {
    struct Case {
        std::string text;
        int64_t value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"+0", 0},
        {"-0", 0},
        {"7", 7},
        {"007", 7},
        {"+42", 42},
        {"-42", -42},
        {"10", 10},
        {"1_0", 10},
        {"1_000", 1000},
        {"2_", 2},
        {"-1_2_3_", -123},
        {"9223372036854775807", int64Max},
        {"+9223372036854775807", int64Max},
        {"9_223_372_036_854_775_807", int64Max},
        {"-9223372036854775808", int64Min},
        {"-9223372036854775807", int64Min + 1},
        // Leading zeros do not count towards the range.
        {"000000000000000000000009223372036854775807", int64Max},
        {"-000000000000000000000009223372036854775808", int64Min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tx::parseInteger(c.text), c.value);
    }
}

// A sign needs a digit straight after it, which rules out "+", "+_1" and "--1". White space is not
// trimmed on either side, and a decimal point or exponent is refused even when the value would be
// whole, as in "8.0" and "1e3".
TEST(IntegerRule, TextsThatAreNoInteger) {
    const std::vector<std::string> texts = {
        "",
        "+",
        "-",
        " 1",
        "1 ",
        "1 0",
        "8.0",
        "1.",
        ".5",
        "1e3",
        "1E3",
        "_1",
        "+_1",
        "-_1",
        "_",
        "0x10",
        "--1",
        "+-1",
        "-+1",
        "++1",
        "1a",
        "a1",
        "nil",
        "nan",
        "inf",
        "1,000",
        "1-",
        "1+",
        "\t1",
        "1\n",
        "\xd9\xa1", // ARABIC-INDIC DIGIT ONE: a digit, but not a decimal ASCII one
        // Syntax is judged before the range: a too long text with a bad tail
        // is no integer at all.
        "99999999999999999999x",
    };
    for (const std::string& text : texts) {
        // The quotes make an empty text or an outer space visible in a failure report.
        SCOPED_TRACE("\"" + text + "\"");
        const Refusal refusal = integerRefusal(text);
        EXPECT_EQ(refusal.message, "invalid integer: " + text);
        EXPECT_EQ(refusal.kind, "ValueError");
    }
}

// The texts overflow at different steps of a digit-by-digit reading. "9223372036854775808" is one
// too large only through its last digit, "9223372036854775810" is already too large once
// 922337203685477581 is multiplied by ten, and "18446744073709551616" is 2^64, which would wrap
// round to 0 in unsigned 64-bit arithmetic.
TEST(IntegerRule, TextsOutsideTheSigned64BitRange) {
    const std::vector<std::string> texts = {
        "9223372036854775808",   "+9223372036854775808",      "-9223372036854775809",
        "9223372036854775810",   "18446744073709551616",      "99999999999999999999999",
        "-99999999999999999999", "9_223_372_036_854_775_808",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const Refusal refusal = integerRefusal(text);
        EXPECT_EQ(refusal.message, outOfRange);
        EXPECT_EQ(refusal.kind, "ValueError");
    }
}

// Values the float rule must give exactly: the nearest double to the decimal
// number, compared bit for bit through ==, with the sign of zero checked.
TEST(FloatRule, DecimalNumbersGiveTheNearestDouble) {
    struct Case {
        std::string text;
        double value;
    };
    // Above 2^53 = 9007199254740992 the doubles are 2 apart. The text ending in 993 lies midway
    // between 992 and 994 and goes down to 992, while 995 lies between 994 and 996 and goes up to
    // 996; in both cases the even significand wins.
    const std::vector<Case> cases = {
        {"1e-1", 0.1},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E2", 100.0},
        {"1_0.2_5", 10.25},
        {"0.1", 0.1},
        {"0.9", 0.9},
        {"+0.9", 0.9},
        {"-0.25", -0.25},
        {"3", 3.0},
        {"-3", -3.0},
        {"1e+2", 100.0},
        {"1e-2", 0.01},
        {"2.5E-3", 0.0025},
        {"1_0e10", 1e11},
        {"2_.5", 2.5},
        {"0.30000000000000004", 0.30000000000000004},
        // Halfway between two doubles: rounding to nearest, ties to even.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740995", 9007199254740996.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const double value = tx::parseFloat(c.text);
        EXPECT_EQ(value, c.value);
        // Needed besides the equality above, since -0.0 == 0.0 is true.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value));
    }
}

// A lone point counts as zero, with or without a sign. A number too small for a double is not
// refused but becomes a zero with its own sign: "-1e-400" gives -0.0.
TEST(FloatRule, ZeroKeepsTheSignOfTheNumber) {
    struct Case {
        std::string text;
        bool negative;
    };
    const std::vector<Case> cases = {
        {"0", false},  {"-0", true},   {"+0.0", false},   {"-0.0", true},    {".", false},
        {"+.", false}, {"0e5", false}, {"1e-400", false}, {"-1e-400", true}, {"0.0e-999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const double value = tx::parseFloat(c.text);
        EXPECT_EQ(value, 0.0);
        EXPECT_EQ(std::signbit(value), c.negative);
    }
    // "-." is a signed zero as well; its sign is not used by any option.
    EXPECT_EQ(tx::parseFloat("-."), 0.0);
}

// "1_0e308" is 10 times 1e308 and so overflows, and "-1.8e308" lies just beyond the largest finite
// magnitude, about 1.7977e308. The sign of the text carries over to the infinity.
TEST(FloatRule, InfinitiesInAnyCaseAndFromOverflow) {
    struct Case {
        std::string text;
        double value;
    };
    const std::vector<Case> cases = {
        {"inf", inf},     {"INF", inf},     {"Inf", inf},   {"iNf", inf},       {"+INF", inf},
        {"+inf", inf},    {"-inf", -inf},   {"-InF", -inf}, {"1e400", inf},     {"+1e400", inf},
        {"-1e400", -inf}, {"1_0e308", inf}, {"2e308", inf}, {"-1.8e308", -inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const double value = tx::parseFloat(c.text);
        EXPECT_TRUE(std::isinf(value)) << value;
        EXPECT_EQ(value, c.value);
    }
}

TEST(FloatRule, NotANumberInAnyCase) {
    for (const std::string text : {"NaN", "nan", "-nan", "+nan", "NAN", "nAn", "-NaN"}) {
        SCOPED_TRACE(text);
        // NaN compares unequal to itself, so an equality check could not pass. The sign of the
        // result is left unchecked.
        EXPECT_TRUE(std::isnan(tx::parseFloat(text)));
    }
}

// Only the three-letter spellings of infinity and NaN are accepted, so "Infinity" and "nanx" are
// refused. An underscore must follow a digit: "2_.5" is a number, but "1._5" and "1E_2" are not.
// An exponent needs digits on both sides, and the whole text must be used up, which rules out "1f"
// and "1e5.0".
TEST(FloatRule, TextsThatAreNoFloat) {
    const std::vector<std::string> texts = {
        "0,5",  "Infinity", "",      "+",     "-",        "e5",        "E5",  "+e5",   "1e",
        "1e+",  "1e-",      "1E_2",  "1.2.3", "1..2",     "..",        " 1",  "1 ",    "1f",
        "0x10", "0x1p3",    "--1",   "+-1",   "++1",      "_1",        "._5", "1._5",  "_.5",
        "nil",  "na",       "nanx",  "nan1",  "infinity", "-Infinity", "in",  "+-inf", "- inf",
        "inf ", "1e5.0",    "1e2e3", "1\n",   "\xd9\xa1",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE("\"" + text + "\"");
        const Refusal refusal = floatRefusal(text);
        EXPECT_EQ(refusal.message, "invalid float: " + text);
        EXPECT_EQ(refusal.kind, "ValueError");
    }
}

} // namespace
