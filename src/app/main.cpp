// opdemo: the demo player and its tools.
#include <malloc.h>

#include <CLI/CLI.hpp>

#include "app/commands.h"
#include "studio/studio_command.h"

int main(int argc, char** argv) {
    // The GL driver allocates and frees vertex buffers of several megabytes on every draw of a
    // large mesh. With the allocator's defaults each such block is a fresh mapping (or the heap top
    // is given back and taken again), and every page of it faults in anew: a third of the frame time
    // of instanced scenes. Blocks up to the largest threshold stay in the heap, and the heap keeps
    // what was freed, so resident memory stays at its high-water mark instead.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    CLI::App cli{"opdemo: a data-driven real-time demo engine and player"};
    cli.require_subcommand(0, 1);  // none: play the production
    app::ExitCode exit;
    app::AddProjectCommands(cli, exit);
    app::AddSoundCommands(cli, exit);
    app::AddShaderCommands(cli, exit);
    app::AddPlayCommands(cli, exit);
    app::AddRenderCommands(cli, exit);
    app::AddBenchCommands(cli, exit);
    studio::AddStudioCommand(cli, exit);
    app::AddExportCommands(cli, exit);
    CLI11_PARSE(cli, argc, argv);
    return exit.value;
}
