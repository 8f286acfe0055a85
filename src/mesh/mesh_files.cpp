// LoadMeshFile and DrawMeshFile: mesh files named by records, kept in 100 numbered slots and drawn
// with their own transform.
//
// A load record runs every frame, but the disk is read only when the record names another file or
// the file's size or modification time has changed; otherwise the slot keeps what the last load
// gave (the mesh, or nothing after a failure, which is logged once).
#include <cstring>
#include <filesystem>
#include <numbers>

#include "mesh/mesh_frame.h"
#include "mesh/modifier_chain.h"
#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "platform/gfx/mesh_file.h"
#include "platform/os/asset_path.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "project/handlers.h"
#include "project/record_store.h"
#include "render/quad_drawing.h"

namespace {

struct FileStamp {
    bool exists = false;
    std::int64_t size = 0;
    std::int64_t modified = 0;
};

FileStamp Stamp(const std::string& path) {
    std::error_code ec;
    FileStamp s;
    if (!std::filesystem::is_regular_file(path, ec)) return s;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return s;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return s;
    s.exists = true;
    s.size = std::int64_t(size);
    s.modified =
        std::int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
    return s;
}

void Empty(mesh::MeshFileSlot& slot) {
    slot.loaded = false;
    slot.vertices.clear();
    slot.vertices.shrink_to_fit();
    slot.indices.clear();
    slot.indices.shrink_to_fit();
    slot.subsetFirstIndex = slot.subsetTriangles = 0;
    slot.vertexBuffer.reset();
    slot.indexBuffer.reset();
}

// The slot's vertices and indices in device buffers (made once per load). False when the device
// refuses them.
bool EnsureBuffers(gfx::Device& d, mesh::MeshFileSlot& slot) {
    if (slot.vertexBuffer && slot.indexBuffer) return true;
    const std::size_t vertexBytes = slot.vertices.size() * sizeof(render::Vertex);
    const std::size_t indexBytes = slot.indices.size() * sizeof(std::uint32_t);
    if (vertexBytes > 0x7FFFFFFF || indexBytes > 0x7FFFFFFF) return false;
    auto vb = d.CreateVertexBuffer(std::uint32_t(vertexBytes), gfx::USAGE_WRITEONLY, gfx::kFvfVertex68,
                                   gfx::POOL_MANAGED);
    auto ib = d.CreateIndexBuffer(std::uint32_t(indexBytes), gfx::USAGE_WRITEONLY, gfx::FMT_INDEX32,
                                  gfx::POOL_MANAGED);
    if (!vb || !ib) return false;
    void* p = nullptr;
    if (vb->Lock(0, 0, &p, 0) != gfx::D3D_OK) return false;
    std::memcpy(p, slot.vertices.data(), vertexBytes);
    vb->Unlock();
    if (ib->Lock(0, 0, &p, 0) != gfx::D3D_OK) return false;
    std::memcpy(p, slot.indices.data(), indexBytes);
    ib->Unlock();
    slot.vertexBuffer = std::move(vb);
    slot.indexBuffer = std::move(ib);
    return true;
}

}  // namespace

// LoadMeshFile (116): p1 slot 0..99 (other values do nothing); the record's name field is the file,
// resolved against the asset directory. A missing, unreadable, truncated or corrupt file, or a
// refused name, empties the slot and is logged once, naming the file.
void OpLoadMeshFile(Engine& e) {
    const int p1 = P(e, 1);
    if (std::uint32_t(p1) >= std::uint32_t(mesh::kMeshFileSlots)) return;
    mesh::MeshFileSlot& slot = e.mesh->meshFiles[std::size_t(p1)];
    const std::string name = project::RecordName(e.project.Current(), e.cursor);

    std::string path, why;
    const bool named = os::ResolveAssetPath(e.assetDir, name, &path, &why);
    const FileStamp stamp = named ? Stamp(path) : FileStamp{};
    if (slot.seen && slot.name == name && slot.exists == stamp.exists && slot.size == stamp.size &&
        slot.modified == stamp.modified)
        return;  // the same file as last time: keep what it gave
    slot.seen = true;
    slot.name = name;
    slot.exists = stamp.exists;
    slot.size = stamp.size;
    slot.modified = stamp.modified;
    Empty(slot);

    if (!named) {
        project::ReportRecord(e, "\"" + name + "\": " + why);
        return;
    }
    gfx::MeshFileData data;
    if (!stamp.exists) {
        project::ReportRecord(e, "\"" + path + "\": no such file");
        return;
    }
    if (!gfx::LoadMeshFile(e.assetDir, path, &data, &why)) {
        project::ReportRecord(e, "\"" + path + "\": " + why);
        return;
    }
    slot.vertices.resize(data.vertices.size());
    for (std::size_t i = 0; i < data.vertices.size(); ++i) {
        const gfx::MeshFileVertex& in = data.vertices[i];
        render::Vertex& v = slot.vertices[i];
        v = render::Vertex{};
        v.x = in.position[0], v.y = in.position[1], v.z = in.position[2];
        v.nx = in.normal[0], v.ny = in.normal[1], v.nz = in.normal[2];
        v.diffuse = in.colour;
        v.uv[0][0] = in.uv[0], v.uv[0][1] = in.uv[1];
    }
    slot.indices = std::move(data.indices);
    if (!data.subsets.empty()) {
        slot.subsetFirstIndex = data.subsets[0].firstIndex;
        slot.subsetTriangles = data.subsets[0].triangles;
    }
    slot.loaded = true;
    if (e.render.device && !EnsureBuffers(*e.render.device, slot)) {
        Empty(slot);
        project::ReportRecord(e, "\"" + path + "\": the device refused its buffers");
    }
}

// DrawMeshFile (117): p1 slot 0..99, p2..p4 position (thousandths), p5 uniform scale (ten-
// thousandths), p6..p8 yaw, pitch, roll (tenths of a degree), p9 texture, p10 material, p11 blend.
// World = rotation x scale x translation (the scene world is not applied); the first subset (the
// file's first material) is drawn. Afterwards the world is the scene world again and the vertex
// format the 68-byte mesh format.
void OpDrawMeshFile(Engine& e) {
    const int p1 = P(e, 1);
    // A slot outside 0..99 or an empty one draws nothing; the world, the states and the chain are
    // set and run all the same, so the chain's records are consumed.
    mesh::MeshFileSlot* slot = std::uint32_t(p1) < std::uint32_t(mesh::kMeshFileSlots)
                                   ? &e.mesh->meshFiles[std::size_t(p1)]
                                   : nullptr;
    if (slot && !slot->loaded) slot = nullptr;
    constexpr float kRadiansPerTenth = std::numbers::pi_v<float> / 1800.0f;
    const float scale = float(P(e, 5)) / 10000.0f;
    const gfx::Matrix world = gfx::Multiply(
        gfx::Multiply(
            gfx::RotationYawPitchRoll(float(P(e, 6)) * kRadiansPerTenth, float(P(e, 7)) * kRadiansPerTenth,
                                      float(P(e, 8)) * kRadiansPerTenth),
            gfx::Scaling(scale, scale, scale)),
        gfx::Translation(float(P(e, 2)) / 1000.0f, float(P(e, 3)) / 1000.0f, float(P(e, 4)) / 1000.0f));
    gfx::Device* d = e.render.device.get();
    if (d) d->SetTransform(gfx::TS_WORLD, world);
    mesh::MaterialColourSources(e);
    render::BindTexture(e.render, e.messages, 0, P(e, 9), 1);
    mesh::ApplyMaterialNumber(e, P(e, 10));
    render::SetBlendMode(e.render, P(e, 11));
    mesh::RunModifierChain(e);
    if (!d) return;
    if (slot && slot->subsetTriangles > 0 && EnsureBuffers(*d, *slot)) {
        d->SetFVF(gfx::kFvfVertex68);
        d->SetStreamSource(0, slot->vertexBuffer.get(), 0, render::kVertexSize);
        d->SetIndices(slot->indexBuffer.get());
        d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, std::uint32_t(slot->vertices.size()),
                                slot->subsetFirstIndex, slot->subsetTriangles);
    }
    d->SetTransform(gfx::TS_WORLD, e.render.view.sceneWorld);
    d->SetFVF(gfx::kFvfVertex68);
}
