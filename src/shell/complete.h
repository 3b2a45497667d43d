// What Tab offers at the cursor of the line being typed: command names, the
// subcommands of the kind commands and of player, and the words that an
// object command (ship203, planet12, base7) acts on.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The word at the cursor and what may stand there.
struct CompletionSite {
    enum class What {
        CommandName,  // the first word of a command: any command the interpreter knows
        Words,        // one of `words`
        Ids,          // the identifier of an owned record of the kind `kind` ("ship get ")
        Other,        // nothing known: an argument of some other command
    };
    What what = What::Other;
    const char* kind = nullptr;           // for What::Ids
    std::string word;                     // the part of the word typed so far
    std::span<const char* const> words;   // for What::Words
};

// Reads the text before the cursor: the command that the cursor stands in
// (after the last ";" or line break, or inside the innermost open bracket or
// brace), its first word, and the word being typed.
CompletionSite completionSite(std::string_view beforeCursor);

// The names that begin with `word`, sorted, each once.
std::vector<std::string> matching(const std::vector<std::string>& names, std::string_view word);

// The longest beginning that all `names` share.
std::string commonPrefix(const std::vector<std::string>& names);

}  // namespace zembra
