#pragma once

#include <cstdint>
#include <random>

namespace sonoloom::signal {

// Deterministic noise source. std::mt19937's output is fixed by the standard, unlike the standard
// distributions, so the same seed gives the same samples with every compiler and library.
class SeededRandom {
public:
    explicit SeededRandom(std::uint32_t seed) : engine(seed) {}

    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(engine()) / 4294967296.0; }
    // Uniform in [-1, 1).
    double bipolar() { return 2.0 * uniform() - 1.0; }
    // Whole number in [0, count).
    unsigned below(unsigned count) { return static_cast<unsigned>(uniform() * count); }

private:
    std::mt19937 engine;
};

}  // namespace sonoloom::signal
