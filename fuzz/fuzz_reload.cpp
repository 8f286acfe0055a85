// Live reload: a sequence of edits to a project's files played by one running engine on the
// headless device, as `opdemo play --watch` plays them. The input splits into versions of the files
// (fuzz_files.h), written one after another to a temporary folder of the target's own; main.proj
// there is the project. The player's own pieces do the work: the watch of its files
// (app::ProjectFiles), the main loop (app::RunMainLoop) with its reload (app::ApplyWatch), the
// interpreter's frames and the overlay, which shows where the show is and the last error.
//
// Each version plays for two passes of the loop, each a tenth of a second of the virtual clock and
// one frame (while playing): the first sees the change, the second takes it once it has settled,
// reloads and draws the new project. The characters after a version's "%%%" are transport keys
// pressed as its files are written: space pause, < > and [ ] seek by 1 s and 10 s, h home, , and .
// step, f the overlay, i o l the loop. Then, properties: when the files as they now are make a playable project (asked
// of project::LoadPlayableProject), that project plays: the watch holds it, it was loaded (the title
// is its record-0 name) and the engine's image held its bytes when its first frame began. When they
// do not, the last good project (the stand-in before there was one) plays on: the watch holds it,
// nothing was loaded, and the watch's error is that of the files, naming one of them.
//
// OPDEMO_FUZZ_TRACE=1: tell on standard error how each version ended.
//
// The engine is the one every input uses, put back to a fresh engine's state first (fuzz_engine.h);
// the files records name come from fuzz/assets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/live.h"
#include "app/overlay.h"
#include "app/player.h"
#include "fuzz_common.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/project_check.h"
#include "project/record_store.h"

namespace {

// Versions played per input (the first and seven edits).
constexpr std::size_t kMaxVersions = 8;
// Passes of the main loop per version, and the virtual time each takes: more than the watch's
// interval, so that every pass looks at the files.
constexpr int kPassesPerVersion = 2;
constexpr double kPassMs = app::kWatchPollMs + 10.0;

// The back buffer: a small one, so that a frame costs little; what the engine draws is the blob
// target's business, this one's is what plays. (The engine's copies of the whole 1280 x 720 screen
// are refused by the device at this size and do nothing.)
constexpr int kBackBufferWidth = 320;
constexpr int kBackBufferHeight = 180;

// The player's state and options, and the overlay that draws from them, kept from input to input
// (the overlay's records take 2.5 MB to make); each input starts them afresh.
struct Player {
    app::PlayerOptions options;
    app::PlayerState state;
    app::PlayerOverlay overlay{state, options};
};

Engine* g_engine = nullptr;
fuzz::TempFolder* g_folder = nullptr;
Player* g_player = nullptr;

// Keys pressed at most at the start of a version (a seek draws its frame up to five times).
constexpr std::size_t kMaxKeys = 8;

// The transport key a character after a version's "%%%" stands for; kNone for any other.
app::TransportKey KeyOf(char c) {
    using K = app::TransportKey;
    switch (c) {
        case ' ': return K::kPause;
        case '<': return K::kBack;
        case '>': return K::kForward;
        case '[': return K::kBackLong;
        case ']': return K::kForwardLong;
        case 'h': return K::kHome;
        case ',': return K::kStepBack;
        case '.': return K::kStepForward;
        case 'f': return K::kOverlay;
        case 'i': return K::kLoopIn;
        case 'o': return K::kLoopOut;
        case 'l': return K::kLoop;
        default: return K::kNone;
    }
}

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Plays the versions: writes the next one once the current one has played its passes, checks what
// plays after each, and quits after the last.
class ReloadHost : public app::PlayerHost {
  public:
    ReloadHost(Engine& e, fuzz::TempFolder& folder, const std::vector<fuzz::Version>& versions,
               const app::ProjectFiles& files)
        : e_(e), folder_(folder), versions_(versions), files_(files), mainPath_(folder.PathOf(fuzz::kMainFile)) {
        Write(versions_.front().files);
        // Before the watch first reads the files: nothing good yet, the stand-in plays.
        lastGood_ = app::StandInProject(mainPath_);
    }

    // Writes a version's files. main.proj is written again whenever it exists, so that every
    // version is reassembled.
    void Write(const decltype(fuzz::Version::files)& version) {
        for (const auto& [name, text] : version) {
            if (text) {
                folder_.Write(name, *text);
            } else {
                folder_.Remove(name);
            }
        }
        if (const auto main = version.find(fuzz::kMainFile); main != version.end()) {
            mainText_ = main->second;
        } else if (mainText_) {
            folder_.Write(fuzz::kMainFile, *mainText_);
        }
        titlesAtWrite_ = titles_;
    }

    // The player has started: the title it set was the first project's.
    void Started() { started_ = true; }

    // What plays now must be what the files make, or the last good project.
    void Check() {
        std::vector<std::uint8_t> blob;
        std::string error;
        const bool good = project::LoadPlayableProject(mainPath_, &blob, &error);
        if (trace_)
            std::fprintf(stderr, "version %zu: %s, %d loads, %lld frames\n", played_ + 1,
                         good ? "plays" : error.c_str(), titles_, static_cast<long long>(e_.clock.Frame()));
        const std::string where = "version " + std::to_string(played_ + 1) + ": ";
        if (played_ == 0) {
            // Loaded by the player's start, good or not.
            if (titles_ != 1 || title_ != project::RecordName(files_.Project(1).data(), 0))
                fuzz::Fail(where + "the player did not start on the watch's project");
            titlesAtWrite_ = titles_;
        }
        if (good) {
            if (played_ > 0 && titles_ == titlesAtWrite_) fuzz::Fail(where + "the playable project was not loaded");
            if (!SameBytes(files_.Project(1), blob))
                fuzz::Fail(where + "the watch does not hold the playable project its files make");
            if (!files_.Error().empty()) fuzz::Fail(where + "a playable project with an error: " + files_.Error());
            if (title_ != project::RecordName(blob.data(), 0)) fuzz::Fail(where + "another project was loaded");
            lastGood_ = std::move(blob);
        } else {
            if (!SameBytes(files_.Project(1), lastGood_))
                fuzz::Fail(where + "a broken edit (" + error + ") did not leave the last good project");
            if (titles_ != titlesAtWrite_) fuzz::Fail(where + "a broken edit (" + error + ") was loaded");
            if (files_.Error() != error)
                fuzz::Fail(where + "the watch tells '" + files_.Error() + "' for the error '" + error + "'");
            if (error.rfind(folder_.Path() + "/", 0) != 0) fuzz::Fail(where + "the error names no file: " + error);
        }
    }

    bool PollEvent(app::PlayerEvent* event) override {
        *event = {};
        if (passes_ == kPassesPerVersion) {
            Check();
            if (++played_ == versions_.size()) {
                event->quit = true;
                return true;
            }
            Write(versions_[played_].files);
            keys_ = versions_[played_].keys.substr(0, kMaxKeys);
            passes_ = 0;
        }
        // Each key is an event of its own, and a pass that handles one does nothing else.
        while (!keys_.empty()) {
            event->key = KeyOf(keys_.front());
            keys_.erase(0, 1);
            if (event->key != app::TransportKey::kNone) return true;
        }
        ++passes_;
        return false;
    }
    void HideCursor() override {}
    void StartMusic(const std::string&) override {}
    void ShowWindow() override {}
    void SetTitle(const std::string& title) override {
        ++titles_;
        title_ = title;
        loaded_ = started_;  // the start sets the title after the first frame
    }
    void Waiting() override { e_.clock.AdvanceMs(kPassMs); }

    // Called before each frame: the first frame after a load begins on the project's bytes.
    void BeforeFrame() {
        if (!loaded_) return;
        loaded_ = false;
        const std::span<const std::uint8_t> project = files_.Project(1);
        if (!SameBytes({e_.project.Master(), project.size()}, project))
            fuzz::Fail("version " + std::to_string(played_ + 1) + ": the engine runs other bytes than the project loaded");
    }

  private:
    Engine& e_;
    fuzz::TempFolder& folder_;
    const std::vector<fuzz::Version>& versions_;
    const app::ProjectFiles& files_;
    const std::string mainPath_;
    std::optional<std::string> mainText_;  // main.proj as it is now
    std::vector<std::uint8_t> lastGood_;
    std::size_t played_ = 0;  // versions played to the end
    int passes_ = 0;          // passes of the current version so far
    std::string keys_;        // keys of the current version not pressed yet
    int titles_ = 0, titlesAtWrite_ = 0;
    std::string title_;
    bool started_ = false;
    bool loaded_ = true;  // the first frame follows the first load
    const bool trace_ = std::getenv("OPDEMO_FUZZ_TRACE") != nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = new fuzz::TempFolder();
    std::atexit([] { delete g_folder; });
    render::CreateOptions create;
    create.device.backBufferWidth = kBackBufferWidth;
    create.device.backBufferHeight = kBackBufferHeight;
    g_engine = fuzz::CreateHeadlessEngine(OPDEMO_FUZZ_ASSETS, create);
    g_player = new Player();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Engine& e = *g_engine;
    fuzz::ResetEngine(e);
    e.clock.kind = os::FrameClock::Kind::kVirtual;
    fuzz::TempFolder& folder = *g_folder;
    folder.Clear();
    const std::vector<fuzz::Version> versions =
        fuzz::SplitVersions(std::string_view(reinterpret_cast<const char*>(data), size), kMaxVersions);

    app::ProjectFiles files({folder.PathOf(fuzz::kMainFile)}, OPDEMO_FUZZ_ASSETS, "", nullptr, e.messages);
    ReloadHost host(e, folder, versions, files);
    std::string error;
    if (!files.Load(&error)) fuzz::Fail("the watch cannot start: " + error);

    app::PlayerOptions& options = g_player->options;
    options = {};
    options.watch = &files;
    options.firstProject = files.Project(1);
    options.hasSecondPart = false;
    options.runFrame = [&host](Engine& engine) {
        host.BeforeFrame();
        project::RunFrame(engine);
    };
    app::PlayerState& state = g_player->state;
    state = {};
    state.overlayOn = true;  // F: where the show is, over every frame
    e.interp.overlay = &g_player->overlay;
    if (!app::StartPlayer(e, host, options)) fuzz::Fail("the player cannot start on the watch's project");
    host.Started();
    const app::PlayerEnd end = app::RunMainLoop(e, host, state, options);
    e.interp.overlay = nullptr;
    options = {};  // nothing of this input's is kept
    if (end != app::PlayerEnd::kQuit) fuzz::Fail("the player stopped by itself");
    return 0;
}
