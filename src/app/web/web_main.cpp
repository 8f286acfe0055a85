// The production in a web page. After the page's start button (browsers start sound only after a
// gesture) the player runs as on the desktop, through the same start-up sequence and two-part
// sequence (app/player.h), one pass per requestAnimationFrame: the engine's own song streams from
// its replayer into Web Audio, Escape ends the show, and the player's transport keys work.
//
// With `?frame=N&part=P` the page runs in test mode instead: the part's preparation and frame N on
// the virtual clock (as `opdemo render --frames N:N` does), then it stops and sets
// window.opdemoFrameReady.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/frame_work.h"
#include "app/overlay.h"
#include "app/player.h"
#include "platform/gfx/device.h"
#include "platform/gfx/hlsl_compiler.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/res/bundle.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "render/resources.h"
#include "sound/music.h"
#include "sound/replayer.h"
#include "sound/sound_state.h"

namespace {

// The fallback applies only when the key is absent from the address. A value that does not parse
// becomes NaN, and `| 0` turns that into 0, so `?frame=abc` selects frame 0 and not the fallback;
// `frame=12x` gives 12.
EM_JS(int, opdemo_query_number, (const char* key, int fallback), {
    var v = new URLSearchParams(window.location.search).get(UTF8ToString(key));
    return v === null ? fallback : (parseInt(v, 10) | 0);
});

EM_JS(void, opdemo_frame_ready, (), {
    window.opdemoFrameReady = true;
    document.body.setAttribute('data-frame-ready', '1');  // for tools that read the page's DOM
});

EM_JS(void, opdemo_work_report, (const char* json), {
    window.opdemoWork = JSON.parse(UTF8ToString(json));
    document.body.setAttribute('data-work', UTF8ToString(json));
});

// Test mode: the working sample, for comparing with `opdemo sound` (its length and the CRC-32 of
// its samples as 16-bit little-endian bytes).
EM_JS(void, opdemo_sample_report, (int count, unsigned crc), {
    document.body.setAttribute('data-sample', count + ' ' + (crc >>> 0).toString(16).padStart(8, '0'));
});

EM_JS(void, opdemo_page_state, (const char* state), {
    document.body.setAttribute('data-state', UTF8ToString(state));
});

// Web Audio: a script processor pulls stereo 16-bit frames from the replayer (opdemo_audio_fill).
EM_JS(void, opdemo_audio_start, (int rate), {
    var ctx = new (window.AudioContext || window.webkitAudioContext)({sampleRate: rate});
    var node = ctx.createScriptProcessor(4096, 0, 2);
    node.onaudioprocess = function(ev) {
        var n = ev.outputBuffer.length;
        var left = ev.outputBuffer.getChannelData(0), right = ev.outputBuffer.getChannelData(1);
        // The fill function returns a byte address, and HEAP16 counts in two-byte elements, so the
        // address is halved. Frame i then lies at `at + 2 * i` (left) and `at + 2 * i + 1`
        // (right).
        var at = Module._opdemo_audio_fill(n) >> 1;
        for (var i = 0; i < n; ++i) {
            // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1, the range Web
            // Audio expects.
            left[i] = HEAP16[at + 2 * i] / 32768;
            right[i] = HEAP16[at + 2 * i + 1] / 32768;
        }
    };
    node.connect(ctx.destination);
    window.opdemoAudio = ctx;
    var report = function() { document.body.setAttribute('data-audio', ctx.state); };
    ctx.onstatechange = report;
    report();
    ctx.resume();
});

// Does nothing until opdemo_audio_start has stored a context, so End and PauseMusic can call it
// when no song was found.
EM_JS(void, opdemo_audio_pause, (int paused), {
    if (!window.opdemoAudio) return;
    if (paused) window.opdemoAudio.suspend(); else window.opdemoAudio.resume();
});

struct Page;
// The browser calls OnKey, Pass and opdemo_audio_fill after main has returned; this pointer is how
// they reach the page's state. main sets it before anything else can use it.
Page* thePage = nullptr;

// The player's window-system side in the page.
class WebHost : public app::PlayerHost {
  public:
    // OnKey appends and Pass drains from the front, so keys take effect in the order pressed, at
    // the next animation frame.
    std::deque<app::PlayerEvent> events;
    std::unique_ptr<sound::ModuleSong> song;
    // Built from `*song` and declared after it, so it is destroyed first.
    std::unique_ptr<sound::Replayer> replayer;
    // Holds the samples of the latest Fill. The page script reads them after Fill has returned, so
    // they cannot live in a local buffer; the next Fill overwrites them.
    std::vector<std::int16_t> audio;
    bool paused = false;

    bool PollEvent(app::PlayerEvent* event) override {
        if (events.empty()) return false;
        *event = events.front();
        events.pop_front();
        return true;
    }
    void HideCursor() override {}
    // The name passed in is ignored: the song comes from the embedded resources. Without one, the
    // replayer stays null and no audio context is opened, and the show runs silently.
    void StartMusic(const std::string&) override {
        std::string error;
        song = sound::ProductionSong(res::EmbeddedResources(), &error);
        if (!song) {
            std::fprintf(stderr, "opdemo: no music of its own (%s)\n", error.c_str());
            return;
        }
        replayer = std::make_unique<sound::Replayer>(*song, sound::ReplayOptions{.stopAtEnd = true});
        // The context is opened at the replayer's own rate, so the script copies one rendered
        // frame to one output frame without resampling.
        opdemo_audio_start(sound::kMixRate);
    }
    void ShowWindow() override {}
    void SetTitle(const std::string& title) override { emscripten_set_window_title(title.c_str()); }
    void PauseMusic(bool p) override {
        // The flag is kept besides suspending the context: a callback that still arrives gets
        // silence, and the replayer does not advance past the paused position.
        paused = p;
        opdemo_audio_pause(p);
    }
    void SeekMusic(double showFrames) override {
        // Show frames run at 60 per second, so frame 90 is 1.5 seconds, or 1.5 * kMixRate sample
        // frames, rounded to the nearest.
        if (replayer) replayer->Seek(static_cast<std::int64_t>(std::llround(showFrames * sound::kMixRate / 60.0)));
    }
    const std::int16_t* Fill(int frames) {
        // Two samples per stereo frame, zeroed first, so the buffer is silence when Render is not
        // called.
        audio.assign(std::size_t(frames) * 2, 0);
        if (replayer && !paused) replayer->Render(audio.data(), frames);
        return audio.data();
    }
};

struct Page {
    std::unique_ptr<Engine> engine;
    WebHost host;
    app::PlayerState state;
    app::PlayerOptions options;
    std::unique_ptr<app::PlayerOverlay> overlay;  // F: part, frame, time, scenes, frame cost
};

app::TransportKey KeyOf(const EmscriptenKeyboardEvent& k) {
    // `code` names the physical key, not the character it types, so the transport keys keep their
    // places on other keyboard layouts.
    const std::string code = k.code;
    if (code == "Space") return app::TransportKey::kPause;
    if (code == "ArrowLeft") return app::TransportKey::kBack;
    if (code == "ArrowRight") return app::TransportKey::kForward;
    if (code == "PageUp") return app::TransportKey::kBackLong;
    if (code == "PageDown") return app::TransportKey::kForwardLong;
    if (code == "Home") return app::TransportKey::kHome;
    if (code == "Comma") return app::TransportKey::kStepBack;
    if (code == "Period") return app::TransportKey::kStepForward;
    if (code == "KeyF") return app::TransportKey::kOverlay;
    return app::TransportKey::kNone;
}

EM_BOOL OnKey(int, const EmscriptenKeyboardEvent* k, void*) {
    app::PlayerEvent event;
    event.quit = std::strcmp(k->code, "Escape") == 0;
    event.key = KeyOf(*k);
    // Escape has no transport key and maps to kNone, so quit has to be tested as well or it would
    // be dropped here. Returning EM_FALSE leaves other keys to the browser; EM_TRUE suppresses its
    // default action, such as scrolling on Space.
    if (!event.quit && event.key == app::TransportKey::kNone) return EM_FALSE;
    thePage->host.events.push_back(event);
    return EM_TRUE;
}

// Cancelling the loop stops further passes but does not leave the current one, which is why Pass
// returns straight after calling this. The page and its engine stay in memory.
void End(const char* why) {
    emscripten_cancel_main_loop();
    opdemo_audio_pause(1);
    opdemo_page_state(why);
}

// One pass of the player's main loop per animation frame (app::RunMainLoop's body, with the hold
// before part two waited out over frames instead of in a busy loop).
void Pass() {
    Page& p = *thePage;
    Engine& e = *p.engine;
    app::PlayerEvent event;
    while (p.host.PollEvent(&event)) {
        // Events still queued behind a quit are left unhandled.
        if (event.quit) return End("ended");
        if (!app::HandleKey(e, p.host, p.state, p.options, event.key)) return End("load-failed");
    }
    if (p.state.paused) {
        // The real clock keeps running during a pause, so the part's position is set back to the
        // held frame on every pass. Drawing happens only when a redraw was asked for.
        e.clock.SetPartFrames(p.state.heldFrames);
        if (p.state.redraw) {
            p.state.lastFrameMs = e.clock.NowMs();
            app::DrawFrame(e, p.state, p.options);
        }
        return;
    }
    if (p.options.hasSecondPart) {
        // This holds on pass after pass once the load frame is behind, so LoadSecondPart is called
        // repeatedly, not just once.
        if (app::PartFrames(e) > app::kSecondPartLoadFrame && !app::LoadSecondPart(e, p.state, p.options))
            return End("load-failed");
        if (p.state.partPhase == 1) {
            // Returning hands control back to the browser, so keys and audio callbacks are still
            // served while nothing new is drawn.
            if (app::PartFrames(e) < app::kSecondPartStartFrame) return;  // the hold
            p.state.partPhase = 2;
            // Part two counts its time from this moment. It is set before the length check below,
            // which would otherwise measure from the start of part one.
            e.clock.partStartMs = e.clock.NowMs();
        }
        if (p.state.partPhase == 2 && app::PartFrames(e) > app::kSecondPartLength) return End("finished");
    }
    p.state.lastFrameMs = e.clock.NowMs();
    app::DrawFrame(e, p.state, p.options);
}

std::string ReadAll(const char* path) {
    // A file that cannot be opened yields an empty string, which LoadPageData treats as missing.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The page's data (opdemo export-web writes it beside the page): its projects, its programs as
// GLSL ES 3.00, and its files, decoded on the host, placed in the asset directory.
struct PageData {
    res::Bundle bundle;
    bool present = false;
};

bool LoadPageData(PageData* d) {
    const std::string bytes = ReadAll("/opdemo.data");
    if (bytes.empty()) {
        std::fprintf(stderr, "opdemo: no opdemo.data beside the page (opdemo export-web writes it)\n");
        return false;
    }
    std::string error;
    if (!res::ReadBundle(bytes, &d->bundle, &error)) {
        std::fprintf(stderr, "opdemo: opdemo.data: %s\n", error.c_str());
        return false;
    }
    d->present = true;
    for (const auto& [name, data] : d->bundle.entries) {
        // Only names beginning with "assets/" become files; the projects and programs stay in the
        // bundle and are looked up with Find.
        if (name.rfind("assets/", 0) != 0) continue;
        // "assets/a/b.png" becomes "/assets/a/b.png", under the directory main gives the engine as
        // assetDir.
        const std::filesystem::path path = std::filesystem::path("/") / name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    }
    return true;
}

bool LoadTranslations(const PageData& d) {
    const std::string* shipped = d.bundle.Find("shaders");
    std::string error;
    if (!shipped) {
        std::fprintf(stderr, "opdemo: opdemo.data holds no programs; export the project again\n");
        return false;
    }
    if (!gfx::ImportTranslations(*shipped, &error)) {
        std::fprintf(stderr, "opdemo: opdemo.data: programs: %s\n", error.c_str());
        return false;
    }
    // Set only after the import has succeeded; the error returns above leave the setting alone.
    gfx::SetPrecompiledOnly(true);
    return true;
}

}  // namespace

// C linkage gives the plain name the script calls as `Module._opdemo_audio_fill`, and the
// keep-alive mark stops the linker from dropping a function no C++ code calls.
extern "C" EMSCRIPTEN_KEEPALIVE const std::int16_t* opdemo_audio_fill(int frames) {
    return thePage ? thePage->host.Fill(frames) : nullptr;
}

int main() {
    // Static because main returns while the callbacks go on using it.
    static Page page;
    thePage = &page;
    // Values other than 2 select part one, so `part=3` runs part 1.
    const int part = opdemo_query_number("part", 1) == 2 ? 2 : 1;
    const int testFrame = opdemo_query_number("frame", -1);
    const int workFrom = opdemo_query_number("work_from", -1), workTo = opdemo_query_number("work_to", -1);
    // Static because the project spans in the page's options point into this bundle's strings.
    static PageData data;
    if (!LoadPageData(&data) || !LoadTranslations(data)) return 1;
    page.engine = std::make_unique<Engine>();
    Engine& e = *page.engine;
    const res::Resources& embedded = res::EmbeddedResources();
    e.resources = &embedded;
    e.assetDir = "/assets";
    std::string note;
    e.desktop = os::TakeDesktopSnapshot(&note);
    std::string error;
    if (!render::CreateDeviceAndResources(e.render, render::CreateOptions{}, e.messages, e.resources, &error)) {
        std::fprintf(stderr, "opdemo: %s\n", error.c_str());
        return 1;
    }
    page.options.firstProject = embedded.Find(res::kFirstProject);
    page.options.secondProject = embedded.Find(res::kSecondProject);
    if (data.present) {
        const std::string* first = data.bundle.Find("project1");
        const std::string* second = data.bundle.Find("project2");
        if (!first) {
            std::fprintf(stderr, "opdemo: opdemo.data holds no project\n");
            return 1;
        }
        auto span = [](const std::string* s) {
            // The span refers to the string's bytes without copying them and dereferences the
            // pointer, so callers check for null first.
            return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s->data()), s->size());
        };
        page.options.firstProject = span(first);
        page.options.secondProject = second ? span(second) : std::span<const std::uint8_t>();
        page.options.hasSecondPart = second != nullptr;
    }
    page.options.runFrame = [](Engine& en) { project::RunFrame(en); };
    if (testFrame >= 0 || workFrom >= 0) {
        const std::span<const std::uint8_t> bytes = part == 1 ? page.options.firstProject : page.options.secondProject;
        if (!e.project.Load(bytes, &error)) {
            std::fprintf(stderr, "opdemo: part %d: %s\n", part, error.c_str());
            return 1;
        }
        if (workFrom >= 0) {
            // ?work_from=A&work_to=B&part=P: CPU time and GL work per frame, as `opdemo frame-work`.
            opdemo_work_report(app::FrameWorkJson(app::MeasureFrameWork(e, workFrom, std::max(workFrom, workTo))).c_str());
            return 0;
        }
        project::StartPart(e, {.from = testFrame});
        // For frame 0, StartPart alone runs before Present. For a later frame the clock is moved
        // first, so that RunFrame computes that frame's time.
        if (testFrame > 0) {
            e.clock.SetFrame(testFrame);
            project::RunFrame(e);
        }
        e.render.device->Present();
        if (e.sound && e.sound->Allocated()) {
            const sound::SoundState& snd = *e.sound;
            std::uint32_t crc = 0xFFFFFFFFu;
            const std::int16_t* samples = e.sound->Work();
            for (std::int32_t i = 0; i < snd.sampleCount; ++i)
                for (int b = 0; b < 2; ++b) {
                    // Low byte first: sample 0x1234 feeds 0x34, then 0x12. The cast to 16 bits
                    // unsigned keeps the sign of negative samples out of the shift.
                    crc ^= (std::uint16_t(samples[i]) >> (8 * b)) & 0xFFu;
                    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
                }
            opdemo_sample_report(snd.sampleCount, crc ^ 0xFFFFFFFFu);
        }
        // Comes last, so a tool waiting for this mark finds the sample report already in the page.
        opdemo_frame_ready();
        return 0;
    }
    e.clock.kind = os::FrameClock::Kind::kReal;
    page.overlay = std::make_unique<app::PlayerOverlay>(page.state, page.options);
    e.interp.overlay = page.overlay.get();
    // Keys and the frame loop are registered only after this succeeds, so a failed start leaves no
    // callback behind.
    if (!app::StartPlayer(e, page.host, page.options)) return 1;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, OnKey);
    opdemo_page_state("playing");
    // A rate of 0 means one pass per requestAnimationFrame. The last 0 makes the call return
    // instead of simulating an endless loop, so main finishes while the passes continue.
    emscripten_set_main_loop(Pass, 0, 0);
    return 0;
}
