/*
 * Answers questions about operator types from the constant table and converts between names and
 * numbers in both directions. The first lookups take a filled OperatorRegistry, while TypeOfName
 * and TypeName go to OperatorTable directly and need no registry. ParamIndex relies on ParamNames,
 * which splits a type's name list on first use and keeps the result in a table shared behind a
 * mutex. Unknown types and names get a fallback value or false.
 */
#include "project/registry.h"

#include <charconv>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace project {

void FillRegistry(OperatorRegistry& registry) {
    registry.entries = OperatorTable();
    registry.typeCount = kTypeCount;
    registry.trackerSiblings[0] = 188;
    registry.trackerSiblings[1] = 189;
}

OperatorHandler HandlerOf(const OperatorRegistry& registry, int type) {
    return ValidType(type) ? registry.entries[type].handler : nullptr;
}

std::int32_t RecordSizeOf(const OperatorRegistry& registry, int type) {
    // A missing or non-positive size also becomes 256, so a caller stepping through records by
    // this result always moves forward.
    if (!ValidType(type) || registry.entries[type].size <= 0) return kRecordSize;
    return registry.entries[type].size;
}

Category CategoryOf(const OperatorRegistry& registry, int type) {
    return ValidType(type) ? registry.entries[type].category : kRoot;
}

const char* GroupLabel(std::int32_t group) {
    // Labels are not unique: 1035 and 1045 both give "Gens", so a label cannot be turned back into
    // its group code.
    switch (group) {
        case 1032:
            return "L/M";
        case 1033:
            return "3D";
        case 1034:
            return "2D";
        case 1035:
            return "Gens";
        case 1036:
            return "Filters";
        case 1037:
            return "text";
        case 1038:
            return "xyz";
        case 1039:
            return "-><-";
        case 1040:
            return "Alpha";
        case 1041:
            return "Sel";
        case 1042:
            return "Anim";
        case 1043:
            return "rgb";
        case 1044:
            return "cmd";
        case 1045:
            return "Gens";
        case 1046:
            return "Scn";
        case 1050:
            return "uv";
        case 1051:
            return "Cam";
        case 1052:
            return "Dyna";
        case 1053:
            return "filters";
        case 1054:
            return "tracker";
        default:
            return "";
    }
}

const std::vector<std::string>& ParamNames(const OperatorInfo& info) {
    // Split once per names string: the assembler and disassembler ask for every record.
    struct Hash {
        using is_transparent = void;
        // Together with is_transparent this lets find() take the string_view directly, without
        // building a std::string for each lookup.
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static std::mutex guard;
    static std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> split;
    const std::string_view params = info.params ? info.params : "";
    // The lock covers lookup and insertion. The returned reference outlives it because
    // unordered_map keeps its elements in place when it rehashes and nothing here erases or
    // changes an entry.
    const std::lock_guard<std::mutex> lock(guard);
    if (auto it = split.find(params); it != split.end()) return it->second;
    std::vector<std::string> names;
    std::istringstream in{std::string(params)};
    std::string word;
    while (in >> word) names.push_back(word == "-" ? std::string() : word);
    return split.emplace(std::string(params), std::move(names)).first->second;
}

namespace {
// Parses the digits after a prefix ("p12" -> 12); false when the rest is not a plain integer.
bool NumberAfter(std::string_view text, std::string_view prefix, int* value) {
    if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix) return false;
    const char* begin = text.data() + prefix.size();
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, *value);
    return ec == std::errc() && ptr == end;
}
}  // namespace

int ParamIndex(const OperatorInfo& info, std::string_view name) {
    int index = 0;
    // The numeric form is tried first, so "p12" gives 12 while "p0" and "p111" give 0 without a
    // look at the registered names.
    if (NumberAfter(name, "p", &index)) return index >= 1 && index <= kParamCount ? index : 0;
    const std::vector<std::string>& names = ParamNames(info);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names[i].empty() && names[i] == name) return static_cast<int>(i) + 1;
    }
    return 0;
}

bool TypeOfName(std::string_view name, int* type) {
    // Built once, on the first call. The keys are views of the table's own name strings, and
    // emplace keeps the first type if a name occurs twice.
    static const std::unordered_map<std::string_view, int> byName = [] {
        std::unordered_map<std::string_view, int> map;
        for (const OperatorInfo& info : OperatorTable()) {
            if (info.name) map.emplace(info.name, info.type);
        }
        return map;
    }();
    if (auto it = byName.find(name); it != byName.end()) {
        *type = it->second;
        return true;
    }
    int value = 0;
    // The range is that of the two type bytes in a record; "op-1" is accepted because from_chars
    // reads a minus sign.
    if (NumberAfter(name, "op", &value) && value >= -32768 && value <= 32767) {
        *type = value;
        return true;
    }
    return false;
}

std::string TypeName(int type) {
    if (ValidType(type) && OperatorTable()[type].name) return OperatorTable()[type].name;
    return "op" + std::to_string(type);
}

}  // namespace project
