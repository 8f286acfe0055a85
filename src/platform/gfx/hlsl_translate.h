// Between the HLSL compiler's translation (hlsl_compiler.cpp, native only) and its cache
// (hlsl_cache.cpp): internal to the compiler's sources.
#pragma once

#include <cstddef>
#include <string>

#include "platform/gfx/hlsl_compiler.h"

namespace gfx {

// Translates outside text where a text that upsets the front end cannot take the engine down (a
// child process natively).
HlslResult TranslateOutsideText(const char* source, std::size_t length, const std::string& entry,
                                const std::string& profile);

// A result as bytes and back; false when the bytes are not a whole result.
std::string SerializeResult(const HlslResult& r);
bool DeserializeResult(const std::string& bytes, HlslResult* r);

}  // namespace gfx
