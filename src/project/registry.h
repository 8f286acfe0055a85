// The operator registry: for every operator type 0..245 its name, editor group, category, record
// size, handler and parameter names. One table (registry_table.cpp) is the single source of truth:
// the interpreter, the assembler, the disassembler and `opdemo info ops` all read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "project/record_store.h"

struct Engine;

namespace project {

inline constexpr int kTypeCount = 246;

enum Category : std::int32_t { kRoot = 0, kAction = 1, kModifier = 2 };

using OperatorHandler = void (*)(Engine&);

struct OperatorInfo {
    std::int16_t type;
    const char* name;  // nullptr for the types without an entry
    std::int32_t group;
    Category category;
    std::int32_t size;
    OperatorHandler handler;  // nullptr: not run (no handler, or not built yet)
    // Names of p1, p2, ... separated by spaces; "-" leaves a position unnamed.
    const char* params;
};

// The constant table, one entry per type, indexed by type number.
const std::array<OperatorInfo, kTypeCount>& OperatorTable();

struct OperatorRegistry {
    std::array<OperatorInfo, kTypeCount> entries{};
    std::int32_t typeCount = 0;
    std::int32_t trackerSiblings[2] = {0, 0};
};

void FillRegistry(OperatorRegistry& registry);

// Lookups never index outside the table: a type outside 0..245 has no handler, category 0 and the
// standard record size.
OperatorHandler HandlerOf(const OperatorRegistry& registry, int type);
std::int32_t RecordSizeOf(const OperatorRegistry& registry, int type);
Category CategoryOf(const OperatorRegistry& registry, int type);
inline bool ValidType(int type) {
    return type >= 0 && type < kTypeCount;
}

// The editor label of a group code ("2D", "cmd", ...); "" for an unknown code.
const char* GroupLabel(std::int32_t group);

// Parameter names of a type, index 0 = p1 ("" where unnamed); the list lives as long as the program.
const std::vector<std::string>& ParamNames(const OperatorInfo& info);
// 1-based parameter index of `name` for this type (a registered name or "p<i>"), 0 when unknown.
int ParamIndex(const OperatorInfo& info, std::string_view name);
// Type number of an operator name (registered name or "op<N>" for any int16 N); false if unknown.
bool TypeOfName(std::string_view name, int* type);
// The name a type is written with in project text.
std::string TypeName(int type);

}  // namespace project
