// Textures, level surfaces, locks, read-backs, formats, buffers and the primitive types.
#include "device_fixture.h"

using namespace testgfx;

// Zeroes level 0 through a full lock, writes four distinct texels through a partial lock, then
// reads the level back, so a write that lands in the wrong place shows up as a wrong byte.
TEST_F(DeviceTest, LockedRectanglesUsePitchAndLandWhereTheyWereLocked) {
    // Asking for 0 levels requests the whole mip chain down to 1 x 1.
    auto t = dev->CreateTexture(8, 4, 0, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->LevelCount(), 4);  // 8x4, 4x2, 2x1, 1x1
    EXPECT_EQ(t->GetSurfaceLevel(2)->Width(), 2);
    EXPECT_EQ(t->GetSurfaceLevel(3)->Height(), 1);
    EXPECT_EQ(t->GetSurfaceLevel(4), nullptr);
    LockedRect l;
    ASSERT_EQ(t->LockRect(0, &l, nullptr, LOCK_DISCARD), D3D_OK);
    // 8 texels of 4 bytes make 32 with no padding between rows, which is why the memset below can
    // clear the level as one block of 32 * 4 bytes.
    EXPECT_EQ(l.Pitch, 32);
    std::memset(l.pBits, 0, 32 * 4);
    EXPECT_EQ(t->LockRect(0, &l, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    t->UnlockRect(0);
    // A 2 x 2 rectangle at (5, 1): its pitch is the rectangle's row.
    Rect r{5, 1, 7, 3};
    ASSERT_EQ(t->LockRect(0, &l, &r, 0), D3D_OK);
    // The low byte, blue, gets 10, 20, 30, 40 in reading order, and alpha is 255. Rows step by
    // l.Pitch because the locked pointer starts at texel (5, 1) and its rows are not 32 bytes
    // apart.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const std::uint32_t c = 0xFF000000u | std::uint32_t(10 * (y * 2 + x) + 10);
            std::memcpy(static_cast<std::uint8_t*>(l.pBits) + y * l.Pitch + x * 4, &c, 4);
        }
    t->UnlockRect(0);
    // The right edge 9 is past the width of 8; such a rectangle is refused as a whole, not clipped
    // to fit.
    Rect outside{6, 0, 9, 1};
    EXPECT_EQ(t->LockRect(0, &l, &outside, 0), D3DERR_INVALIDCALL);
    // Read the whole level back through a lock: the rest stayed zero.
    ASSERT_EQ(t->LockRect(0, &l, nullptr, LOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(l.pBits);
    // Offsets are row * 32 + column * 4. Texel (5, 1) is the rectangle's first, 10; texel (6, 2)
    // is its last, 10 * (1 * 2 + 1) + 10 = 40; texel (4, 1) lies just left of it and must still be
    // 0.
    EXPECT_EQ(bytes[1 * 32 + 5 * 4], 10);
    EXPECT_EQ(bytes[2 * 32 + 6 * 4], 40);
    EXPECT_EQ(bytes[1 * 32 + 4 * 4], 0);
    EXPECT_EQ(bytes[1 * 32 + 5 * 4 + 3], 255);
    t->UnlockRect(0);
}

// Clears a small mip level to a known colour, copies it to system memory and decodes one texel by
// hand per format, so that channel order, texel size and level selection are all checked together.
TEST_F(DeviceTest, RenderTargetReadsBackIntoSystemMemoryInEveryFormat) {
    struct Case {
        Format format;
        int bytes;
    } cases[] = {{FMT_A8R8G8B8, 4}, {FMT_A16B16G16R16F, 8}, {FMT_A32B32G32R32F, 16}, {FMT_A16B16G16R16, 8}};
    for (const Case& c : cases) {
        auto rt = Target(4, 4, c.format, 0);
        auto sys = dev->CreateTexture(4, 4, 0, 0, c.format, POOL_SYSTEMMEM);
        ASSERT_TRUE(rt && sys) << c.format;
        // Render to level 1 (2 x 2): red 0.25, green 0.5, blue 0.75, alpha 1.
        ASSERT_EQ(dev->SetRenderTarget(0, rt->GetSurfaceLevel(1)), D3D_OK);
        // Binding a target resets the viewport to the size of the bound level, 2 wide here, not to
        // that of the 4 x 4 texture.
        EXPECT_EQ(dev->GetViewport().Width, 2u);
        dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF4080BF, 1, 0);
        ASSERT_EQ(dev->GetRenderTargetData(rt->GetSurfaceLevel(1), sys->GetSurfaceLevel(1)), D3D_OK);
        // A 4 x 4 source does not match a 2 x 2 destination, and this copy does not scale.
        EXPECT_EQ(dev->GetRenderTargetData(rt->GetSurfaceLevel(0), sys->GetSurfaceLevel(1)),
                  D3DERR_INVALIDCALL);
        LockedRect l;
        ASSERT_EQ(sys->LockRect(1, &l, nullptr, LOCK_READONLY), D3D_OK);
        EXPECT_EQ(l.Pitch, 2 * c.bytes);
        // The last texel is read, one row and one texel in, so a wrong pitch or a copy of only the
        // first row would be noticed.
        const auto* p = static_cast<const std::uint8_t*>(l.pBits) + l.Pitch + c.bytes;  // texel (1, 1)
        double r, g, b, a;
        if (c.format == FMT_A8R8G8B8) {
            // As a little-endian 32-bit value, A8R8G8B8 lies in memory as B, G, R, A; the three
            // wider formats store R first.
            b = p[0] / 255.0, g = p[1] / 255.0, r = p[2] / 255.0, a = p[3] / 255.0;
        } else if (c.format == FMT_A32B32G32R32F) {
            float f[4];
            std::memcpy(f, p, 16);
            r = f[0], g = f[1], b = f[2], a = f[3];
        } else if (c.format == FMT_A16B16G16R16) {
            std::uint16_t u[4];
            std::memcpy(u, p, 8);
            r = u[0] / 65535.0, g = u[1] / 65535.0, b = u[2] / 65535.0, a = u[3] / 65535.0;
        } else {
            std::uint16_t h[4];
            std::memcpy(h, p, 8);
            // Sign, zero, subnormals and infinities are ignored, which is enough for these
            // colours. For example 0x3404 has exponent 13 and mantissa 4: (1 + 4/1024) * 2^(13 -
            // 15) = 0.25098, close to 0x40 / 255.
            auto half = [](std::uint16_t v) {  // positive normal halfs only
                return std::ldexp(1.0 + (v & 0x3FF) / 1024.0, ((v >> 10) & 0x1F) - 15);
            };
            r = half(h[0]), g = half(h[1]), b = half(h[2]), a = half(h[3]);
        }
        sys->UnlockRect(1);
        // One 8-bit step is about 0.0039, so a tolerance of 0.001 still catches a channel that is
        // off by a single step.
        EXPECT_NEAR(r, 0x40 / 255.0, 1e-3) << c.format;
        EXPECT_NEAR(g, 0x80 / 255.0, 1e-3) << c.format;
        EXPECT_NEAR(b, 0xBF / 255.0, 1e-3) << c.format;
        EXPECT_NEAR(a, 1.0, 1e-3) << c.format;
    }
    EXPECT_FALSE(dev->CreateTexture(4, 4, 1, 0, Format(50), POOL_MANAGED));
    // A render target cannot live in the system memory pool; creation reports this with a null
    // result.
    EXPECT_FALSE(dev->CreateTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_SYSTEMMEM));
}

// Creates a texture and a vertex buffer with the last argument true, then checks that binding the
// one as a target and locking the other are what bring their storage into being.
TEST_F(DeviceTest, DeferredStorageAppearsOnFirstUseWithTheSameBehaviour) {
    auto big =
        dev->CreateTexture(64, 64, 0, USAGE_RENDERTARGET, FMT_A32B32G32R32F, POOL_DEFAULT, nullptr, true);
    auto vb = dev->CreateVertexBuffer(4 * sizeof(Vertex68), USAGE_WRITEONLY, kFvfVertex68, POOL_DEFAULT,
                                      nullptr, true);
    ASSERT_TRUE(big && vb);
    EXPECT_FALSE(big->HasStorage());
    EXPECT_FALSE(vb->HasStorage());
    dev->SetDepthStencilSurface(nullptr);  // the 64 x 32 automatic depth would clip the target
    ASSERT_EQ(dev->SetRenderTarget(0, big->GetSurfaceLevel(0)), D3D_OK);
    EXPECT_TRUE(big->HasStorage());
    void* data;
    // A size of 0 locks the whole buffer, which has room for exactly the four vertices copied
    // below.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_TRUE(vb->HasStorage());
    const Vertex68 v[4] = {V(-1, 1, 0, 0xFF00FF00), V(1, 1, 0, 0xFF00FF00), V(1, -1, 0, 0xFF00FF00),
                           V(-1, -1, 0, 0xFF00FF00)};
    std::memcpy(data, v, sizeof v);
    vb->Unlock();
    dev->SetStreamSource(0, vb.get(), 0, sizeof(Vertex68));
    // A fan of two triangles takes four vertices, 0 to 3. Starting at vertex 1 it would need
    // vertex 4, which the buffer does not have, so the next draw is refused.
    ASSERT_EQ(dev->DrawPrimitive(PT_TRIANGLEFAN, 0, 2), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(PT_TRIANGLEFAN, 1, 2), D3DERR_INVALIDCALL);  // past the buffer
    auto small = Target(64, 64);
    ASSERT_EQ(
        dev->StretchRect(big->GetSurfaceLevel(0), nullptr, small->GetSurfaceLevel(0), nullptr, TEXF_NONE),
        D3D_OK);
    // The far corner is sampled because row 63 would stay undrawn if anything still clipped the
    // target to 32 rows.
    EXPECT_EQ(At(small->GetSurfaceLevel(0), 63, 63).g, 255);
}

TEST_F(DeviceTest, IndexBufferRangedLocksAndEachPrimitiveType) {
    // Nine vertices on pixel centres of a 64 x 32 back buffer.
    auto at = [](int x, int y) { return V(2.0f * x / 64 - 1, 1 - 2.0f * y / 32, 0, 0xFFFFFFFF); };
    const Vertex68 verts[6] = {at(2, 2), at(20, 2), at(2, 20), at(40, 10), at(50, 10), at(40, 25)};
    auto vb = dev->CreateVertexBuffer(sizeof verts, USAGE_WRITEONLY, kFvfVertex68, POOL_DEFAULT);
    auto ib = dev->CreateIndexBuffer(12 * 4, USAGE_WRITEONLY, FMT_INDEX32, POOL_DEFAULT);
    void* data;
    ASSERT_EQ(vb->Lock(0, sizeof verts, &data, 0), D3D_OK);
    std::memcpy(data, verts, sizeof verts);
    vb->Unlock();
    // Indices 3..5 written through a ranged lock; the first three stay as written before.
    const std::uint32_t first[3] = {0, 1, 2}, second[3] = {3, 4, 5};
    // Offsets and sizes are in bytes, so 12 bytes hold three 32-bit indices and the second lock at
    // offset 12 begins at index 3.
    ASSERT_EQ(ib->Lock(0, 12, &data, 0), D3D_OK);
    std::memcpy(data, first, 12);
    ib->Unlock();
    ASSERT_EQ(ib->Lock(12, 12, &data, 0), D3D_OK);
    std::memcpy(data, second, 12);
    ib->Unlock();
    // The buffer is 12 * 4 = 48 bytes long and this range would end at 52.
    EXPECT_EQ(ib->Lock(40, 12, &data, 0), D3DERR_INVALIDCALL);
    dev->SetStreamSource(0, vb.get(), 0, sizeof(Vertex68));
    dev->SetIndices(ib.get());
    Surface* bb = dev->GetBackBuffer();
    auto lit = [&](int x, int y) { return At(bb, x, y).r == 255; };

    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    ASSERT_EQ(dev->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 6, 3, 1), D3D_OK);
    EXPECT_TRUE(lit(42, 12));  // inside triangle 3, 4, 5
    EXPECT_FALSE(lit(4, 4));   // triangle 0, 1, 2 not drawn
    // One triangle from start index 10 reads indices 10 to 12, but the last one in the buffer is
    // 11.
    EXPECT_EQ(dev->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 6, 10, 1), D3DERR_INVALIDCALL);
    // Base vertex 3 turns indices 0, 1, 2 into vertices 3, 4, 5.
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    ASSERT_EQ(dev->DrawIndexedPrimitive(PT_TRIANGLELIST, 3, 0, 3, 0, 1), D3D_OK);
    EXPECT_TRUE(lit(42, 12));

    // The "on" pixel must be lit and the "off" pixel dark, chosen to tell similar types apart:
    // (11, 2) lies between vertices 0 and 1, so it is dark for points but lit for lines. (11, 11)
    // is on the diagonal from (20, 2) to (2, 20), which only the strip's second segment reaches,
    // while (2, 11) would need a closing third one.
    struct Case {
        std::uint32_t type, count;
        int onX, onY, offX, offY;
    } cases[] = {
        {PT_POINTLIST, 3, 20, 2, 11, 2},      // the points themselves
        {PT_LINELIST, 1, 11, 2, 11, 11},      // 0 → 1 along row 2
        {PT_LINESTRIP, 2, 11, 11, 2, 11},     // 0 → 1 → 2: the diagonal back
        {PT_TRIANGLEFAN, 1, 5, 5, 42, 12},    // 0, 1, 2
        {PT_TRIANGLESTRIP, 1, 5, 5, 42, 12},  // 0, 1, 2
    };
    // The count is in primitives, not vertices. These draws read the vertex buffer in order; the
    // index buffer that is still bound plays no part.
    for (const Case& c : cases) {
        dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
        ASSERT_EQ(dev->DrawPrimitive(c.type, 0, c.count), D3D_OK) << c.type;
        EXPECT_TRUE(lit(c.onX, c.onY)) << "type " << c.type;
        EXPECT_FALSE(lit(c.offX, c.offY)) << "type " << c.type;
    }
}

// Saved contents come back bit for bit in every format, levels past the first included, after
// draws, clears, writes and state changes in between; storage that did not exist when saved is
// given up again (and made afresh, working, on the next use); states and the target come back.
TEST_F(DeviceTest, SavedContentsComeBackBitForBitAndDeferredStorageStaysUnmade) {
    struct Case {
        Format format;
        int bytesPerTexel;
    };
    // The order matters further down: targets[k] and written[k] belong to cases[k], and later
    // steps rely on index 0 being the 4-byte format and index 1 an 8-byte one.
    const Case cases[] = {{FMT_A8R8G8B8, 4}, {FMT_A16B16G16R16F, 8}, {FMT_A32B32G32R32F, 16}, {FMT_A16B16G16R16, 8}};
    std::vector<std::unique_ptr<Texture>> targets;
    std::vector<std::vector<std::vector<std::uint8_t>>> written;  // per target, per level
    // Writes a pattern into every level of `t` (raw bytes; float formats get finite halves/floats).
    auto fill = [&](Texture* t, int bpp, std::uint32_t seed) {
        std::vector<std::vector<std::uint8_t>> levels;
        for (int level = 0; level < t->LevelCount(); ++level) {
            Surface* s = t->GetSurfaceLevel(level);
            std::vector<std::uint8_t> bytes(std::size_t(s->Width()) * s->Height() * bpp);
            // Masking with 0x3F keeps the sign bit clear and a half's exponent at 15 or less, so
            // no infinity or NaN arises. Seeds k and 100 + k differ by 1100, which is 12 modulo
            // 64, so the later pattern changes every byte of the earlier one.
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = std::uint8_t((i * 37 + seed * 11 + std::size_t(level) * 5) & 0x3F);  // exponents stay small
            LockedRect l;
            // EXPECT is used because ASSERT returns without a value, which a lambda returning data
            // cannot do.
            EXPECT_EQ(t->LockRect(level, &l, nullptr, LOCK_DISCARD), D3D_OK);
            std::memcpy(l.pBits, bytes.data(), bytes.size());
            t->UnlockRect(level);
            levels.push_back(std::move(bytes));
        }
        return levels;
    };
    auto readBack = [&](Texture* t, int level, int bpp) {
        Surface* s = t->GetSurfaceLevel(level);
        std::vector<std::uint8_t> bytes(std::size_t(s->Width()) * s->Height() * bpp);
        LockedRect l;
        EXPECT_EQ(t->LockRect(level, &l, nullptr, LOCK_READONLY), D3D_OK);
        std::memcpy(bytes.data(), l.pBits, bytes.size());
        t->UnlockRect(level);
        return bytes;
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        targets.push_back(Target(16, 8, cases[k].format, 2));
        ASSERT_TRUE(targets.back());
        written.push_back(fill(targets.back().get(), cases[k].bytesPerTexel, std::uint32_t(k)));
    }
    auto system = dev->CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM);
    const auto systemBytes = fill(system.get(), 4, 9);
    // The depth buffer at 0.25: a quad at z 0.5 fails a less-than test against it.
    auto depth = dev->CreateTexture(16, 8, 1, USAGE_DEPTHSTENCIL, FMT_D24S8, POOL_DEFAULT);
    // The depth surface must be bound for the clear to reach it. This target and depth pair is
    // also the binding that the restore has to bring back.
    ASSERT_EQ(dev->SetRenderTarget(0, targets[0]->GetSurfaceLevel(0)), D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth->GetSurfaceLevel(0)), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    // Neither of these two is used before the save, so they have no storage at that moment.
    auto deferredTexture =
        dev->CreateTexture(16, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, nullptr, true);
    auto deferredBuffer = dev->CreateVertexBuffer(4 * sizeof(Vertex68), USAGE_WRITEONLY, kFvfVertex68,
                                                  POOL_DEFAULT, nullptr, true);
    dev->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    dev->SetRenderState(RS_ZFUNC, CMP_LESS);

    auto saved = dev->SaveContents();
    ASSERT_TRUE(saved);
    // The sum counts level 0 of the four targets (4608), the system texture (256) and the depth
    // buffer (512), 5376 bytes in all. It is a lower bound, as the second levels add more.
    EXPECT_GE(saved->Bytes(), std::size_t(16 * 8 * (4 + 8 + 16 + 8) + 8 * 8 * 4 + 16 * 8 * 4));

    // What a rehearsal does: draws and clears into every target, writes, other states.
    for (std::size_t k = 0; k < targets.size(); ++k) {
        fill(targets[k].get(), cases[k].bytesPerTexel, 100 + std::uint32_t(k));
        ASSERT_EQ(dev->SetRenderTarget(0, targets[k]->GetSurfaceLevel(0)), D3D_OK);
        Quad(0xFF102030);
    }
    fill(system.get(), 4, 77);
    // With depth left at 1 the quad at z 0.5 further down would pass its test, so that check
    // depends on the 0.25 being restored.
    ASSERT_EQ(dev->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, deferredTexture->GetSurfaceLevel(0)), D3D_OK);
    Quad(0xFFFFFFFF);
    void* data;
    ASSERT_EQ(deferredBuffer->Lock(0, 0, &data, 0), D3D_OK);
    deferredBuffer->Unlock();
    EXPECT_TRUE(deferredTexture->HasStorage() && deferredBuffer->HasStorage());
    dev->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    dev->SetRenderState(RS_ZFUNC, 8);

    EXPECT_TRUE(dev->RestoreContents(*saved));
    // The snapshot is released before the checks, so the restored contents must stand without it.
    saved.reset();
    for (std::size_t k = 0; k < targets.size(); ++k)
        for (int level = 0; level < 2; ++level)
            EXPECT_EQ(readBack(targets[k].get(), level, cases[k].bytesPerTexel), written[k][std::size_t(level)])
                << "format " << cases[k].format << " level " << level;
    EXPECT_EQ(readBack(system.get(), 0, 4), systemBytes[0]);
    EXPECT_FALSE(deferredTexture->HasStorage());
    EXPECT_FALSE(deferredBuffer->HasStorage());
    EXPECT_EQ(dev->GetSamplerState(0, SAMP_ADDRESSU), std::uint32_t(TADDRESS_WRAP));
    EXPECT_EQ(dev->GetRenderState(RS_ZFUNC), std::uint32_t(CMP_LESS));
    // Compares pointers: GetSurfaceLevel has to hand out the same surface object for a level each
    // time.
    EXPECT_EQ(dev->GetRenderTarget(0), targets[0]->GetSurfaceLevel(0));
    EXPECT_EQ(dev->GetDepthStencilSurface(), depth->GetSurfaceLevel(0));

    // The depth came back at 0.25: the quad at z 0.5 leaves the target as it was; one at 0.125 draws.
    dev->SetRenderState(RS_ZENABLE, 1);
    // 0.5 is not less than 0.25, so the whole level must still match the saved bytes; 0.125 is
    // less and gets through.
    Quad(0xFF00FF00, 0.5f);
    EXPECT_EQ(readBack(targets[0].get(), 0, 4), written[0][0]);
    Quad(0xFF00FF00, 0.125f);
    ExpectNear(At(targets[0]->GetSurfaceLevel(0), 3, 3), 0, 255, 0, 255, 0, "in front of the depth");
    dev->SetRenderState(RS_ZENABLE, 0);
    // Storage given up is made afresh on the next use and works.
    dev->SetDepthStencilSurface(nullptr);
    ASSERT_EQ(dev->SetRenderTarget(0, deferredTexture->GetSurfaceLevel(0)), D3D_OK);
    Quad(0xFF0000FF);
    ExpectNear(At(deferredTexture->GetSurfaceLevel(0), 5, 5), 0, 0, 255, 255, 0, "made afresh");

    // A resource destroyed in between is reported; the others still come back.
    auto again = dev->SaveContents();
    fill(targets[1].get(), 8, 55);
    targets[2].reset();
    // False tells the caller that the restore was incomplete; it does not mean that nothing was
    // restored.
    EXPECT_FALSE(dev->RestoreContents(*again));
    EXPECT_EQ(readBack(targets[1].get(), 0, 8), written[1][0]);
}
