// The integer and float rules by which option texts become numbers.
#include "number_text.h"

#include "errors.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tx {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a run of digits in which underscores may follow digits; appends the
// digits alone to `digits`. Returns the position after the run.
size_t readDigits(const std::string& text, size_t i, std::string& digits) {
    while (i < text.size() && isDigit(text[i])) {
        digits.push_back(text[i]);
        ++i;
        while (i < text.size() && text[i] == '_')
            ++i;
    }
    return i;
}

bool equalsIgnoringCase(const std::string& text, size_t from, const char* word) {
    size_t n = 0;
    for (; word[n] != '\0'; ++n) {
        size_t i = from + n;
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[n]) return false;
    }
    return from + n == text.size();
}

} // namespace

int64_t parseInteger(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    i = readDigits(text, i, digits);
    if (digits.empty() || i != text.size())
        throw UnhandledError("invalid integer: " + text, kind::value);

    // Accumulate towards the negative side, which holds one more value.
    const int64_t minimum = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    for (char c : digits) {
        int64_t digit = c - '0';
        if (value < (minimum + digit) / 10)
            throw UnhandledError("Parsed integer outside of valid range", kind::value);
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == minimum)
            throw UnhandledError("Parsed integer outside of valid range", kind::value);
        value = -value;
    }
    return value;
}

double parseFloat(const std::string& text) {
    auto invalid = [&text]() { return UnhandledError("invalid float: " + text, kind::value); };
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    if (equalsIgnoringCase(text, i, "nan")) {
        double nan = std::numeric_limits<double>::quiet_NaN();
        return negative ? -nan : nan;
    }
    if (equalsIgnoringCase(text, i, "inf")) {
        double inf = std::numeric_limits<double>::infinity();
        return negative ? -inf : inf;
    }

    std::string integral, fraction, exponent;
    i = readDigits(text, i, integral);
    bool point = false;
    if (i < text.size() && text[i] == '.') {
        point = true;
        i = readDigits(text, i + 1, fraction);
    }
    if (integral.empty() && fraction.empty() && !point) throw invalid();
    bool exponentNegative = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            exponentNegative = text[i++] == '-';
        i = readDigits(text, i, exponent);
        if (exponent.empty()) throw invalid();
    }
    if (i != text.size()) throw invalid();

    // strtod in the C locale gives the nearest double, infinity on overflow
    // and zero (or a subnormal) on underflow; hand it a canonical text.
    std::string canonical = negative ? "-" : "";
    canonical += integral.empty() ? "0" : integral;
    canonical += '.';
    canonical += fraction.empty() ? "0" : fraction;
    if (!exponent.empty()) {
        canonical += exponentNegative ? "e-" : "e+";
        canonical += exponent;
    }
    errno = 0;
    return std::strtod(canonical.c_str(), nullptr);
}

} // namespace tx
