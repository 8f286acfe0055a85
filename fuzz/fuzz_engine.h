// One engine on the headless device for every input of a target, put back to a fresh engine's state
// between inputs.
//
// A fresh Engine per input would cost a tenth of a second under AddressSanitizer (its large tables,
// 110 MB, are mapped and their shadow poisoned and released each time), so between inputs the engine
// is put back to a fresh engine's state instead: small state replaced by fresh values, the large
// zeroed tables zeroed again in place (their pages handed back to the system), the shared render
// state as creation left it. Pixels in targets are not reset; no walk depends on them.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_common.h"
#include "mesh/grid.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/registry.h"
#include "render/resources.h"
#include "shaders/shader_records.h"
#include "sound/sound_state.h"

namespace fuzz {

namespace engine_detail {

// The size of every texture slot as the device's creation makes it (32-bit colour).
constexpr int kSlotSize = 512;

// The state of the shared resources that frames change, as creation left it.
inline render::ViewState g_createdView;
inline render::QuadState g_createdQuad;
inline std::int32_t g_createdLastSlot = -1;

// Zeroes a large block: the whole pages inside it are handed back to the system (they read as zero
// again and cost nothing until written), the partial pages at its ends are cleared.
inline void ZeroLarge(void* data, std::size_t bytes) {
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
inline void ZeroLarge(os::ZeroedArray<T>& a) {
    ZeroLarge(a.data(), a.size() * sizeof(T));
}

}  // namespace engine_detail

// Puts the engine back to the state of a fresh Engine that has taken the device over.
inline void ResetEngine(Engine& e) {
    using namespace engine_detail;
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

// A new engine on the headless device (`options` as the device's creation takes them), quiet, with
// the embedded resources and the files records name served from `assetDir`. Fails the run when no
// device can be had.
inline Engine* CreateHeadlessEngine(const std::string& assetDir, const render::CreateOptions& options = {}) {
    using namespace engine_detail;
    Engine* engine = new Engine();
    Engine& e = *engine;
    e.messages.quiet = true;
    e.resources = &res::EmbeddedResources();
    e.assetDir = assetDir;
    std::string error;
    if (!render::CreateDeviceAndResources(e.render, options, e.messages, e.resources, &error))
        Fail("no headless device: " + error);
    g_createdView = e.render.view;
    g_createdQuad = e.render.quad;
    g_createdLastSlot = e.render.lastSlotIndex;
    return engine;
}

}  // namespace fuzz
