// Mesh drawing costs, each against a floor measured in the same run:
//  - the largest grid (MeshPlane of 511 x 511 cells: 262,144 vertices, 1,566,726 indices) drawn lit
//    every frame, split into building it on the CPU (positions, indices, normals and tangent
//    frames), uploading it into geometry slot 0, and the draw; the floor is raw OpenGL uploading the
//    same arrays into orphaned buffers and drawing them with a minimal program;
//  - an InstanceCloud of 10,000 copies of a small box (12 triangles each), every copy its own draw,
//    against the same number of draws of the box with only the world transform changing.
// Every iteration ends with the queue drained (Finish), so each figure is the whole frame's work.
// Run: build/release/bench/mesh_bench  (add --benchmark_repetitions=5 for spread)
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/frame_device_steps.h"
#include "project/registry.h"
#include "project/text_format.h"
#include "render/quad_drawing.h"
#include "render/resources.h"

namespace {

const char* kPlane = "MeshPlane 0 0 0 500 500 0 -5 1 511 511\n";
const char* kLight =
    "SetMaterial 1  40 40 40 256  200 180 160 256\n"
    "DirectionalLight 0  -500 700 -1000  0 0 0  256 256 256\n";

// An engine with (or without) a device, in a lit 3D scene on the back buffer, with `text` loaded as
// its project (after a header). Returns null when the device cannot be made.
std::unique_ptr<Engine> MakeEngine(bool device, const std::string& text) {
    auto e = std::make_unique<Engine>();
    e->messages.quiet = true;
    if (device) {
        std::string error;
        if (!render::CreateDeviceAndResources(e->render, render::CreateOptions{}, e->messages,
                                              &res::EmbeddedResources(), &error)) {
            std::fprintf(stderr, "device: %s\n", error.c_str());
            return nullptr;
        }
        gfx::Device& d = *e->render.device;
        d.SetRenderTarget(0, e->render.backBufferSurface);
        project::device_steps::SceneBeginStates(*e, 0, 0, 0);
        d.SetRenderState(gfx::RS_ZWRITEENABLE, 1);
        d.BeginScene();
    }
    std::vector<std::uint8_t> blob;
    project::TextError error;
    std::string loadError;
    if (!project::Assemble("ProjectHeader\n" + text, "bench.proj", &blob, &error) ||
        !e->project.Load(blob, &loadError))
        return nullptr;
    return e;
}

// Offset of record `index` (0 = the header).
std::int32_t RecordOffset(const Engine& e, int index) {
    std::int32_t offset = 0;
    for (int i = 0; i < index; ++i)
        offset += project::RecordSizeOf(e.registry, project::RecordType(e.project, offset));
    return offset;
}

// Runs record `index`'s handler.
void RunRecord(Engine& e, int index) {
    e.cursor = RecordOffset(e, index);
    project::HandlerOf(e.registry, project::RecordType(e.project, e.cursor))(e);
}

void RunAll(Engine& e, int count) {
    for (int i = 1; i <= count; ++i) RunRecord(e, i);
}

// CPU only: positions, indices, chain, normals and tangent frames of the largest grid.
void GridBuild(benchmark::State& state) {
    auto e = MakeEngine(false, kPlane);
    if (!e) return state.SkipWithError("no project");
    for (auto _ : state) RunRecord(*e, 1);
    state.counters["vertices"] = double(e->staging.vertex.vertexCount);
}

// The staged grid copied into geometry slot 0.
void GridUpload(benchmark::State& state) {
    auto e = MakeEngine(true, kPlane);
    if (!e) return state.SkipWithError("no device");
    RunRecord(*e, 1);
    for (auto _ : state) {
        render::FillGeometryBuffers(e->render, e->staging, e->messages, 0);
        e->render.device->Finish();
    }
}

// The draw alone, from buffers already filled.
void GridDraw(benchmark::State& state) {
    auto e = MakeEngine(true, std::string(kLight) + kPlane);
    if (!e) return state.SkipWithError("no device");
    RunAll(*e, 3);
    gfx::Device& d = *e->render.device;
    for (auto _ : state) {
        d.DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, 262144, 0,
                               std::uint32_t(e->staging.vertex.primitiveCount));
        d.Finish();
    }
}

// Upload and draw, without building.
void GridUploadDraw(benchmark::State& state) {
    auto e = MakeEngine(true, std::string(kLight) + kPlane);
    if (!e) return state.SkipWithError("no device");
    RunAll(*e, 3);
    gfx::Device& d = *e->render.device;
    for (auto _ : state) {
        render::FillGeometryBuffers(e->render, e->staging, e->messages, 0);
        d.DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, 262144, 0,
                               std::uint32_t(e->staging.vertex.primitiveCount));
        d.Finish();
    }
}

// The whole operator, lit: build, upload and draw, as every frame of a production does it.
void GridFrame(benchmark::State& state) {
    auto e = MakeEngine(true, std::string(kLight) + kPlane);
    if (!e) return state.SkipWithError("no device");
    RunAll(*e, 3);  // the first frame also makes the lit program; not timed
    e->render.device->Finish();
    for (auto _ : state) {
        RunRecord(*e, 3);
        e->render.device->Finish();
    }
}

unsigned Compile(GLenum kind, const char* src) {
    unsigned s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

// The floor: raw OpenGL uploads the same staged arrays into freshly orphaned buffers and draws them
// with a program that only transforms the position and shades by the normal.
void GridFloorRawGl(benchmark::State& state) {
    auto e = MakeEngine(true, kPlane);
    if (!e) return state.SkipWithError("no device");
    RunRecord(*e, 1);
    const char* vs =
        "#version 430 core\nlayout(location=0) in vec3 p; layout(location=1) in vec3 n;\n"
        "out vec3 c; void main() { gl_Position = vec4(p.xy, 0.5, 1); c = abs(n); }\n";
    const char* fs = "#version 430 core\nin vec3 c; out vec4 o; void main() { o = vec4(c, 1); }\n";
    unsigned prog = glCreateProgram();
    glAttachShader(prog, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(prog, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(prog);
    unsigned vao, buffers[2];
    glCreateVertexArrays(1, &vao);
    glCreateBuffers(2, buffers);
    glVertexArrayVertexBuffer(vao, 0, buffers[0], 0, sizeof(render::Vertex));
    glVertexArrayElementBuffer(vao, buffers[1]);
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 0, 0);
    glEnableVertexArrayAttrib(vao, 1);
    glVertexArrayAttribFormat(vao, 1, 3, GL_FLOAT, GL_FALSE, 12);
    glVertexArrayAttribBinding(vao, 1, 0);
    glBindVertexArray(vao);
    glUseProgram(prog);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const render::VertexStaging& vs_ = e->staging.vertex;
    const auto vertexBytes = GLsizeiptr(vs_.vertexCount) * GLsizeiptr(sizeof(render::Vertex));
    const auto indexBytes = GLsizeiptr(vs_.indexCount) * 4;
    auto frame = [&] {
        glNamedBufferData(buffers[0], vertexBytes, nullptr, GL_STREAM_DRAW);
        glNamedBufferSubData(buffers[0], 0, vertexBytes, vs_.vertices.data());
        glNamedBufferData(buffers[1], indexBytes, nullptr, GL_STREAM_DRAW);
        glNamedBufferSubData(buffers[1], 0, indexBytes, e->staging.index.indices.data());
        glDrawElements(GL_TRIANGLES, GLsizei(vs_.indexCount), GL_UNSIGNED_INT, nullptr);
        glFinish();
    };
    frame();  // the first draw compiles the program; not timed
    for (auto _ : state) frame();
    glDeleteProgram(prog);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    glBindVertexArray(0);
}

// 10,000 copies of a small lit box kept in slot 2, drifting and spinning.
const char* kCloud =
    "MeshBox 0 0 0 40 40 40 -5 1 1 1\nStoreStaging 2\n"
    "InstanceCloud slot=2 texture=-5 material=1 count=10000 box_x=3000 box_y=1500 box_z=1000 drift_x=3 "
    "drift_y=5 spin_yaw=40 spin_pitch=30 material_b=1 material_c=1\n";

void InstanceCloud10k(benchmark::State& state) {
    auto e = MakeEngine(true, std::string(kLight) + kCloud);
    if (!e) return state.SkipWithError("no device");
    RunAll(*e, 5);  // one cloud first: programs made, buffers filled; not timed
    e->render.device->Finish();
    for (auto _ : state) {
        RunRecord(*e, 5);
        e->render.device->Finish();
        e->interp.operatorTime += 1;
    }
    state.counters["instances/s"] =
        benchmark::Counter(10000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor of the cloud: the same 10,000 draws of slot 2 through the device, each after a world
// transform change, with no placement, materials or chain.
void InstanceDrawsFloor(benchmark::State& state) {
    auto e = MakeEngine(true, std::string(kLight) + kCloud);
    if (!e) return state.SkipWithError("no device");
    RunAll(*e, 5);
    gfx::Device& d = *e->render.device;
    const render::GeometrySlot& g = e->render.geometry[2];
    d.SetStreamSource(0, g.vertices.get(), 0, render::kVertexSize);
    d.SetIndices(g.indices.get());
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            d.SetTransform(gfx::TS_WORLD, gfx::Translation(float(i % 100) * 0.03f - 1.5f,
                                                           float(i / 100) * 0.015f - 0.75f, 1.5f));
            d.DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, std::uint32_t(g.vertexCount), 0,
                                   std::uint32_t(g.primitiveCount));
        }
        d.Finish();
    }
    state.counters["instances/s"] =
        benchmark::Counter(10000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(GridBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GridUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GridDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GridUploadDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GridFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GridFloorRawGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InstanceCloud10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InstanceDrawsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
