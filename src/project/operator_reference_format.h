// Renderings of the operator reference: the full text of one type for `opdemo info ops NAME`, the
// generated docs/operators.md, and the check that every handled type is documented.
#pragma once

#include <string>
#include <vector>

namespace project {

// Plain text of one type: header line, summary, chain, state left behind, one line per parameter.
std::string OperatorReferenceText(int type);

// The whole of docs/operators.md: every type with a handler, grouped by editor group.
std::string OperatorsMarkdown();

// What is missing or wrong in the reference, one line each ("SpotRect: no text", "SpotRect: x has no
// unit"); empty when every type with a handler has its text and every named parameter its doc.
std::vector<std::string> ReferenceProblems();

}  // namespace project
