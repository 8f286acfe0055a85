// Commands on programs: `hlsl` translates one HLSL program and prints its GLSL and constant table.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "platform/gfx/hlsl_compiler.h"
#include "project/text_format.h"

namespace app {

namespace {

// Translates one HLSL program from a file and prints the GLSL followed by its constant table, or
// the compiler's errors. The parser fills the options after AddShaderCommands has returned, so the
// callback shares ownership of them and keeps only a reference to the exit code. The two name
// helpers turn enum values into the words of the table.
struct HlslOptions {
    std::string input;
    std::string entry;
    std::string profile;
    bool tableOnly = false;
};

// There is no default case, so a compiler can warn when an enumerator is added without a name; "?"
// is left for values outside the enum.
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

void AddShaderCommands(CLI::App& cli, ExitCode& exit) {
    auto options = std::make_shared<HlslOptions>();
    CLI::App* hlsl = cli.add_subcommand("hlsl",
                                        "Translate an HLSL vs_3_0/ps_3_0 program; print its GLSL "
                                        "and its constant table, or its errors");
    hlsl->add_option("input", options->input, "HLSL source file")->required();
    hlsl->add_option("-e,--entry", options->entry, "entry point")->required();
    hlsl->add_option("-p,--profile", options->profile, "vs_3_0 or ps_3_0")->required();
    hlsl->add_flag("-t,--table", options->tableOnly, "print only the constant table");
    hlsl->callback([&exit, options] {
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!project::ReadWholeFile(options->input, &bytes, &error)) {
            std::fprintf(stderr, "opdemo hlsl: %s\n", error.c_str());
            exit.value = 1;
            return;
        }
        gfx::HlslResult r = gfx::CompileHlsl(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                             options->entry, options->profile);
        // Errors are printed through "%s", so a percent sign quoted from the source is not taken
        // as a format directive. Nothing reaches stdout in this case.
        if (!r.ok) {
            std::fprintf(stderr, "%s", r.errors.c_str());
            exit.value = 1;
            return;
        }
        if (!options->tableOnly) std::printf("%s\n", r.code.glsl.c_str());
        // The table lines start with "//", so the combined output can still be read as GLSL
        // source.
        std::printf("// constants (block %d bytes)\n", r.code.blockSize);
        for (const gfx::ShaderConstant& c : r.code.constants) {
            // Samplers are numbered with "s" registers and the other sets with "c": a float
            // constant starting at register 4 and covering 4 registers shows as "c4" and "x4".
            std::printf("//   %-20s %-7s %s%-3d x%-3d %-5s %dx%d%s elements %d offset %d\n", c.name.c_str(),
                        SetName(c.set), c.set == gfx::RegisterSet::kSampler ? "s" : "c", c.registerIndex,
                        c.registerCount, TypeName(c.type), c.rows, c.columns, c.matrixRows ? " rows" : "",
                        c.elements, c.blockOffset);
        }
    });
}

}  // namespace app
