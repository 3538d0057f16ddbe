// Helpers of the model tests for comparing doubles bit for bit.
#ifndef TARVENIX_TESTS_FLOAT_HELPERS_H
#define TARVENIX_TESTS_FLOAT_HELPERS_H

#include <cstdint>
#include <cstring>
#include <limits>

namespace floats {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Hides a constant from the optimiser so that log and exp run in the system
// library at run time, as they do in the program, rather than being folded at
// compile time with other rounding.
inline double opaque(double x) {
    volatile double v = x;
    return v;
}

inline uint64_t bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

} // namespace floats

#endif
