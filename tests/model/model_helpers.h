// Helpers of the model tests: doubles compared bit for bit, and output read back.
#ifndef TARVENIX_TESTS_MODEL_HELPERS_H
#define TARVENIX_TESTS_MODEL_HELPERS_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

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

// The whole content of a finished output file, which is then removed.
inline std::string readAndRemove(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::remove(path.c_str());
    return text.str();
}

} // namespace floats

#endif
