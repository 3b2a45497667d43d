// The words of the package's commands that help and completion offer: the
// subcommands of the kind commands and of player, their options, the words
// that an object command (ship203, planet12, base7) acts on, and help's
// topics, all read from the kinds of an interpreter's registry.
#pragma once

#include <tcl.h>

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/commandrow.h"
#include "kinds/registry/registry.h"

namespace zembra {

// The words that one kind of object command acts on.
struct ObjectWords {
    const char* kind;                     // "ship", "planet", "base": the command is kind + digits
    std::span<const char* const> words;   // what may follow its name
};

// The kinds an interpreter's commands are made for, with the words that help
// and completion offer for them, worked out once when it is built. Never
// changed once built, it is shared by whoever holds it, in any thread.
class Vocabulary {
public:
    explicit Vocabulary(std::shared_ptr<const KindRegistry> kinds);
    Vocabulary(const Vocabulary&) = delete;
    Vocabulary& operator=(const Vocabulary&) = delete;

    const KindRegistry& kinds() const { return *kinds_; }
    const std::shared_ptr<const KindRegistry>& registry() const { return kinds_; }
    // Every kind with the words of its object commands.
    std::span<const ObjectWords> objectWords() const { return table_; }
    // The subcommands of the kind command `kind` (new and remove where it
    // has them); those that every kind has for a name that is none.
    std::span<const char* const> kindSubcommands(std::string_view kind) const;
    // The topics help knows, in its order: the kinds, then the general commands.
    std::span<const char* const> topics() const { return topics_; }
    // The option names of configure and cget of the kind `kind` ("-warp");
    // none for a kind without options or a name that is none.
    std::span<const char* const> optionNames(std::string_view kind) const;

private:
    std::shared_ptr<const KindRegistry> kinds_;
    std::vector<std::vector<const char*>> lists_;
    std::vector<ObjectWords> table_;
    std::vector<std::vector<const char*>> subcommands_;
    std::vector<std::vector<const char*>> options_;
    std::vector<const char*> topics_;
};

// The vocabulary of the built-in kinds.
const Vocabulary& builtInVocabulary();
// The vocabulary of an interpreter: the one useKinds gave it, else the built-in one.
const Vocabulary& vocabularyOf(Tcl_Interp* interp);
class Host;
const Vocabulary& vocabularyOf(Host& host);
// Makes the kinds of `kinds` those of the interpreter's commands, help and
// completion, in place of the built-in ones: before registerCommands, which
// creates a kind command for each of them.
void useKinds(Tcl_Interp* interp, std::shared_ptr<const KindRegistry> kinds);

// The words of the built-in vocabulary: every kind with its words, and the
// subcommands of the kind commands (of the kind `kind`).
std::span<const ObjectWords> objectWords();
std::span<const char* const> kindSubcommands();
std::span<const char* const> kindSubcommands(std::string_view kind);

// The options of ship new, as the ship kind gives them (Kind::newWords).
std::span<const char* const> newShipOptions();
// The names of the subcommands of player (commands/utilities.h) but player name.
std::span<const char* const> playerSubcommands();
// The options of list and enum; the players and "all" of player enable and disable.
std::span<const char* const> listOptions();
std::span<const char* const> playerChoices();

}  // namespace zembra
