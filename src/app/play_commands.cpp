// The player commands: with no command opdemo plays the embedded production (start-up dialog
// unless --windowed or --fullscreen); `play` plays other projects, and with --watch reloads them as
// they change. (`render` is in render_commands.cpp.)
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/part_sources.h"
#include "app/live.h"
#include "app/overlay.h"
#include "app/player.h"
#include "platform/gfx/device.h"
#include "platform/gfx/png_file.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/os/display_loss.h"
#include "platform/os/gl_context.h"
#include "platform/os/shell.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/project_check.h"
#include "project/record_messages.h"
#include "project/text_format.h"
#include "sound/music.h"
#include "sound/replayer.h"
#include "sound/wav.h"

namespace app {

namespace {

constexpr const char* kWindowTitle = "zo dedaze rodor";
constexpr const char* kMusicFile = "t2.wav";

struct PlayArgs {
    bool windowed = false;
    bool fullscreen = false;
    std::string assets;  // empty: the first project file's folder (the working directory for the embedded parts)
    std::vector<std::string> projects;  // empty: the embedded production
    bool watch = false;                 // reload the projects when their files change
    double startSeconds = 0.0;          // show time to start at
    std::string textPage;               // a file in place of the embedded text page
};

// The engine's own music, for when no music file is there: its instruments are synthesized on a
// thread of its own while the device starts, so the first frame does not wait for it.
std::future<std::unique_ptr<sound::ModuleSong>> SynthesizeOwnMusic() {
    return std::async(std::launch::async, [] {
        std::string error;
        std::unique_ptr<sound::ModuleSong> song = sound::ProductionSong(res::EmbeddedResources(), &error);
        if (!song) std::fprintf(stderr, "opdemo: no music of its own (%s)\n", error.c_str());
        return song;
    });
}

// The player's window-system side: SDL events, cursor, window and music. The music file wins when
// it is there; otherwise the engine's own song streams from the audio callback.
class SdlHost : public PlayerHost {
  public:
    SdlHost(Engine& e, gfx::Device& device, std::future<std::unique_ptr<sound::ModuleSong>> ownMusic)
        : e_(e), device_(device), ownMusic_(std::move(ownMusic)) {}
    bool PollEvent(PlayerEvent* event) override {
        os::WindowEvent w;
        if (!os::PollWindowEvent(&w)) return false;
        event->quit = w.quit;
        event->redraw = w.exposed;
        event->key = TransportKeyOf(w.key);
        if (music_.DeviceLost(w.lostAudioDevice))
            e_.messages.Log("music off (the audio device went away); the demo plays on");
        return true;
    }
    void HideCursor() override { os::HideCursor(); }
    void StartMusic(const std::string& file) override {
        std::string error;
        if (!ownMusic_.valid()) {
            if (!sound::ReadWav(file, &pcm_, &error) ||
                !music_.Start(pcm_.samples, pcm_.sampleRate, pcm_.channels, &error)) {
                e_.messages.Log("music off (" + error + ")");
                pcm_ = {};
            }
            return;
        }
        song_ = ownMusic_.get();
        if (!song_) return;
        replayer_ = std::make_unique<sound::Replayer>(*song_, sound::ReplayOptions{.stopAtEnd = true});
        sound::Replayer* replayer = replayer_.get();
        if (music_.StartStream(
                [replayer](std::int16_t* frames, int count) { replayer->Render(frames, count); }, &error)) {
            e_.messages.Log("music: the engine's own song (no " + file + ")");
        } else {
            e_.messages.Log("music off (" + error + ")");
        }
    }
    void ShowWindow() override { os::PlaceCentredAndShow(device_.Context().NativeWindow(), 1280, 720); }
    void SetTitle(const std::string& title) override { device_.Context().SetTitle(title); }
    void PauseMusic(bool paused) override { music_.Pause(paused); }
    // The wave file is queued again from the matching sample; the engine's own song is replayed from
    // the matching output frame (735 per frame at 44.1 kHz).
    void SeekMusic(double showFrames) override {
        if (!music_.Playing()) return;
        if (replayer_) {
            const auto frame = static_cast<std::int64_t>(std::llround(showFrames * sound::kMixRate / 60.0));
            sound::Replayer* replayer = replayer_.get();
            music_.RunLocked([replayer, frame] { replayer->Seek(frame); });
            return;
        }
        const std::size_t at = MusicSampleAt(showFrames, pcm_.sampleRate, pcm_.channels, pcm_.samples.size());
        std::string error;
        if (!music_.Requeue(std::span<const std::int16_t>(pcm_.samples).subspan(at), &error))
            e_.messages.Log("music: " + error);
    }

  private:
    static TransportKey TransportKeyOf(os::Key key) {
        switch (key) {
            case os::Key::kSpace:
                return TransportKey::kPause;
            case os::Key::kLeft:
                return TransportKey::kBack;
            case os::Key::kRight:
                return TransportKey::kForward;
            case os::Key::kPageUp:
                return TransportKey::kBackLong;
            case os::Key::kPageDown:
                return TransportKey::kForwardLong;
            case os::Key::kHome:
                return TransportKey::kHome;
            case os::Key::kComma:
                return TransportKey::kStepBack;
            case os::Key::kPeriod:
                return TransportKey::kStepForward;
            case os::Key::kF:
                return TransportKey::kOverlay;
            case os::Key::kI:
                return TransportKey::kLoopIn;
            case os::Key::kO:
                return TransportKey::kLoopOut;
            case os::Key::kL:
                return TransportKey::kLoop;
            case os::Key::kNone:
                break;
        }
        return TransportKey::kNone;
    }

    Engine& e_;
    gfx::Device& device_;
    std::future<std::unique_ptr<sound::ModuleSong>> ownMusic_;
    std::unique_ptr<sound::ModuleSong> song_;
    std::unique_ptr<sound::Replayer> replayer_;
    sound::Pcm16 pcm_;  // the wave file's music, kept for seeking
    os::Music music_;   // last member: the stream stops before the replayer and song go
};

// Reads a project the command can play: it assembles and passes the project check.
bool ReadProject(const std::string& path, std::vector<std::uint8_t>* blob, const char* command,
                 ProjectText* text = nullptr, std::string* why = nullptr) {
    std::string error;
    std::vector<project::TextError> warnings;
    const bool read = project::LoadPlayableProject(path, blob, &error, text ? &text->sceneLabels : nullptr,
                                                   text ? &text->map : nullptr, &warnings);
    for (const project::TextError& w : warnings)
        std::fprintf(stderr, "opdemo %s: warning: %s\n", command, w.Format().c_str());
    if (text) text->warnings = std::move(warnings);
    if (read) return true;
    std::fprintf(stderr, "opdemo %s: %s\n", command, error.c_str());
    if (why && why->empty()) *why = error;
    return false;
}


int Play(const PlayArgs& a) {
    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    std::future<std::unique_ptr<sound::ModuleSong>> ownMusic;
    if (!std::filesystem::exists(kMusicFile)) ownMusic = SynthesizeOwnMusic();
    std::vector<std::uint8_t> first, second;
    const res::Resources& embedded = res::EmbeddedResources();
    // With a text page file the engine reads a copy of the embedded table with the page replaced.
    res::Resources resources;
    if (!a.textPage.empty()) {
        for (int id : {res::kFirstProject, res::kSoundProject, res::kTrackerModule, res::kFontBitmap,
                       res::kTextPage, res::kSecondProject})
            resources.Add(id, embedded.Find(id));
    }
    PlayerOptions options;
    ProjectText firstText, secondText;
    std::unique_ptr<ProjectFiles> files;
    if (a.projects.empty()) {
        options.firstProject = embedded.Find(res::kFirstProject);
        options.secondProject = embedded.Find(res::kSecondProject);
        // Scene labels and record lines from the texts the parts were made from.
        if (EmbeddedPartSource(embedded, 1, &firstText.sceneLabels, &firstText.map)) options.firstText = &firstText;
        if (EmbeddedPartSource(embedded, 2, &secondText.sceneLabels, &secondText.map))
            options.secondText = &secondText;
    } else if (a.watch) {
        files = std::make_unique<ProjectFiles>(a.projects, AssetDirFor(a.assets, a.projects[0]), a.textPage,
                                               &resources, e.messages);
        std::string error;
        if (!files->Load(&error)) {
            std::fprintf(stderr, "opdemo play: %s\n", error.c_str());
            return 1;
        }
        options.watch = files.get();
        options.firstProject = files->Project(1);
        options.hasSecondPart = a.projects.size() > 1;
        if (options.hasSecondPart) options.secondProject = files->Project(2);
    } else {
        // A project that cannot play is replaced by a black stand-in, and the window says why.
        if (!ReadProject(a.projects[0], &first, "play", &firstText, &options.refused)) {
            first = StandInProject(a.projects[0]);
            firstText = {};
        }
        options.firstProject = first;
        options.firstText = &firstText;
        options.hasSecondPart = a.projects.size() > 1;
        if (options.hasSecondPart) {
            if (!ReadProject(a.projects[1], &second, "play", &secondText, &options.refused)) {
                second = StandInProject(a.projects[1]);
                secondText = {};
            }
            options.secondProject = second;
            options.secondText = &secondText;
        }
    }
    if (!a.textPage.empty() && !files) {
        std::vector<std::uint8_t> page;
        std::string error;
        if (!project::ReadWholeFile(a.textPage, &page, &error)) {
            std::fprintf(stderr, "opdemo play: %s\n", error.c_str());
            return 1;
        }
        resources.AddCopy(res::kTextPage, std::move(page));
    }

    e.resources = a.textPage.empty() ? &embedded : &resources;
    e.assetDir = AssetDirFor(a.assets, a.projects.empty() ? std::string() : a.projects[0]);
    e.clock.kind = os::FrameClock::Kind::kReal;

    // From the first call into the window system on: the snapshot, the start-up dialog and the
    // window's creation all talk to the display, which can go away at any of them.
    os::EndOnDisplayLoss();
    TakeDesktop(e, {options.firstProject, options.secondProject});

    bool windowed = true;
    if (a.fullscreen) {
        windowed = false;
    } else if (!a.windowed) {
        const os::StartChoice choice = os::ShowStartDialog();
        if (choice == os::StartChoice::kNoDialog)
            e.messages.Log("no display for the start-up dialog; windowed");
        windowed = choice != os::StartChoice::kFullscreen;
    }
    options.windowed = windowed;

    render::CreateOptions create;
    create.device.context.window = true;
    create.device.context.title = kWindowTitle;
    create.device.context.fullscreen = !windowed;
    create.device.context.visible = false;
    std::string error;
    bool created = false;
    {
        const os::DisplayLossGuard guard;  // the window's visual is chosen here
        created = render::CreateDeviceAndResources(e.render, create, e.messages, e.resources, &error);
    }
    if (!created) {
        if (!error.empty()) e.messages.Log(error);
        os::ShowMessageBox("DA9DEVAZA", "Direct3D9 init error", nullptr);
        return 1;
    }
    void* window = e.render.device->Context().NativeWindow();
    e.messages.presenter = [window](const os::Message& m) {
        std::fprintf(stderr, "message: %s: %s\n", m.caption.c_str(), m.text.c_str());
        os::ShowMessageBox(m.caption, m.text, window);
    };
    SdlHost host(e, *e.render.device, std::move(ownMusic));
    PlayerState state;
    PlayerOverlay overlay(state, options);
    e.interp.overlay = &overlay;
    if (!StartPlayer(e, host, options)) return 1;
    if (a.startSeconds > 0 && !SeekShow(e, host, state, options, a.startSeconds * 60.0, 1)) return 1;
    const PlayerEnd end = RunMainLoop(e, host, state, options);
    e.interp.overlay = nullptr;
    // Ending on a project that could not play is a failure too.
    const bool unplayable = files ? !files->Playable(1) || (options.hasSecondPart && !files->Playable(2))
                                  : !options.refused.empty();
    return end == PlayerEnd::kLoadFailed || unplayable ? 1 : 0;
}

}  // namespace

bool ParseFrames(const std::string& text, long* a, long* b) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    try {
        std::size_t used = 0;
        *a = std::stol(text.substr(0, colon), &used);
        if (used != colon) return false;
        const std::string rest = text.substr(colon + 1);
        *b = std::stol(rest, &used);
        if (used != rest.size()) return false;
    } catch (const std::exception&) {
        return false;
    }
    return *a >= 0 && *b >= *a;
}

namespace {

void AddWindowOptions(CLI::App* app, const std::shared_ptr<PlayArgs>& args) {
    auto* w = app->add_flag("--windowed", args->windowed, "play in a 1280x720 window (no start-up dialog)");
    auto* f = app->add_flag("--fullscreen", args->fullscreen, "play full screen (no start-up dialog)");
    w->excludes(f);
    app->add_option("--assets", args->assets,
                    "directory files named by records are read from (default: the first project file's folder)");
    app->add_option("--start", args->startSeconds, "start SECONDS into the show")
        ->check(CLI::NonNegativeNumber);
}

}  // namespace

void AddPlayCommands(CLI::App& cli, ExitCode& exit) {
    auto top = std::make_shared<PlayArgs>();
    AddWindowOptions(&cli, top);
    cli.callback([&cli, &exit, top] {
        if (cli.get_subcommands().empty()) exit.value = Play(*top);
    });

    auto play = std::make_shared<PlayArgs>();
    CLI::App* p = cli.add_subcommand("play", "Play a production: PROJECT, then PROJECT2 as its second part");
    p->add_option("projects", play->projects, "one or two projects (text or blob)")
        ->required()
        ->expected(1, 2);
    AddWindowOptions(p, play);
    p->add_flag("--watch", play->watch,
                "reload a project when its text or a file its records name changes, keeping the time");
    p->add_option("--text-page", play->textPage, "a text file in place of the embedded text page");
    p->callback([&exit, play] { exit.value = Play(*play); });
}

void TakeDesktop(Engine& e, std::initializer_list<std::span<const std::uint8_t>> projects) {
    std::string note;
    e.desktop = os::TakeDesktopSnapshot(&note);
    bool shown = false;
    for (std::span<const std::uint8_t> p : projects) shown = shown || project::ShowsDesktop(p);
    if (!note.empty() && shown) e.messages.Log(note);
}

}  // namespace app
