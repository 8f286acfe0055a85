// The operator reference: for every type with a handler, what it does, what each parameter means and
// in which unit, the state it leaves behind and whether it takes a modifier chain. It sits beside the
// registry table and is read by `opdemo info ops`, the generated docs/operators.md and the studio.
#pragma once

#include <string_view>
#include <vector>

namespace project {

enum class Chain {
    kNone,      // takes no modifier chain
    kTakes,     // the modifier records that follow it run as its chain
    kModifier,  // is itself a modifier: runs inside the chain of the record before it
};

struct ParamDoc {
    std::string_view name;     // the parameter's name in the registry table
    std::string_view unit;     // "2D units", "thousandths", "degrees", "frames", "texels", "slot", "0..255", ...
    std::string_view range;    // useful range, e.g. "-2000..2000"
    std::string_view meaning;  // one line: what it does, and what 0 and negative values do
};

struct OperatorDoc {
    int type = 0;
    std::string_view summary;  // a sentence or two
    std::string_view leaves;   // the state it leaves behind (view, blend mode, stages, target); "" when none
    Chain chain = Chain::kNone;
    std::vector<ParamDoc> params;  // in parameter order, one per named parameter
};

// The texts, one function per family file: flow, modulators, 2D, generators, combiners, image filters,
// text, command and screen-grid operators (handlers under src/project, src/ops2d, src/render) ...
std::vector<OperatorDoc> ReferenceFlowAnd2D();
// ... and meshes, instancing, the tree, transforms, selections, cameras, lights, shaders, capture and
// sound (handlers under src/mesh, src/scene, src/shaders, src/sound, and capture in src/project).
std::vector<OperatorDoc> Reference3DAndSound();

// The reference of one type; nullptr when it has none.
const OperatorDoc* ReferenceOf(int type);

}  // namespace project
