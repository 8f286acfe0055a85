// The operator reference: complete for every type with a handler, and docs/operators.md generated
// from it and committed as generated.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "project/operator_reference.h"
#include "project/operator_reference_format.h"
#include "project/registry.h"

using namespace project;

namespace {
// Reads in binary mode so that line endings reach the comparison unchanged. A file that cannot be
// opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

TEST(OperatorReference, EveryHandledTypeAndNamedParameterIsDocumented) {
    const std::vector<std::string> problems = ReferenceProblems();
    // All problems go into one message, so a single run shows the whole list.
    std::string list;
    for (const std::string& p : problems) list += "  " + p + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << list;
}

TEST(OperatorReference, CommittedDocsMatchTheReference) {
    const std::string committed = Slurp(std::string(OPDEMO_SOURCE_DIR) + "/docs/operators.md");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both documents on a mismatch and
    // bury the hint.
    EXPECT_TRUE(committed == OperatorsMarkdown())
        << "docs/operators.md is stale: run `cmake --build build/release --target update_operators_doc` "
           "and commit the result";
}

TEST(OperatorReference, TextOfOneTypeNamesEveryParameterInOrder) {
    const OperatorInfo& call = OperatorTable()[31];
    ASSERT_NE(ReferenceOf(31), nullptr);
    const std::string text = OperatorReferenceText(31);
    // With position 0, rfind can match at the very start alone, so this tests a prefix.
    EXPECT_EQ(text.rfind("31 SceneCall", 0), 0u) << text;
    size_t at = 0;
    for (size_t i = 0; i < ParamNames(call).size(); ++i) {
        const std::string& name = ParamNames(call)[i];
        // A nameless parameter is skipped but still uses up its number, so the one after it is
        // looked for under its own i + 1.
        if (name.empty()) continue;
        std::string line = "p";
        line += std::to_string(i + 1);
        line += ' ';
        line += name;
        line += " [";
        // The search starts at the previous hit, so a parameter listed out of order is not found.
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << name << "\n" << text;
        at = found;
    }
    // A type without a handler still gets its header line; an invalid one nothing.
    EXPECT_NE(OperatorReferenceText(1).find("no handler"), std::string::npos);
    EXPECT_EQ(OperatorReferenceText(-1), "");
    EXPECT_EQ(OperatorReferenceText(kTypeCount), "");
}
