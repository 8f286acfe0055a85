// Small scanners over program text, for the wrappers the device puts around compiled programs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gfx {

// The span of `void main()` (or `void main(void)`): [*begin, *end). False when there is none.
bool FindMainSignature(const std::string& glsl, std::size_t* begin, std::size_t* end);

struct LayoutOutput {
    int location = -1;
    std::string type, name;
};
// Every `layout(location = N) [qualifiers] out TYPE NAME` declaration, in order.
std::vector<LayoutOutput> LayoutOutputs(const std::string& glsl);

}  // namespace gfx
