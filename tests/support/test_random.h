// The tests' one source of random cases: seeded, so that every run draws the
// same cases and a failure names one that can be run again.
#pragma once

#include <cstdint>
#include <random>

namespace kervia::test {

class TestRandom {
public:
    explicit TestRandom(std::uint64_t seed) : engine_(seed) {}

    // A whole number in [0, n), n >= 1.
    std::int64_t Below(std::int64_t n) { return static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(n)); }
    // A whole number in [-range, range].
    std::int64_t Around(std::int64_t range) { return Below(2 * range + 1) - range; }
    // A real number in [0, 1).
    double Unit() { return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0); }
    // true about half the time.
    bool Coin() { return (engine_() >> 63) != 0; }

private:
    std::mt19937_64 engine_;
};

}  // namespace kervia::test
