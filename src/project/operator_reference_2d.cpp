#include "project/operator_reference.h"

namespace project {

std::vector<OperatorDoc> ReferenceFlowAnd2D() {
    return {};
}

}  // namespace project
