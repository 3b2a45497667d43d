// What Tab offers at the cursor of the line being typed: command names, the
// subcommands of the kind commands and of player, and the words that an
// object command (ship203, planet12, base7) acts on (commands/words.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/words.h"

namespace zembra {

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
// The words it offers are those of `words`, the vocabulary of the interpreter
// the line is typed to.
CompletionSite completionSite(std::string_view beforeCursor, const Vocabulary& words = builtInVocabulary());

// The names that begin with `word`, sorted, each once.
std::vector<std::string> matching(const std::vector<std::string>& names, std::string_view word);

// The longest beginning that all `names` share.
std::string commonPrefix(const std::vector<std::string>& names);

}  // namespace zembra
