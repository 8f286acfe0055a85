// The engine: all state of one running production, gathered in one object that every handler
// reaches. Plain data, one struct per subsystem; no hidden singletons, so tests create a fresh
// Engine each and two engines can live in one process.
//
// State of the subsystems below project/ (render, platform) is held by value. State of the operator
// families above it (sound, mesh, scene, shaders, ops2d) is held through a forward-declared
// std::unique_ptr, so this header does not include the layers above it; the constructor and
// destructor live in app/engine.cpp, which sees every definition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/os/messages.h"
#include "platform/res/resources.h"
#include "project/interpreter.h"
#include "project/point_tracks.h"
#include "project/record_messages.h"
#include "project/record_store.h"
#include "project/registry.h"
#include "project/rng.h"
#include "render/grid_points.h"
#include "render/lighting_tables.h"
#include "render/resources.h"
#include "render/staging.h"

namespace mesh {
struct State;
}

namespace sound {
struct SoundState;
}

namespace shaders {
struct State;
}

struct Engine {
    project::ProjectBuffer project;
    project::OperatorRegistry registry;
    std::int32_t cursor = 0;  // RecordCursor: byte offset of the record being executed
    project::Rng rng;
    os::MessageLog messages;
    project::RecordMessages recordMessages;     // operators' messages about records, with the source map
    const res::Resources* resources = nullptr;  // "RAW" resources; may be null
    std::string assetDir = ".";                 // where files named by records are read
    render::Resources render;                   // device and shared render resources (none until created)
    os::FrameClock clock;                       // FrameClock and PartStartMs
    os::DesktopSnapshot desktop;                // DesktopSnapshot, taken before the start-up dialog
    project::FrameInterpreter interp;           // frame walk, call stack, time, modulators, paths
    render::Staging staging;                    // VertexStaging and IndexStaging
    render::LightingTables lighting;            // MaterialTable and LightTable
    render::GridPoints gridPoints;              // curve control points, CurveSegmentSamples
    project::PointTracks tracks;                // PointTracks
    std::unique_ptr<mesh::State> mesh;          // MeshGrid, selection weights, box faces, noise offsets
    std::unique_ptr<sound::SoundState> sound;   // sample buffers, banks, tracker song
    std::unique_ptr<shaders::State> shaders;    // shader slots (shaders/shader_records.h)

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

// Shorthands for handlers: parameters of the record at the cursor in the current image.
inline std::int16_t P(const Engine& e, int i) { return project::Param(e.project, e.cursor, i); }
inline void SetP(Engine& e, int i, int value) { project::SetParam(e.project, e.cursor, i, value); }
inline std::uint32_t W(const Engine& e, int k) { return project::RecordWord32(e.project, e.cursor, k); }
