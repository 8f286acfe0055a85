// The opdemo command line: each command family adds its subcommands to the application.
#pragma once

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
// hlsl
void AddShaderCommands(CLI::App& cli, ExitCode& exit);

// the player (no command), play, render
void AddPlayCommands(CLI::App& cli, ExitCode& exit);
// bench
void AddBenchCommands(CLI::App& cli, ExitCode& exit);

// "A:B" with 0 <= A <= B.
bool ParseFrames(const std::string& text, long* a, long* b);

// The directory files named by records are read from: `assets` when given, else the folder of the
// project file (so a project and its files travel together), else the working directory (the
// embedded production). A project file whose named files are found from the working directory and
// not beside it keeps the working directory.
std::string AssetDirFor(const std::string& assets, const std::string& projectPath);

// module-info, sound
void AddSoundCommands(CLI::App& cli, ExitCode& exit);

}  // namespace app
