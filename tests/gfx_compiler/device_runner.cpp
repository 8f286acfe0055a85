/*
 * Performs single draws on one shared device and returns the pixels as floats, next to a CPU
 * sampler for computing expected results. Texture::Make fixes the texels and the mip chain, and
 * both the upload and SampleLod read those levels, so the two sides start from equal data.
 * Constants are only recorded at first; Draw replays them after zeroing the device's registers.
 * Draw then renders into its own target, reads it back and unbinds its objects before they are
 * destroyed. Failures are reported by a false return with text appended to the log.
 */
#include "device_runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testing_gfx {

// ---- Texture

Texture Texture::Make(int width, int height, bool floatTexels, const std::vector<float>& rgba) {
    Texture t;
    t.width = width;
    t.height = height;
    t.floatTexels = floatTexels;
    t.texels = rgba;
    // Missing texels become transparent black and surplus values are cut off.
    t.texels.resize(std::size_t(4 * width * height), 0.0f);
    // Quantising before the chain is built gives the CPU side the values an 8-bit texture can
    // hold: 0.5 * 255 = 127.5 rounds to 128, so the texel becomes 128/255, about 0.502. Float
    // textures keep values outside 0..1.
    if (!floatTexels)
        for (float& v : t.texels) v = std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
    // The mip chain: each level the 2x2 average of the one above (rounded to bytes for RGBA8).
    t.levels_.push_back(t.texels);
    int w = width, h = height;
    // Runs until both sides are 1: an 8x2 texture gets 4x1, 2x1 and 1x1 below it, four levels in
    // total.
    while (w > 1 || h > 1) {
        int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
        // src refers into levels_, and appending can move its elements, so dst is pushed only
        // after the last read.
        const std::vector<float>& src = t.levels_.back();
        std::vector<float> dst(std::size_t(4 * nw * nh));
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                for (int c = 0; c < 4; ++c) {
                    float s = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            // When a side is already 1, the clamp reads the same row or column
                            // twice. A 4x1 level counts row 0 twice, so dividing by 4 still gives
                            // the average.
                            int sx = std::min(2 * x + dx, w - 1), sy = std::min(2 * y + dy, h - 1);
                            s += src[std::size_t(4 * (sy * w + sx) + c)];
                        }
                    s /= 4;
                    if (!floatTexels) s = std::round(s * 255.0f) / 255.0f;
                    dst[std::size_t(4 * (y * nw + x) + c)] = s;
                }
        t.levels_.push_back(std::move(dst));
        w = nw;
        h = nh;
    }
    return t;
}

int Texture::LevelWidth(int level) const {
    // The shift matches the repeated halving in Make, and the lower bound covers the short side of
    // a long texture: 2 >> 3 is 0 but that level is 1 wide.
    return std::max(width >> level, 1);
}
int Texture::LevelHeight(int level) const {
    return std::max(height >> level, 1);
}

Rgba Texture::Texel(int level, int x, int y) const {
    int w = LevelWidth(level), h = LevelHeight(level);
    if (repeat) {
        // The remainder of a negative number is negative in C++, so w is added and the remainder
        // taken again: x = -1 with w = 4 gives -1, then 3.
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
    } else {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
    }
    const std::vector<float>& l = levels_[std::size_t(level)];
    std::size_t i = std::size_t(4 * (y * w + x));
    return {l[i], l[i + 1], l[i + 2], l[i + 3]};
}

Rgba Texture::Bilinear(int level, float u, float v) const {
    // Texel centres lie at half-integers, hence the 0.5. With width 4, u = 0.125 gives x = 0,
    // exactly texel 0, while u = 0 gives -0.5, halfway between texels -1 and 0. Texel resolves the
    // outside index by repeating or clamping.
    float x = u * float(LevelWidth(level)) - 0.5f, y = v * float(LevelHeight(level)) - 0.5f;
    // floor is needed because a plain cast turns -0.5 into 0 and would make the weight fx
    // negative.
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    Rgba a = Texel(level, x0, y0), b = Texel(level, x0 + 1, y0), c = Texel(level, x0, y0 + 1),
         d = Texel(level, x0 + 1, y0 + 1);
    Rgba out;
    for (int k = 0; k < 4; ++k)
        out[std::size_t(k)] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
    return out;
}

Rgba Texture::SampleLod(float u, float v, float lod) const {
    if (!mipmaps || lod <= 0) return Bilinear(0, u, v);
    int last = Levels() - 1;
    // The last level is the limit. Below it the fraction blends neighbours: lod 1.25 takes 0.75 of
    // level 1 and 0.25 of level 2.
    lod = std::min(lod, float(last));
    int l0 = int(std::floor(lod));
    float f = lod - float(l0);
    Rgba a = Bilinear(l0, u, v);
    // Besides saving work, this stops the read of level l0 + 1 beyond the end of the chain.
    if (f == 0 || l0 >= last) return a;
    Rgba b = Bilinear(l0 + 1, u, v);
    for (int k = 0; k < 4; ++k) a[std::size_t(k)] += (b[std::size_t(k)] - a[std::size_t(k)]) * f;
    return a;
}

// ---- RegisterFiles

void RegisterFiles::SetConstantF(gfx::ShaderStage stage, int start, const float* data, int count) {
    // Empty writes are dropped here, so Replay passes on only positive counts. The values are
    // copied, so the caller's buffer needn't outlive the call.
    if (count <= 0) return;
    writes_.push_back({stage, 'f', start, count, std::vector<float>(data, data + 4 * count), {}});
}

void RegisterFiles::SetConstantI(gfx::ShaderStage stage, int start, const int* data, int count) {
    if (count <= 0) return;
    writes_.push_back({stage, 'i', start, count, {}, std::vector<int>(data, data + 4 * count)});
}

void RegisterFiles::SetConstantB(gfx::ShaderStage stage, int start, const int* data, int count) {
    if (count <= 0) return;
    writes_.push_back({stage, 'b', start, count, {}, std::vector<int>(data, data + count)});
}

void RegisterFiles::Replay(gfx::ConstantSink& sink) const {
    // Order matters when ranges overlap, since the later write must win. The record stays
    // unchanged and can be replayed for several draws.
    for (const Write& w : writes_) {
        if (w.kind == 'f') sink.SetConstantF(w.stage, w.start, w.f.data(), w.count);
        if (w.kind == 'i') sink.SetConstantI(w.stage, w.start, w.i.data(), w.count);
        if (w.kind == 'b') sink.SetConstantB(w.stage, w.start, w.i.data(), w.count);
    }
}

void FullScreenQuad(DrawInputs* in) {
    // Replaces earlier vertices; fields not set below keep their defaults, such as z = 0 and a
    // white diffuse colour.
    in->vertices.assign(4, Vertex68{});
    // The device moves everything half a pixel right and down (one pixel is 2/width in clip x).
    const float dx = 1.0f / float(in->width), dy = 1.0f / float(in->height);
    const float pos[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        // Clip y points up, so the shift is undone by moving left and up. With width and height 8,
        // half a pixel is 1/8 and the first corner becomes (-1.125, 1.125).
        in->vertices[std::size_t(i)].x = pos[i][0] - dx;
        in->vertices[std::size_t(i)].y = pos[i][1] + dy;
        in->vertices[std::size_t(i)].t[0][0] = uv[i][0];
        in->vertices[std::size_t(i)].t[0][1] = uv[i][1];
    }
    in->indices = {0, 1, 2, 0, 2, 3};
}

// ---- DeviceRunner

DeviceRunner* DeviceRunner::Instance() {
    static DeviceRunner runner;
    // Remembers a failed attempt too, so a machine without a usable device tries once per process
    // and later calls return nullptr at once.
    static bool tried = false;
    if (!tried) {
        tried = true;
        gfx::DeviceOptions options;
        options.backBufferWidth = 64;
        options.backBufferHeight = 64;
        std::string error;
        runner.device_ = gfx::Device::Create(options, &error);
    }
    return runner.device_ ? &runner : nullptr;
}

namespace {

// A device texture holding the CPU model's texels (and its mip chain, so both sides sample the same
// levels).
std::unique_ptr<gfx::Texture> Upload(gfx::Device& d, const Texture& tex, std::string* log) {
    // Without mipmaps only level 0 is uploaded, which is also the only level SampleLod then reads.
    const int levels = tex.mipmaps ? tex.Levels() : 1;
    auto t = d.CreateTexture(std::uint32_t(tex.width), std::uint32_t(tex.height), std::uint32_t(levels), 0,
                             tex.floatTexels ? gfx::FMT_A32B32G32R32F : gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED);
    if (!t) {
        *log += "texture creation refused\n";
        return nullptr;
    }
    for (int level = 0; level < levels; ++level) {
        const std::vector<float>& l = tex.LevelTexels(level);
        const int w = tex.LevelWidth(level), h = tex.LevelHeight(level);
        gfx::LockedRect locked;
        if (t->LockRect(level, &locked, nullptr, 0) != gfx::D3D_OK) {
            *log += "texture lock refused\n";
            return nullptr;
        }
        for (int y = 0; y < h; ++y) {
            // Rows are stepped by the locked pitch, which may be larger than the width in bytes;
            // the source rows are tightly packed.
            auto* row = static_cast<std::uint8_t*>(locked.pBits) + std::size_t(y) * std::size_t(locked.Pitch);
            const float* src = &l[std::size_t(4 * y * w)];
            if (tex.floatTexels) {
                // Four floats per texel make 16 bytes, already in the R, G, B, A order of this
                // format.
                std::memcpy(row, src, std::size_t(16 * w));
                continue;
            }
            for (int x = 0; x < w; ++x) {
                // Recovers the byte chosen in Make: 128/255 * 255 rounds back to 128, even if the
                // float product is slightly off.
                auto byte = [&](int k) { return std::uint8_t(std::lround(src[4 * x + k] * 255)); };
                row[4 * x + 0] = byte(2);  // B, G, R, A in memory
                row[4 * x + 1] = byte(1);
                row[4 * x + 2] = byte(0);
                row[4 * x + 3] = byte(3);
            }
        }
        t->UnlockRect(level);
    }
    return t;
}

std::uint32_t ToColor(const Rgba& c) {
    auto b = [&](int k) {
        return std::uint32_t(std::lround(std::clamp(c[std::size_t(k)], 0.0f, 1.0f) * 255));
    };
    // Packs as 0xAARRGGBB: red 1 with alpha 0.5 gives 0x80FF0000.
    return b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2);
}

}  // namespace

bool DeviceRunner::Draw(const DrawInputs& in, std::vector<float>* rgba, std::string* log) {
    gfx::Device& d = *device_;
    std::string why;
    // These own programs built for this draw only. Programs passed in through vsProgram and
    // psProgram are borrowed and stay with the caller.
    std::unique_ptr<gfx::Shader> ownVs, ownPs;
    gfx::Shader* vs = in.vsProgram;
    gfx::Shader* ps = in.psProgram;
    if (!vs && in.vs) {
        ownVs = d.CreateVertexShader(*in.vs, &why);
        if (!ownVs) *log += "vertex program: " + why + "\n--- GLSL ---\n" + in.vs->glsl;
        vs = ownVs.get();
    }
    if (!ps && in.ps) {
        ownPs = d.CreatePixelShader(*in.ps, &why);
        if (!ownPs) *log += "pixel program: " + why + "\n--- GLSL ---\n" + in.ps->glsl;
        ps = ownPs.get();
    }
    if (!vs || !ps) {
        *log += "no program to draw\n";
        return false;
    }

    // Keeps the uploads alive until the draw and read-back are done.
    std::vector<std::unique_ptr<gfx::Texture>> textures;
    for (const auto& [unit, tex] : in.textures) {
        std::unique_ptr<gfx::Texture> t = Upload(d, *tex, log);
        if (!t) return false;
        // Units from kVertexSamplerUnitBase up belong to the vertex stage and map onto its own
        // sampler range: base + 1 becomes VERTEXTEXTURESAMPLER0 + 1. Lower units pass through
        // unchanged. The unbinding at the end must use the same mapping.
        const std::uint32_t sampler =
            unit >= gfx::kVertexSamplerUnitBase
                ? gfx::VERTEXTEXTURESAMPLER0 + std::uint32_t(unit - gfx::kVertexSamplerUnitBase)
                : std::uint32_t(unit);
        d.SetTexture(sampler, t.get());
        d.SetSamplerState(sampler, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
        d.SetSamplerState(sampler, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
        // Filter and address modes follow the CPU model's flags; a difference here would make
        // reference results disagree with the device.
        d.SetSamplerState(sampler, gfx::SAMP_MIPFILTER, tex->mipmaps ? gfx::TEXF_LINEAR : gfx::TEXF_NONE);
        const std::uint32_t address = tex->repeat ? gfx::TADDRESS_WRAP : gfx::TADDRESS_CLAMP;
        d.SetSamplerState(sampler, gfx::SAMP_ADDRESSU, address);
        d.SetSamplerState(sampler, gfx::SAMP_ADDRESSV, address);
        textures.push_back(std::move(t));
    }

    auto target = d.CreateTexture(std::uint32_t(in.width), std::uint32_t(in.height), 1,
                                  gfx::USAGE_RENDERTARGET, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT);
    std::unique_ptr<gfx::Texture> depth;
    if (in.depthTest)
        depth = d.CreateTexture(std::uint32_t(in.width), std::uint32_t(in.height), 1, gfx::USAGE_DEPTHSTENCIL,
                                gfx::FMT_INTZ, gfx::POOL_DEFAULT);
    if (!target || (in.depthTest && !depth)) {
        *log += "target creation refused\n";
        return false;
    }
    d.SetRenderTarget(0, target->GetSurfaceLevel(0));
    d.SetDepthStencilSurface(depth ? depth->GetSurfaceLevel(0) : nullptr);
    // State is set explicitly because the shared device can still carry settings from other users.
    // Culling is off so winding doesn't matter, and blending is off so the target receives the
    // shader's own output.
    d.SetRenderState(gfx::RS_ZENABLE, in.depthTest ? 1 : 0);
    d.SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESS);
    d.SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    d.SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    // Must follow the target binding, or another surface would be cleared. Depth starts at 1, the
    // far end, so with CMP_LESS the first fragment nearer than that passes.
    d.Clear(0, nullptr, gfx::CLEAR_TARGET | (in.depthTest ? gfx::CLEAR_ZBUFFER : 0u), ToColor(in.clear), 1,
            0);

    d.SetVertexShader(vs);
    d.SetPixelShader(ps);
    // The device is shared by every draw: each starts from zeroed register files, as a new program
    // would see them.
    static const std::vector<float> zeroF(4 * gfx::kFloatRegistersVertex, 0.0f);
    static const std::vector<int> zeroI(4 * gfx::kIntRegisters, 0);
    for (gfx::ShaderStage stage : {gfx::ShaderStage::kVertex, gfx::ShaderStage::kPixel}) {
        // One zero buffer serves both stages, so kFloatRegistersPixel must not exceed
        // kFloatRegistersVertex.
        d.SetConstantF(
            stage, 0, zeroF.data(),
            stage == gfx::ShaderStage::kVertex ? gfx::kFloatRegistersVertex : gfx::kFloatRegistersPixel);
        d.SetConstantI(stage, 0, zeroI.data(), gfx::kIntRegisters);
        // Reuses the integer zeros at one value per register, which needs kBoolRegisters to be at
        // most 4 * kIntRegisters.
        d.SetConstantB(stage, 0, zeroI.data(), gfx::kBoolRegisters);
    }
    // Has to come after the zeroing, which would otherwise wipe the recorded constants.
    if (in.registers) in.registers->Replay(d);
    d.SetFVF(gfx::kFvfVertex68);
    // The triangle list, expanded from its indices.
    std::vector<Vertex68> list;
    list.reserve(in.indices.size());
    for (std::uint32_t i : in.indices)
        if (i < in.vertices.size()) list.push_back(in.vertices[i]);
    int drawn = gfx::D3D_OK;
    // With fewer than three vertices nothing is drawn, drawn stays D3D_OK and the read-back shows
    // the clear colour. Leftover vertices are ignored: seven make two triangles.
    if (list.size() >= 3)
        drawn = d.DrawPrimitiveUP(gfx::PT_TRIANGLELIST, std::uint32_t(list.size() / 3), list.data(),
                                  sizeof(Vertex68));

    std::vector<std::uint8_t> pixels(std::size_t(4 * in.width * in.height));
    const bool read = d.ReadPixels(target->GetSurfaceLevel(0), pixels.data(), gfx::PixelOrder::kRGBA);
    rgba->resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) (*rgba)[i] = float(pixels[i]) / 255.0f;

    // The device must let go of the programs, textures and target before the local owners destroy
    // them on return.
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
    for (const auto& [unit, tex] : in.textures)
        d.SetTexture(unit >= gfx::kVertexSamplerUnitBase
                         ? gfx::VERTEXTEXTURESAMPLER0 + std::uint32_t(unit - gfx::kVertexSamplerUnitBase)
                         : std::uint32_t(unit),
                     nullptr);
    d.SetRenderTarget(0, d.GetBackBuffer());
    d.SetDepthStencilSurface(nullptr);
    // Taken after the unbinding, so GL errors raised there also fail the draw. By now rgba is
    // filled, so its contents count only when the result is true.
    const unsigned error = d.TakeGlError();
    if (drawn != gfx::D3D_OK || !read || error) {
        *log += "draw " + std::to_string(drawn) + ", read-back " + (read ? "ok" : "refused") + ", GL error " +
                std::to_string(error);
        return false;
    }
    return true;
}

}  // namespace testing_gfx
