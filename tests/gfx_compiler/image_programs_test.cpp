// The built-in image programs: every text compiles and links with the pass-through vertex program, and
// each program, made as device creation makes it and drawn through the device over a small known
// input, gives what a CPU evaluation of its formula gives (within 2/255, or the same 8-bit value where
// the arithmetic is exact).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "device_runner.h"
#include "glsl_check.h"
#include "platform/gfx/hlsl_compiler.h"
#include "render/image_programs.h"

namespace {

using render::ImageProgramId;
using testing_gfx::Rgba;
using testing_gfx::Texture;

// Rounding to 8 bits moves a value by at most half a step, 0.5/255, so 0.51 leaves a little room
// for float error while a neighbouring step, 1/255 away, still fails when the wanted value is
// itself a whole step.
constexpr float kExact = 0.51f / 255;  // same 8-bit value
constexpr float kNear = 2.0f / 255;

// The programs as device creation makes them, on the runner's device (compiled only when there is no
// device, for the checks that need no drawing).
const render::ImagePrograms& Programs() {
    // Built on the first call and shared by the tests of this binary, so a creation error is
    // reported in whichever test asks first. The flag is set after a failed attempt too, so
    // creation is not tried again.
    static render::ImagePrograms programs;
    static bool done = false;
    if (!done) {
        std::string errors;
        testing_gfx::DeviceRunner* runner = testing_gfx::DeviceRunner::Instance();
        if (runner)
            EXPECT_TRUE(render::CreateImagePrograms(runner->Device(), &programs, &errors)) << errors;
        else
            EXPECT_TRUE(render::CompileImagePrograms(&programs, &errors)) << errors;
        done = true;
    }
    return programs;
}

TEST(ImageProgramsTest, AllCompileInOrderAndLinkWithThePassThroughVertexProgram) {
    const render::ImagePrograms& programs = Programs();
    // texts and programs.programs run in parallel: index i names the same program in both, which
    // the loop below relies on. The three names pin the first, ninth and last places of that
    // order.
    const auto& texts = render::ImageProgramTexts();
    EXPECT_STREQ(texts.front().name, "PosterizeProgram");
    EXPECT_STREQ(texts[8].name, "PassThroughVertexProgram");
    EXPECT_STREQ(texts.back().name, "DepthViewProgram");
    const gfx::ShaderCode& vs = programs[ImageProgramId::PassThroughVertexProgram].code;
    EXPECT_EQ(vs.stage, gfx::ShaderStage::kVertex);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // A pair is one vertex and one pixel shader, and vs already fills the vertex half, so
        // vertex texts are left out.
        if (texts[i].vertex) continue;
        std::string log;
        EXPECT_TRUE(testing_gfx::CheckGlslPair(vs, programs.programs[i].code, &log)) << texts[i].name << "\n"
                                                                                     << log;
    }
}

TEST(ImageProgramsTest, RegistersAndTablesAsTheirCallersUseThem) {
    const render::ImagePrograms& p = Programs();
    // Finds a constant by name in the program's reflected list. A missing name gives -1, so it
    // cannot pass for register 0.
    auto reg = [&](ImageProgramId id, const char* name) {
        for (const gfx::ShaderConstant& c : p[id].code.constants)
            if (c.name == name) return c.registerIndex;
        return -1;
    };
    // The drawing tests below put their values in by position, so these indexes decide what each
    // value means: {3, 16} for a trail blur is q = 3 and px = 16, and the ninth value of the
    // masked blur, 0.7, lands in q on c8.
    EXPECT_EQ(reg(ImageProgramId::TrailBlurPlusVProgram, "q"), 0);
    EXPECT_EQ(reg(ImageProgramId::TrailBlurPlusVProgram, "px"), 1);
    EXPECT_EQ(reg(ImageProgramId::FbmNoiseProgram, "o8"), 10);
    EXPECT_EQ(reg(ImageProgramId::MaskedMipBlurProgram, "q"), 8);
    EXPECT_EQ(reg(ImageProgramId::EmbossProgram, "tex2"), 1);
    // DepthViewProgram's rx and ry have no register in the text: they land on c0 and c1.
    EXPECT_EQ(reg(ImageProgramId::DepthViewProgram, "rx"), 0);
    EXPECT_EQ(reg(ImageProgramId::DepthViewProgram, "ry"), 1);
    // The two programs set by name keep their tables; names they never read are skipped.
    EXPECT_NE(p.depthToPositionTable.Find("tVI"), nullptr);
    EXPECT_NE(p.depthToPositionTable.Find("v1"), nullptr);
    EXPECT_EQ(p.depthToPositionTable.Find("tP"), nullptr);
    EXPECT_NE(p.shadowTable.Find("light"), nullptr);
    EXPECT_EQ(p.shadowTable.Find("power"), nullptr);
    // The shadow case further down binds its source texture to sampler 2 to agree with this.
    EXPECT_EQ(p.shadowTable.SamplerIndex("src"), 2);
}

// ---- GPU against CPU

// Reproducible texel values n/255.
std::vector<float> Pattern(int w, int h, unsigned seed) {
    std::vector<float> v(std::size_t(4 * w * h));
    // Unsigned arithmetic wraps instead of overflowing, so a seed gives the same sequence on each
    // run. The multiplication spreads neighbouring seeds such as 1 and 2 far apart.
    unsigned s = seed * 2654435761u + 12345u;
    for (float& x : v) {
        s = s * 1103515245u + 12345u;
        // The low bits of a generator with a power-of-two modulus repeat after short periods, so
        // the value comes from bits 16 to 23. Being n/255, it survives 8-bit storage unchanged,
        // which the exact comparisons need.
        x = float((s >> 16) % 256) / 255.0f;
    }
    return v;
}

Texture Noise(int w, int h, unsigned seed, bool mipmaps = false) {
    Texture t = Texture::Make(w, h, false, Pattern(w, h, seed));
    t.mipmaps = mipmaps;
    return t;
}

float Saturate(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}
// Uses floor, not truncation, so a negative input also lands in 0 to 1: -0.25 gives 0.75, as
// HLSL's frac does.
float Frac(float x) {
    return x - std::floor(x);
}
// t is not clamped; values outside 0 to 1 extrapolate, as HLSL's lerp does.
float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

Rgba Add(Rgba a, const Rgba& b) {
    for (int k = 0; k < 4; ++k) a[std::size_t(k)] += b[std::size_t(k)];
    return a;
}
Rgba Scale(Rgba a, float s) {
    for (float& x : a) x *= s;
    return a;
}
Rgba Splat(float x) {
    return {x, x, x, x};
}

// One comparison of a drawn program with its formula, consumed by Check. Cases are written as
// positional brace lists, so the order of the fields matters, and a case that sets byName has to
// spell out tolerance and size first. The texture pointers are not owned: the textures must
// outlive the call to Check.
struct Case {
    ImageProgramId id;
    std::vector<std::pair<int, const Texture*>> textures;  // sampler register -> texture
    // Element i goes to pixel register ci as (value, 0, 0, 0), so the position in this list is the
    // register number.
    std::vector<float> c;                                  // c0, c1, ... (first components)
    // Gets the coordinates of a pixel's centre. It may return values outside 0 to 1, because Check
    // clamps them before comparing.
    std::function<Rgba(float u, float v)> reference;
    float tolerance = kNear;
    int size = 8;
    std::function<void(testing_gfx::RegisterFiles&)> byName = nullptr;  // constants set through a table
    int skipBorder = 0;  // pixels near the edge left out (clamped samples the formula does not see)
};

// Base of the tests that need to draw. Without a device they are skipped, while the two plain
// tests above still run on the compiled programs.
class ImageProgramGpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runner_ = testing_gfx::DeviceRunner::Instance();
        // A skip raised in SetUp also keeps the test body from running, so the bodies can use
        // runner_ without a null check.
        if (!runner_) GTEST_SKIP() << "no headless device";
    }

    // Fills the registers, draws the program over the whole square target, then evaluates the
    // reference at each compared pixel's centre and compares channel by channel.
    void Check(const Case& c) {
        const render::ImagePrograms& programs = Programs();
        const char* name = render::ImageProgramTextOf(c.id).name;
        // Adds the program name to failures raised further down, including those from the
        // expectations inside byName and from a failed draw.
        SCOPED_TRACE(name);
        testing_gfx::RegisterFiles regs;
        for (std::size_t i = 0; i < c.c.size(); ++i) {
            const float r[4] = {c.c[i], 0, 0, 0};
            regs.SetConstantF(gfx::ShaderStage::kPixel, int(i), r, 1);
        }
        // Runs after the positional values, so a write made here wins over one already in the same
        // register.
        if (c.byName) c.byName(regs);
        testing_gfx::DrawInputs in;
        in.vsProgram = programs.Shader(ImageProgramId::PassThroughVertexProgram);
        in.psProgram = programs.Shader(c.id);
        in.registers = &regs;
        in.textures = c.textures;
        in.width = in.height = c.size;
        testing_gfx::FullScreenQuad(&in);
        std::vector<float> img;
        std::string log;
        // A fatal assertion leaves just this function, so when one program fails to draw, the
        // caller's loop still goes on to its remaining cases.
        ASSERT_TRUE(runner_->Draw(in, &img, &log)) << log;
        int failures = 0;
        for (int y = c.skipBorder; y < c.size - c.skipBorder; ++y)
            for (int x = c.skipBorder; x < c.size - c.skipBorder; ++x) {
                // With size 8 the centres run from 0.0625 to 0.9375. On an 8-texel texture these
                // are the texel centres too, so an unshifted filtered read returns one texel
                // unblended, and the exact tolerance becomes possible.
                float u = (float(x) + 0.5f) / float(c.size), v = (float(y) + 0.5f) / float(c.size);
                Rgba want = c.reference(u, v);
                for (int k = 0; k < 4; ++k) {
                    // The target holds 0 to 1, so the reference is clamped the same way: a formula
                    // value of 1.2 is compared as 1.
                    float w = Saturate(want[std::size_t(k)]);
                    float got = img[std::size_t(4 * (y * c.size + x) + k)];
                    // The test is written as "not within tolerance" so that a NaN, for which the
                    // comparison is false, counts as a failure. At most eight mismatches per case
                    // are reported, which keeps a wholly wrong picture readable.
                    if (!(std::fabs(got - w) <= c.tolerance) && failures++ < 8)
                        ADD_FAILURE() << name << " pixel (" << x << ", " << y << ") channel " << k << ": got "
                                      << got * 255 << "/255, want " << w * 255 << "/255";
                }
            }
    }

    testing_gfx::DeviceRunner* runner_ = nullptr;
};

TEST_F(ImageProgramGpuTest, ChannelAndAlphaPrograms) {
    Texture a = Noise(8, 8, 1), b = Noise(8, 8, 2);
    // A and B refer to the local textures, and the reference functions refer to A and B, so the
    // cases have to be checked before this test body ends.
    auto A = [&](float u, float v) { return a.Sample(u, v); };
    auto B = [&](float u, float v) { return b.Sample(u, v); };
    const std::vector<std::pair<int, const Texture*>> one = {{0, &a}}, two = {{0, &a}, {1, &b}};
    const Case cases[] = {
        {ImageProgramId::CopyProgram, one, {}, A, kExact},
        {ImageProgramId::InvertProgram,
         one,
         {},
         [&](float u, float v) {
             Rgba c = A(u, v);
             for (float& x : c) x = 1 - x;
             return c;
         },
         kExact},
        {ImageProgramId::InvertAlphaProgram,
         one,
         {},
         [&](float u, float v) {
             Rgba c = A(u, v);
             c[3] = 1 - c[3];
             return c;
         },
         kExact},
        {ImageProgramId::BlackKeepAlphaProgram,
         one,
         {},
         [&](float u, float v) {
             return Rgba{0, 0, 0, A(u, v)[3]};
         },
         kExact},
        {ImageProgramId::WhiteKeepAlphaProgram,
         one,
         {},
         [&](float u, float v) {
             return Rgba{1, 1, 1, A(u, v)[3]};
         },
         kExact},
        {ImageProgramId::AlphaToGreyProgram,
         one,
         {},
         [&](float u, float v) { return Splat(A(u, v)[3]); },
         kExact},
        {ImageProgramId::AlphaFromAverageProgram,
         one,
         {},
         [&](float u, float v) {
             Rgba c = A(u, v);
             // A third of a sum seldom falls on a whole 8-bit step, for example (10 + 11 + 11) / 3
             // = 10.67, so this case takes the wider default tolerance.
             c[3] = (c[0] + c[1] + c[2]) / 3;
             return c;
         }},
        {ImageProgramId::AlphaFromSecondProgram,
         two,
         {},
         [&](float u, float v) {
             Rgba c = A(u, v);
             c[3] = B(u, v)[3];
             return c;
         },
         kExact},
        {ImageProgramId::AlphaMultiplyProgram,
         two,
         {},
         [&](float u, float v) {
             Rgba c = A(u, v);
             c[3] *= B(u, v)[3];
             return c;
         }},
        {ImageProgramId::AlphaCutProgram,
         two,
         {},
         [&](float u, float v) {
             Rgba c = A(u, v);
             // The second texture's alpha acts as a cut-out: 1 there removes the pixel's alpha, 0
             // leaves it as it was. The colour stays untouched.
             c[3] *= 1 - B(u, v)[3];
             return c;
         }},
        {ImageProgramId::SetColourProgram,
         one,
         {0.25f, 0.5f, 1.0f},
         [&](float u, float v) {
             // 0.5 is 127.5/255, halfway between two steps. Whether the target stores 127 or 128,
             // the difference is 0.5/255, just inside the exact tolerance.
             return Rgba{0.25f, 0.5f, 1.0f, A(u, v)[3]};
         },
         kExact},
        {ImageProgramId::SetAlphaProgram,
         one,
         {0.75f},
         [&](float u, float v) {
             Rgba c = A(u, v);
             c[3] = 0.75f;
             return c;
         },
         kExact},
        {ImageProgramId::ScaleChannelsProgram,
         one,
         {0.5f, 2.0f, 0.25f, 1.5f},
         [&](float u, float v) {
             Rgba c = A(u, v);
             return Rgba{c[0] * 0.5f, c[1] * 2, c[2] * 0.25f, c[3] * 1.5f};
         }},
        {ImageProgramId::DesaturateProgram,
         one,
         {0.75f},
         [&](float u, float v) {
             Rgba c = A(u, v);
             // The grey is the plain mean, not a weighted luminance. Pure red has the mean 1/3, so
             // an amount of 0.75 turns (1, 0, 0) into (0.5, 0.25, 0.25).
             float sum = (c[0] + c[1] + c[2]) / 3;
             for (int k = 0; k < 3; ++k) c[std::size_t(k)] = Lerp(c[std::size_t(k)], sum, 0.75f);
             return c;
         }},
        {ImageProgramId::LevelProgram,
         one,
         {1.5f, -0.2f},
         [&](float u, float v) {
             Rgba c = A(u, v);
             // The scale comes before the offset: 0.8 becomes 1.2 - 0.2 = 1, and 0.1 becomes 0.15
             // - 0.2, which clamps to 0.
             for (float& x : c) x = Saturate(x * 1.5f - 0.2f);
             return c;
         }},
        {ImageProgramId::SineChannelsProgram,
         one,
         {3.0f, 1.5f, 6.0f, 2.0f},
         [&](float u, float v) {
             // The fourth constant is a frequency like the others, but alpha's sine is also
             // multiplied by 3. Blue's sine turns negative for inputs above about 0.52 and is then
             // compared as 0.
             Rgba c = A(u, v);
             return Rgba{std::sin(c[0] * 3), std::sin(c[1] * 1.5f), std::sin(c[2] * 6),
                         3 * std::sin(c[3] * 2)};
         }},
        {ImageProgramId::ChannelLookupProgram,
         two,
         {},
         [&](float u, float v) {
             // Each colour channel of the first texture serves as the u coordinate into the
             // second, read along its v = 0 edge, and picks the matching channel there. Alpha
             // passes through unchanged.
             Rgba c = A(u, v);
             return Rgba{B(c[0], 0)[0], B(c[1], 0)[1], B(c[2], 0)[2], c[3]};
         }},
        {ImageProgramId::PosterizeProgram,
         one,
         {4.0f, 2.0f},
         [&](float u, float v) {
             Rgba c = A(u, v);
             // Quantises to 4 levels in a space raised to the power 2, then goes back: 0.8 gives
             // 0.64, times 4 is 2.56, floored to 2, so 0.5, and its root is 0.707. The jumps lie
             // at inputs of 127.5, 180.3 and 220.8 out of 255, so no texel value sits on one of
             // them. Other parameters could put a texel on a jump, where a tiny rounding
             // difference becomes a whole level.
             for (int k = 0; k < 3; ++k)
                 c[std::size_t(k)] = std::pow(std::floor(std::pow(c[std::size_t(k)], 2.0f) * 4) / 4, 0.5f);
             return c;
         }},
        {ImageProgramId::AddScaledProgram,
         two,
         {0.5f},
         [&](float u, float v) { return Add(A(u, v), Scale(B(u, v), 0.5f)); }},
        {ImageProgramId::SharpenProgram,
         two,
         {0.75f},
         [&](float u, float v) {
             // Adds 0.75 of the difference between the two textures, so where they agree the first
             // one comes through unchanged.
             Rgba a0 = A(u, v), b0 = B(u, v);
             for (int k = 0; k < 4; ++k)
                 a0[std::size_t(k)] += 0.75f * (a0[std::size_t(k)] - b0[std::size_t(k)]);
             return a0;
         }},
    };
    for (const Case& c : cases) Check(c);
}

TEST_F(ImageProgramGpuTest, DisplacementAndMirrorPrograms) {
    Texture a = Noise(8, 8, 3), b = Noise(8, 8, 4);
    auto A = [&](float u, float v) { return a.Sample(u, v); };
    auto B = [&](float u, float v) { return b.Sample(u, v); };
    const std::vector<std::pair<int, const Texture*>> two = {{0, &a}, {1, &b}};
    const Case cases[] = {
        {ImageProgramId::EmbossProgram,
         {{1, &b}},
         {0.1875f, -0.0625f},
         [&](float u, float v) {
             // The two reads cancel where the texture is flat, leaving the neutral grey 0.5. The
             // offsets are one and a half texels in u and half a texel in v. This program reads
             // just sampler 1, which is why nothing is bound to 0.
             Rgba c = Add(Scale(B(u, v), -0.5f), Scale(B(u + 0.1875f, v - 0.0625f), 0.5f));
             return Add(c, Splat(0.5f));
         }},
        {ImageProgramId::DisplaceProgram,
         two,
         {0.3f, -0.2f, 0.125f, 0.0625f},
         [&](float u, float v) {
             // The map itself is read at a shifted place, and its value 0.5 means no displacement.
             // A red of 0 moves u by -0.5 * 0.3 = -0.15; a green of 0 moves v by -0.5 * -0.2 =
             // +0.1.
             Rgba d = B(u + 0.125f, v + 0.0625f);
             return A(u + (d[0] - 0.5f) * 0.3f, v + (d[1] - 0.5f) * -0.2f);
         }},
        {ImageProgramId::SwirlDisplaceProgram,
         two,
         {1.7f, 9.0f, 9.0f},
         [&](float u, float v) {
             Rgba d = B(u, v);
             // The fixed point (j1, j2) lies on a circle of radius 0.5 around the middle, and red
             // alone sets its angle. Red also divides u, while green divides v. With map values of
             // at least 0 both divisors are at least 1, and a black map texel leaves the
             // coordinates as they are. The constants of 9 do not enter the formula.
             float j1 = 0.5f + 0.5f * std::sin(1.7f * d[0]), j2 = 0.5f + 0.5f * std::cos(1.7f * d[0]);
             return A(j1 + (u - j1) / (d[0] * 1.7f + 1), j2 + (v - j2) / (d[1] * 1.7f + 1));
         }},
        {ImageProgramId::ChromaDisplaceProgram,
         two,
         {0.1f, -0.2f, 0.3f, 0.05f, 0.15f, -0.1f},
         [&](float u, float v) {
             // c0 to c2 are the u amounts for red, green and blue, and c3 to c5 the v amounts, so
             // each colour channel is read at its own place. Alpha comes from the map, not from
             // the displaced picture.
             Rgba d = B(u, v);
             return Rgba{A(u + d[0] * 0.1f, v + d[1] * 0.05f)[0], A(u + d[0] * -0.2f, v + d[1] * 0.15f)[1],
                         A(u + d[0] * 0.3f, v + d[1] * -0.1f)[2], d[3]};
         }},
        {ImageProgramId::ChromaZoomProgram,
         two,
         {0.5f, 1.0f, -0.4f},
         [&](float u, float v) {
             Rgba d = B(u, v);
             // Scales the distance from the middle for one channel. With a map value of 1, amount
             // 1 halves the distance, while -0.4 divides it by 0.6 and reaches past the border.
             // Amounts have to stay above -1, or the divisor could reach zero.
             auto at = [&](float amount, int k) {
                 return A(0.5f + (u - 0.5f) / (d[0] * amount + 1),
                          0.5f + (v - 0.5f) / (d[1] * amount + 1))[std::size_t(k)];
             };
             return Rgba{at(0.5f, 0), at(1.0f, 1), at(-0.4f, 2), d[3]};
         }},
        {ImageProgramId::MirrorBlendProgram,
         {{0, &a}},
         {0.3f, 0.2f},
         [&](float u, float v) {
             Rgba d = A(u, v), d1 = A(1 - u, v), d3 = A(u, 1 - v);
             // q runs from 0 at the border to 0.5 at 0.3 or more inside. At the border the picture
             // and its mirror image weigh one half each, so opposite edges agree; from 0.3 inwards
             // the mirror's weight is 0. At u = 0.0625, q is 0.104 and the weights are 0.604 and
             // 0.396.
             float q = std::clamp(-std::fabs(u - 0.5f) + 0.5f, 0.0f, 0.3f) / 0.3f / 2;
             Rgba d2 = Add(Scale(d, q + 0.5f), Scale(d1, 0.5f - q));
             float q2 = std::clamp(-std::fabs(v - 0.5f) + 0.5f, 0.0f, 0.2f) / 0.2f / 2;
             // The vertical mirror d3 is a plain read that has not been through the horizontal
             // blend, so the order of the two blends affects the corners.
             return Add(Scale(d2, q2 + 0.5f), Scale(d3, 0.5f - q2));
         }},
    };
    for (const Case& c : cases) Check(c);
}

TEST_F(ImageProgramGpuTest, TrailBlursWeighTheNearestSampleMost) {
    Texture a = Noise(8, 8, 5);
    // q = 3 samples, one texel apart (px = 16: offset (q - i - 1) * 2 / 16 = 1/8 per step).
    auto trail = [&](float du, float dv) {
        // du and dv are captured by value because they are parameters of the outer function and
        // are gone once it returns. The texture outlives the cases and is captured by reference.
        return [&, du, dv](float u, float v) {
            Rgba sum = Splat(0);
            for (int i = 0; i < 3; ++i) {
                // The offsets are 0.25, 0.125 and 0 for i = 0, 1, 2, with weights 1, 2 and 3. The
                // last sample, at the pixel itself, weighs most, and the weights add up to the 6
                // divided out below.
                float off = float((3 - i - 1) * 2) / 16.0f;
                sum = Add(sum, Scale(a.Sample(u + du * off, v + dv * off), float(i + 1)));
            }
            return Scale(sum, 1.0f / 6);
        };
    };
    const Case cases[] = {
        {ImageProgramId::TrailBlurPlusVProgram, {{0, &a}}, {3.0f, 16.0f}, trail(0, 1)},
        {ImageProgramId::TrailBlurMinusVProgram, {{0, &a}}, {3.0f, 16.0f}, trail(0, -1)},
        {ImageProgramId::TrailBlurPlusUProgram, {{0, &a}}, {3.0f, 16.0f}, trail(1, 0)},
        {ImageProgramId::TrailBlurMinusUProgram, {{0, &a}}, {3.0f, 16.0f}, trail(-1, 0)},
    };
    for (const Case& c : cases) Check(c);
    // The operator may also pass q through the integer register.
    testing_gfx::RegisterFiles regs;
    // Reuses the first case with its reference for three samples. Had the integer write no effect,
    // the program would run with q = 99 and not with 3.
    Case viaInt = cases[0];
    viaInt.c = {99.0f, 16.0f};  // overwritten by the integer write below
    viaInt.byName = [](testing_gfx::RegisterFiles& r) {
        const int q[4] = {3, 0, 0, 0};
        r.SetConstantI(gfx::ShaderStage::kPixel, 0, q, 1);
    };
    Check(viaInt);
}

TEST_F(ImageProgramGpuTest, MipLevelBlurs) {
    // Needs a mip chain, because the references below read level 1 and above.
    Texture a = Noise(16, 16, 6, true);
    // The mask is constant over each 2 x 2 pixel block, so the masked blur's offset does not change
    // within a block and its plain reads see no extra derivative (they read level 0 too).
    const std::vector<float> coarse = Pattern(8, 8, 7);
    std::vector<float> blocks(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int k = 0; k < 4; ++k)
                blocks[std::size_t((y * 16 + x) * 4 + k)] =
                    coarse[std::size_t(((y / 2) * 8 + x / 2) * 4 + k)];
    Texture mask = Texture::Make(16, 16, false, blocks);
    // Five taps at the given level and four plain ones make the nine that the result is divided
    // by. bp is added before the scaling, so 0.1 with a scale of 0.9 lifts the picture by 0.1 *
    // 0.9 / 9 = 0.01.
    auto mipBlur = [&](float u, float v, float lod, float R, float bp, float sc) {
        Rgba c = Splat(bp);
        // The spread grows with the level and is zero up to level 1, where the taps of each group
        // fall together. For level 2.4 and R = 16 it is 5.278 / 16 = 0.33, which the outer taps
        // widen to 0.53.
        float off = (1 / R) * std::exp2(lod) * Saturate(lod - 1);
        const float k1[5][2] = {{0, 0}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
        for (auto& k : k1) c = Add(c, a.SampleLod(u + k[0] * off, v + k[1] * off, lod));
        // The four outer taps are plain filtered reads: level 0 here, where the 16-texel texture
        // covers the 16-pixel target one to one.
        off *= 1.6f;
        const float k2[4][2] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
        for (auto& k : k2) c = Add(c, a.Sample(u + k[0] * off, v + k[1] * off));
        for (float& x : c) x = Saturate(x * sc / 9);
        return c;
    };
    // The noise term hashes through sin(...) * 43758.5453, which no two sine implementations agree on
    // to the last bit; with noise = 0 the level does not depend on it.
    const Case cases[] = {
        {ImageProgramId::MipBlurProgram,
         {{0, &a}},
         {16.0f, 1.4f, 0.1f, 0.9f, 0.0f, 3.0f},
         [&](float u, float v) { return mipBlur(u, v, 1 + 1.4f, 16, 0.1f, 0.9f); },
         kNear,
         16},
        {ImageProgramId::MaskedMipBlurProgram,
         {{0, &a}, {1, &mask}},
         {16.0f, 2.0f, 0.05f, 1.1f, 0.0f, 3.0f, 0.6f, 0.2f, 0.7f},
         [&](float u, float v) {
             Rgba m4 = mask.Sample(u, v);
             // The strongest colour channel drives the blur; the mask's alpha plays no part.
             float m = std::max(m4[0], std::max(m4[1], m4[2]));
             // Moves m 60% of the way to a cosine curve over m * 0.7 + 0.2. A mask of 0 becomes
             // 0.39 and a mask of 1 becomes 0.94, so black areas are blurred as well, at levels of
             // about 1.79 against 2.88.
             m = Lerp(m, std::cos(std::clamp(m * 0.7f + 0.2f, 0.0f, 1.0f) * 2 * 3.14f) / 2 + 0.5f, 0.6f);
             return mipBlur(u, v, 1 + m * 2.0f, 16, 0.05f, 1.1f);
         },
         kNear,
         16},
        {ImageProgramId::ZoomBlurProgram,
         {{0, &a}},
         {1.0f, 0.05f, 1.2f, 4.0f, 0.1f, -0.05f, 0.08f},
         [&](float u, float v) {
             Rgba c = Splat(0.05f);
             for (int p = 0; p < 4; ++p) {
                 // The four copies are scaled by 1, 0.92, 0.84 and 0.76 around the middle, and the
                 // centre drifts by 0.008 in u and -0.004 in v per copy. The first copy is the
                 // unmoved picture.
                 float s = 1 - float(p) * 0.08f;
                 c = Add(c, a.SampleLod((u - 0.5f) * s + 0.5f + 0.1f * float(p) * 0.08f,
                                        (v - 0.5f) * s + 0.5f - 0.05f * float(p) * 0.08f, 1.0f));
             }
             for (float& x : c) x = Saturate(x * 1.2f / 4);
             return c;
         },
         kNear,
         16},
    };
    for (const Case& c : cases) Check(c);
}

TEST_F(ImageProgramGpuTest, GeneratorsAndColourPrograms) {
    Texture a = Noise(8, 8, 8);
    auto A = [&](float u, float v) { return a.Sample(u, v); };
    auto hsl = [&](float u, float v) {
        // These repeat the constants of the HslAdjustProgram case below, in register order; a
        // change has to be made in both places.
        const float hue = 0.2f, saturation = 1.3f, contrast = 0.5f, brightness = -0.25f, cycles = 1.0f;
        Rgba c = A(u, v);
        // U is the negated minimum, so V - U is maximum plus minimum and V + U is the chroma.
        float U = -std::min(c[0], std::min(c[1], c[2])), V = std::max(c[0], std::max(c[1], c[2]));
        float L = (V - U) / 2, C = V + U, H = 0, S = 0;
        // For grey the chroma is 0 and the divisions below would fail, so hue and saturation stay
        // 0. A nonzero chroma also keeps L away from 0 and 1, so the divisor of S is not zero.
        if (C != 0) {
            float D[3] = {(V - c[0]) / C, (V - c[1]) / C, (V - c[2]) / C};
            float E[3] = {D[0] - D[2], D[1] - D[0], D[2] - D[1]};  // D.rgb -= D.brg
            E[0] += 2;
            E[1] += 4;
            E[2] += 6;
            // The comparisons act as 0 or 1 and keep the candidates whose channel is the maximum:
            // E[2] belongs to red, E[0] to green and E[1] to blue. Pure red gives 6, which wraps
            // to hue 0; green gives 2/6 and blue 4/6. On a tie the larger candidate wins.
            E[2] *= c[0] >= V;
            E[0] *= c[1] >= V;
            E[1] *= c[2] >= V;
            H = Frac(std::max(E[0], std::max(E[1], E[2])) / 6);
            S = C / (1 - std::fabs(2 * L - 1));
        }
        H = Frac(H + hue) * cycles;
        S *= saturation;
        float h = Frac(H);
        // Turns the hue into a fully saturated colour: h = 0 gives (1, 0, 0) and h = 1/3 gives (0,
        // 1, 0).
        float hc[3] = {Saturate(std::fabs(6 * h - 3) - 1), Saturate(2 - std::fabs(6 * h - 2)),
                       Saturate(2 - std::fabs(6 * h - 4))};
        float rgb[3];
        for (int k = 0; k < 3; ++k) rgb[k] = (hc[k] - 0.5f) * (1 - std::fabs(2 * L - 1)) * S + L;
        float len = std::sqrt(rgb[0] * rgb[0] + rgb[1] * rgb[1] + rgb[2] * rgb[2]);
        // Contrast and brightness act on the colour's length, measured against white's length, the
        // root of 3, so the proportions between channels stay. White keeps length 1 under the
        // power and comes out as 2^-0.25 = 0.84. Black has no direction to normalise and is left
        // alone.
        if (len > 0)
            for (float& x : rgb)
                x = x / len * std::sqrt(3.0f) * std::pow(len / std::sqrt(3.0f), std::exp2(contrast)) *
                    std::exp2(brightness);
        return Rgba{rgb[0], rgb[1], rgb[2], c[3]};
    };
    auto fractal = [](float u, float v) {
        // The values repeat the FractalProgram case below in register order. The local a is a
        // number here and hides the texture of that name.
        const float a = -0.4f, b = 0.3f, density = 3, z = 1.5f, st = 2, f = 0.5f, f2 = 0.1f;
        float x = (u - 0.5f) * z, y = (v - 0.5f) * z, r = 1, k = density;
        // k starts at density and drops by 1 per pass, so with density 3 there are at most three
        // passes, well under the limit of 255. A point that escapes, with r at 4 or more, stops
        // earlier.
        for (int n = 0; n < 255 && k > 0 && r < 4; ++n) {
            // The products are taken before x and y are overwritten, since the new y needs the old
            // x. The later changes to x2 and y2 feed r alone.
            float x2 = x * x, y2 = y * y, xy = x * y;
            x = x2 - y2 + a;
            y = st * xy + b;
            float w = (r + k) * std::sqrt(2 * (y - y2) * (y - y2)) * 0.01f;
            x2 += f2 * (x * std::sin(w) + y * std::cos(r + k + std::fabs(w)));
            y2 += f2 * (x * std::cos(w) - y * std::sin(r + k + std::fabs(w)));
            r = x2 + y2;
            k -= 1;
        }
        // A point that never escapes ends with k = 0 and is white. One that stops with k = 2 and r
        // = 4 gives 1 - 2/3 = 0.33.
        return Splat(1 - Lerp(k, 4 * k / r, f) / density);
    };
    auto normalMap = [&](float u, float v) {
        const float off = 1.0f / 8;
        auto s = [&](float dx, float dy) { return a.Sample(u + dx * off, v + dy * off); };
        // All four channels count towards the height, alpha included.
        auto sum = [](const Rgba& c) { return c[0] + c[1] + c[2] + c[3]; };
        // A Sobel filter one texel wide: left column minus right column here, upper row minus
        // lower row for sy.
        float sx = sum(s(-1, -1)) + 2 * sum(s(-1, 0)) + sum(s(-1, 1)) - sum(s(1, -1)) - 2 * sum(s(1, 0)) -
                   sum(s(1, 1));
        float sy = sum(s(-1, -1)) + 2 * sum(s(0, -1)) + sum(s(1, -1)) - sum(s(-1, 1)) - 2 * sum(s(0, 1)) -
                   sum(s(1, 1));
        // The 1 is the normal's z part. It keeps the length at 1 or more, so a flat area divides
        // without trouble and gives (0.5, 0.5, 1).
        float len = std::sqrt(sx * sx + sy * sy + 1);
        return Rgba{sx / len * 0.5f + 0.5f, sy / len * 0.5f + 0.5f, 1 / len * 0.5f + 0.5f, 1};
    };
    auto halftone = [&](float u, float v) {
        const float dpi = 40, tresh = -0.2f, angle = 30, color = 0.7f;
        // -0.2 gives a threshold of 0.4. A tresh of 0.4 or more would make it 1, and the division
        // by 1 - threshold below would have a zero divisor.
        float threshold = std::clamp(tresh + 0.6f, 0.0f, 1.0f), dx = u - 0.5f, dy = v - 0.5f;
        float sa = std::sin(angle * 3.14f / 180), ca = std::cos(angle * 3.14f / 180);
        // Two crossed cosine waves, turned by the angle, add up to a dot pattern between 0 and 1.
        float raster = 0.5f + 0.25f * std::cos((dx * sa + dy * ca + 0.5f) * dpi) +
                       0.25f * std::cos((dx * ca - dy * sa + 0.5f) * dpi);
        Rgba s = A(u, v);
        float avg = 0.2125f * s[0] + 0.7154f * s[1] + 0.0721f * s[2];
        // The pattern shifts the threshold: with raster 1 this is avg / 0.6, with raster 0 it is
        // (avg - 0.4) / 0.6. The colour is then pulled 30% towards white before it is multiplied
        // in.
        float grey = (raster * threshold + avg - threshold) / (1 - threshold);
        for (float& x : s) x = Lerp(1, x, color);
        return Rgba{grey * s[0], grey * s[1], grey * s[2], 1};
    };
    const Case cases[] = {
        {ImageProgramId::HslAdjustProgram, {{0, &a}}, {0.2f, 1.3f, 0.5f, -0.25f, 1.0f}, hsl},
        {ImageProgramId::FractalProgram, {}, {-0.4f, 0.3f, 3.0f, 1.5f, 2.0f, 0.5f, 0.1f}, fractal},
        {ImageProgramId::NormalMapProgram, {{0, &a}}, {8.0f}, normalMap},
        {ImageProgramId::HalftoneProgram, {{0, &a}}, {40.0f, -0.2f, 30.0f, 0.7f}, halftone},
    };
    for (const Case& c : cases) Check(c);
}

TEST_F(ImageProgramGpuTest, FbmNoiseIsGreyOpaqueAndFollowsItsOffsets) {
    // The noise hashes through sin(n) * 43758.5453: its exact values depend on the sine's last bits,
    // so the check is the formula's structure on bit-identical inputs. With zm = 8 the sample point
    // of pixel i is i - 3.5 exactly; moving x by 2 moves the picture 2 pixels to the right, moving y
    // by 1 one pixel up, and every pixel is (c, c, c, 1) with |c| < 1.
    const render::ImagePrograms& programs = Programs();
    // Returns a value, so a failed draw is reported with EXPECT: googletest's fatal assertions
    // need a function returning void.
    auto draw = [&](float x, float y) {
        testing_gfx::RegisterFiles regs;
        const float c[11] = {x, y, 8, 0.3f, 1.7f, -2.1f, 0.9f, 0, 5.5f, -0.7f, 3.1f};
        for (int i = 0; i < 11; ++i) {
            const float r[4] = {c[i], 0, 0, 0};
            regs.SetConstantF(gfx::ShaderStage::kPixel, i, r, 1);
        }
        testing_gfx::DrawInputs in;
        in.vsProgram = programs.Shader(ImageProgramId::PassThroughVertexProgram);
        in.psProgram = programs.Shader(ImageProgramId::FbmNoiseProgram);
        in.registers = &regs;
        testing_gfx::FullScreenQuad(&in);
        std::vector<float> img;
        std::string log;
        EXPECT_TRUE(runner_->Draw(in, &img, &log)) << log;
        return img;
    };
    std::vector<float> base = draw(0, 0), right = draw(2, 0), up = draw(0, 1);
    // 8 * 8 pixels of 4 floats. The draw relies on the default target size, and the loop below
    // indexes by these numbers, so a different size has to stop the test here.
    ASSERT_EQ(base.size(), 256u);
    bool varies = false;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float* p = &base[std::size_t(4 * (y * 8 + x))];
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[0], p[2]);
            EXPECT_EQ(p[3], 1.0f);
            // A picture of one constant colour would pass both shift checks, so at least one pixel
            // has to differ from the first.
            varies |= p[0] != base[0];
            // The two leftmost columns of the shifted picture have no counterpart in base; column
            // 5 has to equal base's column 3. The row check likewise begins at 1, since base's row
            // 0 has moved out of the picture.
            if (x >= 2) {
                EXPECT_EQ(base[std::size_t(4 * (y * 8 + x - 2))], right[std::size_t(4 * (y * 8 + x))]);
            }
            if (y >= 1) {
                EXPECT_EQ(base[std::size_t(4 * (y * 8 + x))], up[std::size_t(4 * ((y - 1) * 8 + x))]);
            }
        }
    EXPECT_TRUE(varies);
}

TEST_F(ImageProgramGpuTest, DepthPrograms) {
    const render::ImagePrograms& programs = Programs();
    // Depth 1 is black and 1 - 1/32 is white in DepthViewProgram, whose rx and ry scale u and v.
    std::vector<float> depthTexels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Columns 0 to 3 come out black, 4 and 5 white, 6 and 7 half grey, following (1 - d) *
            // 32. These depths are exact in binary, so the subtraction adds no error.
            float d = x < 4 ? 1.0f : (x < 6 ? 1.0f - 1.0f / 32 : 1.0f - 1.0f / 64);
            depthTexels.insert(depthTexels.end(), {d, 0, 0, 1});
        }
    Texture depth = Texture::Make(8, 8, true, depthTexels);
    Check(
        {ImageProgramId::DepthViewProgram,
         {{0, &depth}},
         {1.0f, 1.0f},
         [](float u, float) {
             return u < 0.5f ? Rgba{0, 0, 0, 1} : (u < 0.75f ? Rgba{1, 1, 1, 1} : Rgba{0.5f, 0.5f, 0.5f, 1});
         },
         kExact});
    // rx and ry scale the coordinates: rx = 0.5 squeezes the black-white edge to the right border.
    Check({ImageProgramId::DepthViewProgram, {{0, &depth}}, {0.5f, 0.75f}, [&](float u, float v) {
               // The last column now reads at u = 0.46875, still left of the edge at 0.5, so white
               // can enter there just through filtering. The rows are all alike, so the factor on
               // v does not change this picture.
               return Rgba{(1 - depth.Sample(u * 0.5f, v * 0.75f)[0]) * 32,
                           (1 - depth.Sample(u * 0.5f, v * 0.75f)[0]) * 32,
                           (1 - depth.Sample(u * 0.5f, v * 0.75f)[0]) * 32, 1};
           }});

    // DepthToPositionProgram: v1 and tVI by name.
    Texture z = Texture::Make(8, 8, true, Pattern(8, 8, 9));
    const float tVI[16] = {0.9f, 0.1f, 0, 0, -0.2f, 1.1f, 0.3f, 0, 0.05f, 0, 0.8f, 0, 0.1f, -0.1f, 0.2f, 1};
    const float v1[4] = {0.2f, -0.4f, 0.6f, 0};
    Check({ImageProgramId::DepthToPositionProgram,
           {{0, &z}},
           {},
           [&](float u, float v) {
               float d = 1 - z.Sample(u, v)[0];
               // v is flipped so that y points up, and the output flips it back. The shift by 0.5
               // also applies to the fourth component, which makes it -0.5: the matrix's last row
               // enters with that weight, so its 0.1 adds -0.05.
               float c[4] = {u - 0.5f, 1 - v - 0.5f, d - 1.0f / 32 - 0.5f, -0.5f};
               float c2[4];
               for (int j = 0; j < 4; ++j)
                   c2[j] = c[0] * tVI[j] + c[1] * tVI[4 + j] + c[2] * tVI[8 + j] + c[3] * tVI[12 + j];
               float c3[4];
               // 1 - d is the stored depth again. The added 1/32 keeps the divisor above zero
               // where that depth is 0.
               for (int j = 0; j < 4; ++j) c3[j] = 0.25f * c2[j] / (1 - d + 1.0f / 32) + 0.5f - v1[j] / 4;
               return Rgba{c3[0], 1 - c3[1], c3[2], 1};
           },
           kNear,
           8,
           [&](testing_gfx::RegisterFiles& r) {
               // Names resolve to registers through the program's table, so this case leaves its
               // positional list empty.
               EXPECT_TRUE(programs.depthToPositionTable.SetMatrix(r, "tVI", tVI));
               EXPECT_TRUE(programs.depthToPositionTable.SetVector(r, "v1", v1));
               EXPECT_FALSE(programs.depthToPositionTable.SetFloat(r, "rx", 3));  // declared, never read
           }});

    // ShadowProgram: light by name; xyz on s0, light depth on s1, source on s2.
    Texture xyz = Noise(8, 8, 10), lightDepth = Noise(8, 8, 11), src = Noise(8, 8, 12);
    const float light[16] = {0.5f, 0, 0.1f, 0, 0, 0.5f, -0.1f, 0, 0.1f, 0.2f, 0.3f, 0, 0, 0, 0.6f, 1};
    Check({ImageProgramId::ShadowProgram,
           {{0, &xyz}, {1, &lightDepth}, {2, &src}},
           {},
           [&](float u, float v) {
               Rgba p4 = xyz.Sample(u, v);
               float pos[4];
               // Positions are stored as 0 to 1 and moved to -0.5 to 0.5, the fourth component
               // included, before the row vector is multiplied by the matrix.
               for (int k = 0; k < 4; ++k) pos[k] = p4[std::size_t(k)] - 0.5f;
               float pv[4];
               for (int j = 0; j < 4; ++j)
                   pv[j] = pos[0] * light[j] + pos[1] * light[4 + j] + pos[2] * light[8 + j] +
                           pos[3] * light[12 + j];
               float w = pv[2] + 1.0f / 32;
               // Projects the point into the light's picture and subtracts the point's own stored
               // z; adding 0.5 to pos[2] undoes the shift above.
               float s = lightDepth.Sample(pv[0] / w + 0.5f, pv[1] / w + 0.5f)[0] - (pos[2] + 0.5f);
               // Differences below 0.1, negative ones included, mean no shadow. Above that the
               // darkening jumps to 0.9 and falls as the difference grows: 0.5 gives 0.5 and 1
               // gives 0.
               s = s < 0.1f ? 0 : 1 - s;
               s = std::min(s, 1.0f);
               Rgba c = src.Sample(u, v);
               // The darkening is subtracted from alpha as well as from the colours.
               for (float& x : c) x = Saturate(x - s);
               return c;
           },
           kNear,
           8,
           [&](testing_gfx::RegisterFiles& r) {
               EXPECT_TRUE(programs.shadowTable.SetMatrix(r, "light", light));
           }});
}

}  // namespace
