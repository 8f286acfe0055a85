/*
 * Times a few basic GPU operations on an OpenGL context of its own and turns the results into an
 * estimate, in milliseconds, for a given amount of work. FloorProbe::Create makes the context,
 * program and render targets, and Measure runs the timed loops, each ending in glFinish so that
 * the clock covers the GPU's work and not just the submission. FloorCosts::Median merges several
 * measurements, FloorWork adds up pixels, clears, switches and bytes, and FloorCosts::Ms prices
 * that total. The timing helpers rely on the program and vertex array that Create leaves bound.
 */
#include "platform/gfx/floor_costs.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "platform/os/gl_context.h"

namespace gfx {

namespace {

using Clock = std::chrono::steady_clock;

// The two sizes at which passes are timed, 262144 and 921600 pixels. AddShaded blends between them
// and FloorCosts::Ms divides by them, so they must match the targets made in Create.
constexpr double kPixels512 = 512.0 * 512.0;
constexpr double kPixels720 = 1280.0 * 720.0;
// The largest mesh grid: 512 x 512 vertices of the engine's 68-byte vertex, two triangles per cell.
constexpr std::uint64_t kGridVertices = 262144;
// Six indices for each of the 262144 vertices.
constexpr std::uint64_t kGridIndices = 1572864;
constexpr std::uint64_t kVertexBytes = 68;

// Takes a copy because it sorts. An even count averages the middle two, so 1, 2, 4, 9 gives 3; an
// empty list gives 0.
double MedianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

unsigned Compile(GLenum kind, const char* source) {
    const unsigned s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

// A quad from gl_VertexID scaled about the centre, sampling texture unit 0.
unsigned PassProgram() {
    // The corners come from gl_VertexID, so no vertex buffer is needed. uv uses the unscaled
    // corner, so a shrunken quad still spans the whole texture.
    const char* vs =
        "#version 430 core\n"
        "const vec2 c[4] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, 1));\n"
        "uniform float scale;\nout vec2 uv;\n"
        "void main() { gl_Position = vec4(c[gl_VertexID] * scale, 0, 1); uv = c[gl_VertexID] * 0.5 + 0.5; "
        "}\n";
    const char* fs =
        "#version 430 core\nin vec2 uv;\nlayout(binding = 0) uniform sampler2D s;\nout vec4 o;\n"
        "void main() { o = texture(s, uv); }\n";
    const unsigned vsId = Compile(GL_VERTEX_SHADER, vs);
    const unsigned fsId = Compile(GL_FRAGMENT_SHADER, fs);
    const unsigned p = glCreateProgram();
    glAttachShader(p, vsId);
    glAttachShader(p, fsId);
    glLinkProgram(p);
    // An attached shader is only marked for deletion here and goes away together with the program.
    glDeleteShader(vsId);
    glDeleteShader(fsId);
    return p;
}

// Two textures of equal size, each with its own framebuffer, so one can be sampled while the other
// is drawn. It owns the GL names: construction and destruction need the context current, and
// copying is forbidden because two copies would delete the same names.
struct TargetPair {
    unsigned tex[2] = {};
    unsigned fbo[2] = {};
    int w = 0, h = 0;

    TargetPair(int width, int height) : w(width), h(height) {
        glCreateTextures(GL_TEXTURE_2D, 2, tex);
        glCreateFramebuffers(2, fbo);
        for (int k = 0; k < 2; ++k) {
            glTextureStorage2D(tex[k], 1, GL_RGBA8, w, h);
            glTextureParameteri(tex[k], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(tex[k], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glNamedFramebufferTexture(fbo[k], GL_COLOR_ATTACHMENT0, tex[k], 0);
            const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
            // New texture storage has undefined contents, and the first draw samples the other
            // texture, so both are filled.
            glClearNamedFramebufferfv(fbo[k], GL_COLOR, 0, colour);
        }
    }
    ~TargetPair() {
        glDeleteFramebuffers(2, fbo);
        glDeleteTextures(2, tex);
    }
    TargetPair(const TargetPair&) = delete;
    TargetPair& operator=(const TargetPair&) = delete;

    // into must be 0 or 1. The source is the opposite texture, because sampling the texture being
    // drawn to is undefined.
    void Draw(int into) const {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[into]);
        glBindTextureUnit(0, tex[1 - into]);
        glViewport(0, 0, w, h);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
};

// Full-screen passes ping-ponging between two targets, each waited for.
double PassMs(const TargetPair& t, int repeats, int scaleLocation) {
    glUniform1f(scaleLocation, 1.0f);
    // Untimed draws into both targets keep first-use costs out of the samples.
    t.Draw(0);
    t.Draw(1);
    glFinish();
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        const auto a = Clock::now();
        // Alternates 0, 1, 0, so each pass samples what the one before it wrote.
        t.Draw(i & 1);
        glFinish();
        ms.push_back(Ms(a, Clock::now()));
    }
    return MedianOf(ms);
}

// The extra cost of drawing into a second 1280 x 720 target and coming back, against drawing the
// same two small quads into one target: each switch starts a new scene on the rasteriser.
double SwitchMs(const TargetPair& t, int repeats, int scaleLocation) {
    // At 1280 x 720 the quad covers about 20 x 11 pixels, so shading adds little and the switch
    // dominates the difference.
    glUniform1f(scaleLocation, 1.0f / 64.0f);
    auto round = [&](bool switching) {
        const auto a = Clock::now();
        t.Draw(0);
        t.Draw(switching ? 1 : 0);
        glFinish();
        return Ms(a, Clock::now());
    };
    // One untimed round of each kind as a warm-up.
    round(true);
    round(false);
    std::vector<double> diff;
    for (int i = 0; i < repeats; ++i) {
        // The two kinds are timed in turn, so a slow drift in clock speed affects both about
        // equally and largely cancels in the difference.
        const double with = round(true);
        const double without = round(false);
        diff.push_back(with - without);
    }
    // Noise can make the median difference negative; a switch is then counted as free.
    return std::max(0.0, MedianOf(diff));
}

// Clears of a 1280 x 720 target, each waited for.
double ClearMs(const TargetPair& t, int repeats) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo[0]);
    std::vector<double> ms;
    for (int i = 0; i < repeats + 1; ++i) {
        const auto a = Clock::now();
        // Red alternates between 0 and 1, so no clear repeats the colour of the previous one.
        glClearColor(float(i & 1), 0.5f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        // The first round is a warm-up and is not recorded, hence the extra iteration.
        if (i > 0) ms.push_back(Ms(a, Clock::now()));
    }
    return MedianOf(ms);
}

// The grid's vertex and index buffers orphaned and refilled, as a dynamic mesh does every frame.
double GridUploadMs(int repeats, std::uint64_t* bytes) {
    // 262144 * 68 = 17825792 bytes of vertices and 6291456 of indices, 24117248 in all. The total
    // goes out through bytes, which must not be null, so that the time can later be scaled to
    // other amounts.
    const std::uint64_t vertexBytes = kGridVertices * kVertexBytes;
    const std::uint64_t indexBytes = kGridIndices * 4;
    *bytes = vertexBytes + indexBytes;
    std::vector<std::uint8_t> vertices(vertexBytes);
    std::vector<std::uint32_t> indices(kGridIndices);
    for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint32_t>(i % kGridVertices);
    unsigned buffers[2];
    glCreateBuffers(2, buffers);
    auto upload = [&] {
        const auto a = Clock::now();
        // Passing null first gives the buffer new storage, so the driver need not wait for
        // commands still using the old one.
        glNamedBufferData(buffers[0], GLsizeiptr(vertexBytes), nullptr, GL_STREAM_DRAW);
        glNamedBufferSubData(buffers[0], 0, GLsizeiptr(vertexBytes), vertices.data());
        glNamedBufferData(buffers[1], GLsizeiptr(indexBytes), nullptr, GL_STREAM_DRAW);
        glNamedBufferSubData(buffers[1], 0, GLsizeiptr(indexBytes), indices.data());
        glFinish();
        return Ms(a, Clock::now());
    };
    // The first upload is not recorded.
    upload();
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) ms.push_back(upload());
    glDeleteBuffers(2, buffers);
    return MedianOf(ms);
}

}  // namespace

// Splits the pixels between the two reference sizes by how large their target is. Up to 262144
// target pixels all go to shaded512, from 921600 on all go to shaded720, and at 591872, halfway,
// each gets half. The two shares add up to the pixels passed in.
void FloorWork::AddShaded(double pixels, double targetPixels) {
    const double f = std::clamp((targetPixels - kPixels512) / (kPixels720 - kPixels512), 0.0, 1.0);
    shaded512 += pixels * (1.0 - f);
    shaded720 += pixels * f;
}

void FloorWork::Add(const FloorWork& o) {
    shaded512 += o.shaded512;
    shaded720 += o.shaded720;
    clearPixels += o.clearPixels;
    targetSwitches += o.targetSwitches;
    uploadBytes += o.uploadBytes;
}

// Each count is scaled by the measured time per unit: 1843200 pixels in shaded720 cost two
// pass720Ms. A gridBytes of 0 means there is no upload measurement, so uploads count as free and
// the division is skipped.
double FloorCosts::Ms(const FloorWork& w) const {
    const double upload = gridBytes ? w.uploadBytes * gridUploadMs / static_cast<double>(gridBytes) : 0.0;
    return w.shaded512 * pass512Ms / kPixels512 + w.shaded720 * pass720Ms / kPixels720 +
           w.clearPixels * clear720Ms / kPixels720 + w.targetSwitches * switchMs + upload;
}

// Each time is the median of its own field, so the result may match no single sample. gridBytes
// takes the largest value and repeats the sum; no samples give a default object.
FloorCosts FloorCosts::Median(std::span<const FloorCosts> samples) {
    FloorCosts m;
    if (samples.empty()) return m;
    auto median = [&](double FloorCosts::*field) {
        std::vector<double> v;
        for (const FloorCosts& c : samples) v.push_back(c.*field);
        return MedianOf(std::move(v));
    };
    m.pass720Ms = median(&FloorCosts::pass720Ms);
    m.pass512Ms = median(&FloorCosts::pass512Ms);
    m.switchMs = median(&FloorCosts::switchMs);
    m.clear720Ms = median(&FloorCosts::clear720Ms);
    m.gridUploadMs = median(&FloorCosts::gridUploadMs);
    for (const FloorCosts& c : samples) {
        m.gridBytes = std::max(m.gridBytes, c.gridBytes);
        m.repeats += c.repeats;
    }
    return m;
}

// The GL names have no destructor of their own; FloorProbe's destructor deletes them while the
// context is current.
struct FloorProbe::Objects {
    unsigned program = 0;
    unsigned vao = 0;
    int scale = -1;
    std::unique_ptr<TargetPair> pair720, pair512;
};

std::unique_ptr<FloorProbe> FloorProbe::Create(std::string* error) {
    std::unique_ptr<FloorProbe> probe(new FloorProbe);
    // Raw OpenGL 4.5 calls: a context of that kind, whatever OPDEMO_GL asks of the device.
    os::ContextOptions options;
    options.api = os::GlApi::kGl45;
    probe->context_ = os::GlContext::Create(options, error);
    if (!probe->context_) return nullptr;
    Objects& o = *(probe->objects_ = std::make_unique<Objects>());
    o.program = PassProgram();
    glCreateVertexArrays(1, &o.vao);
    // The core profile refuses to draw without a bound vertex array, even one with no attributes.
    glBindVertexArray(o.vao);
    glUseProgram(o.program);
    // With blending, depth test and culling off, each pass simply writes every pixel its quad
    // covers.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    o.scale = glGetUniformLocation(o.program, "scale");
    o.pair720 = std::make_unique<TargetPair>(1280, 720);
    o.pair512 = std::make_unique<TargetPair>(512, 512);
    return probe;
}

FloorProbe::~FloorProbe() {
    if (!context_) return;
    // Another context may be current by now, and the deletions must reach this one. The target
    // pairs are reset by hand so that their destructors run while it is.
    context_->MakeCurrent();
    if (objects_) {
        objects_->pair720.reset();
        objects_->pair512.reset();
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &objects_->vao);
        glUseProgram(0);
        glDeleteProgram(objects_->program);
    }
    glFinish();
}

// Needs a probe returned by Create. At least one repeat is run, and the slower grid upload gets
// half as many, again at least one. When gridUpload is false the upload fields keep their
// defaults.
FloorCosts FloorProbe::Measure(int repeats, bool gridUpload) {
    context_->MakeCurrent();
    repeats = std::max(repeats, 1);
    const Objects& o = *objects_;
    FloorCosts f;
    f.repeats = repeats;
    f.pass720Ms = PassMs(*o.pair720, repeats, o.scale);
    f.pass512Ms = PassMs(*o.pair512, repeats, o.scale);
    f.switchMs = SwitchMs(*o.pair720, repeats, o.scale);
    f.clear720Ms = ClearMs(*o.pair720, repeats);
    if (gridUpload) f.gridUploadMs = GridUploadMs(std::max(repeats / 2, 1), &f.gridBytes);
    return f;
}

}  // namespace gfx
