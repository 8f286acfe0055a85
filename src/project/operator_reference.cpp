/*
 * Serves the operator reference by record type: the first lookup merges the two family lists into
 * one vector and indexes it by type number, and later lookups only read that index.
 */
#include "project/operator_reference.h"

#include <array>

#include "project/registry.h"

namespace project {

const OperatorDoc* ReferenceOf(int type) {
    struct Index {
        std::vector<OperatorDoc> docs;
        std::array<const OperatorDoc*, kTypeCount> byType{};
        Index() {
            docs = ReferenceFlowAnd2D();
            for (OperatorDoc& d : Reference3DAndSound()) docs.push_back(std::move(d));
            // The pointers are taken only after the last push_back, which could have moved the
            // entries.
            for (const OperatorDoc& d : docs) {
                if (ValidType(d.type)) byType[d.type] = &d;
            }
        }
    };
    static const Index index;
    return ValidType(type) ? index.byType[type] : nullptr;
}

}  // namespace project
