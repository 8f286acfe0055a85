// View, world, projection, viewport and write-mask helpers, and their two operators.
#include <gtest/gtest.h>

#include <bit>

#include "project/engine.h"
#include "project/text_format.h"
#include "render/state_helpers.h"

using namespace render;
using namespace gfx;

namespace {

// Comparing bit patterns instead of floats makes the match exact to the last bit and tells 0 from
// -0.
std::uint32_t Bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// A Resources with only its device made, none of the shared buffers or textures. Each test gets a
// new device, so no state carries over between tests, and a failed ASSERT in SetUp keeps the test
// body from running.
class Helpers : public ::testing::Test {
  protected:
    void SetUp() override {
        DeviceOptions o;
        std::string error;
        r.device = Device::Create(o, &error);
        ASSERT_TRUE(r.device) << error;
    }
    Resources r;
};

}  // namespace

TEST(StateHelpers, MatricesHaveTheirExactBitPatterns) {
    const Matrix b = BaseMatrix();
    EXPECT_EQ(b(3, 0), 0.0f);
    EXPECT_EQ(b(3, 2), 1.0f);
    EXPECT_EQ(b(3, 3), 1.0f);
    EXPECT_EQ(b(2, 2), 1.0f);
    // The field names count rows and columns from 1, while the matrix is indexed from 0, so m43 is
    // c.m(3, 2). In the orthographic row depth is z / 1100 + 1000 / 1100: z = -1000 gives 0 and z
    // = 100 gives 1.
    struct Case {
        Matrix m;
        std::uint32_t m11, m22, m33, m34, m43, m44;
    } cases[] = {
        {PerspectiveMatrix(0), Bits(1), Bits(1.7777778f), 0x3F800DA9, Bits(1), 0xBC8006D4, 0},
        {PerspectiveMatrix(1), Bits(1), Bits(1), 0x3F802903, Bits(1), 0xBC80147E, 0},
        {OrthographicMatrix(), Bits(0.25f), Bits(0.25f), Bits(0.0009090909152291715f), 0,
         Bits(0.9090909361839294f), Bits(1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(c.m(0, 0)), c.m11);
        EXPECT_EQ(Bits(c.m(1, 1)), c.m22);
        EXPECT_EQ(Bits(c.m(2, 2)), c.m33);
        EXPECT_EQ(Bits(c.m(2, 3)), c.m34);
        EXPECT_EQ(Bits(c.m(3, 2)), c.m43);
        EXPECT_EQ(Bits(c.m(3, 3)), c.m44);
        // Six elements are compared above but one is 0 in each case: m44 for the perspective
        // matrices, whose w is the view z, and m34 for the orthographic one, whose w stays 1.
        int nonzero = 0;
        for (float v : c.m.m) nonzero += v != 0;
        EXPECT_EQ(nonzero, 5);  // the five elements above, all others 0
    }
}

TEST_F(Helpers, ModesSetTheirMatricesAndUnlistedModesChangeNothing) {
    // Two matrices that differ from BaseMatrix and from each other, so a mode that loads the wrong
    // one shows.
    r.view.cameraView = Translation(1, 2, 3);
    r.view.sceneWorld = Scaling(2, 2, 2);
    SetViewMode(r, 1);
    EXPECT_EQ(r.device->GetTransform(TS_VIEW), BaseMatrix());
    SetViewMode(r, 0);
    EXPECT_EQ(r.device->GetTransform(TS_VIEW), r.view.cameraView);
    // Mode 5 is not listed, so the camera view that mode 0 loaded has to stay.
    SetViewMode(r, 5);
    EXPECT_EQ(r.device->GetTransform(TS_VIEW), r.view.cameraView);
    SetWorldMode(r, 1);
    EXPECT_EQ(r.device->GetTransform(TS_WORLD), BaseMatrix());
    SetWorldMode(r, 0);
    EXPECT_EQ(r.device->GetTransform(TS_WORLD), r.view.sceneWorld);
    SetProjectionMode(r, 1);
    EXPECT_EQ(r.device->GetTransform(TS_PROJECTION), PerspectiveMatrix(1));
    // The projection is held both in the view state and in the device; a refused mode must leave
    // the two alone and equal.
    SetProjectionMode(r, 2);
    SetProjectionMode(r, -1);
    EXPECT_EQ(r.view.projection, PerspectiveMatrix(1));
    EXPECT_EQ(r.device->GetTransform(TS_PROJECTION), PerspectiveMatrix(1));
}

TEST_F(Helpers, ViewportModesAndTheRefusedTallViewport) {
    // The 512 square is centred on the screen: (1280 - 512) / 2 = 384 and (720 - 512) / 2 = 104.
    // scale2D[0] is then 1280 / 720.
    SetViewportMode(r, 1);
    Viewport v = r.device->GetViewport();
    EXPECT_EQ(v.X, 384u);
    EXPECT_EQ(v.Y, 104u);
    EXPECT_EQ(v.Width, 512u);
    EXPECT_EQ(r.view.scale2D[0], 1.7777778f);
    EXPECT_EQ(r.view.scale2D[1], 1.0f);
    // 1280 x 800 does not fit the 720-line back buffer: the device keeps the previous viewport.
    SetViewportMode(r, 2);
    EXPECT_EQ(r.device->GetViewport().X, 384u);
    EXPECT_EQ(r.device->GetViewport().Height, 512u);
    EXPECT_EQ(r.view.viewport.Height, 800u);  // the state keeps what was asked for
    EXPECT_EQ(r.view.scale2D[0], 1.0f);
    SetViewportMode(r, 0);
    EXPECT_EQ(r.device->GetViewport().Width, 1280u);
    EXPECT_EQ(r.device->GetViewport().Height, 720u);
    // 1024 x 1024 fits a 1024 target.
    auto t = r.device->CreateTexture(1024, 1024, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT);
    r.device->SetRenderTarget(0, t->GetSurfaceLevel(0));
    // Mode 1 first moves the viewport away from the origin, so the X of 0 and the height of 1024
    // below can only come from mode 3.
    SetViewportMode(r, 1);
    SetViewportMode(r, 3);
    EXPECT_EQ(r.device->GetViewport().X, 0u);
    EXPECT_EQ(r.device->GetViewport().Height, 1024u);
    // An unlisted mode also leaves the stored viewport as it was.
    SetViewportMode(r, 4);
    EXPECT_EQ(r.view.viewport.Height, 1024u);
}

// On a larger back buffer the viewports, stated in the 1280 x 720 screen's pixels, scale with it (the
// square stays square and centred); while a slot is the target they scale with the slot scale.
TEST(ScaledViewports, FollowTheScreenOrTheSlotScale) {
    // A targetSlot of -1 means the screen is the target. At 3840 the factor is 3840 / 1280 = 3, so
    // mode 1 gives x = 384 x 3 = 1152 and an edge of 512 x 3 = 1536. With slot 5 as the target
    // only slotScale counts: 1024 x 2 = 2048, whatever the screen size.
    struct Case {
        int width, height, slotScale, targetSlot, mode;
        std::uint32_t x, y, w, h;
    } cases[] = {
        {1280, 720, 1, -1, 1, 384, 104, 512, 512},    {2560, 1440, 1, -1, 0, 0, 0, 2560, 1440},
        {2560, 1440, 1, -1, 1, 768, 208, 1024, 1024}, {3840, 2160, 1, -1, 1, 1152, 312, 1536, 1536},
        {3840, 2160, 1, -1, 2, 0, 0, 3840, 2400},     {1920, 1080, 1, -1, 3, 0, 0, 1536, 1536},
        {3840, 2160, 2, 5, 3, 0, 0, 2048, 2048},      {3840, 2160, 1, 5, 0, 0, 0, 1280, 720},
    };
    for (const Case& c : cases) {
        Resources r;  // no device: the state alone
        r.screen = ScreenSize{c.width, c.height, c.slotScale};
        r.quad.currentTargetSlot = c.targetSlot;
        SetViewportMode(r, c.mode);
        const Viewport& v = r.view.viewport;
        EXPECT_EQ(v.X, c.x) << c.width << " mode " << c.mode;
        EXPECT_EQ(v.Y, c.y) << c.width << " mode " << c.mode;
        EXPECT_EQ(v.Width, c.w) << c.width << " mode " << c.mode;
        EXPECT_EQ(v.Height, c.h) << c.width << " mode " << c.mode;
    }
}

TEST_F(Helpers, ColourWriteMaskAndAlphaWriteFlag) {
    // The mask bits are red 1, green 2, blue 4 and alpha 8, so 7 is colour without alpha and 8 is
    // alpha alone. The flag is 1 wherever bit 8 is set.
    struct Case {
        int mode;
        std::uint32_t mask;
        int flag;
    } cases[] = {{0, 7, 0}, {1, 15, 1}, {2, 8, 1}};
    for (const Case& c : cases) {
        ColourWriteMask(r, c.mode);
        EXPECT_EQ(r.device->GetRenderState(RS_COLORWRITEENABLE), c.mask) << c.mode;
        EXPECT_EQ(r.view.alphaWriteFlag, c.flag) << c.mode;
    }
    // Mode 3 is not listed, so the values of the last row, mode 2, must still stand; reordering
    // the rows changes what is expected here.
    ColourWriteMask(r, 3);
    EXPECT_EQ(r.device->GetRenderState(RS_COLORWRITEENABLE), 8u);
    EXPECT_EQ(r.view.alphaWriteFlag, 1);
}

TEST(StateOperators, SamplerFiltersAndSetProjectionRunFromRecords) {
    Engine e;
    std::string error;
    e.render.device = Device::Create(DeviceOptions{}, &error);
    ASSERT_TRUE(e.render.device) << error;
    std::vector<std::uint8_t> blob;
    project::TextError te;
    ASSERT_TRUE(
        project::Assemble("ProjectHeader\n"
                          "SamplerFilters sampler=3 mag_filter=2 min_filter=1 mip_filter=2\n"
                          "SamplerFilters 300 2 2 2\n"
                          "SetProjection perspective=0\n"
                          "SetProjection 1\n",
                          "ops.proj", &blob, &te))
        << te.Format();
    ASSERT_TRUE(e.project.Load(blob));
    // Runs one record by its index, where ProjectHeader is record 0. The cursor is a byte offset
    // and has to be set first: the handler is looked up from the record type there and receives
    // nothing but the engine.
    auto run = [&](int record) {
        e.cursor = record * project::kRecordSize;
        project::HandlerOf(e.registry, project::RecordType(e.project, e.cursor))(e);
    };
    run(1);
    EXPECT_EQ(e.render.device->GetSamplerState(3, SAMP_MAGFILTER), 2u);
    EXPECT_EQ(e.render.device->GetSamplerState(3, SAMP_MINFILTER), 1u);
    EXPECT_EQ(e.render.device->GetSamplerState(3, SAMP_MIPFILTER), 2u);
    // Sampler 0 is checked because no earlier record touches it, so an index that fell back to 0
    // would show as a changed filter.
    run(2);  // no sampler 300: nothing changes
    EXPECT_EQ(e.render.device->GetSamplerState(0, SAMP_MAGFILTER), std::uint32_t(TEXF_POINT));
    // perspective=0 selects the orthographic matrix. The 1 in the next record selects
    // PerspectiveMatrix(0), the one with the 1280 / 720 aspect, so the operator's parameter is not
    // the argument of PerspectiveMatrix.
    run(3);
    EXPECT_EQ(e.render.view.projection, OrthographicMatrix());
    EXPECT_EQ(e.render.device->GetTransform(TS_PROJECTION), OrthographicMatrix());
    run(4);
    EXPECT_EQ(e.render.device->GetTransform(TS_PROJECTION), PerspectiveMatrix(0));
}
