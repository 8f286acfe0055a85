// The engine's random generator with rand/srand semantics (values 0..32767), so results do not
// depend on the C library.
#pragma once

#include <cstdint>

namespace project {

struct Rng {
    static constexpr int kMax = 32767;
    std::uint32_t state = 1;

    void Seed(std::uint32_t seed) { state = seed; }
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

}  // namespace project
