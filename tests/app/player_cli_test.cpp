// The player and headless rendering, end to end through the opdemo executable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../test_shell.h"

// Last: its macros (None, Status, ...) clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

using test_shell::Shell;

fs::path TempDir(const std::string& name) {
    return test_shell::FreshDir(fs::path(OPDEMO_BINARY_DIR) /
                                ("player_test_" + name + "_" + std::to_string(getpid())));
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

constexpr const char* kTinyProject =
    "ProjectHeader \"tiny smoke\"\nRootSceneBegin screen=1\nResumePoint\n"
    "SceneCall scene=@a windowed=1 start=0 length=100\nFrameTime\nProjectEnd\n"
    "SceneBegin @a screen=1\nSceneReturn\n";

// Width and height from a PNG's IHDR chunk; 0 x 0 when the file is no PNG.
std::pair<int, int> PngSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
    auto be = [&](int at) { return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
    return {be(16), be(20)};
}

TEST(Render, WritesOnePngPerFrameOfTheRange) {
    const fs::path dir = TempDir("render");
    WriteText(dir / "tiny.proj", kTinyProject);
    std::string out;
    ASSERT_EQ(Shell(std::string(OPDEMO_EXE) + " render --project " + (dir / "tiny.proj").string() +
                        " --frames 2:4 --out " + (dir / "frames").string(),
                    &out),
              0)
        << out;
    for (int k = 1; k <= 5; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", k);
        const bool wanted = k >= 2 && k <= 4;
        EXPECT_EQ(fs::exists(dir / "frames" / name), wanted) << name;
        if (wanted) {
            EXPECT_EQ(PngSize(dir / "frames" / name), std::make_pair(1280, 720)) << name;
        }
    }
    fs::remove_all(dir);
}

// --every N: frames A, A + N, ... up to B only; and only with --out.
TEST(Render, EveryNthFrameOfTheRange) {
    const fs::path dir = TempDir("every");
    WriteText(dir / "tiny.proj", kTinyProject);
    const std::string render = std::string(OPDEMO_EXE) + " render --project " + (dir / "tiny.proj").string();
    std::string out;
    ASSERT_EQ(Shell(render + " --frames 2:7 --every 2 --out " + (dir / "frames").string(), &out), 0) << out;
    for (int k = 1; k <= 8; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", k);
        EXPECT_EQ(fs::exists(dir / "frames" / name), k == 2 || k == 4 || k == 6) << name;
    }
    EXPECT_NE(Shell(render + " --frames 0:3 --every 0 --out " + (dir / "frames").string(), &out), 0);
    EXPECT_NE(out.find("--every 0"), std::string::npos) << out;
    EXPECT_NE(Shell(render + " --frames 0:3 --every 2 --video " + (dir / "v.mp4").string(), &out), 0);
    EXPECT_NE(out.find("only with --out"), std::string::npos) << out;
    fs::remove_all(dir);
}

TEST(Render, RefusesMalformedProjectsAndRanges) {
    const fs::path dir = TempDir("bad");
    WriteText(dir / "bad.proj", "ProjectHeader \"x\"\nNoSuchOperator p1=3\n");
    WriteText(dir / "tiny.proj", kTinyProject);
    // Files that would give a black picture.
    WriteText(dir / "empty.proj", "");
    WriteText(dir / "comments.proj", "# a project to come\n\n");
    fs::copy_file(fs::path(OPDEMO_SOURCE_DIR) / "showcase.png", dir / "image.proj");
    WriteText(dir / "open.proj", "ProjectHeader \"x\"\nRootSceneBegin screen=1\nResumePoint\nFrameTime\n");
    WriteText(dir / "call.proj",
              "ProjectHeader \"x\"\nRootSceneBegin screen=1\nResumePoint\nSceneCall scene=2 windowed=0\n"
              "FrameTime\nProjectEnd\nSceneBegin screen=1\nSceneReturn\n");
    const std::string exe = OPDEMO_EXE;
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"render --project " + (dir / "bad.proj").string() + " --frames 0:1 --out " + dir.string(),
         "bad.proj:2"},
        {"render --project " + (dir / "missing.proj").string() + " --frames 0:1 --out " + dir.string(),
         "missing.proj"},
        {"render --project " + (dir / "empty.proj").string() + " --frames 0:1 --out " + dir.string(),
         "empty.proj: the file is empty"},
        {"render --project " + (dir / "comments.proj").string() + " --frames 0:1 --out " + dir.string(),
         "comments.proj: holds no records"},
        {"render --project " + (dir / "image.proj").string() + " --frames 0:1 --out " + dir.string(),
         "image.proj: is not a project: it does not begin with a ProjectHeader record (it is a PNG image)"},
        {"render --project " + (dir / "open.proj").string() + " --frames 0:1 --out " + dir.string(),
         "open.proj: has no ProjectEnd"},
        {"render --project " + (dir / "call.proj").string() + " --frames 0:1 --out " + dir.string(),
         "call.proj:4: SceneCall of scene 2, which does not exist"},
        {"render --project " + (dir / "tiny.proj").string() + " --frames 5:2 --out " + dir.string(),
         "--frames"},
        // Output folders that cannot be made or written (a file in the way; read-only /proc).
        {"render --project " + (dir / "tiny.proj").string() + " --frames 0:1 --out " +
             (dir / "tiny.proj" / "frames").string(),
         "tiny.proj/frames"},
        {"render --project " + (dir / "tiny.proj").string() + " --frames 0:1 --out /proc/opdemo-frames",
         "/proc/opdemo-frames"},
        {"render --project " + (dir / "tiny.proj").string() + " --frames 0:1 --out /proc/self",
         "cannot write /proc/self/frame_000000.png"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_NE(Shell(exe + " " + c.args, &out), 0) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(dir / "frame_000000.png"));
    fs::remove_all(dir);
}

// Into a file (no terminal) the progress is a line per tenth of the frames, not a line rewritten in
// place; the note that there is no display to take the desktop from comes only for a project that
// shows the desktop.
TEST(Render, ProgressLinesAndTheDesktopNote) {
    const fs::path dir = TempDir("progress");
    WriteText(dir / "tiny.proj", kTinyProject);
    WriteText(dir / "desk.proj",
              "ProjectHeader \"desk\"\nRootSceneBegin screen=0\nDesktopToSlot slot=1\nResumePoint\nFrameTime\n"
              "ProjectEnd\n");
    std::string out;
    const std::string render = "env -u DISPLAY " + std::string(OPDEMO_EXE) + " render --frames 0:129 --out " +
                               (dir / "frames").string() + " --project ";
    ASSERT_EQ(Shell(render + (dir / "tiny.proj").string(), &out), 0) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u) << out;
    EXPECT_EQ(lines[0], "opdemo render: 13/130 frames");
    EXPECT_EQ(lines[9], "opdemo render: 130/130 frames");
    EXPECT_EQ(out.find("X11"), std::string::npos) << out;
    ASSERT_EQ(Shell("env -u DISPLAY " + std::string(OPDEMO_EXE) + " render --frames 0:0 --out " +
                        (dir / "frames").string() + " --project " + (dir / "desk.proj").string(),
                    &out),
              0)
        << out;
    EXPECT_NE(out.find("no X11 display: the desktop snapshot is a stand-in image"), std::string::npos) << out;
    fs::remove_all(dir);
}

// The video takes the music in any wave layout the player reads (here MS ADPCM, stereo, 22,050 Hz);
// music that cannot be read gives a video without sound and a log line naming the file.
TEST(Render, VideoMusicInAnyWaveLayout) {
    std::string out;
    if (Shell("command -v sox && command -v ffmpeg && command -v ffprobe", &out) != 0)
        GTEST_FAIL() << "sox, ffmpeg or ffprobe is missing (scripts/setup installs them)";
    const fs::path dir = TempDir("video");
    WriteText(dir / "tiny.proj", kTinyProject);
    ASSERT_EQ(Shell("sox -R -r 22050 -c 2 -n -e ms-adpcm " + (dir / "music.wav").string() +
                        " synth 1 sine 440 sine 660 vol 0.5",
                    &out),
              0)
        << out;
    WriteText(dir / "broken.wav", "RIFF\x04\0\0\0WAVEnot really");
    const std::string render = std::string(OPDEMO_EXE) + " render --project " + (dir / "tiny.proj").string() +
                               " --frames 0:5 --video ";
    ASSERT_EQ(Shell(render + (dir / "with.mp4").string() + " --music " + (dir / "music.wav").string(), &out),
              0)
        << out;
    const std::string probe =
        "ffprobe -v error -select_streams a -show_entries stream=codec_name,channels -of csv=p=0 ";
    ASSERT_EQ(Shell(probe + (dir / "with.mp4").string(), &out), 0) << out;
    EXPECT_EQ(out, "aac,2\n");

    ASSERT_EQ(
        Shell(render + (dir / "without.mp4").string() + " --music " + (dir / "broken.wav").string(), &out), 0)
        << out;
    EXPECT_NE(out.find("broken.wav"), std::string::npos) << out;
    ASSERT_EQ(Shell(probe + (dir / "without.mp4").string(), &out), 0) << out;
    EXPECT_EQ(out, "") << "no audio stream";
    EXPECT_TRUE(fs::exists(dir / "without.mp4"));
    fs::remove_all(dir);
}

// Without t2.wav a video carries the engine's own song, from the place in it where the frames are:
// part two starts 151.4 s into the music.
TEST(Render, VideoCarriesTheEnginesOwnMusic) {
    std::string out;
    if (Shell("command -v ffmpeg && command -v ffprobe", &out) != 0)
        GTEST_FAIL() << "ffmpeg or ffprobe is missing (scripts/setup installs them)";
    const fs::path dir = TempDir("video");
    const std::string video = (dir / "v.mp4").string();
    ASSERT_EQ(
        Shell("cd " + dir.string() + " && " + OPDEMO_EXE + " render --part 2 --frames 0:29 --video " + video,
              &out),
        0)
        << out;
    ASSERT_EQ(Shell("ffprobe -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 " + video,
                    &out),
              0);
    EXPECT_NE(out.find("audio"), std::string::npos) << out;
    ASSERT_EQ(
        Shell("ffmpeg -v info -i " + video + " -af volumedetect -f null - 2>&1 | grep max_volume", &out), 0);
    const double peak = std::atof(out.substr(out.find("max_volume:") + 11).c_str());
    EXPECT_GT(peak, -30.0) << "the music is heard: " << out;
    EXPECT_LT(peak, 0.0) << out;
    fs::remove_all(dir);
}

// Shell lines that start an Xvfb of our own and export its DISPLAY. The server picks a free display
// number itself (-displayfd) and writes it to `dir`/display once it takes connections, so tests
// running side by side, or another X server on the machine, never share a display. $xpid is the
// server; it is stopped when the script exits.
std::string StartXvfbLines(const fs::path& dir) {
    return "\nset -u\nnumber_file=\"" + (dir / "display").string() + R"("
rm -f "$number_file"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xpid=$!
trap 'kill -9 $xpid 2>/dev/null' EXIT
for i in $(seq 300); do [ -s "$number_file" ] && break; sleep 0.1; done
[ -s "$number_file" ] || { echo "Xvfb did not start"; exit 2; }
export DISPLAY=:$(head -n 1 "$number_file")
)";
}

// Starts its own Xvfb, plays a tiny project in a window from a directory without t2.wav, and ends
// the player with an Escape key sent to its window.
TEST(Player, PlaysUnderXvfbUntilEscape) {
    std::string out;
    if (Shell("command -v Xvfb && command -v xdotool && command -v xwininfo", &out) != 0)
        GTEST_FAIL() << "Xvfb, xdotool or xwininfo is missing (scripts/setup installs them)";
    const fs::path dir = TempDir("xvfb");
    WriteText(dir / "tiny.proj", kTinyProject);
    const std::string script = StartXvfbLines(dir) + R"(
cd ")" + dir.string() + R"("
SDL_NO_SIGNAL_HANDLERS=1 SDL_AUDIODRIVER=dummy timeout 90 ")" +
                               OPDEMO_EXE + R"(" play tiny.proj --windowed 2>player.log &
pid=$!
id=
# Up to a minute: the sanitizer build can take over 30 s to open its window on a loaded machine.
for i in $(seq 600); do
    id=$(xwininfo -root -tree | grep '"tiny smoke"' | awk '{print $1}' | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
done
[ -n "$id" ] || { echo "no window titled tiny smoke"; kill $pid; cat player.log; exit 3; }
sleep 1
kill -0 $pid || { echo "player ended before Escape"; cat player.log; exit 4; }
xdotool windowfocus "$id"; xdotool key --window "$id" a; sleep 0.5
kill -0 $pid || { echo "another key ended the player"; exit 5; }
xdotool key --window "$id" Escape
wait $pid
rc=$?
cat player.log
echo "player exit $rc"
exit $rc
)";
    WriteText(dir / "smoke.sh", script);
    const int rc = Shell("timeout 120 bash " + (dir / "smoke.sh").string(), &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("player exit 0"), std::string::npos) << out;
    // No t2.wav: the engine's own song streams from the audio callback (SDL's dummy driver here).
    EXPECT_NE(out.find("music: the engine's own song"), std::string::npos) << out;
    fs::remove_all(dir);
}

// A script that starts its own Xvfb, plays the tiny project from `dir` in a window (player.log
// takes its standard error), waits for the player's window (it exists, hidden, while the player
// starts), runs `then`, and prints "player exit N" (124: still running after 90 s). In `then`, $id
// is the window (empty if none appeared) and $xpid the X server.
std::string XvfbPlayerScript(const fs::path& dir, const std::string& then) {
    return StartXvfbLines(dir) + R"(
cd ")" + dir.string() +
           R"("
SDL_NO_SIGNAL_HANDLERS=1 SDL_AUDIODRIVER=dummy timeout 90 ")" +
           OPDEMO_EXE + R"(" play tiny.proj --windowed 2>player.log &
pid=$!
id=
for i in $(seq 600); do
    id=$(xwininfo -root -tree 2>/dev/null | grep '"tiny smoke"' | awk '{print $1}' | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
done
)" + then + R"(
wait $pid
rc=$?
cat player.log
echo "player exit $rc"
)";
}

// The display goes away under the playing player (the X server killed): one message, and the
// player ends by itself with status 1 instead of hanging or dying of a signal.
TEST(Player, EndsWithOneMessageWhenTheDisplayGoesAway) {
    std::string out;
    if (Shell("command -v Xvfb && command -v xwininfo", &out) != 0)
        GTEST_FAIL() << "Xvfb or xwininfo is missing (scripts/setup installs them)";
    const fs::path dir = TempDir("display");
    WriteText(dir / "tiny.proj", kTinyProject);
    // Once the window is shown the player is playing; then the server is killed.
    const std::string then = R"(
for i in $(seq 600); do
    [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && break
    sleep 0.1
done
sleep 0.5
kill -9 $xpid
)";
    WriteText(dir / "gone.sh", XvfbPlayerScript(dir, then));
    EXPECT_EQ(Shell("timeout 180 bash " + (dir / "gone.sh").string(), &out), 0) << out;
    EXPECT_NE(out.find("player exit 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("opdemo: the display went away"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    fs::remove_all(dir);
}

// A window is asked for but there is no display to open it on (none set, or one nobody serves):
// the player says so and ends with status 1 at once, rather than playing unseen on SDL's fallback
// driver.
TEST(Player, RefusesToPlayWithoutADisplay) {
    const fs::path dir = TempDir("nodisplay");
    WriteText(dir / "tiny.proj", kTinyProject);
    for (const char* display :
         {"env -u DISPLAY -u WAYLAND_DISPLAY", "env -u WAYLAND_DISPLAY DISPLAY=:65123"}) {
        std::string out;
        const int rc = Shell(std::string(display) + " SDL_AUDIODRIVER=dummy timeout 60 " + OPDEMO_EXE +
                                 " play " + (dir / "tiny.proj").string() + " --windowed",
                             &out);
        EXPECT_EQ(rc, 1) << display << "\n" << out;
        EXPECT_NE(out.find("no display to open a window on"), std::string::npos) << display << "\n" << out;
    }
    fs::remove_all(dir);
}

// The window is closed (the window manager's close request) while the player starts: it ends
// normally, status 0, without a message.
TEST(Player, WindowClosedDuringStartUpEndsThePlayer) {
    std::string out;
    if (Shell("command -v Xvfb && command -v xwininfo", &out) != 0)
        GTEST_FAIL() << "Xvfb or xwininfo is missing (scripts/setup installs them)";
    const fs::path dir = TempDir("close");
    WriteText(dir / "tiny.proj", kTinyProject);
    // The script waits for the window (still hidden while the player starts), then for the player.
    WriteText(dir / "close.sh", XvfbPlayerScript(dir, ""));
    FILE* script = popen(("timeout 150 bash " + (dir / "close.sh").string() + " 2>&1").c_str(), "r");
    ASSERT_NE(script, nullptr);
    std::string display;  // the number the script's server chose, once it takes connections
    for (int i = 0; i < 600 && display.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(dir / "display");
        int number = -1;
        if (in >> number && number >= 0) display = ":" + std::to_string(number);
    }
    // Windows come and go while the player starts (a window can be destroyed between the query and
    // the name lookup): such errors are expected here, and Xlib's default handler would end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* x = nullptr;
    Window player = 0;
    for (int i = 0; i < 3000 && !player && !display.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!x) x = XOpenDisplay(display.c_str());
        if (!x) continue;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) continue;
        for (unsigned k = 0; k < count && !player; ++k) {
            char* name = nullptr;
            if (XFetchName(x, children[k], &name) && name) {
                if (std::string(name) == "zo dedaze rodor" || std::string(name) == "tiny smoke")
                    player = children[k];
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    if (player) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = player;
        close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, player, False, NoEventMask, &close);
        XFlush(x);
    }
    if (x) XCloseDisplay(x);  // before the script stops its X server
    std::string log;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, script)) > 0) log.append(buffer, n);
    pclose(script);
    ASSERT_NE(player, 0u) << "no player window appeared\n" << log;
    EXPECT_NE(log.find("player exit 0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("message:"), std::string::npos) << log;
    fs::remove_all(dir);
}

// A project that cannot play is not a silent black window: under its own Xvfb the player shows why
// in red in the top left corner; without --watch it ends with status 1 at Escape; with --watch it
// plays the first edit that can play (status 0).
TEST(Player, ShowsWhyAProjectCannotPlayAndWatchTakesTheFix) {
    std::string out;
    if (Shell("command -v Xvfb && command -v xdotool && command -v xwininfo && test -x /usr/bin/import",
              &out) != 0)
        GTEST_FAIL()
            << "Xvfb, xdotool, xwininfo or ImageMagick's import is missing (scripts/setup installs them)";
    const fs::path dir = TempDir("refused");
    fs::copy_file(fs::path(OPDEMO_SOURCE_DIR) / "showcase.png", dir / "start.proj");
    WriteText(dir / "good.proj",
              "ProjectHeader \"now good\"\nRootSceneBegin screen=0\nResumePoint\nSceneCall @back windowed=0\n"
              "FrameTime\nProjectEnd\nSceneBegin @back screen=0\nClearColour red=200 green=0 blue=0 "
              "alpha=255\nSceneReturn\n");
    const std::string script = StartXvfbLines(dir) + R"SH(
cd ")SH" + dir.string() + R"SH("
# The window of the player started with $1, titled after start.proj; $id once it is shown.
play() {
    SDL_NO_SIGNAL_HANDLERS=1 SDL_AUDIODRIVER=dummy timeout 90 ")SH" +
                               OPDEMO_EXE + R"SH(" play start.proj --windowed $1 2>player.log &
    pid=$!
    id=
    for i in $(seq 600); do
        id=$(xwininfo -root -tree | grep '"opdemo: start.proj"' | awk '{print $1}' | head -n 1)
        [ -n "$id" ] && xwininfo -id "$id" | grep -q IsViewable && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "no window titled opdemo: start.proj"; kill $pid; cat player.log; exit 3; }
    sleep 1
}
# How many pixels of the top left corner are the overlay's red, and the centre pixel.
reds() { /usr/bin/import -window "$id" -crop 400x120+0+0 -depth 8 txt:- 2>/dev/null | grep -c '#FF6E5A'; }
centre() { /usr/bin/import -window "$id" -crop 1x1+640+360 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n 1; }
play ""
echo "plain reds $(reds) centre $(centre)"
xdotool key --window "$id" Escape
wait $pid
echo "plain exit $?"
cat player.log
play --watch
echo "watch reds $(reds)"
cp good.proj edit.tmp && mv edit.tmp start.proj
for i in $(seq 100); do [ "$(centre)" = "#C80000" ] && break; sleep 0.2; done
echo "edited centre $(centre) reds $(reds)"
xdotool key --window "$id" Escape
wait $pid
echo "watch exit $?"
cat player.log
)SH";
    WriteText(dir / "refused.sh", script);
    Shell("timeout 200 bash " + (dir / "refused.sh").string(), &out);
    // The overlay's red is text on the darkened panel: a few hundred pixels of it.
    auto count = [&](const std::string& key) {
        const std::size_t at = out.find(key);
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size());
    };
    EXPECT_GT(count("plain reds "), 100) << out;
    EXPECT_NE(out.find("centre #000000"), std::string::npos) << out;
    EXPECT_NE(out.find("plain exit 1"), std::string::npos) << out;
    EXPECT_NE(out.find("start.proj: is not a project"), std::string::npos) << out;
    EXPECT_GT(count("watch reds "), 100) << out;
    EXPECT_NE(out.find("edited centre #C80000 reds 0"), std::string::npos) << out;
    EXPECT_NE(out.find("watch exit 0"), std::string::npos) << out;
    fs::remove_all(dir);
}

// Live authoring end to end: under its own Xvfb, play --watch shows an edited colour without a
// restart, keeps the last good picture through an edit that does not assemble (telling its line on
// the terminal) and survives the transport keys.
TEST(Player, WatchReloadsAnEditedProjectUnderXvfb) {
    std::string out;
    if (Shell("command -v Xvfb && command -v xdotool && command -v xwininfo && test -x /usr/bin/import",
              &out) != 0)
        GTEST_FAIL()
            << "Xvfb, xdotool, xwininfo or ImageMagick's import is missing (scripts/setup installs them)";
    const fs::path dir = TempDir("watch");
    const auto project = [](const std::string& clear) {
        return "ProjectHeader \"watch smoke\"\nRootSceneBegin screen=0\nResumePoint\n"
               "SceneCall @back windowed=0\nFrameTime\nProjectEnd\nSceneBegin @back screen=0\n" +
               clear + "\nSceneReturn\n";
    };
    WriteText(dir / "watch.proj", project("ClearColour red=200 green=0 blue=0 alpha=255"));
    WriteText(dir / "blue.proj", project("ClearColour red=0 green=0 blue=200 alpha=255"));
    WriteText(dir / "broken.proj",
              "ProjectHeader \"watch smoke\"\nRootSceneBegin screen=0\nNoSuchOperator 1\n");
    const std::string script = StartXvfbLines(dir) + R"SH(
cd ")SH" + dir.string() + R"SH("
SDL_NO_SIGNAL_HANDLERS=1 SDL_AUDIODRIVER=dummy timeout 90 ")SH" +
                               OPDEMO_EXE + R"SH(" play watch.proj --watch --windowed 2>player.log &
pid=$!
id=
# Up to a minute: the sanitizer build can take over 30 s to open its window on a loaded machine.
for i in $(seq 600); do
    id=$(xwininfo -root -tree | grep '"watch smoke"' | awk '{print $1}' | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
done
[ -n "$id" ] || { echo "no window titled watch smoke"; kill $pid; cat player.log; exit 3; }
# The window's centre pixel as #RRGGBB, once it reads $1 (or after 20 s, whatever it reads).
centre() {
    local p=
    for i in $(seq 100); do
        p=$(/usr/bin/import -window "$id" -crop 1x1+640+360 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n 1)
        [ "$p" = "$1" ] && break
        sleep 0.2
    done
    echo "$p"
}
echo "first $(centre '#C80000')"
cp blue.proj edit.tmp && mv edit.tmp watch.proj
echo "edited $(centre '#0000C8')"
cp broken.proj edit.tmp && mv edit.tmp watch.proj
for i in $(seq 100); do grep -q 'watch.proj:3:' player.log && break; sleep 0.2; done
sleep 0.5
echo "broken $(centre '#0000C8')"
xdotool windowfocus "$id"
for k in space Right period comma Next Prior Home f space Left; do xdotool key --window "$id" $k; sleep 0.2; done
kill -0 $pid || { echo "a transport key ended the player"; cat player.log; exit 5; }
xdotool key --window "$id" Escape
wait $pid
rc=$?
cat player.log
echo "player exit $rc"
exit $rc
)SH";
    WriteText(dir / "watch.sh", script);
    const int rc = Shell("timeout 150 bash " + (dir / "watch.sh").string(), &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("first #C80000"), std::string::npos) << out;
    EXPECT_NE(out.find("edited #0000C8"), std::string::npos) << out;
    EXPECT_NE(out.find("broken #0000C8"), std::string::npos) << "the last good project plays on\n" << out;
    EXPECT_NE(out.find("watch.proj:3:"), std::string::npos) << out;
    EXPECT_NE(out.find("player exit 0"), std::string::npos) << out;
    fs::remove_all(dir);
}


}  // namespace
