#include "project/operator_reference_format.h"

#include <map>
#include <string_view>

#include "project/operator_reference.h"
#include "project/registry.h"

namespace project {

namespace {

const char* CategoryName(Category c) {
    switch (c) {
        case kRoot:
            return "scene root";
        case kAction:
            return "action";
        case kModifier:
            return "modifier";
    }
    return "?";
}

const char* ChainText(Chain c) {
    switch (c) {
        case Chain::kNone:
            return "takes no modifier chain";
        case Chain::kTakes:
            return "takes a modifier chain: the modifier records that follow it run on its geometry";
        case Chain::kModifier:
            return "is a modifier: runs in the chain of the drawing record before it, or alone as a plain "
                   "record";
    }
    return "?";
}

// "p3" for unnamed positions, the registered name otherwise.
std::string PositionName(const std::vector<std::string>& names, size_t i) {
    return names[i].empty() ? "p" + std::to_string(i + 1) : names[i];
}

const ParamDoc* FindParam(const OperatorDoc& doc, std::string_view name) {
    for (const ParamDoc& p : doc.params) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// Markdown table cells hold no bare '|'.
std::string Cell(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else
            out += c;
    }
    return out;
}

// "SpotRect (type 3, action)": the heading of a type in the generated page.
std::string TypeHeading(int type) {
    return TypeName(type) + " (type " + std::to_string(type) + ", " +
           CategoryName(OperatorTable()[type].category) + ")";
}

// "2D (group 1034)"; two codes share the label "Gens", so the code makes each heading unique.
std::string GroupTitle(int group) {
    const char* label = GroupLabel(group);
    return std::string(*label ? label : "-") + " (group " + std::to_string(group) + ")";
}

// The fragment a Markdown renderer gives a heading: lower case, spaces as hyphens, only letters,
// digits, hyphens and underscores kept.
std::string Anchor(std::string_view heading) {
    std::string out;
    for (char c : heading) {
        if (c >= 'A' && c <= 'Z')
            out += char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            out += c;
        else if (c == ' ')
            out += '-';
    }
    return out;
}

}  // namespace

std::string OperatorReferenceText(int type) {
    if (!ValidType(type)) return "";
    const OperatorInfo& info = OperatorTable()[type];
    const char* group = GroupLabel(info.group);
    std::string out = std::to_string(type) + " " + TypeName(type) + "  (group " + (*group ? group : "-") +
                      ", " + CategoryName(info.category) + ", " + (info.handler ? "built" : "no handler") +
                      ")\n";
    const OperatorDoc* doc = ReferenceOf(type);
    if (!doc) {
        out += "  (no reference text)\n";
        return out;
    }
    out += "  " + std::string(doc->summary) + "\n";
    out += "  Chain: " + std::string(ChainText(doc->chain)) + ".\n";
    if (!doc->leaves.empty()) out += "  Leaves: " + std::string(doc->leaves) + "\n";
    const std::vector<std::string>& names = ParamNames(info);
    if (names.empty()) out += "  No parameters.\n";
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        const ParamDoc* p = FindParam(*doc, names[i]);
        out += "  p" + std::to_string(i + 1) + " " + names[i];
        if (p) {
            out += " [" + std::string(p->unit) + (p->range.empty() ? "" : ", " + std::string(p->range)) +
                   "]: " + std::string(p->meaning);
        }
        out += "\n";
    }
    return out;
}

std::string OperatorsMarkdown() {
    std::string out =
        "# Operator reference\n\n"
        "Generated from the registry's reference texts by the `opdemo_ops_doc` tool; do not edit by hand\n"
        "(`cmake --build build/release --target update_operators_doc` writes it again). The units, the\n"
        "coordinate spaces, time, modulators, texture slots and blend modes are explained in\n"
        "[conventions.md](conventions.md); `opdemo info ops NAME` prints one type from the same source.\n\n"
        "Every parameter is a signed 16-bit integer (-32768..32767). A type's parameters not listed are not "
        "read.\n";
    // Group order follows the group codes; types inside a group by number.
    std::map<int, std::vector<int>> byGroup;
    for (const OperatorInfo& info : OperatorTable()) {
        if (info.handler) byGroup[info.group].push_back(info.type);
    }
    // An index first: every group with links to its types.
    out += "\n";
    for (const auto& [group, types] : byGroup) {
        out += "- " + GroupTitle(group) + ":";
        for (size_t i = 0; i < types.size(); ++i) {
            out += (i ? ", [" : " [") + TypeName(types[i]) + "](#" + Anchor(TypeHeading(types[i])) + ")";
        }
        out += "\n";
    }
    for (const auto& [group, types] : byGroup) {
        out += "\n## " + GroupTitle(group) + "\n";
        for (int type : types) {
            const OperatorInfo& info = OperatorTable()[type];
            out += "\n### " + TypeHeading(type) + "\n\n";
            const OperatorDoc* doc = ReferenceOf(type);
            if (!doc) {
                out += "*No reference text yet.*\n";
                continue;
            }
            out += std::string(doc->summary) + "\n\n";
            out += "- Chain: " + std::string(ChainText(doc->chain)) + ".\n";
            if (!doc->leaves.empty()) out += "- Leaves: " + std::string(doc->leaves) + "\n";
            const std::vector<std::string>& names = ParamNames(info);
            bool any = false;
            for (const std::string& n : names) any = any || !n.empty();
            if (!any) {
                out += "- No parameters.\n";
                continue;
            }
            out += "\n| | parameter | unit | range | meaning |\n|---|---|---|---|---|\n";
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i].empty()) continue;
                const ParamDoc* p = FindParam(*doc, names[i]);
                out += "| p" + std::to_string(i + 1) + " | `" + PositionName(names, i) + "` | ";
                if (p) {
                    out += Cell(p->unit) + " | " + Cell(p->range) + " | " + Cell(p->meaning) + " |\n";
                } else {
                    out += " | | *undocumented* |\n";
                }
            }
        }
    }
    return out;
}

std::vector<std::string> ReferenceProblems() {
    std::vector<std::string> problems;
    for (const OperatorInfo& info : OperatorTable()) {
        const std::string name = TypeName(info.type);
        const OperatorDoc* doc = ReferenceOf(info.type);
        if (!info.handler) {
            if (doc) problems.push_back(name + ": has a text but no handler");
            continue;
        }
        if (!doc) {
            problems.push_back(name + ": no text");
            continue;
        }
        if (doc->summary.empty()) problems.push_back(name + ": empty summary");
        const std::vector<std::string>& names = ParamNames(info);
        size_t named = 0;
        for (const std::string& n : names) {
            if (n.empty()) continue;
            ++named;
            const ParamDoc* p = FindParam(*doc, n);
            if (!p) {
                problems.push_back(name + ": parameter " + n + " has no doc");
                continue;
            }
            if (p->unit.empty()) problems.push_back(name + ": parameter " + n + " has no unit");
            if (p->range.empty()) problems.push_back(name + ": parameter " + n + " has no range");
            if (p->meaning.empty()) problems.push_back(name + ": parameter " + n + " has no meaning");
        }
        for (const ParamDoc& p : doc->params) {
            bool registered = false;
            for (const std::string& n : names) registered = registered || n == p.name;
            if (!registered)
                problems.push_back(name + ": documents " + std::string(p.name) + ", not a parameter");
        }
        if (doc->params.size() != named) {
            problems.push_back(name + ": " + std::to_string(doc->params.size()) + " parameter docs for " +
                               std::to_string(named) + " named parameters");
        }
        const bool isModifier = info.category == kModifier;
        if (isModifier != (doc->chain == Chain::kModifier)) {
            problems.push_back(name + ": chain kind does not match its category");
        }
    }
    // Two texts for one type: the second would be silently hidden.
    std::map<int, int> seen;
    for (const OperatorDoc& d : ReferenceFlowAnd2D()) ++seen[d.type];
    for (const OperatorDoc& d : Reference3DAndSound()) ++seen[d.type];
    for (const auto& [type, count] : seen) {
        if (!ValidType(type))
            problems.push_back("text for type " + std::to_string(type) + ", outside the table");
        else if (count > 1)
            problems.push_back(TypeName(type) + ": " + std::to_string(count) + " texts");
    }
    return problems;
}

}  // namespace project
