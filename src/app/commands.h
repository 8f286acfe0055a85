// The opdemo command line: each command family adds its subcommands to the application.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace CLI {
class App;
}

struct Engine;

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

// the player (no command), play
void AddPlayCommands(CLI::App& cli, ExitCode& exit);
// render
void AddRenderCommands(CLI::App& cli, ExitCode& exit);
// bench
void AddBenchCommands(CLI::App& cli, ExitCode& exit);

// "A:B" with 0 <= A <= B.
bool ParseFrames(const std::string& text, long* a, long* b);
// "WxH" with each of W and H in 16..4096.
bool ParseSize(const std::string& text, int* w, int* h);
// The engine's screen inside a W x H picture: the largest 16:9 rectangle that fits.
void FitScreen(int w, int h, int* screenW, int* screenH);

// The directory files named by records are read from: `assets` when given, else the folder of the
// project file (so a project and its files travel together), else the working directory (the
// embedded production). A project file whose named files are found from the working directory and
// not beside it keeps the working directory.
std::string AssetDirFor(const std::string& assets, const std::string& projectPath);

// Takes the desktop snapshot into `e`; the note that there is no display to take it from is logged
// only when one of the projects shows the desktop.
void TakeDesktop(Engine& e, std::initializer_list<std::span<const std::uint8_t>> projects);

// module-info, sound
void AddSoundCommands(CLI::App& cli, ExitCode& exit);

}  // namespace app
