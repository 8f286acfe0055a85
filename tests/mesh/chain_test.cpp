#include <gtest/gtest.h>

#include "../project/frame_fixture.h"
#include "mesh/grid.h"
#include "mesh/modifier_chain.h"
#include "project/interpreter.h"

using fixture::Hits;

namespace {

void DrawWithChain(Engine& e) {
    fixture::Probe(e);
    mesh::RunModifierChain(e);
}

std::unique_ptr<Engine> ChainEngine(const std::string& text) {
    auto e = fixture::Make(text);
    e->registry.entries[46].handler = &DrawWithChain;  // MeshQuad draws and runs its chain
    for (int t : {15, 16, 17}) e->registry.entries[t].handler = &fixture::Probe;
    return e;
}

}  // namespace

TEST(ModifierChain, RunsModifiersInOrderModulatedAndResumesAfterThem) {
    auto e = ChainEngine(
        "ProjectHeader\nRootSceneBegin\n"
        "ModPhase 90\nModAmplitude 100\n"  // sine mode: p1 + 100
        "MeshQuad 1\nGridMove 2\nGridScale 3\nGridRotate 4\n"
        "SpotRect 5\n"
        "MeshQuad 6\nGridMove 7\n");  // the chain runs into the end of the project
    project::RunFrame(*e);
    std::vector<std::pair<int, int>> seen;
    for (const fixture::Hit& h : Hits()) seen.emplace_back(h.type, h.p[0]);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                        {46, 101}, {15, 102}, {16, 103}, {17, 104}, {3, 105}, {46, 106}, {15, 107}}));
    EXPECT_TRUE(e->messages.shown.empty());
}

TEST(ModifierChain, ResetsTheWeightsOfTheCurrentGridOnly) {
    auto e = ChainEngine("ProjectHeader\nMeshQuad\nSpotRect\n");
    std::fill(e->mesh->selectionWeights.begin(), e->mesh->selectionWeights.end(), 7);
    e->mesh->grid = {2, 1};
    project::RunFrame(*e);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(mesh::SelectionWeight(*e->mesh, c, r), (r <= 1 && c <= 2) ? 255 : 7) << c << "," << r;
        }
    }
    // A grid larger than the table: its part inside the table is reset; the rest reads as selected.
    e->mesh->grid = {1000, 700};
    project::RunFrame(*e);
    EXPECT_EQ(mesh::SelectionWeight(*e->mesh, 511, 511), 255);
    EXPECT_EQ(mesh::SelectionWeight(*e->mesh, 900, 600), 255);
}
