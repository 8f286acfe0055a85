// Commands on programs: `hlsl` translates one HLSL program and prints its GLSL and constant table;
// `shaders` translates every program of projects ahead of time, for a build without the HLSL front
// end (the web page).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "platform/gfx/device.h"
#include "platform/gfx/program_text.h"
#include "platform/gfx/hlsl_compiler.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/text_format.h"
#include "render/resources.h"

namespace app {

namespace {

// Filled by the CLI parser when `hlsl` is parsed and read by that command's callback afterwards.
// Only `tableOnly` and `es` have defaults that matter, since the three strings belong to required
// options.
struct HlslOptions {
    std::string input;
    std::string entry;
    std::string profile;
    // Takes precedence over `es`: with both set, no program text of either kind is printed, just
    // the constant table.
    bool tableOnly = false;
    bool es = false;
};

struct ShadersOptions {
    std::vector<std::string> projects;
    std::string out;
    // Goes unchanged into each engine's `assetDir`, so without `--assets` files are looked up
    // relative to the current directory, not beside the project.
    std::string assets = ".";
};

}  // namespace

// Builds a throwaway engine for one project and starts it on an OpenGL ES device. The engine dies
// on return, so the caller gets nothing back but success or the text in `error`, which must not be
// null because the device failure path reads and rewrites it.
bool PrepareOnEs(std::span<const std::uint8_t> blob, const std::string& assets, std::string* error) {
    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    // The resources and the asset directory are set before anything else, because the device setup
    // below is handed `e.resources`.
    e.resources = &res::EmbeddedResources();
    e.assetDir = assets;
    std::string note;
    e.desktop = os::TakeDesktopSnapshot(&note);
    // Loading comes before the device is made, so a broken blob fails with its own message and no
    // context is created.
    if (!e.project.Load(blob, error)) return false;
    render::CreateOptions create;
    // Selecting GLES 3 here is what makes the programs get built in their ES form; it has to be
    // set before the device is created from `create`.
    create.device.context.api = os::GlApi::kGles3;
    if (!render::CreateDeviceAndResources(e.render, create, e.messages, e.resources, error)) {
        *error = "no headless OpenGL ES device: " + *error;
        return false;
    }
    // Comes last because it needs both the loaded project and the device with its resources.
    project::StartPart(e, {.rehearse = false});
    return true;
}

namespace {

// Runs the preparation frame of each project (it makes every program the project's records
// name) on a headless OpenGL ES device, so each program is also built as GLSL ES 3.00 here, then
// writes every translation made. Returns the exit status.
int TranslateAheadOfTime(const ShadersOptions& o) {
    // One string serves all the steps; each failure prints it and leaves at once, so no text from
    // an earlier project is shown for a later one.
    std::string error;
    for (const std::string& path : o.projects) {
        std::vector<std::uint8_t> blob;
        if (!project::LoadProjectFile(path, &blob, &error)) {
            std::fprintf(stderr, "opdemo shaders: %s\n", error.c_str());
            return 1;
        }
        // The engine made for this project is gone when the call returns, yet its translations
        // must remain: they are collected outside the engine and exported together after the loop.
        if (!PrepareOnEs(blob, o.assets, &error)) {
            std::fprintf(stderr, "opdemo shaders: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    std::size_t count = 0;
    // Takes no engine or project, so the result covers what all the projects in the loop caused to
    // be translated. `count` receives the number of programs for the summary line.
    const std::string bytes = gfx::ExportTranslations(&count);
    // The output is opened only after every project has succeeded, so a failing project leaves an
    // existing file as it was. Binary mode keeps the bytes unchanged on Windows.
    FILE* f = std::fopen(o.out.c_str(), "wb");
    // With an element size of 1, `fwrite` returns bytes, so a short write shows up as a count
    // below `bytes.size()`. The null test must stay first, since `fwrite` needs an open file.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "opdemo shaders: %s: cannot write\n", o.out.c_str());
        if (f) std::fclose(f);
        return 1;
    }
    std::fclose(f);
    std::printf("%s: %zu programs, %zu bytes\n", o.out.c_str(), count, bytes.size());
    return 0;
}

// The switch has no default, so a compiler can warn when an enumerator is added without a name.
// The final "?" covers a value outside the listed ones.
const char* SetName(gfx::RegisterSet set) {
    switch (set) {
        case gfx::RegisterSet::kBool:
            return "bool";
        case gfx::RegisterSet::kInt:
            return "int";
        case gfx::RegisterSet::kFloat:
            return "float";
        case gfx::RegisterSet::kSampler:
            return "sampler";
    }
    return "?";
}

const char* TypeName(gfx::ConstantType type) {
    switch (type) {
        case gfx::ConstantType::kFloat:
            return "float";
        case gfx::ConstantType::kInt:
            return "int";
        case gfx::ConstantType::kBool:
            return "bool";
    }
    return "?";
}

}  // namespace

// The callbacks run during parsing, after this function has returned. They therefore hold the
// options through a `shared_ptr` copy, while `exit` is captured by reference and must outlive the
// parse.
void AddShaderCommands(CLI::App& cli, ExitCode& exit) {
    auto options = std::make_shared<HlslOptions>();
    CLI::App* hlsl = cli.add_subcommand("hlsl",
                                        "Translate an HLSL vs_3_0/ps_3_0 program; print its GLSL "
                                        "and its constant table, or its errors");
    hlsl->add_option("input", options->input, "HLSL source file")->required();
    hlsl->add_option("-e,--entry", options->entry, "entry point")->required();
    hlsl->add_option("-p,--profile", options->profile, "vs_3_0 or ps_3_0")->required();
    hlsl->add_flag("-t,--table", options->tableOnly, "print only the constant table");
    hlsl->add_flag("--es", options->es, "print the program as GLSL ES 3.00 (the OpenGL ES and WebGL2 path)");
    // Each failure sets `exit.value` to 1 and returns; success leaves the value as it was.
    hlsl->callback([&exit, options] {
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!project::ReadWholeFile(options->input, &bytes, &error)) {
            std::fprintf(stderr, "opdemo hlsl: %s\n", error.c_str());
            exit.value = 1;
            return;
        }
        // The length travels with the pointer, so the file's bytes need no terminating zero.
        gfx::HlslResult r = gfx::CompileHlsl(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                             options->entry, options->profile);
        if (!r.ok) {
            std::fprintf(stderr, "%s", r.errors.c_str());
            exit.value = 1;
            return;
        }
        if (options->es && !options->tableOnly) {
            // As the ES device compiles it (and as export-web ships it).
            gfx::EsProgram es;
            if (!gfx::MakeEsProgram(r.code, &es, &error)) {
                std::fprintf(stderr, "opdemo hlsl: no GLSL ES form: %s\n", error.c_str());
                exit.value = 1;
                return;
            }
            // The main stage is printed first, then the alpha-test variant if there is one; an
            // empty text means that variant does not exist and is skipped with its bindings.
            for (const gfx::EsStage* st : {&es.main, &es.alphaTest}) {
                if (st->text.empty()) continue;
                if (st == &es.alphaTest) std::printf("// with the alpha test:\n");
                std::printf("%s\n", st->text.c_str());
                for (const gfx::EsBinding& b : st->samplers)
                    std::printf("// sampler %s: unit %d\n", b.name.c_str(), b.unit);
                for (const gfx::EsBinding& b : st->blocks)
                    std::printf("// block %s: binding %d\n", b.name.c_str(), b.unit);
            }
        } else if (!options->tableOnly) {
            std::printf("%s\n", r.code.glsl.c_str());
        }
        // Printed in every successful case. The table and the binding lines start with `//`, so
        // the whole output still reads as GLSL with comments.
        std::printf("// constants (block %d bytes)\n", r.code.blockSize);
        for (const gfx::ShaderConstant& c : r.code.constants) {
            // Samplers get the prefix "s" and every other set "c", so the set column is what tells
            // bool, int and float registers apart. A 4x4 float matrix in four registers from 4
            // shows as `c4`, `x4`, `float`, `4x4`, with " rows" added when `matrixRows` is set.
            std::printf("//   %-20s %-7s %s%-3d x%-3d %-5s %dx%d%s elements %d offset %d\n", c.name.c_str(),
                        SetName(c.set), c.set == gfx::RegisterSet::kSampler ? "s" : "c", c.registerIndex,
                        c.registerCount, TypeName(c.type), c.rows, c.columns, c.matrixRows ? " rows" : "",
                        c.elements, c.blockOffset);
        }
    });

    auto shaders = std::make_shared<ShadersOptions>();
    CLI::App* ahead = cli.add_subcommand(
        "shaders", "Translate every program of projects ahead of time (the built-in ones and each "
                   "ShaderSource block) into one file for a build without the HLSL front end");
    ahead->add_option("projects", shaders->projects, "projects (text or blob)")->required();
    ahead->add_option("-o,--out", shaders->out, "file to write")->required();
    ahead->add_option("--assets", shaders->assets, "directory the projects' files are read from");
    // Unlike the `hlsl` callback, this one stores the status on success too, because the function
    // returns 0 or 1 itself.
    ahead->callback([&exit, shaders] { exit.value = TranslateAheadOfTime(*shaders); });
}

}  // namespace app
