// Device layer costs against raw OpenGL in the same run:
//  - full-screen textured passes at 1280 x 720 and 512 x 512, ping-ponging between two targets so
//    every pass really runs (llvmpipe drops opaque passes that a later pass fully overdraws);
//  - CPU time of one state change plus a 4-vertex draw;
//  - resident memory after creating the device and every shared resource.
// Run: build/bench/device_bench  (add --benchmark_repetitions=5 for spread)
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/os/gl_context.h"
#include "platform/os/messages.h"
#include "platform/res/resources.h"
#include "render/resources.h"
#include "render/staging.h"

using namespace gfx;

namespace {

using Vertex = render::Vertex;

std::unique_ptr<Device> NewDevice() {
    std::string error;
    auto d = Device::Create(DeviceOptions{}, &error);
    if (!d) std::fprintf(stderr, "device: %s\n", error.c_str());
    return d;
}

// The full-screen quad of the image operators: clip corners, half-texel offset.
void FillQuad(Vertex* q, int w, int h) {
    const float c[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
    for (int k = 0; k < 4; ++k) {
        q[k] = Vertex{};
        q[k].x = c[k][0], q[k].y = c[k][1];
        q[k].diffuse = 0xFFFFFFFF;
        q[k].uv[0][0] = c[k][2] + 0.5f / w;
        q[k].uv[0][1] = c[k][3] + 0.5f / h;
    }
}

// A vertex buffer holding FillQuad's quad for a w x h target.
std::unique_ptr<VertexBuffer> QuadBuffer(Device& d, int w, int h) {
    auto vb = d.CreateVertexBuffer(4 * sizeof(Vertex), USAGE_WRITEONLY, kFvfVertex68, POOL_DEFAULT);
    void* p;
    vb->Lock(0, 0, &p, 0);
    FillQuad(static_cast<Vertex*>(p), w, h);
    vb->Unlock();
    return vb;
}

// Two w x h targets cleared to one colour and the quad's state for copying one into the other with
// the fixed-function stage (the texel as it is), as the device side of both pass benchmarks uses.
struct PingPong {
    std::unique_ptr<Texture> targets[2];
    std::unique_ptr<VertexBuffer> quad;
};

PingPong SetUpPingPong(Device& d, int w, int h) {
    PingPong pp;
    for (auto& x : pp.targets) x = d.CreateTexture(w, h, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT);
    pp.quad = QuadBuffer(d, w, h);
    d.SetDepthStencilSurface(nullptr);
    d.SetFVF(kFvfVertex68);
    d.SetStreamSource(0, pp.quad.get(), 0, sizeof(Vertex));
    d.SetRenderState(RS_LIGHTING, 0);
    d.SetRenderState(RS_ZENABLE, 0);
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);  // the texel, as the raw pass does
    for (auto& x : pp.targets) {
        d.SetRenderTarget(0, x->GetSurfaceLevel(0));
        d.Clear(0, nullptr, CLEAR_TARGET, 0xFF336699, 1, 0);
    }
    return pp;
}

void DevicePass(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto d = NewDevice();
    if (!d) return state.SkipWithError("no device");
    const PingPong pp = SetUpPingPong(*d, w, h);
    const auto& t = pp.targets;
    int i = 0;
    for (auto _ : state) {
        d->SetRenderTarget(0, t[i & 1]->GetSurfaceLevel(0));
        d->SetTexture(0, t[(i + 1) & 1].get());
        d->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
        d->Finish();
        ++i;
    }
    state.counters["passes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

unsigned Compile(GLenum kind, const char* src) {
    unsigned s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

// The same passes with raw GL: one program, two textures with framebuffers, a static quad.
void RawGlPass(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto d = NewDevice();  // for its context only; its cached state is not used afterwards
    if (!d) return state.SkipWithError("no device");
    const char* vs =
        "#version 430 core\nlayout(location=0) in vec3 p; layout(location=3) in vec2 t;\n"
        "out vec2 uv; void main() { gl_Position = vec4(p, 1); uv = t; }\n";
    const char* fs =
        "#version 430 core\nin vec2 uv; layout(binding=0) uniform sampler2D s;\n"
        "out vec4 o; void main() { o = texture(s, uv); }\n";
    unsigned prog = glCreateProgram();
    glAttachShader(prog, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(prog, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(prog);
    unsigned tex[2], fbo[2];
    glCreateTextures(GL_TEXTURE_2D, 2, tex);
    glCreateFramebuffers(2, fbo);
    for (int k = 0; k < 2; ++k) {
        glTextureStorage2D(tex[k], 1, GL_RGBA8, w, h);
        glTextureParameteri(tex[k], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(tex[k], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glNamedFramebufferTexture(fbo[k], GL_COLOR_ATTACHMENT0, tex[k], 0);
        const float c[4] = {0.2f, 0.4f, 0.6f, 1};
        glClearNamedFramebufferfv(fbo[k], GL_COLOR, 0, c);
    }
    Vertex q[4];
    FillQuad(q, w, h);
    unsigned vao, vbo;
    glCreateVertexArrays(1, &vao);
    glCreateBuffers(1, &vbo);
    glNamedBufferData(vbo, sizeof q, q, GL_STATIC_DRAW);
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(Vertex));
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 0, 0);
    glEnableVertexArrayAttrib(vao, 3);
    glVertexArrayAttribFormat(vao, 3, 2, GL_FLOAT, GL_FALSE, 28);
    glVertexArrayAttribBinding(vao, 3, 0);
    glBindVertexArray(vao);
    glUseProgram(prog);
    glBindSampler(0, 0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, w, h);
    int i = 0;
    for (auto _ : state) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[i & 1]);
        glBindTextureUnit(0, tex[(i + 1) & 1]);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glFinish();
        ++i;
    }
    state.counters["passes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    glDeleteProgram(prog);
    glDeleteTextures(2, tex);
    glDeleteFramebuffers(2, fbo);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glBindVertexArray(0);
}

// CPU time of one render-state change (alternating blend operations, so the value always changes)
// plus a 4-vertex draw into a small target. The queue is drained outside the timing now and then.
void DeviceStateChangeAndDraw(benchmark::State& state) {
    auto d = NewDevice();
    if (!d) return state.SkipWithError("no device");
    auto rt = d->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT);
    auto vb = QuadBuffer(*d, 16, 16);
    d->SetRenderTarget(0, rt->GetSurfaceLevel(0));
    d->SetDepthStencilSurface(nullptr);
    d->SetFVF(kFvfVertex68);
    d->SetStreamSource(0, vb.get(), 0, sizeof(Vertex));
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    const std::uint32_t kind = std::uint32_t(state.range(0));
    // Warm the program caches.
    for (int k = 0; k < 4; ++k) {
        d->SetRenderState(RS_BLENDOP, BLENDOP_ADD + k % 2);
        d->SetRenderState(RS_TEXTUREFACTOR, k);
        d->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
    }
    d->Finish();
    std::uint32_t i = 0;
    for (auto _ : state) {
        if (kind == 0)
            d->SetRenderState(RS_BLENDOP, BLENDOP_ADD + (i & 1));  // GL blend state
        else
            d->SetRenderState(RS_TEXTUREFACTOR, i);  // fixed-function block
        d->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
        if ((++i & 1023) == 0) {
            state.PauseTiming();
            d->Finish();
            state.ResumeTiming();
        }
    }
}

void RawGlStateChangeAndDraw(benchmark::State& state) {
    auto d = NewDevice();
    if (!d) return state.SkipWithError("no device");
    const char* vs =
        "#version 430 core\nlayout(location=0) in vec3 p; void main() { gl_Position = vec4(p, 1); }\n";
    const char* fs = "#version 430 core\nuniform vec4 f; out vec4 o; void main() { o = f; }\n";
    unsigned prog = glCreateProgram();
    glAttachShader(prog, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(prog, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(prog);
    const int loc = glGetUniformLocation(prog, "f");
    unsigned tex, fbo, vao, vbo;
    glCreateTextures(GL_TEXTURE_2D, 1, &tex);
    glTextureStorage2D(tex, 1, GL_RGBA8, 16, 16);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, tex, 0);
    Vertex q[4];
    FillQuad(q, 16, 16);
    glCreateVertexArrays(1, &vao);
    glCreateBuffers(1, &vbo);
    glNamedBufferData(vbo, sizeof q, q, GL_STATIC_DRAW);
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(Vertex));
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 0, 0);
    glBindVertexArray(vao);
    glUseProgram(prog);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, 16, 16);
    glEnable(GL_BLEND);
    const int kind = int(state.range(0));
    std::uint32_t i = 0;
    for (auto _ : state) {
        if (kind == 0)
            glBlendEquation((i & 1) ? GL_FUNC_SUBTRACT : GL_FUNC_ADD);
        else
            glUniform4f(loc, float(i & 255) / 255.0f, 0, 0, 1);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        if ((++i & 1023) == 0) {
            state.PauseTiming();
            glFinish();
            state.ResumeTiming();
        }
    }
    glDeleteProgram(prog);
    glDeleteTextures(1, &tex);
    glDeleteFramebuffers(1, &fbo);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glBindVertexArray(0);
}

long ResidentKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Resident memory of the process after creating the device and every shared resource (measured
// once; the loop body only repeats the reading).
void StartupResidentMemory(benchmark::State& state) {
    const long before = ResidentKb();
    render::Resources r;
    os::MessageLog messages;
    messages.quiet = true;
    std::string error;
    if (!render::CreateDeviceAndResources(r, render::CreateOptions{}, messages, &res::EmbeddedResources(),
                                          &error))
        return state.SkipWithError(error.c_str());
    r.device->Finish();
    long after = 0;
    for (auto _ : state) benchmark::DoNotOptimize(after = ResidentKb());
    state.counters["rss_MB"] = double(after) / 1024.0;
    state.counters["rss_before_MB"] = double(before) / 1024.0;
}

// Process CPU time in seconds, the rasteriser's threads included.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Device and raw passes interleaved in chunks, each on its own context, so both see the same load
// on a shared machine. Arguments: width, height, filter (0 point, 1 linear, as image passes sample).
// Reports the time per pass of each side and the device's overhead in percent, as the median over
// the rounds of device time / raw time (a round is one chunk of each), in wall time and in process
// CPU time (steadier than wall time on a busy machine).
void PassOverhead(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool linear = state.range(2) != 0;
    auto d = NewDevice();
    std::string error;
    auto raw = os::GlContext::Create(os::ContextOptions{}, &error);
    if (!d || !raw) return state.SkipWithError("no context");
    // Device side.
    d->Context().MakeCurrent();
    const PingPong pp = SetUpPingPong(*d, w, h);
    const auto& t = pp.targets;
    d->SetSamplerState(0, SAMP_MAGFILTER, linear ? TEXF_LINEAR : TEXF_POINT);
    d->SetSamplerState(0, SAMP_MINFILTER, linear ? TEXF_LINEAR : TEXF_POINT);
    // Raw side.
    raw->MakeCurrent();
    const char* vs =
        "#version 430 core\nlayout(location=0) in vec3 p; layout(location=3) in vec2 t;\n"
        "out vec2 uv; void main() { gl_Position = vec4(p, 1); uv = t; }\n";
    const char* fs =
        "#version 430 core\nin vec2 uv; layout(binding=0) uniform sampler2D s;\n"
        "out vec4 o; void main() { o = texture(s, uv); }\n";
    unsigned prog = glCreateProgram();
    glAttachShader(prog, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(prog, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(prog);
    unsigned tex[2], fbo[2], vao, vbo;
    glCreateTextures(GL_TEXTURE_2D, 2, tex);
    glCreateFramebuffers(2, fbo);
    for (int k = 0; k < 2; ++k) {
        glTextureStorage2D(tex[k], 1, GL_RGBA8, w, h);
        glTextureParameteri(tex[k], GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTextureParameteri(tex[k], GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glNamedFramebufferTexture(fbo[k], GL_COLOR_ATTACHMENT0, tex[k], 0);
        const float c[4] = {0.2f, 0.4f, 0.6f, 1};
        glClearNamedFramebufferfv(fbo[k], GL_COLOR, 0, c);
    }
    Vertex q[4];
    FillQuad(q, w, h);
    glCreateVertexArrays(1, &vao);
    glCreateBuffers(1, &vbo);
    glNamedBufferData(vbo, sizeof q, q, GL_STATIC_DRAW);
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(Vertex));
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 0, 0);
    glEnableVertexArrayAttrib(vao, 3);
    glVertexArrayAttribFormat(vao, 3, 2, GL_FLOAT, GL_FALSE, 28);
    glVertexArrayAttribBinding(vao, 3, 0);
    glBindVertexArray(vao);
    glUseProgram(prog);
    glViewport(0, 0, w, h);

    using Clock = std::chrono::steady_clock;
    constexpr int kChunk = 8;
    double deviceSeconds = 0, rawSeconds = 0, deviceCpu = 0, rawCpu = 0;
    std::vector<double> wallRatios, cpuRatios;
    std::int64_t passes = 0;
    int i = 0;
    for (auto _ : state) {
        d->Context().MakeCurrent();
        auto t0 = Clock::now();
        double c0 = CpuSeconds();
        for (int k = 0; k < kChunk; ++k, ++i) {
            d->SetRenderTarget(0, t[i & 1]->GetSurfaceLevel(0));
            d->SetTexture(0, t[(i + 1) & 1].get());
            d->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
            d->Finish();
        }
        const double deviceWall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double deviceCpuChunk = CpuSeconds() - c0;
        raw->MakeCurrent();
        t0 = Clock::now();
        c0 = CpuSeconds();
        for (int k = 0; k < kChunk; ++k, ++i) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[i & 1]);
            glBindTextureUnit(0, tex[(i + 1) & 1]);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            glFinish();
        }
        const double rawWall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double rawCpuChunk = CpuSeconds() - c0;
        deviceSeconds += deviceWall, rawSeconds += rawWall;
        deviceCpu += deviceCpuChunk, rawCpu += rawCpuChunk;
        if (rawWall > 0) wallRatios.push_back(deviceWall / rawWall);
        if (rawCpuChunk > 0) cpuRatios.push_back(deviceCpuChunk / rawCpuChunk);
        passes += kChunk;
    }
    state.counters["device_ms"] = 1000.0 * deviceSeconds / double(passes);
    state.counters["raw_ms"] = 1000.0 * rawSeconds / double(passes);
    state.counters["overhead_pct"] = 100.0 * (Median(wallRatios) - 1.0);
    state.counters["device_cpu_ms"] = 1000.0 * deviceCpu / double(passes);
    state.counters["raw_cpu_ms"] = 1000.0 * rawCpu / double(passes);
    state.counters["cpu_overhead_pct"] = 100.0 * (Median(cpuRatios) - 1.0);
    glDeleteProgram(prog);
    glDeleteTextures(2, tex);
    glDeleteFramebuffers(2, fbo);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    d->Context().MakeCurrent();
}

}  // namespace

BENCHMARK(StartupResidentMemory)->Iterations(1);  // first, before other runs grow the heap
BENCHMARK(DevicePass)->Args({1280, 720})->Args({512, 512})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawGlPass)->Args({1280, 720})->Args({512, 512})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PassOverhead)
    ->Args({1280, 720, 0})
    ->Args({512, 512, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5);
BENCHMARK(DeviceStateChangeAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawGlStateChangeAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
