// The opdemo command line: each command family adds its subcommands to the application.
#pragma once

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

// module-info, sound
void AddSoundCommands(CLI::App& cli, ExitCode& exit);

}  // namespace app
