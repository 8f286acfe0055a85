/*
 * Runs short text records of the state, render-target, texture and readback operators on an engine
 * and checks what they leave in the device, the engine's own records, the texels and the log. Each
 * test makes its own engine, passes records to gl_engine::Run, and then compares values or
 * pointers. Records to be refused go through scene_2d::RunLogged, whose returned log must name the
 * operator and the record's byte position, while earlier results stay in place. State carries over
 * from one run to the next inside a test, so the order of the runs matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "../scene/gl_engine.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"
#include "scene_2d.h"

namespace {

// The result is compared by pointer with the device's render target, so it identifies the slot's
// top level rather than its contents. The slot must be a real index: a negative number would turn
// into a huge std::size_t.
const gfx::Surface* Level0(Engine& e, int slot) {
    return e.render.textureSlots[std::size_t(slot)]->GetSurfaceLevel(0);
}

// Compares position and size only; the last two values of the viewports written in the tests (0,
// 1) take no part.
bool SameViewport(const gfx::Viewport& a, const gfx::Viewport& b) {
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}

// Writes an n x n image (0xAARRGGBB, top row first) into level 0 of a slot.
void UploadSlot(Engine& e, int slot, const std::vector<std::uint32_t>& texels, int n) {
    // Only the pointer and n are handed over, so texels must hold at least n * n values.
    render::UploadSquareImage(texels.data(), e.render.textureSlots[std::size_t(slot)], n);
}

}  // namespace

TEST(CommandOps, StateSwitches) {
    // The cases share one engine and run in the order listed, so a case may rely on what the one
    // before it left behind.
    struct Case {
        const char* record;
        std::function<void(Engine&)> check;
    } cases[] = {
        {"DepthOn",
         [](Engine& e) {
             EXPECT_EQ(e.render.device->GetRenderState(gfx::RS_ZENABLE), 1u);
             EXPECT_EQ(e.render.device->GetRenderState(gfx::RS_ZWRITEENABLE), 1u);
         }},
        {"DepthOff",
         [](Engine& e) {
             EXPECT_EQ(e.render.device->GetRenderState(gfx::RS_ZENABLE), 0u);
             EXPECT_EQ(e.render.device->GetRenderState(gfx::RS_ZWRITEENABLE), 0u);
         }},
        {"FogOn start=150 end=2000 red=255 green=128 blue=7",
         [](Engine& e) {
             gfx::Device& d = *e.render.device;
             EXPECT_EQ(d.GetRenderState(gfx::RS_FOGENABLE), 1u);
             // Red, green and blue pack as 255 << 16 | 128 << 8 | 7 = 0x00FF8007, with the top
             // byte left 0.
             EXPECT_EQ(d.GetRenderState(gfx::RS_FOGCOLOR), 0x00FF8007u);
             EXPECT_EQ(d.GetRenderState(gfx::RS_FOGTABLEMODE), gfx::FOG_LINEAR);
             // Distances in the record are hundredths: 150 becomes 1.5 and 2000 becomes 20. The
             // render state is an integer that carries the bits of the float, hence FloatBits.
             EXPECT_EQ(d.GetRenderState(gfx::RS_FOGSTART), gfx::FloatBits(1.5f));
             EXPECT_EQ(d.GetRenderState(gfx::RS_FOGEND), gfx::FloatBits(20.0f));
         }},
        {"SetViewport x=10 y=20 width=300 height=200",
         [](Engine& e) {
             const gfx::Viewport want{10, 20, 300, 200, 0, 1};
             EXPECT_TRUE(SameViewport(e.render.device->GetViewport(), want));
             EXPECT_TRUE(SameViewport(e.render.view.viewport, want));
             // The engine starts with a horizontal scale of 1.7777778, so a 1 here shows that
             // setting a viewport also resets the 2D scale.
             EXPECT_EQ(e.render.view.scale2D[0], 1.0f);
             EXPECT_EQ(e.render.view.scale2D[1], 1.0f);
         }},
        {"SelectCopySet set=2",
         [](Engine& e) {
             for (std::size_t k = 0; k < 3; ++k)
                 EXPECT_EQ(e.render.copyTextures[k], e.render.copySets[2][k].get());
         }},
        {"SelectCopySet set=3",
         [](Engine& e) {
             // Set 3 is not taken, so the textures of set 2 from the case before must still be
             // selected; moving this case would break the check.
             EXPECT_EQ(e.render.copyTextures[0], e.render.copySets[2][0].get()) << "unchanged";
         }},
        {"ProjectionSelect mode=0",
         [](Engine& e) {
             EXPECT_EQ(e.render.device->GetTransform(gfx::TS_PROJECTION).m[0],
                       render::PerspectiveMatrix(0).m[0]);
         }},
    };
    auto e = scene_2d::Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_TRUE(gl_engine::Run(*e, std::string(c.record) + "\n"));
        c.check(*e);
    }
}

TEST(SetRenderTarget, SlotsKeepTheViewportRecordAndTheScreenRestoresMode0) {
    auto e = scene_2d::Make();  // viewport mode 1: 512 x 512 at (384, 104), Scale2D (1.7777778, 1)
    gfx::Device& d = *e->render.device;
    // A copy taken before any target change, for comparison with the engine's record afterwards.
    const gfx::Viewport square = e->render.view.viewport;

    ASSERT_TRUE(gl_engine::Run(*e, "SetRenderTarget target=5\n"));
    EXPECT_EQ(d.GetRenderTarget(0), Level0(*e, 5));
    EXPECT_EQ(e->render.quad.currentTargetSlot, 5);
    // The device viewport and the engine's record part here: the device covers all 512 x 512 of
    // the slot, while the record keeps the square at (384, 104) and its scale.
    EXPECT_TRUE(SameViewport(d.GetViewport(), gfx::Viewport{0, 0, 512, 512, 0, 1})) << "the whole slot";
    EXPECT_TRUE(SameViewport(e->render.view.viewport, square));
    EXPECT_EQ(e->render.view.scale2D[0], 1.7777778f);

    // 59 is one past slot 58, which RecreateSlot accepts, and -2 is one below -1, the number of
    // the screen.
    for (const char* bad : {"SetRenderTarget target=59\n", "SetRenderTarget target=-2\n"}) {
        const std::string log = scene_2d::RunLogged(*e, bad);
        EXPECT_EQ(d.GetRenderTarget(0), Level0(*e, 5)) << bad;
        EXPECT_EQ(e->render.quad.currentTargetSlot, 5) << bad;
        EXPECT_NE(log.find("SetRenderTarget record at byte 256"), std::string::npos) << log;
    }

    // Back to the screen, twice: the second time it is already there and still restores mode 0.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(gl_engine::Run(*e, "SetRenderTarget target=-1\n"));
        EXPECT_EQ(d.GetRenderTarget(0), e->render.backBufferSurface);
        EXPECT_EQ(e->render.quad.currentTargetSlot, -1);
        EXPECT_TRUE(SameViewport(d.GetViewport(), gfx::Viewport{0, 0, 1280, 720, 0, 1}));
        EXPECT_EQ(e->render.view.scale2D[0], 1.0f);
    }
}

TEST(RecreateSlot, MakesTheSizeAndFormatAskedForAndRefusesNumbersOutsideTheTables) {
    auto e = scene_2d::Make();
    ASSERT_TRUE(
        gl_engine::Run(*e, "RecreateSlot slot=4 size=6 format=0\nRecreateSlot slot=58 size=0 format=1\n"));
    gfx::Texture* t = e->render.textureSlots[4];
    ASSERT_NE(t, nullptr);
    // Size is an index that doubles the edge from 32: index 0 gives 32, index 1 gives 64 and index
    // 6 gives 32 * 64 = 2048.
    EXPECT_EQ(t->Width(), 2048);
    EXPECT_EQ(t->GetFormat(), gfx::FMT_A8R8G8B8);
    // A full chain halves 2048 down to 1, which is 11 halvings and so 12 levels.
    EXPECT_EQ(t->LevelCount(), 12);
    EXPECT_EQ(e->render.textureSlotSizes[4], 2048);
    EXPECT_EQ(e->render.textureSlots[58]->Width(), 32);
    EXPECT_EQ(e->render.textureSlots[58]->GetFormat(), gfx::FMT_A16B16G16R16F);

    for (const char* bad : {"slot=59 size=0 format=0", "slot=-1 size=0 format=0", "slot=4 size=8 format=0",
                            "slot=4 size=0 format=4", "slot=4 size=-1 format=0"}) {
        const std::string log = scene_2d::RunLogged(*e, std::string("RecreateSlot ") + bad + "\n");
        // The same pointer proves that a refused record did not release and remake the texture,
        // even when only its size or format was out of range.
        EXPECT_EQ(e->render.textureSlots[4], t) << bad;
        EXPECT_EQ(e->render.textureSlotSizes[4], 2048) << bad;
        EXPECT_NE(log.find("RecreateSlot record at byte 256"), std::string::npos) << bad;
    }

    // Recreating the slot being drawn into leaves the target and the slot number: drawing goes on
    // into the released texture, off the screen and out of the new slot texture.
    gfx::Device& d = *e->render.device;
    // This must come while the back buffer is still the target, since the later red clear is told
    // apart from it by colour.
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF0000FF, 1, 0);  // the screen blue
    ASSERT_TRUE(gl_engine::Run(*e, "SetRenderTarget target=4\nRecreateSlot slot=4 size=1 format=0\n"
                                   "ClearColour 255 0 0 255\n"));
    EXPECT_EQ(e->render.quad.currentTargetSlot, 4);
    EXPECT_NE(d.GetRenderTarget(0), e->render.backBufferSurface);
    // The red clear went to neither the back buffer nor the new slot 4 texture, although the slot
    // number still says 4.
    EXPECT_NE(d.GetRenderTarget(0), e->render.textureSlots[4]->GetSurfaceLevel(0));
    ASSERT_TRUE(gl_engine::Run(*e, "SetRenderTarget target=-1\n"));
    const auto screen = gl_engine::Read(*e);
    EXPECT_EQ(screen[360 * 1280 + 640].b, 255) << "the screen stays blue";
    EXPECT_EQ(screen[360 * 1280 + 640].r, 0);
}

TEST(TextureAndMaterial, BindsStraightOnTheDeviceEvenWhileLocked) {
    auto e = scene_2d::Make();
    gfx::Device& d = *e->render.device;
    // Written straight into the material table, so a later diffuse blue of 0.75 on the device can
    // be traced to material 3.
    e->lighting.materials[3].Diffuse = {0.25f, 0.5f, 0.75f, 1};
    const gfx::Material before = d.GetMaterial();

    ASSERT_TRUE(gl_engine::Run(*e, "TextureAndMaterial stage=0 lock=1 texture=256 material=255\n"));
    EXPECT_EQ(e->render.quad.bindingLock, render::kBindingLocked);
    EXPECT_EQ(d.GetMaterial().Diffuse.r, before.Diffuse.r) << "material 255 changes nothing";

    // The lock set by the record before is still on, yet this record's texture and material must
    // reach the device.
    ASSERT_TRUE(gl_engine::Run(*e, "TextureAndMaterial stage=2 lock=7 texture=5 material=3\n"));
    EXPECT_EQ(e->render.quad.bindingLock, render::kBindingLocked)
        << "lock values other than 0 and 1 leave it";
    EXPECT_EQ(d.GetTexture(2), e->render.textureSlots[5]);
    EXPECT_EQ(d.GetMaterial().Diffuse.b, 0.75f);

    // While locked, the drawing operators' binding is suppressed.
    render::BindTexture(e->render, e->messages, 2, 6, 0);
    // Slot 6 was asked for on stage 2, but the lock keeps slot 5 bound there.
    EXPECT_EQ(d.GetTexture(2), e->render.textureSlots[5]);

    ASSERT_TRUE(gl_engine::Run(*e, "TextureAndMaterial stage=1 lock=0 texture=-7 material=-1\n"));
    EXPECT_EQ(e->render.quad.bindingLock, render::kBindingUnlocked);
    EXPECT_EQ(d.GetTexture(1), e->render.copyTextures[0]) << "a negative texture is the captured target";

    ASSERT_TRUE(
        gl_engine::Run(*e, "TextureAndMaterial stage=8 texture=5\nTextureAndMaterial stage=-1 texture=5\n"));
    EXPECT_EQ(d.GetTexture(1), e->render.copyTextures[0]) << "stages outside 0..7 bind nothing";
}

TEST(BuildTargetMips, RebuildsTheCurrentTargetSlotOnly) {
    auto e = scene_2d::Make();
    ASSERT_TRUE(gl_engine::Run(*e, "SetRenderTarget target=6\n"));
    // Clearing the target fills only the slot's top level, so the colour can reach the smaller
    // levels only through BuildTargetMips.
    e->render.device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF20A040, 1, 0);
    ASSERT_TRUE(gl_engine::Run(*e, "BuildTargetMips\n"));
    EXPECT_EQ(scene_2d::SlotTexels(*e, 6, 1)[0], 0xFF20A040u);
    // The slot is 512 wide, and 512 >> 9 = 1.
    EXPECT_EQ(scene_2d::SlotTexels(*e, 6, 9)[0], 0xFF20A040u) << "down to 1 x 1";

    ASSERT_TRUE(gl_engine::Run(*e, "SetRenderTarget target=-1\n"));
    // Makes the top level differ from the levels below it; a rebuild would turn level 1 black.
    scene_2d::FillSlot(*e, 6, 0xFF000000);
    ASSERT_TRUE(gl_engine::Run(*e, "BuildTargetMips\n"));
    EXPECT_EQ(scene_2d::SlotTexels(*e, 6, 1)[0], 0xFF20A040u) << "on the back buffer nothing is rebuilt";
}

TEST(ReadbackSlot, BufferHoldsTheImageUpsideDownAndTrackFromImageMakesAHeightField) {
    auto e = scene_2d::Make();
    ASSERT_TRUE(gl_engine::Run(*e, "RecreateSlot slot=7 size=1 format=0\n"));  // 64 x 64
    std::vector<std::uint32_t> img(64 * 64, 0x10203040u);
    // In memory the bytes run blue, green, red, alpha, so this texel is FF 00 00 4D: byte 0 is 255
    // and byte 3 is 0x4D = 77.
    img[10] = 0x4D0000FFu;            // top row, column 10: blue 255, alpha 77
    img[63 * 64 + 63] = 0x05FF00FFu;  // bottom row, column 63: blue 255, alpha 5
    UploadSlot(*e, 7, img, 64);
    ASSERT_TRUE(gl_engine::Run(*e, "ReadbackSlot slot=7\n"));
    EXPECT_EQ(e->render.readbackSize, 64);
    const std::uint8_t* buf = render::ReadbackBytes(e->render);
    // Puts the four bytes back together as 0xAARRGGBB. The row stride is fixed at 64 pixels, so
    // for an image of another size only row 0 is addressed correctly.
    auto pixel = [&](int row, int column) {
        const std::uint8_t* p = buf + (std::size_t(row) * 64 + std::size_t(column)) * 4;
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(pixel(63, 10), 0x4D0000FFu) << "the top image row is the last buffer row";
    EXPECT_EQ(pixel(0, 63), 0x05FF00FFu);
    EXPECT_EQ(pixel(0, 10), 0x10203040u);

    e->tracks.x[project::PointTracks::At(4, 2)] = 99;  // stale points are cleared
    // Picks pixels whose blue byte is 255 and takes the alpha byte as height. The background has
    // blue 0x40, so just the two marked pixels become points.
    ASSERT_TRUE(gl_engine::Run(*e, "TrackFromImage matchByte=0 matchValue=255 heightByte=3 track=4\n"));
    const auto& t = e->tracks;
    auto at = [](int k) { return project::PointTracks::At(4, k); };
    // Buffer order: the bottom row first.
    EXPECT_EQ(t.x[at(0)], 31);
    // Coordinates are centred by taking off half the size: buffer row 0, column 63 gives x = 63 -
    // 32 = 31 and z = 0 - 32 = -32.
    EXPECT_EQ(t.z[at(0)], -32);
    EXPECT_EQ(t.y[at(0)], 5);
    // The top image row is buffer row 63, so column 10 gives x = 10 - 32 = -22 and z = 63 - 32 =
    // 31.
    EXPECT_EQ(t.x[at(1)], -22);
    EXPECT_EQ(t.z[at(1)], 31);
    EXPECT_EQ(t.y[at(1)], 77);
    // Two pixels matched, so point 2 must lose the 99 written above and read 0.
    EXPECT_EQ(t.x[at(2)], 0);

    // A 32-texel slot reads from its own level.
    ASSERT_TRUE(gl_engine::Run(*e, "RecreateSlot slot=8 size=0 format=0\n"));
    UploadSlot(*e, 8, std::vector<std::uint32_t>(32 * 32, 0xFF000001u), 32);
    ASSERT_TRUE(gl_engine::Run(*e, "ReadbackSlot slot=8\n"));
    EXPECT_EQ(e->render.readbackSize, 32);
    EXPECT_EQ(pixel(0, 0) & 0xFF, 1u);
}

TEST(ReadbackSlot, UnreadableSlotsLeaveTheBufferAndItsSize) {
    auto e = scene_2d::Make();
    // Slot 9 gets the float format and becomes a refused case below; reading slot 2 succeeds and
    // sets the size to 512.
    ASSERT_TRUE(gl_engine::Run(*e, "RecreateSlot slot=9 size=1 format=1\nReadbackSlot slot=2\n"));  // float
    std::uint8_t* buf = render::ReadbackBytes(e->render);
    // A marker written after the good readback; a refused record that still touched the start of
    // the buffer would overwrite it.
    buf[0] = 0xAB;
    for (const char* bad : {"ReadbackSlot slot=9\n", "ReadbackSlot slot=59\n", "ReadbackSlot slot=-1\n"}) {
        const std::string log = scene_2d::RunLogged(*e, bad);
        EXPECT_EQ(buf[0], 0xAB) << bad;
        EXPECT_EQ(e->render.readbackSize, 512) << bad;
        EXPECT_NE(log.find("ReadbackSlot record at byte 256"), std::string::npos) << log;
    }
}

TEST(TrackFromImage, StopsAtTheTrackCapacityAndRefusesBadNumbers) {
    auto e = gl_engine::Make(false);
    // The size and bytes are set by hand instead of read from a slot. With every byte 0xFF, each
    // pixel matches and has height 255.
    e->render.readbackSize = 2048;  // 4,194,304 matching pixels
    std::memset(render::ReadbackBytes(e->render), 0xFF, render::kReadbackBufferSize);
    auto& t = e->tracks;
    // A marker in the first point of the following track, to catch writing past the end of track
    // 3.
    t.x[project::PointTracks::At(4, 0)] = 12345;
    ASSERT_TRUE(gl_engine::Run(*e, "TrackFromImage matchByte=2 matchValue=255 heightByte=1 track=3\n"));
    const std::size_t last = project::PointTracks::At(3, project::kTrackPoints - 1);
    // Points fill row by row, so point 262,143 = 127 * 2048 + 2047, and x = 2047 - 1024 = 1023.
    EXPECT_EQ(t.x[last], 2047 - 1024);  // point 262,143: buffer row 127, column 2047
    EXPECT_EQ(t.z[last], 127 - 1024);
    EXPECT_EQ(t.y[last], 255);
    EXPECT_EQ(t.x[project::PointTracks::At(4, 0)], 12345) << "the next track is untouched";

    // Each record has one number out of range: a pixel has bytes 0 to 3, and tracks 15 and -1 are
    // refused.
    for (const char* bad : {"matchByte=4 heightByte=0 track=3", "matchByte=0 heightByte=-1 track=3",
                            "matchByte=0 heightByte=0 track=15", "matchByte=0 heightByte=0 track=-1"}) {
        const std::string log =
            scene_2d::RunLogged(*e, std::string("TrackFromImage matchValue=255 ") + bad + "\n");
        // Refusal has to come before the track is cleared, or the records that name track 3 would
        // leave 0 here.
        EXPECT_EQ(t.x[last], 1023) << bad;
        EXPECT_NE(log.find("TrackFromImage record at byte 256"), std::string::npos) << log;
    }
}

TEST(DesktopToSlot, ScalesTheSnapshotOntoTheSlot) {
    auto e = scene_2d::Make();
    // 2 x 2 snapshot, RGBA: red, green / blue, white.
    e->desktop.width = 2;
    e->desktop.height = 2;
    // The alpha bytes are 9, a value that appears in neither half of the slot, so any alpha copied
    // from the snapshot would show.
    e->desktop.rgba = {255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 255, 255, 255, 9};
    // The slot's alpha: 0x40, with columns 0..255 at 0xC0. The picture replaces the colour only.
    gfx::Device& d = *e->render.device;
    scene_2d::FillSlot(*e, 2, 0x40123456);
    d.SetRenderTarget(0, e->render.textureSlots[2]->GetSurfaceLevel(0));
    const gfx::Rect left{0, 0, 256, 512};
    // Only alpha differs from the fill before it, which leaves the slot with two alpha halves
    // under one colour.
    d.Clear(1, &left, gfx::CLEAR_TARGET, 0xC0123456, 1, 0);
    d.SetRenderTarget(0, e->render.backBufferSurface);
    ASSERT_TRUE(gl_engine::Run(*e, "DesktopToSlot slot=2\n"));
    const auto t = scene_2d::SlotTexels(*e, 2);
    // Each snapshot pixel covers a 256 x 256 quarter of the slot. The samples sit at the quarter
    // centres, away from the borders where neighbouring colours could blend.
    EXPECT_EQ(t[128 * 512 + 128], 0xC0FF0000u);
    EXPECT_EQ(t[128 * 512 + 384], 0x4000FF00u);
    EXPECT_EQ(t[384 * 512 + 128], 0xC00000FFu);
    EXPECT_EQ(t[384 * 512 + 384], 0x40FFFFFFu);
    // Columns 255 and 256 lie on either side of the alpha border, so blurring or shifting alpha by
    // even one texel would fail in some row.
    for (int y = 0; y < 512; ++y) {
        ASSERT_EQ(t[std::size_t(y) * 512 + 255] >> 24, 0xC0u) << y;
        ASSERT_EQ(t[std::size_t(y) * 512 + 256] >> 24, 0x40u) << y;
    }

    // With the snapshot reset to its default, even the valid slot 2 is refused, and its earlier
    // red texel must survive.
    e->desktop = os::DesktopSnapshot{};
    for (const char* bad : {"DesktopToSlot slot=2\n", "DesktopToSlot slot=60\n"}) {
        const std::string log = scene_2d::RunLogged(*e, bad);
        EXPECT_NE(log.find("DesktopToSlot record at byte 256"), std::string::npos) << log;
    }
    EXPECT_EQ(scene_2d::SlotTexels(*e, 2)[0], 0xC0FF0000u);
}
