// An engine with a headless device and its shared resources, records run one by one straight from
// text (no frame walk around them), and read-back of the render target.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/registry.h"
#include "project/text_format.h"
#include "render/resources.h"

namespace gl_engine {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

inline std::unique_ptr<Engine> Make(bool withDevice = true) {
    auto e = std::make_unique<Engine>();
    e->messages.quiet = true;
    if (withDevice) {
        std::string error;
        EXPECT_TRUE(render::CreateDeviceAndResources(e->render, render::CreateOptions{}, e->messages,
                                                     &res::EmbeddedResources(), &error))
            << error;
    }
    return e;
}

// Loads "ProjectHeader" + `text` and runs the handler of every record after the header in order, as
// the walk would (a handler that runs its chain moves the cursor past it). Returns false if the text
// does not assemble.
inline bool Run(Engine& e, const std::string& text) {
    std::vector<std::uint8_t> blob;
    project::TextError error;
    if (!project::Assemble("ProjectHeader\n" + text, "fixture.proj", &blob, &error)) {
        ADD_FAILURE() << error.Format();
        return false;
    }
    std::string loadError;
    if (!e.project.Load(blob, &loadError)) {
        ADD_FAILURE() << loadError;
        return false;
    }
    std::int32_t offset = project::RecordSizeOf(e.registry, project::RecordType(e.project, 0));
    while (offset < std::int32_t(blob.size())) {
        e.cursor = offset;
        if (project::OperatorHandler h =
                project::HandlerOf(e.registry, project::RecordType(e.project, offset)))
            h(e);
        // As the walk does: a handler that ran its chain left the cursor after it.
        offset = e.cursor != offset
                     ? e.cursor
                     : offset + project::RecordSizeOf(e.registry, project::RecordType(e.project, offset));
    }
    return true;
}

// The current render target, top row first.
inline std::vector<Rgba> Read(Engine& e, int* width = nullptr, int* height = nullptr) {
    gfx::Device& d = *e.render.device;
    gfx::Surface* s = d.GetRenderTarget(0);
    const int w = int(s->Width()), h = int(s->Height());
    std::vector<std::uint8_t> bytes(std::size_t(w) * std::size_t(h) * 4);
    EXPECT_TRUE(d.ReadPixels(s, bytes.data(), gfx::PixelOrder::kRGBA));
    std::vector<Rgba> out(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    if (width) *width = w;
    if (height) *height = h;
    return out;
}

// Byte expected from a 0..1 value.
inline int Byte(double v) {
    if (v < 0) v = 0;
    if (v > 1) v = 1;
    return int(v * 255.0 + 0.5);
}

}  // namespace gl_engine
