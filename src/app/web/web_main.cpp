// The production in a web page: part one on the page's canvas, paced by requestAnimationFrame on
// the real clock. With `?frame=N&part=P` the page runs in test mode instead: the part's
// preparation and frame N on the virtual clock (as `opdemo render --frames N:N` does), then it
// stops and sets window.opdemoFrameReady.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/gfx/device.h"
#include "platform/gfx/hlsl_compiler.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "render/resources.h"

namespace {

EM_JS(int, opdemo_query_number, (const char* key, int fallback), {
    var v = new URLSearchParams(window.location.search).get(UTF8ToString(key));
    return v === null ? fallback : (parseInt(v, 10) | 0);
});

EM_JS(void, opdemo_frame_ready, (), {
    window.opdemoFrameReady = true;
    document.body.setAttribute('data-frame-ready', '1');  // for tools that read the page's DOM
});

struct Page {
    std::unique_ptr<Engine> engine;
    double startMs = 0;
    bool test = false;
};

Page page;

bool LoadTranslations() {
    std::ifstream in("/production.shaders", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (!gfx::ImportTranslations(bytes, &error)) {
        std::fprintf(stderr, "opdemo: production.shaders: %s\n", error.c_str());
        return false;
    }
    gfx::SetPrecompiledOnly(true);
    return true;
}

void Tick() {
    Engine& e = *page.engine;
    const double now = emscripten_get_now();
    const std::int64_t frame = std::int64_t((now - page.startMs) * 60.0 / 1000.0);
    e.clock.SetFrame(frame);
    project::RunFrame(e);
    e.render.device->Present();
}

}  // namespace

int main() {
    const int part = opdemo_query_number("part", 1) == 2 ? 2 : 1;
    const int testFrame = opdemo_query_number("frame", -1);
    page.test = testFrame >= 0;
    if (!LoadTranslations()) return 1;
    page.engine = std::make_unique<Engine>();
    Engine& e = *page.engine;
    const res::Resources& embedded = res::EmbeddedResources();
    e.resources = &embedded;
    e.assetDir = "/assets";
    std::string note;
    e.desktop = os::TakeDesktopSnapshot(&note);
    const res::Bytes bytes = embedded.Find(part == 1 ? res::kFirstProject : res::kSecondProject);
    std::string error;
    if (!e.project.Load(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &error)) {
        std::fprintf(stderr, "opdemo: part %d: %s\n", part, error.c_str());
        return 1;
    }
    if (!render::CreateDeviceAndResources(e.render, render::CreateOptions{}, e.messages, e.resources, &error)) {
        std::fprintf(stderr, "opdemo: %s\n", error.c_str());
        return 1;
    }
    e.clock.kind = os::FrameClock::Kind::kVirtual;
    e.clock.partStartMs = 0.0;
    e.clock.SetFrame(0);
    project::ClearResumeMark(e);
    project::RunFrame(e);
    if (page.test) {
        if (testFrame > 0) {
            e.clock.SetFrame(testFrame - 1);
            project::RunFrame(e);
            e.clock.SetFrame(testFrame);
            project::RunFrame(e);
        }
        e.render.device->Present();
        opdemo_frame_ready();
        return 0;
    }
    page.startMs = emscripten_get_now();
    emscripten_set_main_loop(Tick, 0, 0);
    return 0;
}
