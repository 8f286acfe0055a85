// opdemo: the demo player and its tools.
#include <CLI/CLI.hpp>

#include "app/commands.h"

int main(int argc, char** argv) {
    CLI::App cli{"opdemo: a data-driven real-time demo engine and player"};
    cli.require_subcommand(0, 1);  // none: play the production
    app::ExitCode exit;
    app::AddProjectCommands(cli, exit);
    app::AddSoundCommands(cli, exit);
    app::AddShaderCommands(cli, exit);
    app::AddPlayCommands(cli, exit);
    app::AddBenchCommands(cli, exit);
    CLI11_PARSE(cli, argc, argv);
    return exit.value;
}
