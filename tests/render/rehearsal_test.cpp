// The rehearsal of the timeline's cuts after the preparation: it runs each cut after the frame
// before it, with the device states the show leaves there, and leaves no trace in any picture.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../project/frame_fixture.h"
#include "platform/res/resources.h"
#include "project/interpreter.h"
#include "render/resources.h"

namespace {

// A feedback trail in a float slot: @trail adds a little to slot 22 every frame without clearing it,
// clamps sampler 0 and shows the slot; @after shows the slot too. The preparation makes the slot
// (cleared to black) and leaves sampler 0 wrapping, so @after's first frame in the show meets the
// clamping @trail left, which the preparation never draws with. SpotRect is the probe.
const char* kTrail =
    "ProjectHeader \"t\"\n"
    "RootSceneBegin screen=0\n"
    "SceneCall scene=@prepare windowed=0\n"
    "ResumePoint\n"
    "SceneCall scene=@trail windowed=1 start=10 length=20\n"
    "SceneCall scene=@after windowed=1 start=31 length=10\n"
    "FrameTime\n"
    "ProjectEnd\n"
    "SceneBegin @prepare screen=0\n"
    "RecreateSlot slot=22 size=3 format=1\n"
    "SetRenderTarget target=22\n"
    "ColourRect 0 0 0 4000 4000 0 0 0 0\n"
    "SetRenderTarget target=-1\n"
    "SamplerAddress sampler=0 address_u=0 address_v=0\n"
    "SceneReturn\n"
    "SceneBegin @trail screen=0\n"
    "SetRenderTarget target=22\n"
    "ColourRect 0 0 0 4000 4000 5 3 2 1\n"
    "SetRenderTarget target=-1\n"
    "SamplerAddress sampler=0 address_u=1 address_v=1\n"
    "ShowSlot slot=22\n"
    "SceneReturn\n"
    "SceneBegin @after screen=0\n"
    "SpotRect 2\n"
    "ShowSlot slot=22\n"
    "SceneReturn\n";

struct Seen {
    double time;
    std::uint32_t addressU;
};
std::vector<Seen>& SeenAtCut() {
    static std::vector<Seen> seen;
    return seen;
}
void ProbeSampler(Engine& e) {
    SeenAtCut().push_back({e.interp.operatorTime, e.render.device->GetSamplerState(0, gfx::SAMP_ADDRESSU)});
}

std::unique_ptr<Engine> MakeWithDevice() {
    auto e = fixture::Make(kTrail);
    e->registry.entries[3].handler = &ProbeSampler;
    std::string error;
    EXPECT_TRUE(render::CreateDeviceAndResources(e->render, render::CreateOptions{}, e->messages,
                                                 &res::EmbeddedResources(), &error))
        << error;
    return e;
}

std::vector<std::uint8_t> Picture(Engine& e) {
    std::vector<std::uint8_t> px(std::size_t(1280) * 720 * 4);
    EXPECT_TRUE(e.render.device->ReadPixels(e.render.backBufferSurface, px.data(), gfx::PixelOrder::kRGBA));
    return px;
}

// Slot 22's colour texels, raw (16-bit floats red, green, blue of each texel). Alpha is left out:
// what the fixed-function stage writes there in a float target differs between two engines of one
// process even without any rehearsal.
std::vector<std::uint8_t> Slot22(Engine& e) {
    gfx::Texture* t = e.render.textureSlots[22];
    EXPECT_TRUE(t && t->GetFormat() == gfx::FMT_A16B16G16R16F);
    if (!t) return {};
    std::vector<std::uint8_t> bytes(std::size_t(t->Width()) * t->Height() * 8);
    gfx::LockedRect l;
    EXPECT_EQ(t->LockRect(0, &l, nullptr, gfx::LOCK_READONLY), gfx::D3D_OK);
    std::memcpy(bytes.data(), l.pBits, bytes.size());
    t->UnlockRect(0);
    std::vector<std::uint8_t> colour;
    for (std::size_t i = 0; i < bytes.size(); i += 8) colour.insert(colour.end(), &bytes[i], &bytes[i + 6]);
    return colour;
}

}  // namespace

TEST(Rehearsal, LeavesTheFeedbackSlotAndEveryLaterPictureAsWithoutIt) {
    auto rehearsed = MakeWithDevice();
    auto plain = MakeWithDevice();
    ASSERT_TRUE(rehearsed->render.device && plain->render.device);
    const project::PartStartReport report = project::StartPart(*rehearsed, {.from = 12});
    const project::PartStartReport none = project::StartPart(*plain, {.from = 12, .rehearse = false});
    // Frames 9..11 and 30..32 for @trail, 30..32 and 41..43 for @after.
    EXPECT_EQ(report.rehearsedFrames, 9);
    EXPECT_TRUE(report.restored);
    EXPECT_GT(report.savedBytes, std::size_t(256 * 256 * 8));
    EXPECT_EQ(none.rehearsedFrames, 0);
    EXPECT_EQ(rehearsed->clock.Frame(), plain->clock.Frame());
    EXPECT_EQ(rehearsed->interp.operatorTime, plain->interp.operatorTime);
    EXPECT_EQ(rehearsed->rng.state, plain->rng.state);
    EXPECT_EQ(rehearsed->render.device->GetSamplerState(0, gfx::SAMP_ADDRESSU), std::uint32_t(gfx::TADDRESS_WRAP));
    ASSERT_EQ(Slot22(*rehearsed), Slot22(*plain));

    // The show from frame 12 on, through the cut to @after, is the same picture for picture.
    for (long k = 12; k <= 34; ++k) {
        for (Engine* e : {rehearsed.get(), plain.get()}) {
            e->clock.SetFrame(k);
            project::RunFrame(*e);
        }
        ASSERT_EQ(Picture(*rehearsed), Picture(*plain)) << "frame " << k;
        ASSERT_EQ(Slot22(*rehearsed), Slot22(*plain)) << "frame " << k;
    }
    EXPECT_EQ(Slot22(*rehearsed), Slot22(*plain));

    // Not a vacuous comparison: the frames the rehearsal runs do change the trail.
    auto leaked = MakeWithDevice();
    project::StartPart(*leaked, {.rehearse = false});
    const std::vector<std::uint8_t> before = Slot22(*leaked);
    for (long k : {10, 11}) {
        leaked->clock.SetFrame(k);
        project::RunFrame(*leaked);
    }
    EXPECT_NE(Slot22(*leaked), before);
}

TEST(Rehearsal, TheCutFrameMeetsTheStatesTheShowLeavesThere) {
    auto rehearsed = MakeWithDevice();
    SeenAtCut().clear();
    project::StartPart(*rehearsed, {});
    // The preparation never reaches @after; the rehearsal runs its first frame after @trail's last.
    ASSERT_FALSE(SeenAtCut().empty());
    const Seen atCut = SeenAtCut().front();

    auto show = MakeWithDevice();
    project::StartPart(*show, {.rehearse = false});
    SeenAtCut().clear();
    for (long k = 1; k <= 32 && SeenAtCut().empty(); ++k) {
        show->clock.SetFrame(k);
        project::RunFrame(*show);
    }
    ASSERT_FALSE(SeenAtCut().empty());
    EXPECT_EQ(atCut.time, SeenAtCut().front().time);
    EXPECT_EQ(atCut.addressU, SeenAtCut().front().addressU);
    EXPECT_EQ(atCut.addressU, std::uint32_t(gfx::TADDRESS_CLAMP));
}
