// The words of the package's commands that help and completion offer: the
// subcommands of the kind commands and of player, their options, and the
// words that an object command (ship203, planet12, base7) acts on.
#pragma once

#include <span>
#include <string_view>

namespace zembra {

// The words that one kind of object command acts on.
struct ObjectWords {
    const char* kind;                     // "ship", "planet", "base": the command is kind + digits
    std::span<const char* const> words;   // what may follow its name
};

// Every kind (ship, planet, base) with its words, read from its descriptor.
std::span<const ObjectWords> objectWords();

// The subcommands of the kind commands; those of player.
std::span<const char* const> kindSubcommands();
// The subcommands of the kind command `kind` (new and remove where it has them).
std::span<const char* const> kindSubcommands(std::string_view kind);
// The options of ship new.
std::span<const char* const> newShipOptions();
std::span<const char* const> playerSubcommands();
// The options of list and enum; the players and "all" of player enable and disable.
std::span<const char* const> listOptions();
std::span<const char* const> playerChoices();

}  // namespace zembra
