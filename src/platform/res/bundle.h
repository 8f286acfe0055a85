// The data file of an exported web page (opdemo export-web): named byte strings, one file, read by
// the page before the engine starts.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace res {

struct Bundle {
    std::vector<std::pair<std::string, std::string>> entries;  // name, bytes
    const std::string* Find(const std::string& name) const;
};

std::string WriteBundle(const Bundle& bundle);
// False with `error` set when the bytes are not a whole bundle.
bool ReadBundle(const std::string& bytes, Bundle* bundle, std::string* error);

}  // namespace res
