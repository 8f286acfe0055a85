// Shared pieces of the fuzz targets: failing loudly when a property does not hold.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// A property of the code under test does not hold: say which and stop, so the fuzzer keeps the input.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
