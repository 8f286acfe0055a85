// Commands on projects and the registry: `info ops`, `asm`, `dis`.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/commands.h"
#include "project/operator_reference_format.h"
#include "project/registry.h"
#include "project/text_format.h"

namespace app {

namespace {

// Registers three command-line commands: `info ops` prints the operator table or one operator's
// reference, `asm` turns project text into a blob, and `dis` turns a blob back into text.
// AddProjectCommands only declares options and callbacks; the work happens later, when the command
// line is parsed and CLI11 runs the callback of the subcommand given. Option values reach the
// callbacks through shared strings, one set of which serves both `asm` and `dis`. A failing
// callback prints to standard error, sets the caller's exit value to 1 and returns, so the
// ExitCode must outlive parsing.
struct Paths {
    std::string in, out, tempo;
};

void PrintOperators() {
    for (const project::OperatorInfo& info : project::OperatorTable()) {
        std::string params;
        for (const std::string& name : project::ParamNames(info)) {
            // An unnamed parameter still takes its place as "-", so positions can be counted:
            // names "a", "" and "b" print as "a - b".
            params += (params.empty() ? "" : " ") + (name.empty() ? std::string("-") : name);
        }
        const char* label = project::GroupLabel(info.group);
        std::printf("%3d %-26s %-8s cat=%d size=%-5d %s %s\n", info.type, project::TypeName(info.type).c_str(),
                    *label ? label : "-", static_cast<int>(info.category), info.size,
                    info.handler ? "built  " : "no-handler", params.c_str());
    }
}

}  // namespace

void AddProjectCommands(CLI::App& cli, ExitCode& exit) {
    CLI::App* info = cli.add_subcommand("info", "Print facts about the engine");
    CLI::App* ops = info->add_subcommand("ops", "List every operator type: number, name, group, category, "
                                                "record size, whether it is built, parameter names; with NAME "
                                                "(or type number), that type's reference in full");
    // Held by shared pointer because parsing starts after this function has returned: the option
    // writes into this string, and the copy captured by the callback keeps it alive.
    auto opName = std::make_shared<std::string>();
    ops->add_option("name", *opName, "operator name or type number");
    // Makes `info` without a subcommand a parse error, not a silent success.
    info->require_subcommand(1);
    ops->callback([&exit, opName] {
        if (opName->empty()) {
            PrintOperators();
            return;
        }
        int type = -1;
        // Names are tried first, and only an unknown one is read as a decimal number.
        if (!project::TypeOfName(*opName, &type)) {
            char* end = nullptr;
            const long n = std::strtol(opName->c_str(), &end, 10);
            // The whole argument must be digits, after an optional sign: "12" gives type 12, while
            // "12x" stops at the x and leaves `type` alone. The last test rejects input in which
            // no number was found.
            if (end && *end == '\0' && end != opName->c_str()) type = static_cast<int>(n);
        }
        if (!project::ValidType(type)) {
            std::fprintf(stderr, "opdemo info ops: unknown operator '%s'%s\n", opName->c_str(),
                         project::SuggestOperator(*opName).c_str());
            exit.value = 1;
            return;
        }
        std::fputs(project::OperatorReferenceText(type).c_str(), stdout);
    });

    auto paths = std::make_shared<Paths>();
    CLI::App* assemble = cli.add_subcommand("asm", "Assemble project text into a binary project blob");
    assemble->add_option("input", paths->in, "project text (.proj)")->required();
    assemble->add_option("-o,--output", paths->out, "blob to write")->required();
    assemble->callback([&exit, paths] {
        const std::string& asmIn = paths->in;
        const std::string& asmOut = paths->out;
        std::vector<std::uint8_t> bytes, blob;
        std::string error;
        project::TextError textError;
        if (!project::ReadWholeFile(asmIn, &bytes, &error)) {
            std::fprintf(stderr, "opdemo asm: %s\n", error.c_str());
            exit.value = 1;
            return;
        }
        std::vector<project::TextError> warnings;
        // The view points into `bytes` without copying, so that buffer has to stay unchanged while
        // the assembler runs. The output is written only after success, so a text with errors
        // leaves an existing blob untouched.
        if (!project::Assemble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               asmIn, &blob, &textError, nullptr, nullptr, &warnings)) {
            std::fprintf(stderr, "%s\n", textError.Format().c_str());
            exit.value = 1;
            return;
        }
        // Warnings do not change the exit value, and the blob is still written.
        for (const project::TextError& w : warnings) std::fprintf(stderr, "warning: %s\n", w.Format().c_str());
        if (!project::WriteWholeFile(asmOut, blob, &error)) {
            std::fprintf(stderr, "opdemo asm: %s\n", error.c_str());
            exit.value = 1;
        }
    });

    CLI::App* disassemble = cli.add_subcommand("dis", "Disassemble a binary project blob into project text");
    disassemble->add_option("input", paths->in, "project blob")->required();
    disassemble->add_option("-o,--output", paths->out, "text file to write (default: standard output)");
    disassemble->add_option("--tempo", paths->tempo,
                            "write times as bar.beat.row on this grid: the fields of a tempo line "
                            "(\"bpm=125 speed=6 origin=2.4\") or a .proj file whose tempo line to take");
    disassemble->callback([&exit, paths] {
        const std::string& disIn = paths->in;
        const std::string& disOut = paths->out;
        std::vector<std::uint8_t> blob;
        std::string error;
        if (!project::ReadWholeFile(disIn, &blob, &error)) {
            std::fprintf(stderr, "opdemo dis: %s\n", error.c_str());
            exit.value = 1;
            return;
        }
        project::DisassembleOptions options;
        // The ending alone decides how the value is read: "song.proj" is loaded as a project,
        // anything else that is not empty is parsed as tempo fields.
        if (paths->tempo.ends_with(".proj")) {  // the tempo line of a project text
            // Loading needs somewhere to put the blob, but only the source map's tempo is used
            // here.
            std::vector<std::uint8_t> ignored;
            project::SourceMap map;
            if (!project::LoadProjectFile(paths->tempo, &ignored, &error, nullptr, &map)) {
                std::fprintf(stderr, "opdemo dis: --tempo: %s\n", error.c_str());
                exit.value = 1;
                return;
            }
            // A project can load without a tempo line. Stopping here keeps the command from
            // writing text without the grid that was asked for.
            if (!map.tempo) {
                std::fprintf(stderr, "opdemo dis: --tempo: %s has no tempo line\n", paths->tempo.c_str());
                exit.value = 1;
                return;
            }
            options.tempo = map.tempo;
        } else if (!paths->tempo.empty()) {
            project::Tempo tempo;
            if (!project::ParseTempo(paths->tempo, &tempo, &error)) {
                std::fprintf(stderr, "opdemo dis: --tempo: %s\n", error.c_str());
                exit.value = 1;
                return;
            }
            options.tempo = tempo;
        }
        const std::string text = project::Disassemble(blob, options);
        if (disOut.empty()) {
            std::cout << text;
            return;
        }
        // The span borrows the characters of `text` as bytes, so `text` must live until the write
        // returns.
        if (!project::WriteWholeFile(disOut, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                     &error)) {
            std::fprintf(stderr, "opdemo dis: %s\n", error.c_str());
            exit.value = 1;
        }
    });
}

}  // namespace app
