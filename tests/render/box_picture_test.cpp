// A lit, fogged, textured box drawn through a geometry slot into texture slot 0, then shown on the
// back buffer and written as box.png in the build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gfx/png_file.h"
#include "platform/os/messages.h"
#include "platform/res/resources.h"
#include "render/resources.h"
#include "render/staging.h"
#include "render/state_helpers.h"

using namespace render;
using namespace gfx;

namespace {

using Vertex = render::Vertex;

// With up = (0, 1, 0) and inward direction (0, 0, 1) the result is (1, 0, 0), the viewer's right
// in left-handed coordinates.
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A unit box, each face wound clockwise as seen from outside (the side CULL_CCW keeps).
void Box(std::vector<Vertex>& v, std::vector<std::uint32_t>& idx) {
    const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float st[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (const Vector3& n : normals) {
        // Up must not be parallel to the normal, or the cross product would be zero and the face
        // would collapse; hence the other axis for top and bottom.
        const Vector3 up = n.y != 0 ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
        const Vector3 right = Cross(up, {-n.x, -n.y, -n.z});
        // Corners are not shared between faces, as each face needs its own normal and texture
        // coordinates. Indices are therefore relative to the face's first vertex: the second face
        // uses 4 to 7.
        const auto base = std::uint32_t(v.size());
        for (int k = 0; k < 4; ++k) {
            Vertex o{};
            // For the face with normal (0, 0, -1), corner 0 comes out as 0.5 * (-1, 1, -1), its
            // top left as seen from outside. The corners then run top right, bottom right, bottom
            // left.
            o.x = 0.5f * (n.x + st[k][0] * right.x + st[k][1] * up.x);
            o.y = 0.5f * (n.y + st[k][0] * right.y + st[k][1] * up.y);
            o.z = 0.5f * (n.z + st[k][0] * right.z + st[k][1] * up.z);
            o.nx = n.x, o.ny = n.y, o.nz = n.z;
            o.diffuse = 0xFFFFFFFF;
            o.uv[0][0] = k == 1 || k == 2 ? 1.0f : 0.0f;
            o.uv[0][1] = k >= 2 ? 1.0f : 0.0f;
            v.push_back(o);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + i);
    }
}

}  // namespace

TEST(BoxPicture, LitFoggedTexturedBoxIntoASlotThenOntoTheBackBuffer) {
    Resources r;
    os::MessageLog messages;
    std::string error;
    ASSERT_TRUE(CreateDeviceAndResources(r, CreateOptions{}, messages, &res::EmbeddedResources(), &error))
        << error;
    Device& d = *r.device;

    // Geometry slot 1 holds the box.
    std::vector<Vertex> verts;
    std::vector<std::uint32_t> idx;
    Box(verts, idx);
    GeometrySlot& g = r.geometry[1];
    void* p;
    ASSERT_EQ(g.vertices->Lock(0, std::uint32_t(verts.size() * sizeof(Vertex)), &p, 0), D3D_OK);
    std::memcpy(p, verts.data(), verts.size() * sizeof(Vertex));
    g.vertices->Unlock();
    ASSERT_EQ(g.indices->Lock(0, std::uint32_t(idx.size() * 4), &p, 0), D3D_OK);
    std::memcpy(p, idx.data(), idx.size() * 4);
    g.indices->Unlock();

    // Into texture slot 0: square perspective, a camera 2.4 units away, fog from 1.7 to 3.0.
    const Color fog = 0xFF304060;
    d.SetRenderTarget(0, r.textureSlots[0]->GetSurfaceLevel(0));
    // Clearing to the fog colour makes distant parts of the box fade into the background instead
    // of standing out against it.
    d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, fog, 1, 0);
    SetProjectionMode(r, 1);
    d.SetTransform(TS_VIEW, LookAtLH({0, 0.4f, -2.4f}, {0, 0, 0}, {0, 1, 0}));
    d.SetTransform(TS_WORLD, Multiply(RotationY(0.7f), RotationX(-0.45f)));
    d.SetFVF(kFvfVertex68);
    d.SetRenderState(RS_ZENABLE, 1);
    d.SetRenderState(RS_ZWRITEENABLE, 1);
    d.SetRenderState(RS_CULLMODE, CULL_CCW);
    d.SetRenderState(RS_LIGHTING, 1);
    d.SetRenderState(RS_SPECULARENABLE, 1);
    d.SetRenderState(RS_AMBIENT, 0xFF202020);
    d.SetRenderState(RS_FOGENABLE, 1);
    d.SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
    d.SetRenderState(RS_FOGCOLOR, fog);
    // Render states are 32-bit integers, so the float's bit pattern is passed; a plain conversion
    // would turn 1.7 into 1. The box centre is about 2.43 from the camera, where linear fog keeps
    // (3.0 - 2.43) / 1.3, roughly 44 percent, of the lit colour.
    d.SetRenderState(RS_FOGSTART, FloatBits(1.7f));
    d.SetRenderState(RS_FOGEND, FloatBits(3.0f));
    Material m;
    m.Diffuse = {0.9f, 0.75f, 0.55f, 1};
    m.Ambient = {0.6f, 0.6f, 0.6f, 1};
    m.Specular = {0.6f, 0.6f, 0.6f, 1};
    m.Power = 12;
    d.SetMaterial(m);
    // Lighting then takes its colours from the material instead of the white stored in the
    // vertices.
    d.SetRenderState(RS_COLORVERTEX, 0);
    Light sun;
    sun.Type = LIGHT_DIRECTIONAL;
    // The direction is the way the light travels: its positive z leads away from the camera, so it
    // strikes faces turned towards the viewer.
    sun.Direction = {0.5f, -0.6f, 0.8f};
    sun.Diffuse = {0.8f, 0.8f, 0.75f, 1};
    sun.Specular = {1, 1, 1, 1};
    d.SetLight(0, sun);
    d.LightEnable(0, true);
    Light lamp;
    lamp.Type = LIGHT_POINT;
    lamp.Position = {-1.2f, 0.3f, -1.0f};
    lamp.Range = 4;
    lamp.Diffuse = {0.2f, 0.45f, 1.0f, 1};
    lamp.Attenuation0 = 0.3f, lamp.Attenuation1 = 0.4f;
    d.SetLight(1, lamp);
    d.LightEnable(1, true);
    d.SetTexture(0, r.plasmaTexture.get());
    d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d.SetStreamSource(0, g.vertices.get(), 0, sizeof(Vertex));
    d.SetIndices(g.indices.get());
    d.BeginScene();
    // The counts must agree with Box: 6 faces of 4 vertices make 24, and 6 faces of 2 triangles
    // make 12.
    ASSERT_EQ(d.DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 24, 0, 12), D3D_OK);

    // Onto the back buffer: the slot drawn pixel for pixel over the centred 512 viewport.
    d.SetRenderTarget(0, r.backBufferSurface);
    // Cleared before the viewport is narrowed, so the border outside the 512 square gets this
    // colour too.
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF101010, 1, 0);
    SetViewportMode(r, 1);
    // States persist between draws, so what the box needed is switched off here; otherwise the
    // finished picture would be lit or fogged a second time.
    d.SetRenderState(RS_ZENABLE, 0);
    d.SetRenderState(RS_LIGHTING, 0);
    d.SetRenderState(RS_FOGENABLE, 0);
    d.SetRenderState(RS_SPECULARENABLE, 0);
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    // With identity transforms the quad's corners at -1 and 1 are already clip coordinates and
    // fill the viewport exactly.
    d.SetTransform(TS_WORLD, Identity());
    d.SetTransform(TS_VIEW, Identity());
    d.SetTransform(TS_PROJECTION, Identity());
    d.SetTexture(0, r.textureSlots[0]);
    d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    d.SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    d.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    // Half a texel, 1/1024. Direct3D 9 puts pixel centres at whole coordinates, so without this
    // shift the samples would fall on texel edges instead of centres.
    const float h = 0.5f / 512;
    Vertex q[4] = {};
    // Columns are x, y, u, v. v runs downwards while y runs upwards, so y = 1 pairs with v = 0.
    const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
    for (int k = 0; k < 4; ++k) {
        q[k].x = corners[k][0], q[k].y = corners[k][1];
        q[k].diffuse = 0xFFFFFFFF;
        q[k].uv[0][0] = corners[k][2] + h, q[k].uv[0][1] = corners[k][3] + h;
    }
    ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLEFAN, 2, q, sizeof(Vertex)), D3D_OK);
    d.EndScene();
    d.Present();

    std::vector<std::uint8_t> rgba(1280 * 720 * 4);
    ASSERT_TRUE(d.ReadPixels(r.backBufferSurface, rgba.data(), PixelOrder::kRGBA));
    const std::string path = std::string(OPDEMO_BINARY_DIR) + "/box.png";
    ASSERT_TRUE(WritePng(path, 1280, 720, rgba.data()));

    // Rows are tightly packed with four bytes per pixel: (390, 110) starts at (110 * 1280 + 390) *
    // 4 = 564760.
    auto px = [&](int x, int y) { return &rgba[(std::size_t(y) * 1280 + x) * 4]; };
    // Outside the viewport: the back buffer's clear colour. Inside, at the corners: the slot's fog
    // colour. In the middle: the box, lit and textured, neither colour.
    EXPECT_EQ(px(100, 100)[0], 0x10);
    EXPECT_EQ(px(390, 110)[0], 0x30);
    EXPECT_EQ(px(390, 110)[2], 0x60);
    const std::uint8_t* c = px(640, 360);
    EXPECT_FALSE(c[0] == 0x30 && c[1] == 0x40 && c[2] == 0x60);
    // The limit of 144 is well above the back buffer's clear colour, which sums to 48. The fog
    // colour sums to 208 and would pass, so the check before this one excludes it.
    EXPECT_GT(c[0] + c[1] + c[2], 3 * 0x30);
    // Asked last so that an error raised by drawing, presenting or reading back is included.
    EXPECT_EQ(d.TakeGlError(), 0u);
}
