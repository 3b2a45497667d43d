// A row of a command table: what help, completion and the refusals of a
// command read of it, beside the procedure that runs it. The general
// commands (commands/commands.h), the subcommands of the kind commands
// (kinds/kind.h) and those of zembra::host are rows of this form, each
// table adding the procedure of its own kind, so that what help and
// completion offer, and which commands refuse while no host is open, is
// read from the rows the commands run from.
#pragma once

#include <string>
#include <string_view>

namespace zembra {

struct CommandRow {
    const char* name;  // as it is typed: "check", "get"
    const char* args;  // what follows it in its usage, as help shows it; none: nothing
    const char* does;  // its line in help
    bool needsHost;    // refused with the one no-host message while no host is open
    bool writes;       // may write the game's data files
};

// The usage of a row as help shows it: `prefix` (for a subcommand, its
// command and a blank), the row's name, and what follows it.
inline std::string usageOf(const CommandRow& row, std::string_view prefix = {}) {
    std::string typed = std::string(prefix) + row.name;
    return row.args != nullptr ? typed + " " + row.args : typed;
}

}  // namespace zembra
