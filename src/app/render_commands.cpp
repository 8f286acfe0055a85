// `opdemo render`: runs a production headless on the virtual clock and writes PNG frames (8 or
// 16 bits) or a video through ffmpeg. The output may have any size: the engine draws the screen at
// the largest 16:9 size that fits (letterboxed inside another aspect), optionally supersampled; any
// frame rate steps the virtual clock by 60 / fps show frames per picture, with optional motion
// blur; the range may be cut into chunks rendered by separate processes (--jobs) or machines
// (--chunk) and joined again (--join).
#include <CLI/CLI.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/part_sources.h"
#include "app/player.h"
#include "platform/gfx/device.h"
#include "platform/gfx/png_file.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/project_check.h"
#include "project/record_messages.h"
#include "project/record_store.h"
#include "project/registry.h"
#include "project/text_format.h"
#include "sound/music.h"
#include "sound/replayer.h"
#include "sound/wav.h"

namespace app {

namespace {

constexpr const char* kMusicFile = "t2.wav";
constexpr int kMaxOutputEdge = 4096;  // "up to 4K": 4096 x 4096 at most
constexpr int kMaxBackBufferEdge = 16384;
constexpr int kSceneCallType = 31;  // SceneCall: p2 windowed, p3 start, p5 length

struct RenderArgs {
    std::string project;  // empty: the embedded production
    int part = 1;
    std::string frames = "0:599";
    long every = 1;  // render frames A, A + every, ... up to B
    // With --every: run only the pictures made, each straight after the one before, instead of
    // running the ones between unseen.
    bool sparse = false;
    std::string out;
    std::string video;
    std::string music = kMusicFile;
    bool musicGiven = false;  // --music named a file: no fallback to the engine's own music
    std::string assets;  // empty: the project file's folder (the working directory for the embedded parts)
    std::string size = "1280x720";
    int slotScale = 1;
    int supersample = 1;
    int fps = 60;
    int motionBlur = 1;
    std::string codec = "h264";
    int crf = -1;  // -1: the encoder's default
    std::string preset;
    std::string audioBitrate;
    bool png16 = false;
    int jobs = 1;
    std::string chunk;              // "K/N"
    std::vector<std::string> join;  // video segments to join (with the music) into --video
    std::string crcFile;            // one line per picture: its number and the CRC-32 of its pixels
    bool quiet = false;             // no progress (the --jobs children)
};

bool ReadProject(const std::string& path, std::vector<std::uint8_t>* blob, ProjectText* text) {
    std::string error;
    std::vector<project::TextError> warnings;
    const bool read = project::LoadPlayableProject(path, blob, &error, &text->sceneLabels, &text->map, &warnings);
    for (const project::TextError& w : warnings)
        std::fprintf(stderr, "opdemo render: warning: %s\n", w.Format().c_str());
    text->warnings = std::move(warnings);
    if (read) return true;
    std::fprintf(stderr, "opdemo render: %s\n", error.c_str());
    return false;
}

// A 16-bit PCM copy of the music for ffmpeg, removed when it goes out of scope.
struct TempWav {
    std::string path;
    bool Write(const sound::Pcm16& music, std::string* error) {
        std::string name = (std::filesystem::temp_directory_path() / "opdemo_music_XXXXXX.wav").string();
        const int fd = mkstemps(name.data(), 4);
        if (fd < 0) {
            *error = name + ": cannot create";
            return false;
        }
        close(fd);
        path = name;
        return sound::WriteWav(path, music.samples, error, music.sampleRate, music.channels);
    }
    ~TempWav() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool ParseChunk(const std::string& text, int* k, int* n) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return false;
    try {
        std::size_t used = 0;
        *k = std::stoi(text.substr(0, slash), &used);
        if (used != slash) return false;
        const std::string rest = text.substr(slash + 1);
        *n = std::stoi(rest, &used);
        if (used != rest.size()) return false;
    } catch (const std::exception&) {
        return false;
    }
    return *n >= 1 && *k >= 1 && *k <= *n;
}

// Where the engine's screen sits in the output picture: the largest 16:9 rectangle that fits,
// centred (black bars for another aspect).
struct Layout {
    int outW = 1280, outH = 720;        // the output picture
    int screenW = 1280, screenH = 720;  // the engine's screen inside it
    int padX = 0, padY = 0;             // its top-left corner
};

Layout LayoutFor(int w, int h) {
    Layout l;
    l.outW = w, l.outH = h;
    FitScreen(w, h, &l.screenW, &l.screenH);
    l.padX = (w - l.screenW) / 2;
    l.padY = (h - l.screenH) / 2;
    return l;
}

// The ffmpeg video options of a codec; empty when it has none. `encoder` names the encoder.
struct Codec {
    const char* name;
    const char* encoder;
    const char* pixelFormat;
    bool hasCrf, hasPreset;
};
constexpr Codec kCodecs[] = {
    {"h264", "libx264", "yuv420p", true, true},           {"h265", "libx265", "yuv420p", true, true},
    {"vp9", "libvpx-vp9", "yuv420p", true, false},        {"av1", "libsvtav1", "yuv420p", true, true},
    {"prores", "prores_ks", "yuv422p10le", false, false}, {"ffv1", "ffv1", "bgr0", false, false},
};

const Codec* FindCodec(const std::string& name) {
    for (const Codec& c : kCodecs)
        if (name == c.name) return &c;
    return nullptr;
}

bool EncoderAvailable(const std::string& encoder) {
    FILE* p = popen("ffmpeg -hide_banner -encoders 2>/dev/null", "r");
    if (!p) return false;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
    return text.find(" " + encoder + " ") != std::string::npos;
}

std::string VideoOptions(const RenderArgs& a, const Codec& c) {
    std::string s = std::string(" -c:v ") + c.encoder;
    if (c.hasPreset)
        s += " -preset " +
             Quoted(a.preset.empty() ? (c.name == std::string("av1") ? "8" : "veryfast") : a.preset);
    if (c.hasCrf && a.crf >= 0) s += " -crf " + std::to_string(a.crf);
    if (c.name == std::string("vp9")) s += a.crf >= 0 ? " -b:v 0 -row-mt 1" : " -row-mt 1";
    if (c.name == std::string("h265")) s += " -tag:v hvc1 -x265-params log-level=error";
    if (c.name == std::string("prores")) s += " -profile:v 3";
    if (c.name == std::string("ffv1")) s += " -level 3";
    return s + " -pix_fmt " + c.pixelFormat;
}

std::string AudioOptions(const RenderArgs& a) {
    const std::string ext = std::filesystem::path(a.video).extension().string();
    std::string s = ext == ".webm" ? " -c:a libopus" : " -c:a aac";
    if (!a.audioBitrate.empty()) s += " -b:a " + Quoted(a.audioBitrate);
    return s;
}

// sRGB transfer: 8-bit value to linear light, and linear light (0..65535) back to 16-bit sRGB.
struct Transfer {
    std::array<float, 256> toLinear{};
    std::vector<std::uint16_t> toSrgb16;
    Transfer() : toSrgb16(65536) {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            toLinear[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i < 65536; ++i) {
            const double l = i / 65535.0;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            toSrgb16[std::size_t(i)] = std::uint16_t(std::lround(std::clamp(c, 0.0, 1.0) * 65535.0));
        }
    }
};

// The pictures of the range: picture n shows show time from + n * step (60 / fps frames, times
// --every), each made of `subFrames` sub-frames spread evenly over one picture's time.
struct Timeline {
    double from = 0, step = 1;
    long count = 0;
    long keep = 1;  // picture n is made when n % keep == 0 (the others run unseen)
    int subFrames = 1;
    double subStep = 1;  // show frames between sub-frames
    double Time(long n, int sub = 0) const { return from + double(n) * step + sub * subStep; }
};

// Sets the virtual clock so that the next frame reads `t` show frames (fractions included).
void SetClock(Engine& e, double t) {
    const double whole = std::floor(t);
    e.clock.SetFrame(std::int64_t(whole));
    if (t != whole) e.clock.AdvanceMs((t - whole) * os::kFramePeriodMs);
}

// The earliest start of a windowed scene call whose window holds `t`: a chunk that begins inside
// it and whose picture depends on earlier frames is run from there.
double SceneStartAt(const Engine& e, double t) {
    double start = t;
    std::int32_t offset = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        if (!project::InImage(offset, 2)) break;
        const int type = project::RecordType(e.project, offset);
        if (type <= 0 || type >= project::kTypeCount) break;
        const std::int32_t size = project::RecordSizeOf(e.registry, type);
        if (size <= 0 || !project::InImage(offset, size)) break;
        if (type == kSceneCallType && project::Param(e.project, offset, 2) == 1) {
            const int s = project::Param(e.project, offset, 3);
            const int end = s + project::Param(e.project, offset, 5);
            if (t >= s && t <= end) start = std::min(start, double(s));
        }
        offset += size;
    }
    return start;
}

// The same for a project blob (an engine without a device reads it).
double SceneStartAtTime(const std::vector<std::uint8_t>& blob, double t) {
    auto engine = std::make_unique<Engine>();
    std::string error;
    if (!engine->project.Load(blob, &error)) return t;
    return SceneStartAt(*engine, t);
}

// Runs one picture's sub-frames; with `pixels`, reads each back and adds it to the picture.
class PictureMaker {
  public:
    PictureMaker(Engine& e, const Layout& layout, int supersample, const Timeline& timeline, bool png16)
        : e_(e), l_(layout), k_(supersample), t_(timeline), png16_(png16) {
        bbW_ = layout.screenW * k_, bbH_ = layout.screenH * k_;
        back_.resize(std::size_t(bbW_) * std::size_t(bbH_) * 4);
        out_.assign(std::size_t(l_.outW) * std::size_t(l_.outH) * 4, 0);
        for (std::size_t i = 3; i < out_.size(); i += 4) out_[i] = 0xFF;
        direct_ = k_ == 1 && t_.subFrames == 1 && l_.outW == l_.screenW && l_.outH == l_.screenH;
        if (!direct_ || png16_) sum_.assign(std::size_t(l_.screenW) * std::size_t(l_.screenH) * 3, 0.0f);
        if (png16_) out16_.assign(std::size_t(l_.outW) * std::size_t(l_.outH) * 3, 0);
    }

    // Runs picture n unseen (warm-up) or made (read back into Rgba() / Rgb16()).
    bool Run(long n, bool make, long* failedFrame) {
        if (!direct_ || png16_) std::fill(sum_.begin(), sum_.end(), 0.0f);
        for (int s = 0; s < t_.subFrames; ++s) {
            SetClock(e_, t_.Time(n, s));
            project::RunFrame(e_);
            if (!make) continue;
            if (!e_.render.device->ReadPixels(e_.render.backBufferSurface, back_.data(),
                                              gfx::PixelOrder::kRGBA)) {
                *failedFrame = long(t_.Time(n, s));
                return false;
            }
            if (direct_ && !png16_) {
                back_.swap(out_);
                // The window shows the colour channels only; the back buffer's alpha (which image
                // operators rewrite freely) would make the pictures partly transparent.
                for (std::size_t i = 3; i < out_.size(); i += 4) out_[i] = 0xFF;
                return true;
            }
            Accumulate();
        }
        if (make) Finish();
        return true;
    }

    const std::vector<std::uint8_t>& Rgba() const { return out_; }
    const std::vector<std::uint16_t>& Rgb16() const { return out16_; }

  private:
    // Each output pixel of the screen takes the mean of its k x k back-buffer pixels in linear light.
    void Accumulate() {
        const std::size_t w = std::size_t(l_.screenW);
        for (int y = 0; y < bbH_; ++y) {
            const std::uint8_t* in = back_.data() + std::size_t(y) * std::size_t(bbW_) * 4;
            float* row = sum_.data() + std::size_t(y / k_) * w * 3;
            for (int x = 0; x < bbW_; ++x, in += 4) {
                float* p = row + std::size_t(x / k_) * 3;
                p[0] += tf_.toLinear[in[0]];
                p[1] += tf_.toLinear[in[1]];
                p[2] += tf_.toLinear[in[2]];
            }
        }
    }

    void Finish() {
        const float scale = 65535.0f / float(k_ * k_ * t_.subFrames);
        for (int y = 0; y < l_.screenH; ++y) {
            const float* in = sum_.data() + std::size_t(y) * std::size_t(l_.screenW) * 3;
            const std::size_t at = std::size_t(y + l_.padY) * std::size_t(l_.outW) + std::size_t(l_.padX);
            std::uint8_t* out = out_.data() + at * 4;
            std::uint16_t* out16 = png16_ ? out16_.data() + at * 3 : nullptr;
            for (int x = 0; x < l_.screenW; ++x, in += 3, out += 4) {
                for (int c = 0; c < 3; ++c) {
                    const auto linear = std::size_t(std::clamp(in[c] * scale + 0.5f, 0.0f, 65535.0f));
                    const std::uint16_t v = tf_.toSrgb16[linear];
                    out[c] = std::uint8_t((std::uint32_t(v) * 255 + 32767) / 65535);
                    if (out16) *out16++ = v;
                }
            }
        }
    }

    Engine& e_;
    Layout l_;
    int k_;
    Timeline t_;
    bool png16_;
    bool direct_ = true;
    int bbW_ = 0, bbH_ = 0;
    std::vector<std::uint8_t> back_, out_;
    std::vector<float> sum_;
    std::vector<std::uint16_t> out16_;
    Transfer tf_;
};

// The music for the video, as plain 16-bit PCM in `wav`; the ffmpeg input and mapping options, or
// empty without music.
std::string PrepareMusic(const RenderArgs& a, Engine& e, long from, long to, TempWav* wav) {
    std::string error;
    // The music started with part one; part two begins at part-one frame 9084.
    const double startFrame = (a.part == 2 && a.project.empty() ? kSecondPartStartFrame : 0.0) + double(from);
    sound::Pcm16 music;
    if (std::filesystem::exists(a.music)) {
        if (!sound::ReadWav(a.music, &music, &error) || !wav->Write(music, &error)) {
            e.messages.Log(error + ": the video has no sound");
            return "";
        }
        return " -ss " + std::to_string(startFrame / 60.0) + " -i " + Quoted(wav->path) +
               " -map 0:v -map 1:a" + AudioOptions(a) + " -af apad -shortest";
    }
    if (a.musicGiven) {
        e.messages.Log(a.music + " not found: the video has no sound");
        return "";
    }
    // No music file: the engine's own song, rendered for exactly these frames (735 audio frames per
    // show frame).
    const auto song = sound::ProductionSong(res::EmbeddedResources(), &error);
    if (!song) {
        e.messages.Log("no music of its own (" + error + "): the video has no sound");
        return "";
    }
    music = {sound::kMixRate, 2,
             sound::RenderSong(*song, static_cast<std::int64_t>(startFrame) * 735, (to - from + 1) * 735)};
    if (!wav->Write(music, &error)) {
        e.messages.Log("no music: " + error);
        return "";
    }
    return " -i " + Quoted(wav->path) + " -map 0:v -map 1:a" + AudioOptions(a) + " -shortest";
}

std::string Clock(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// The common checks of the options; false after a message.
bool CheckArgs(const RenderArgs& a, long* from, long* to, Layout* layout, const Codec** codec) {
    if (!ParseFrames(a.frames, from, to)) {
        std::fprintf(stderr, "opdemo render: --frames %s: expected A:B with 0 <= A <= B\n", a.frames.c_str());
        return false;
    }
    int w = 0, h = 0;
    if (!ParseSize(a.size, &w, &h)) {
        std::fprintf(stderr, "opdemo render: --size %s: expected WxH, each 16..%d\n", a.size.c_str(),
                     kMaxOutputEdge);
        return false;
    }
    *layout = LayoutFor(w, h);
    if (std::int64_t(layout->screenW) * a.supersample > kMaxBackBufferEdge) {
        std::fprintf(stderr, "opdemo render: --size %s with --supersample %d is wider than %d pixels\n",
                     a.size.c_str(), a.supersample, kMaxBackBufferEdge);
        return false;
    }
    if (a.out.empty() && a.video.empty() && a.crcFile.empty()) {
        std::fprintf(
            stderr,
            "opdemo render: say where the frames go: --out DIR or --video FILE.mp4 (or --crc FILE)\n");
        return false;
    }
    if (a.every < 1 || (a.every > 1 && !a.video.empty())) {
        std::fprintf(stderr, "opdemo render: --every %ld: a step of 1 or more, and only with --out\n",
                     a.every);
        return false;
    }
    if (a.png16 && a.out.empty()) {
        std::fprintf(stderr, "opdemo render: --png16 writes the frames of --out DIR\n");
        return false;
    }
    if (a.project.empty() && a.part != 1 && a.part != 2) {
        std::fprintf(stderr, "opdemo render: --part %d: the production has parts 1 and 2\n", a.part);
        return false;
    }
    *codec = FindCodec(a.codec);
    if (!*codec) {
        std::fprintf(stderr, "opdemo render: --codec %s: one of h264, h265, vp9, av1, prores, ffv1\n",
                     a.codec.c_str());
        return false;
    }
    if (!a.video.empty()) {
        const bool chroma420 = std::string((*codec)->pixelFormat).find("420") != std::string::npos;
        const bool chroma422 = std::string((*codec)->pixelFormat).find("422") != std::string::npos;
        if ((chroma420 && (w % 2 || h % 2)) || (chroma422 && w % 2)) {
            std::fprintf(stderr, "opdemo render: --size %s: --codec %s needs an even width%s\n",
                         a.size.c_str(), a.codec.c_str(), chroma420 ? " and height" : "");
            return false;
        }
        if (!EncoderAvailable((*codec)->encoder)) {
            std::fprintf(stderr, "opdemo render: --codec %s: this ffmpeg has no %s encoder\n",
                         a.codec.c_str(), (*codec)->encoder);
            return false;
        }
    }
    return true;
}

Timeline TimelineFor(const RenderArgs& a, long from, long to) {
    Timeline t;
    t.from = double(from);
    // With --every N the pictures between are run unseen, so each one made is the picture of a full
    // render; --sparse steps over them.
    t.step = 60.0 / a.fps * double(a.sparse ? a.every : 1);
    t.keep = a.sparse ? 1 : a.every;
    t.count = long(std::floor(double(to - from) / t.step + 1e-9)) + 1;
    t.subFrames = a.motionBlur;
    t.subStep = 60.0 / a.fps / a.motionBlur;
    return t;
}

std::string FrameFileName(const RenderArgs& a, const Timeline& t, long n) {
    // At 60 fps a file is named by its show frame; at other rates by its picture number.
    const long number = a.fps == 60 ? long(t.Time(n)) : n;
    char file[40];
    std::snprintf(file, sizeof file, "frame_%06ld.png", number);
    return (std::filesystem::path(a.out) / file).string();
}

// Joins video segments (without re-encoding) and adds the music once.
int JoinSegments(const RenderArgs& a, const std::vector<std::string>& segments, long from, long to) {
    std::string listName = (std::filesystem::temp_directory_path() / "opdemo_join_XXXXXX.txt").string();
    const int fd = mkstemps(listName.data(), 4);
    if (fd < 0) {
        std::fprintf(stderr, "opdemo render: %s: cannot create\n", listName.c_str());
        return 1;
    }
    std::string list;
    for (const std::string& s : segments) {
        if (!std::filesystem::exists(s)) {
            close(fd);
            std::remove(listName.c_str());
            std::fprintf(stderr, "opdemo render: --join: %s does not exist\n", s.c_str());
            return 1;
        }
        std::string path = std::filesystem::absolute(s).string(), escaped;
        for (char c : path) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
        list += "file '" + escaped + "'\n";
    }
    const bool written = write(fd, list.data(), list.size()) == ssize_t(list.size());
    close(fd);
    auto engine = std::make_unique<Engine>();
    TempWav wav;
    std::string audio = written ? PrepareMusic(a, *engine, from, to, &wav) : "";
    // The music's options map the video of input 0 and the sound of input 1; the video is copied.
    const std::string command = "ffmpeg -y -loglevel error -f concat -safe 0 -i " + Quoted(listName) + audio +
                                " -c:v copy " + Quoted(a.video);
    const int status = written ? std::system(command.c_str()) : -1;
    std::remove(listName.c_str());
    if (status != 0) {
        std::fprintf(stderr, "opdemo render: ffmpeg failed joining the segments into %s\n", a.video.c_str());
        return 1;
    }
    return 0;
}

// --jobs N: N chunks in N processes of this program, then one join.
int RenderInJobs(const RenderArgs& a, long from, long to) {
    std::error_code ec;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("opdemo_jobs_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "opdemo render: %s: %s\n", dir.string().c_str(), ec.message().c_str());
        return 1;
    }
    const std::string ext = a.video.empty() ? "" : std::filesystem::path(a.video).extension().string();
    // No more jobs than pictures: every chunk has one at least.
    const int jobs = int(std::min<long>(a.jobs, TimelineFor(a, from, to).count));
    std::vector<std::string> segments, crcs;
    std::vector<pid_t> children;
    const auto started = std::chrono::steady_clock::now();
    for (int k = 1; k <= jobs; ++k) {
        std::vector<std::string> args = {"render",
                                         "--frames",
                                         a.frames,
                                         "--every",
                                         std::to_string(a.every),
                                         "--size",
                                         a.size,
                                         "--slot-scale",
                                         std::to_string(a.slotScale),
                                         "--supersample",
                                         std::to_string(a.supersample),
                                         "--fps",
                                         std::to_string(a.fps),
                                         "--motion-blur",
                                         std::to_string(a.motionBlur),
                                         "--assets",
                                         AssetDirFor(a.assets, a.project),
                                         "--chunk",
                                         std::to_string(k) + "/" + std::to_string(jobs),
                                         "--quiet"};
        if (a.sparse) args.push_back("--sparse");
        if (a.project.empty())
            args.insert(args.end(), {"--part", std::to_string(a.part)});
        else
            args.insert(args.end(), {"--project", a.project});
        if (!a.out.empty()) args.insert(args.end(), {"--out", a.out});
        if (a.png16) args.push_back("--png16");
        if (!a.video.empty()) {
            segments.push_back((dir / ("segment_" + std::to_string(k) + ext)).string());
            args.insert(args.end(), {"--video", segments.back(), "--codec", a.codec});
            if (a.crf >= 0) args.insert(args.end(), {"--crf", std::to_string(a.crf)});
            if (!a.preset.empty()) args.insert(args.end(), {"--preset", a.preset});
        }
        if (!a.crcFile.empty()) {
            crcs.push_back((dir / ("crc_" + std::to_string(k) + ".txt")).string());
            args.insert(args.end(), {"--crc", crcs.back()});
        }
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv = {const_cast<char*>("opdemo")};
            for (std::string& s : args) argv.push_back(s.data());
            argv.push_back(nullptr);
            execv("/proc/self/exe", argv.data());
            _exit(127);
        }
        if (pid < 0) {
            std::fprintf(stderr, "opdemo render: cannot start job %d\n", k);
            break;
        }
        children.push_back(pid);
    }
    int status = children.size() == std::size_t(jobs) ? 0 : 1;
    for (pid_t pid : children) {
        int s = 0;
        if (waitpid(pid, &s, 0) < 0 || !WIFEXITED(s) || WEXITSTATUS(s) != 0) status = 1;
    }
    if (status == 0 && !a.video.empty()) status = JoinSegments(a, segments, from, to);
    if (status == 0 && !a.crcFile.empty()) {
        std::FILE* out = std::fopen(a.crcFile.c_str(), "w");
        for (const std::string& c : crcs) {
            std::FILE* in = out ? std::fopen(c.c_str(), "r") : nullptr;
            if (!in) {
                status = 1;
                break;
            }
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
            std::fclose(in);
        }
        if (!out || std::fclose(out) != 0) status = 1;
        if (status != 0) std::fprintf(stderr, "opdemo render: cannot write %s\n", a.crcFile.c_str());
    }
    std::filesystem::remove_all(dir, ec);
    if (status == 0 && !a.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const Timeline t = TimelineFor(a, from, to);
        std::fprintf(stderr, "opdemo render: %ld pictures in %d jobs, %.1f s, %.2f pictures/s\n", t.count,
                     jobs, seconds, double(t.count) / seconds);
    }
    if (status != 0) std::fprintf(stderr, "opdemo render: a job failed\n");
    return status;
}

int Render(const RenderArgs& a) {
    long from = 0, to = 0;
    Layout layout;
    const Codec* codec = nullptr;
    if (!CheckArgs(a, &from, &to, &layout, &codec)) return 1;
    int chunkK = 1, chunkN = 1;
    if (!a.chunk.empty() && !ParseChunk(a.chunk, &chunkK, &chunkN)) {
        std::fprintf(stderr, "opdemo render: --chunk %s: expected K/N with 1 <= K <= N\n", a.chunk.c_str());
        return 1;
    }
    if (!a.join.empty()) {
        if (a.video.empty()) {
            std::fprintf(stderr, "opdemo render: --join writes --video FILE\n");
            return 1;
        }
        return JoinSegments(a, a.join, from, to);
    }
    if (a.jobs > 1) {
        if (!a.chunk.empty()) {
            std::fprintf(stderr, "opdemo render: --jobs and --chunk: one or the other\n");
            return 1;
        }
        return RenderInJobs(a, from, to);
    }

    const res::Resources& embedded = res::EmbeddedResources();
    std::vector<std::uint8_t> blob;
    ProjectText text;
    std::string name;
    if (a.project.empty()) {
        const res::Bytes bytes = embedded.Find(a.part == 1 ? res::kFirstProject : res::kSecondProject);
        blob.assign(bytes.begin(), bytes.end());
        name = "embedded part " + std::to_string(a.part);
        EmbeddedPartSource(embedded, a.part, &text.sceneLabels, &text.map);
    } else {
        if (!ReadProject(a.project, &blob, &text)) return 1;
        name = a.project;
    }
    const std::string assetDir = AssetDirFor(a.assets, a.project);

    render::CreateOptions create;
    create.device.backBufferWidth = layout.screenW * a.supersample;
    create.device.backBufferHeight = layout.screenH * a.supersample;
    create.device.primitivePixels = float(create.device.backBufferHeight / 720.0);
    create.device.targetPrimitivePixels = float(a.slotScale);
    create.slotScale = a.slotScale;
    std::string error;
    // An engine with the project loaded and its preparation pass run at time 0, as a render of the
    // whole range starts (the cuts rehearsed after it when `rehearse`: it changes no picture, only
    // when the driver compiles).
    auto prepared = [&](bool rehearse) -> std::unique_ptr<Engine> {
        auto engine = std::make_unique<Engine>();
        Engine& e = *engine;
        e.resources = &embedded;
        e.assetDir = assetDir;
        // The desktop as the player would see it (the stand-in image without a display), so that a
        // rendered video shows what DesktopToSlot shows on screen.
        TakeDesktop(e, {blob});
        if (!e.project.Load(blob, &error)) {
            std::fprintf(stderr, "opdemo render: %s: %s\n", name.c_str(), error.c_str());
            return nullptr;
        }
        project::SetProjectSource(e, text.map, text.sceneLabels);
        if (!render::CreateDeviceAndResources(e.render, create, e.messages, e.resources, &error)) {
            std::fprintf(stderr, "opdemo render: no headless device: %s\n", error.c_str());
            return nullptr;
        }
        project::StartPart(e, {.rehearse = rehearse});
        return engine;
    };
    if (!a.out.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(a.out, ec);
        if (ec) {
            std::fprintf(stderr, "opdemo render: %s: %s\n", a.out.c_str(), ec.message().c_str());
            return 1;
        }
    }
    const Timeline timeline = TimelineFor(a, from, to);
    // This process's pictures: chunk K of N of the range.
    const long first = timeline.count * (chunkK - 1) / chunkN;
    const long last = timeline.count * chunkK / chunkN;  // one past
    const bool chunked = !a.chunk.empty();

    // Does the first picture (a later chunk's, or that of a range starting after frame 0) depend
    // on what came before (feedback through slots, trails)? Draw it after two different frames and
    // compare, as the player does after a seek, on an engine of its own, so that the render starts
    // from the same state as a render from the scene's start.
    bool dependsOnEarlier = false;
    if (timeline.Time(first) > 0 && SceneStartAtTime(blob, timeline.Time(first)) < timeline.Time(first)) {
        auto probe = prepared(false);
        if (!probe) return 1;
        Engine& e = *probe;
        const double t0 = timeline.Time(first);
        std::vector<std::uint8_t> p1, p2;
        auto pictureAfter = [&](double before, std::vector<std::uint8_t>* out) {
            SetClock(e, before);
            project::RunFrame(e);
            SetClock(e, t0);
            project::RunFrame(e);
            out->resize(std::size_t(create.device.backBufferWidth) *
                        std::size_t(create.device.backBufferHeight) * 4);
            return e.render.device->ReadPixels(e.render.backBufferSurface, out->data(),
                                               gfx::PixelOrder::kRGBA);
        };
        dependsOnEarlier = !pictureAfter(std::max(0.0, t0 - 1.0), &p1) || !pictureAfter(t0 + 30.0, &p2);
        for (std::size_t i = 0; !dependsOnEarlier && i < p1.size(); i += 4)
            dependsOnEarlier = p1[i] != p2[i] || p1[i + 1] != p2[i + 1] || p1[i + 2] != p2[i + 2];
    }
    auto engine = prepared(true);
    if (!engine) return 1;
    Engine& e = *engine;

    FILE* video = nullptr;
    TempWav musicCopy;  // the music as plain 16-bit PCM for ffmpeg, removed at the end
    if (last == first) std::fprintf(stderr, "opdemo render: chunk %s has no pictures\n", a.chunk.c_str());
    if (!a.video.empty() && last > first) {
        // The music is decoded here, as the player decodes it, and handed to ffmpeg as plain 16-bit
        // PCM, so the video takes the same wave files the player does. A chunk has no sound: the
        // join adds it once.
        const std::string audio = chunked ? "" : PrepareMusic(a, e, from, to, &musicCopy);
        // SVT_LOG=1: the AV1 encoder's banner off, its errors kept.
        const std::string command = std::string(codec->name == std::string("av1") ? "SVT_LOG=1 " : "") +
                                    "ffmpeg -y -loglevel error -f rawvideo -pix_fmt rgba -s " +
                                    std::to_string(layout.outW) + "x" + std::to_string(layout.outH) + " -r " +
                                    std::to_string(a.fps) + " -i -" + audio + VideoOptions(a, *codec) + " " +
                                    Quoted(a.video);
        video = popen(command.c_str(), "w");
        if (!video) {
            std::fprintf(stderr, "opdemo render: cannot start ffmpeg\n");
            return 1;
        }
    }
    std::FILE* crc = nullptr;
    if (!a.crcFile.empty()) {
        crc = std::fopen(a.crcFile.c_str(), "w");
        if (!crc) {
            std::fprintf(stderr, "opdemo render: cannot write %s\n", a.crcFile.c_str());
            if (video) pclose(video);
            return 1;
        }
    }

    PictureMaker maker(e, layout, a.supersample, timeline, a.png16);
    long failedFrame = -1;
    // After the preparation pass, one unwritten picture before the first, so records before the
    // FrameTime record see the previous picture's time as in real play: the frame before A
    // (A - 60 / fps), or for a later chunk the picture before it. A chunk whose first picture draws
    // on earlier frames first runs, unseen, every picture from the start of the scene it falls in
    // (stepping back before the range's first frame when the range itself starts inside it), as a
    // render of the whole show does.
    if (first > 0 || dependsOnEarlier) {
        long warmFrom = first - 1;
        if (dependsOnEarlier) {
            const double sceneStart = SceneStartAtTime(blob, timeline.Time(first));
            while (timeline.Time(warmFrom) >= sceneStart && timeline.Time(warmFrom - 1) >= 0) --warmFrom;
            std::fprintf(stderr,
                         "opdemo render: %s%s starts inside a scene that draws on earlier frames: "
                         "%ld pictures from frame %.0f run unseen first\n",
                         chunked ? "chunk " : "the range", chunked ? a.chunk.c_str() : "", first - warmFrom,
                         timeline.Time(warmFrom));
        }
        for (long n = warmFrom; n < first; ++n) maker.Run(n, false, &failedFrame);
    } else if (from > 0) {
        SetClock(e, std::max(0.0, double(from) - 60.0 / a.fps));
        project::RunFrame(e);
    }

    const long count = last - first;
    const bool showProgress = !a.quiet && count > 120;
    // On a terminal one line counts up; into a file or pipe a line per tenth of the pictures.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    long printedTenth = 0;
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    for (long n = first; n < last; ++n) {
        const bool made = n % timeline.keep == 0;
        if (!maker.Run(n, made, &failedFrame)) {
            std::fprintf(stderr, "opdemo render: reading back frame %ld failed\n", failedFrame);
            status = 1;
            break;
        }
        const long done = n - first + 1;
        if (showProgress && !terminal && done * 10 / count > printedTenth) {
            printedTenth = done * 10 / count;
            std::fprintf(stderr, "opdemo render: %ld/%ld frames\n", done, count);
        }
        if (!made) continue;
        const std::vector<std::uint8_t>& pixels = maker.Rgba();
        if (crc)
            std::fprintf(crc, "%06ld %08x\n", a.fps == 60 ? long(timeline.Time(n)) : n,
                         gfx::Crc32(pixels.data(), pixels.size()));
        if (!a.out.empty()) {
            const std::string path = FrameFileName(a, timeline, n);
            const bool written = a.png16
                                     ? gfx::WritePng16(path, layout.outW, layout.outH, maker.Rgb16().data())
                                     : gfx::WritePng(path, layout.outW, layout.outH, pixels.data());
            if (!written) {
                std::fprintf(stderr, "opdemo render: cannot write %s\n", path.c_str());
                status = 1;
                break;
            }
        }
        if (video && std::fwrite(pixels.data(), 1, pixels.size(), video) != pixels.size()) {
            std::fprintf(stderr, "opdemo render: ffmpeg stopped taking frames\n");
            status = 1;
            break;
        }
        if (showProgress && terminal && (done % 60 == 0 || done == count)) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const double rate = double(done) / std::max(seconds, 1e-6);
            std::fprintf(stderr, "\ropdemo render: %ld/%ld frames, %.1f/s, %s left  ", done, count, rate,
                         Clock(double(count - done) / rate).c_str());
        }
    }
    if (showProgress && terminal) std::fputc('\n', stderr);
    if (crc && std::fclose(crc) != 0) {
        std::fprintf(stderr, "opdemo render: cannot write %s\n", a.crcFile.c_str());
        status = 1;
    }
    if (video && pclose(video) != 0) {
        std::fprintf(stderr, "opdemo render: ffmpeg failed writing %s\n", a.video.c_str());
        status = 1;
    }
    return status;
}

}  // namespace

bool ParseSize(const std::string& text, int* w, int* h) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    try {
        std::size_t used = 0;
        *w = std::stoi(text.substr(0, x), &used);
        if (used != x) return false;
        const std::string rest = text.substr(x + 1);
        *h = std::stoi(rest, &used);
        if (used != rest.size()) return false;
    } catch (const std::exception&) {
        return false;
    }
    return *w >= 16 && *h >= 16 && *w <= kMaxOutputEdge && *h <= kMaxOutputEdge;
}

void FitScreen(int w, int h, int* screenW, int* screenH) {
    const double s = std::min(w / 1280.0, h / 720.0);
    *screenW = std::min(w, int(std::lround(1280.0 * s)));
    *screenH = std::min(h, int(std::lround(720.0 * s)));
}

void AddRenderCommands(CLI::App& cli, ExitCode& exit) {
    auto render = std::make_shared<RenderArgs>();
    CLI::App* r =
        cli.add_subcommand("render", "Render frames headless on the virtual clock to PNG files or a video");
    r->add_option("--project", render->project, "project (text or blob); default the embedded production");
    r->add_option("--part", render->part, "part of the embedded production, 1 or 2")->check(CLI::Range(1, 2));
    r->add_option("--frames", render->frames, "A:B, show frames (1/60 s) A..B inclusive (default 0:599)");
    r->add_option("--every", render->every,
                  "write every Nth picture of the range only (with --out); the pictures between run unseen, "
                  "so each file holds what a full render shows");
    r->add_flag("--sparse", render->sparse,
                "with --every: run only the pictures written, each straight after the one before (faster; "
                "a picture that draws on earlier frames differs from a full render's)");
    r->add_option("--out", render->out, "directory for frame_NNNNNN.png");
    r->add_option("--video", render->video,
                  "encode the frames with the music into FILE (.mp4, .mkv, .webm, .mov)");
    CLI::Option* music =
        r->add_option("--music", render->music,
                      "music for the video (default t2.wav, or the engine's own music without it)");
    r->add_option("--assets", render->assets,
                  "directory files named by records are read from (default: the project file's folder)");
    r->add_option("--size", render->size, "output WxH (default 1280x720; another aspect is letterboxed)");
    r->add_option("--slot-scale", render->slotScale, "texture slots at 1, 2 or 4 times their size")
        ->check(CLI::IsMember({1, 2, 4}));
    r->add_option("--supersample", render->supersample, "draw at K times the size and filter down (1..4)")
        ->check(CLI::Range(1, 4));
    r->add_option("--fps", render->fps, "pictures per second: 24, 25, 30, 50, 60 (default) or 120")
        ->check(CLI::IsMember({24, 25, 30, 50, 60, 120}));
    r->add_option("--motion-blur", render->motionBlur, "N sub-frames per picture, averaged (1: none)")
        ->check(CLI::Range(1, 64));
    r->add_option("--codec", render->codec, "h264 (default), h265, vp9, av1, prores or ffv1");
    r->add_option("--crf", render->crf, "the encoder's constant quality (lower is better)")
        ->check(CLI::Range(0, 63));
    r->add_option("--preset", render->preset, "the encoder's speed preset (default veryfast; av1: 8)");
    r->add_option("--audio-bitrate", render->audioBitrate, "the sound's bit rate, e.g. 192k");
    r->add_flag("--png16", render->png16, "write --out frames as 16-bit PNG");
    r->add_option("--jobs", render->jobs, "render N chunks of the range in N processes and join them")
        ->check(CLI::Range(1, 64));
    r->add_option("--chunk", render->chunk,
                  "K/N: render chunk K of N of the range only (a video chunk has no sound)");
    r->add_option("--join", render->join, "join these video chunks, in order, with the music into --video")
        ->expected(1, -1);
    r->add_option("--crc", render->crcFile,
                  "write each picture's number and the CRC-32 of its pixels to FILE");
    r->add_flag("--quiet", render->quiet, "no progress line");
    r->callback([&exit, render, music] {
        render->musicGiven = music->count() > 0;
        exit.value = Render(*render);
    });
}

}  // namespace app
