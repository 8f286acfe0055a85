// The opdemo command line: each command family adds its subcommands to the application.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace CLI {
class App;
}

namespace app {

// What a subcommand callback leaves for main to return.
struct ExitCode {
    int value = 0;
};

// info ops, asm, dis
void AddProjectCommands(CLI::App& cli, ExitCode& exit);
// hlsl, shaders
void AddShaderCommands(CLI::App& cli, ExitCode& exit);
// Runs a project's preparation frame on a headless OpenGL ES device: every program its records make
// is translated (and built as GLSL ES 3.00) into the compiler's cache. False with `error` set.
bool PrepareOnEs(std::span<const std::uint8_t> blob, const std::string& assets, std::string* error);

// export-web
void AddExportCommands(CLI::App& cli, ExitCode& exit);

// the player (no command), play, render
void AddPlayCommands(CLI::App& cli, ExitCode& exit);
// bench
void AddBenchCommands(CLI::App& cli, ExitCode& exit);

// "A:B" with 0 <= A <= B.
bool ParseFrames(const std::string& text, long* a, long* b);

// module-info, sound
void AddSoundCommands(CLI::App& cli, ExitCode& exit);

}  // namespace app
