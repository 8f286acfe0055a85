// Project blobs through the frame interpreter on the headless device: the input is loaded as a
// project and runs as the player runs it, a preparation frame at time 0 and then later frames, with
// the files records name served from fuzz/assets. Record types are input bytes, so every type that
// has a handler is reachable; the registry decides which run, so the target grows with the engine.
//
// One engine with its device serves every input. A fresh Engine per input would cost a tenth of a
// second under AddressSanitizer (its large tables, 110 MB, are mapped and their shadow poisoned and
// released each time), so between inputs the engine is put back to a fresh engine's state instead:
// small state replaced by fresh values, the large zeroed tables zeroed again in place (their pages
// handed back to the system), the shared render state as creation left it. Pixels in targets are
// not reset; no walk depends on them.
//
// OPDEMO_FUZZ_WRITE_SEEDS=DIR: write one small project per type with a handler into DIR and stop
// (scripts/fuzz seeds the corpus with them, so each operator starts from a record that reaches it;
// a modifier's record follows a grid shape, whose chain runs it).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "mesh/grid.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/registry.h"
#include "project/text_format.h"
#include "render/resources.h"
#include "shaders/shader_records.h"
#include "sound/sound_state.h"

namespace {

// Frames run per input after the preparation frame at time 0: the next frame (the resume point
// takes over) and one later in the part, so time windows and modulators move.
constexpr std::int64_t kLaterFrames[] = {1, 150};

// The size of every texture slot as the device's creation makes it (32-bit colour).
constexpr int kSlotSize = 512;

Engine* g_engine = nullptr;
// The state of the shared resources that frames change, as creation left it.
render::ViewState g_createdView;
render::QuadState g_createdQuad;
std::int32_t g_createdLastSlot = -1;

// The name a per-type seed record carries: a file from fuzz/assets for the types that read one.
std::string SeedName(const std::string& typeName) {
    if (typeName.find("Image") != std::string::npos) return "1.png";
    if (typeName.find("Wave") != std::string::npos) return "1.wav";
    if (typeName.find("Mesh") != std::string::npos) return "1.x";
    if (typeName.find("Text") != std::string::npos) return "fuzz";
    return "";
}

void WriteSeeds(const char* dir) {
    std::filesystem::create_directories(dir);
    const auto& table = project::OperatorTable();
    int written = 0;
    for (const project::OperatorInfo& info : table) {
        if (!info.handler || !info.name) continue;
        const std::string name = info.name;
        std::string text = "ProjectHeader \"seed\"\nRootSceneBegin\nResumePoint\n";
        // A modifier runs only in the chain of an operator that builds or draws: a grid shape here.
        if (info.category == project::kModifier)
            text += "MeshCylinder width=1400 length=4000 depth=1400 segments=8 rows=8\n";
        text += name;
        const std::string file = SeedName(name);
        if (!file.empty()) text += " \"" + file + "\"";
        // A shader record carries a small program pair.
        if (info.type == 225)
            text +=
                " <<HLSL\n//vs:vs_main\n//ps:ps_main\n//vars\nint amount;\nsampler tex:register(s0);\n"
                "//endvars\nfloat4 vs_main(float4 p : POSITION) : POSITION { return p; }\n"
                "float4 ps_main() : COLOR { return float4(1, 0, 0, 1); };\nHLSL";
        text += "\nFrameTime\nProjectEnd\n";
        std::vector<std::uint8_t> blob;
        project::TextError error;
        if (!project::Assemble(text, name + ".proj", &blob, &error)) {
            std::fprintf(stderr, "seed for %s: %s\n", name.c_str(), error.Format().c_str());
            continue;
        }
        std::string why;
        if (!project::WriteWholeFile(std::string(dir) + "/type-" + std::to_string(info.type) + "-" + name,
                                     blob, &why))
            fuzz::Fail(why);
        ++written;
    }
    std::fprintf(stderr, "wrote %d seeds to %s\n", written, dir);
    std::exit(0);
}

// Zeroes a large block: the whole pages inside it are handed back to the system (they read as zero
// again and cost nothing until written), the partial pages at its ends are cleared.
void ZeroLarge(void* data, std::size_t bytes) {
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data), end = begin + bytes;
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
    if (first >= last || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(data, 0, bytes);
        return;
    }
    std::memset(data, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

template <typename T>
void ZeroLarge(os::ZeroedArray<T>& a) {
    ZeroLarge(a.data(), a.size() * sizeof(T));
}

// Puts the engine back to the state of a fresh Engine that has taken the device over.
void ResetEngine(Engine& e) {
    std::memset(e.project.Master(), 0, project::kImageSize);
    project::WriteInt16(e.project.Master(), 0, 1);  // record 0: an empty project's header
    e.cursor = 0;
    e.rng = {};
    e.messages.shown.clear();
    e.clock = {};
    e.desktop = {};

    project::FrameInterpreter& in = e.interp;
    const project::CaptureAppendFn append = in.captureAppend;  // set by the Engine's constructor
    project::PathTable paths = std::move(in.paths);
    in = project::FrameInterpreter{.captureAppend = append, .paths = std::move(paths)};
    ZeroLarge(in.paths.x);
    ZeroLarge(in.paths.y);
    ZeroLarge(in.paths.z);
    in.paths.lengths = {};

    e.staging.vertex.vertexCount = e.staging.vertex.indexCount = e.staging.vertex.primitiveCount = 0;
    ZeroLarge(e.staging.vertex.vertices);
    ZeroLarge(e.staging.index.indices);
    e.lighting = {};
    e.gridPoints = {};
    ZeroLarge(e.tracks.x);
    ZeroLarge(e.tracks.y);
    ZeroLarge(e.tracks.z);
    // A fresh mesh state that keeps the storage of its large tables, zeroed as a new state's are.
    mesh::State& m = *e.mesh;
    ZeroLarge(m.selectionWeights);
    ZeroLarge(m.gridScratch);
    m = mesh::State{.selectionWeights = std::move(m.selectionWeights),
                    .gridScratch = std::move(m.gridScratch)};
    e.shaders = std::make_unique<shaders::State>();

    sound::SoundState& s = *e.sound;
    if (s.Allocated()) {
        ZeroLarge(s.WorkRaw(), sound::kWorkBytes);
        ZeroLarge(s.ScratchRaw(), sound::kWorkBytes);
        ZeroLarge(s.SampleBankSlot(0), sound::kBankBytes);
        ZeroLarge(s.MixBankSlot(0), sound::kBankBytes);
    }
    s.sampleCount = sound::kSampleRate;
    s.sampleBankLengths = {};
    s.mixBankLengths = {};
    s.song.reset();
    s.fileOps = {};
    s.patternSettings[0] = s.patternSettings[1] = 0;

    render::Resources& r = e.render;
    for (render::GeometrySlot& g : r.geometry) g.vertexCount = g.indexCount = g.primitiveCount = 0;
    // Slots another input recreated at another size or format are made as creation made them, and
    // drawing goes to the back buffer again, so an input runs as it would alone.
    for (int i = 0; i < render::kTextureSlotCount; ++i) {
        const gfx::Texture* t = r.slotTextures[std::size_t(i)].get();
        if (t && t->Width() == kSlotSize && t->GetFormat() == gfx::FMT_A8R8G8B8 &&
            r.textureSlots[std::size_t(i)] == t)
            continue;
        r.textureSlots[std::size_t(i)] = nullptr;
        r.slotTextures[std::size_t(i)] = r.device->CreateTexture(
            kSlotSize, kSlotSize, 0, gfx::USAGE_RENDERTARGET, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT);
        r.textureSlots[std::size_t(i)] = r.slotTextures[std::size_t(i)].get();
        r.textureSlotSizes[std::size_t(i)] = kSlotSize;
    }
    r.device->SetRenderTarget(0, r.backBufferSurface);
    r.lastSlotIndex = g_createdLastSlot;
    r.view = g_createdView;
    r.quad = g_createdQuad;
    r.readbackSize = 0;
    r.textBuffer = {};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("OPDEMO_FUZZ_WRITE_SEEDS")) WriteSeeds(dir);
    g_engine = new Engine();
    Engine& e = *g_engine;
    e.messages.quiet = true;
    e.resources = &res::EmbeddedResources();
    e.assetDir = OPDEMO_FUZZ_ASSETS;
    std::string error;
    if (!render::CreateDeviceAndResources(e.render, render::CreateOptions{}, e.messages, e.resources, &error))
        fuzz::Fail("no headless device: " + error);
    g_createdView = e.render.view;
    g_createdQuad = e.render.quad;
    g_createdLastSlot = e.render.lastSlotIndex;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Engine& e = *g_engine;
    ResetEngine(e);
    if (!e.project.Load({data, size})) return 0;
    e.clock.kind = os::FrameClock::Kind::kVirtual;
    e.clock.partStartMs = 0.0;
    e.clock.SetFrame(0);
    project::ClearResumeMark(e);
    project::RunFrame(e);
    for (std::int64_t frame : kLaterFrames) {
        e.clock.SetFrame(frame);
        project::RunFrame(e);
    }
    return 0;
}
