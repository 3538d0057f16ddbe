// simulate_gametes: the random number generators. Output is deterministic for
// a given seed and set of options, whatever the number of threads: all
// randomness comes from std::mt19937_64 (whose output sequence the C++
// standard fixes) and a per-read splitmix64, with our own integer-based
// distribution code.
#ifndef SIMULATE_GAMETES_RANDOM_H
#define SIMULATE_GAMETES_RANDOM_H

#include <cmath>
#include <cstdint>
#include <random>

namespace sim {

// Uniform double in [0, 1) from the top 53 bits: portable, unlike
// std::uniform_real_distribution whose algorithm is left to the library.
inline double unit_double(uint64_t x) {
    return static_cast<double>(x >> 11) * 0x1.0p-53;
}

// Unbiased integer in [0, n) by rejection; n > 0.
template <class Next> uint64_t bounded(Next&& next, uint64_t n) {
    const uint64_t threshold = (0 - n) % n; // 2^64 mod n
    for (;;) {
        const uint64_t x = next();
        if (x >= threshold) return x % n;
    }
}

// Cheap per-read generator: each read is regenerated from its own 64-bit seed
// at write time, so reads need not be stored and sorting only moves small structs.
struct SplitMix64 {
    uint64_t state;
    explicit SplitMix64(uint64_t s) : state(s) {}
    uint64_t operator()() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return bounded(*this, n); }
    int64_t range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(below(hi - lo + 1)); }
    double unit() { return unit_double((*this)()); }
};

struct Master {
    std::mt19937_64 gen;
    explicit Master(uint64_t seed) : gen(seed) {}
    uint64_t operator()() { return gen(); }
    uint64_t below(uint64_t n) { return bounded(gen, n); }
    int64_t range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(below(hi - lo + 1)); }
    double unit() { return unit_double(gen()); }
    // Knuth's multiplication method; fine for the small means used here.
    int poisson(double mean) {
        const double limit = std::exp(-mean);
        int k = 0;
        double p = unit();
        while (p > limit) {
            ++k;
            p *= unit();
        }
        return k;
    }
};

} // namespace sim

#endif
