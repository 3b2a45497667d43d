// The utility commands of the package: mem, distance, rand and player.
#pragma once

#include <tcl.h>

#include <cstdio>
#include <span>

#include "core/commandrow.h"

#include "kinds/kind.h"

namespace zembra {

int MemCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
int DistanceCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
int RandCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
int PlayerCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
void PlayerCmdHelp(Tcl_Interp* interp);

// A subcommand of player: its row, which help and completion read, and what
// runs it, with gen.hst of the host directory open in `gen`.
struct PlayerSubcommand : CommandRow {
    int (*run)(Tcl_Interp* interp, std::FILE* gen, int argc, const char** argv);
};
// The subcommands of player but player name, in help's order.
std::span<const PlayerSubcommand> playerSubcommandRows();

// The bytes of memory still available to the process.
unsigned long freeMemory();

}  // namespace zembra
