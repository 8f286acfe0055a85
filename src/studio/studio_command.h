// `opdemo studio`: the browser editor served by the engine.
#pragma once

#include "app/commands.h"

namespace studio {

void AddStudioCommand(CLI::App& cli, app::ExitCode& exit);

}  // namespace studio
