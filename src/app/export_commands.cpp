// `export-web`: any project (or pair of parts) as a web page that a static server can serve: the
// page's files (index.html, opdemo.js, opdemo.wasm, from scripts/build web) and one data file with
// what the page cannot make itself: the projects, their programs translated ahead of time into the
// GLSL ES 3.00 the page compiles, and the files their records name decoded (images, waves) or
// baked (meshes) into the forms the engine reads.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/frame_work.h"
#include "app/live.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "render/resources.h"
#include "platform/gfx/hlsl_compiler.h"
#include "platform/gfx/image_file.h"
#include "platform/gfx/mesh_file.h"
#include "platform/res/bundle.h"
#include "project/registry.h"
#include "project/text_format.h"
#include "sound/sound_state.h"
#include "sound/wav.h"

namespace app {

namespace {

// `page` left empty means DefaultPageDir() is looked up when the export runs. The order of
// `projects` matters: the first becomes the entry project1 of the data file, the second project2.
struct ExportOptions {
    std::vector<std::string> projects;
    std::string out;
    std::string assets = ".";
    std::string page;  // where the built page is; next to this executable's build by default
};

// An empty file counts as read and gives empty `bytes`; when the file cannot be opened, `bytes`
// keeps what it held.
bool ReadAll(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Goes two folders up from the running executable and down into web/site: for build/native/opdemo
// that is build/web/site. When the link cannot be read, `exe` is empty and the result is the
// relative path web/site.
std::string DefaultPageDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "web" / "site").string();
}

// A file a record names as the page reads it (the page has no decoders): a wave file as the
// samples the sample loader takes (a canonical file as it is: the loader reads its bytes), an
// image as its decoded texels, a mesh file baked into the engine's vertex format. False with
// `why` set when the file is none of these.
bool BakeFile(const std::string& assets, const std::string& path, const std::string& bytes, std::string* baked,
              std::string* why) {
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // A wave file carries the tag WAVE at bytes 8 to 11, so 12 bytes must be there before it can
    // be compared. Once the tag matches, a wave that does not decode ends in failure and is not
    // tried as an image or a mesh.
    if (bytes.size() >= 12 && bytes.compare(8, 4, "WAVE") == 0) {
        if (sound::IsCanonicalWav(view)) {
            *baked = bytes;
            return true;
        }
        std::vector<std::int16_t> samples;
        if (!sound::DecodeWavMono44k(view, sound::kWorkCapacity, &samples, why)) return false;
        const std::vector<std::uint8_t> b = sound::BakeWave(samples);
        baked->assign(b.begin(), b.end());
        return true;
    }
    gfx::Image image;
    if (gfx::DecodeImage(view, &image, why)) {
        *baked = gfx::BakeImage(image);
        return true;
    }
    // The mesh loader opens the file itself, from `assets` and `path`, and does not use the bytes
    // already read. Its reason goes into a string of its own, so that the image decoder's reason
    // in `why` survives for the joined message.
    gfx::MeshFileData mesh;
    std::string meshWhy;
    if (gfx::LoadMeshFile(assets, path, &mesh, &meshWhy)) {
        *baked = gfx::BakeMesh(mesh);
        return true;
    }
    *why = "as an image: " + *why + "; as a mesh: " + meshWhy;
    return false;
}

// Works in three stages: check the inputs, fill the bundle in memory, write the folder. Nothing is
// written to `o.out` until each project has loaded, had its files gathered and passed PrepareOnEs,
// so a failure there leaves an earlier export untouched. Returns the process exit code, 0 or 1.
int ExportWeb(const ExportOptions& o) {
    const std::string page = o.page.empty() ? DefaultPageDir() : o.page;
    for (const char* f : {"index.html", "opdemo.js", "opdemo.wasm"})
        if (!std::filesystem::exists(std::filesystem::path(page) / f)) {
            std::fprintf(stderr, "opdemo export-web: %s/%s not found: build the page first (scripts/build web)\n",
                         page.c_str(), f);
            return 1;
        }
    if (o.projects.size() > 2) {
        std::fprintf(stderr, "opdemo export-web: one project, or the two parts of a production\n");
        return 1;
    }
    // NamedFiles needs the registry to know how long each record is; without the sizes it could
    // not step from one record to the next.
    project::OperatorRegistry registry;
    project::FillRegistry(registry);
    res::Bundle bundle;
    std::string error;
    for (std::size_t i = 0; i < o.projects.size(); ++i) {
        std::vector<std::uint8_t> blob;
        if (!project::LoadProjectFile(o.projects[i], &blob, &error)) {
            std::fprintf(stderr, "opdemo export-web: %s\n", error.c_str());
            return 1;
        }
        // The files the records name, as the page's asset directory will hold them.
        const std::string prefix = o.assets + "/";
        for (const std::string& path : NamedFiles(blob, registry, o.assets)) {
            // Names in the bundle are relative to the asset directory: with assets "." the path
            // ./img/a.png is stored as assets/img/a.png. A path that does not start with the
            // prefix is kept whole.
            const std::string name = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
            // The two parts share one bundle, so a file that both name is read and baked once.
            if (bundle.Find("assets/" + name)) continue;
            std::string bytes;
            if (!ReadAll(path, &bytes)) {
                std::fprintf(stderr, "opdemo export-web: %s: cannot read (a record of %s names it)\n", path.c_str(),
                             o.projects[i].c_str());
                return 1;
            }
            std::string baked, why;
            // A file that cannot be baked does not stop the export, unlike one that cannot be
            // read: its raw bytes go into the bundle and a note goes to stderr.
            if (!BakeFile(o.assets, path, bytes, &baked, &why)) {
                std::fprintf(stderr, "opdemo export-web: %s: kept as it is (%s); the page reads only what is "
                             "decoded here\n", path.c_str(), why.c_str());
                baked = bytes;
            }
            bundle.entries.emplace_back("assets/" + name, std::move(baked));
        }
        // Has to run for each project before ExportTranslations below: this is the step that puts
        // the project's programs into the compiler's cache.
        if (!PrepareOnEs(blob, o.assets, &error)) {
            std::fprintf(stderr, "opdemo export-web: %s: %s\n", o.projects[i].c_str(), error.c_str());
            return 1;
        }
        // Numbered from 1, so index 0 gives project1. The bytes stored are those of the loaded
        // blob, not of the file the user named.
        bundle.entries.emplace_back("project" + std::to_string(i + 1), std::string(blob.begin(), blob.end()));
    }
    std::size_t programs = 0;
    // Taken once, after the loop, so that the one entry covers the programs of both parts.
    bundle.entries.emplace_back("shaders", gfx::ExportTranslations(&programs));

    std::error_code ec;
    // The error is not looked at here: when the folder could not be made, the first copy below
    // fails and reports it.
    std::filesystem::create_directories(o.out, ec);
    for (const char* f : {"index.html", "opdemo.js", "opdemo.wasm"}) {
        // Overwriting lets the same output folder be exported to again; without that option,
        // copying onto an existing file is an error.
        std::filesystem::copy_file(std::filesystem::path(page) / f, std::filesystem::path(o.out) / f,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "opdemo export-web: %s: %s\n", o.out.c_str(), ec.message().c_str());
            return 1;
        }
    }
    const std::string data = res::WriteBundle(bundle);
    const std::string dataPath = (std::filesystem::path(o.out) / "opdemo.data").string();
    std::ofstream out(dataPath, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
    if (!out) {
        std::fprintf(stderr, "opdemo export-web: %s: cannot write\n", dataPath.c_str());
        return 1;
    }
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(o.out, ec))
        if (entry.is_regular_file()) total += entry.file_size();
    // The file count leaves out the project entries and the one shaders entry: two projects with
    // ten named files make 13 entries, and 13 - 2 - 1 = 10 is printed.
    std::printf("%s: %zu programs, %zu files, page %ju bytes in all\n", o.out.c_str(), programs,
                bundle.entries.size() - o.projects.size() - 1, total);
    return 0;
}

}  // namespace

// `part` matters only while `project` is empty. Both ends of `frames` are measured, so 0:599 is
// 600 frames.
struct WorkOptions {
    std::string project;
    int part = 1;
    std::string frames = "0:599";
    std::string assets = ".";
};

// Sets up an engine without the player, loads one project into it and prints the measurement.
// Standard output carries only the JSON line, so it can be piped into another program; errors go
// to stderr.
int MeasureWork(const WorkOptions& o) {
    long from = 0, to = 0;
    if (!ParseFrames(o.frames, &from, &to)) {
        std::fprintf(stderr, "opdemo frame-work: --frames %s: expected A:B with 0 <= A <= B\n", o.frames.c_str());
        return 1;
    }
    const res::Resources& embedded = res::EmbeddedResources();
    std::vector<std::uint8_t> blob;
    std::string error;
    if (o.project.empty()) {
        // Only 2 selects the second embedded project; any other number falls back to the first.
        const res::Bytes bytes = embedded.Find(o.part == 2 ? res::kSecondProject : res::kFirstProject);
        blob.assign(bytes.begin(), bytes.end());
    } else if (!project::LoadProjectFile(o.project, &blob, &error)) {
        std::fprintf(stderr, "opdemo frame-work: %s\n", error.c_str());
        return 1;
    }
    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    // Must be set before the device is created, since `e.resources` is handed to
    // CreateDeviceAndResources below.
    e.resources = &embedded;
    e.assetDir = o.assets;
    std::string note;
    e.desktop = os::TakeDesktopSnapshot(&note);
    // The project is loaded first, and the short circuit means no device is created for one that
    // fails. Either call leaves its reason in `error`.
    if (!e.project.Load(blob, &error) ||
        !render::CreateDeviceAndResources(e.render, render::CreateOptions{}, e.messages, e.resources, &error)) {
        std::fprintf(stderr, "opdemo frame-work: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", FrameWorkJson(MeasureFrameWork(e, from, to)).c_str());
    return 0;
}

// Registers frame-work as well as export-web. The option structs are shared pointers because CLI11
// writes into them while parsing, after this function has returned; the copy held by each callback
// keeps them alive. `exit` is captured by reference and must outlive the parse.
void AddExportCommands(CLI::App& cli, ExitCode& exit) {
    auto w = std::make_shared<WorkOptions>();
    CLI::App* m = cli.add_subcommand("frame-work",
                                     "Print the interpreter's CPU time per frame (no wait for the GPU) and the "
                                     "GL work per frame, as JSON; the web page's ?work_from=A&work_to=B&part=P gives the same");
    m->add_option("--project", w->project, "project file (default: the embedded part)");
    m->add_option("--part", w->part, "embedded part 1 or 2");
    m->add_option("--frames", w->frames, "frames A:B");
    m->add_option("--assets", w->assets, "directory the project's files are read from");
    m->callback([&exit, w] { exit.value = MeasureWork(*w); });

    auto o = std::make_shared<ExportOptions>();
    CLI::App* c = cli.add_subcommand("export-web",
                                     "Write a folder that any static web server can serve: the page playing "
                                     "the projects (one project, or the two parts of a production)");
    c->add_option("projects", o->projects, "projects (text or blob)")->required();
    c->add_option("-o,--out", o->out, "folder to write")->required();
    c->add_option("--assets", o->assets, "directory the projects' files are read from");
    c->add_option("--page", o->page, "the built page (scripts/build web); build/web/site by default");
    c->callback([&exit, o] { exit.value = ExportWeb(*o); });
}

}  // namespace app
