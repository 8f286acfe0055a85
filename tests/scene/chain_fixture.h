// Runs fixture records through one real frame without a device, so drawing records stage their grid
// and run their modifier chains as in play (modulators, the drawing record's type for the chain).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gl_engine.h"
#include "mesh/state.h"
#include "project/interpreter.h"
#include "project/text_format.h"

namespace chain_fixture {

inline std::unique_ptr<Engine> Frame(const std::string& records) {
    auto e = gl_engine::Make(false);
    std::vector<std::uint8_t> blob;
    project::TextError error;
    EXPECT_TRUE(project::Assemble("ProjectHeader\nRootSceneBegin\n" + records + "ProjectEnd\n",
                                  "fixture.proj", &blob, &error))
        << error.Format();
    std::string loadError;
    EXPECT_TRUE(e->project.Load(blob, &loadError)) << loadError;
    project::RunFrame(*e);
    EXPECT_TRUE(e->messages.shown.empty());
    return e;
}

inline const render::Vertex& V(const Engine& e, std::int64_t i) {
    return e.staging.vertex.vertices[std::size_t(i)];
}

inline std::int32_t Weight(const Engine& e, int c, int r) {
    return e.mesh->selectionWeights[std::size_t(r * mesh::kWeightSide + c)];
}

}  // namespace chain_fixture
