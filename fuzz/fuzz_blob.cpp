// Project blobs through the frame interpreter on the headless device: the input is loaded as a
// project and runs as the player runs it, a preparation frame at time 0 and then later frames, with
// the files records name served from fuzz/assets. Record types are input bytes, so every type that
// has a handler is reachable; the registry decides which run, so the target grows with the engine.
//
// One engine with its device serves every input, put back to a fresh engine's state between them
// (fuzz_engine.h).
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
#include "fuzz_engine.h"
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

// The back buffer: 320 x 180, set up as `opdemo render --size 320x180` sets it (the project's
// 1280 x 720 screen pixels mapped onto it, lines and points a quarter of its pixel wide), so every
// operator runs the code it runs at the full size on a sixteenth of the pixels. Texture slots keep
// their size.
constexpr int kBackBufferWidth = 320;
constexpr int kBackBufferHeight = 180;

Engine* g_engine = nullptr;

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietForkedChildren();
    if (const char* dir = std::getenv("OPDEMO_FUZZ_WRITE_SEEDS")) WriteSeeds(dir);
    render::CreateOptions create;
    create.device.backBufferWidth = kBackBufferWidth;
    create.device.backBufferHeight = kBackBufferHeight;
    create.device.primitivePixels = float(kBackBufferHeight) / float(render::kScreenHeight);
    g_engine = fuzz::CreateHeadlessEngine(OPDEMO_FUZZ_ASSETS, create);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Engine& e = *g_engine;
    fuzz::ResetEngine(e);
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
