// Shared pieces of the fuzz targets: failing loudly when a property does not hold.
#pragma once

#include <pthread.h>
#include <sanitizer/common_interface_defs.h>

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

// Children that the code under test forks (the mesh reader, the shader translator) die on damaged
// input by design, and the caller turns that into a refusal. Without this, a sanitizer report in
// such a child runs the fuzzer's death callback there, which writes a crash-* file for an input that
// is no finding. Call once from LLVMFuzzerInitialize.
inline void QuietForkedChildren() {
    pthread_atfork(nullptr, nullptr, [] { __sanitizer_set_death_callback(nullptr); });
}

}  // namespace fuzz
