#include "project/operator_reference.h"

namespace project {

std::vector<OperatorDoc> Reference3DAndSound() {
    return {};
}

}  // namespace project
