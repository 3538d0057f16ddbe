// The integer and float rules by which option texts become numbers.
#ifndef TARVENIX_NUMBER_TEXT_H
#define TARVENIX_NUMBER_TEXT_H

#include <cstdint>
#include <string>

namespace tx {

// Optional sign, decimal digits, underscores after digits ignored; signed
// 64-bit range. Throws "invalid integer: <text>" or "Parsed integer outside of
// valid range" (ValueError).
int64_t parseInteger(const std::string& text);

// Optional sign, then "nan"/"inf" in any case, or digits with an optional
// fraction and exponent. Throws "invalid float: <text>" (ValueError).
double parseFloat(const std::string& text);

} // namespace tx

#endif
