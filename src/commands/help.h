// help: the commands with one line each, and one command's subcommands,
// options and words, read from the tables the commands themselves run on
// (the kind descriptors, the player and zembra::host subcommands), so that
// what help offers is what the commands accept.
#pragma once

#include <tcl.h>

#include <span>
#include <string>

#include "commands/words.h"

namespace zembra {

// help ?topic?: the list of commands, or the text of one topic; an unknown
// topic is an error that names it.
int HelpCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);

// The text of `help` (no topic) or of `help topic` for the kinds of `words`,
// saying whether zembra::strict is on; false for a topic that is not known.
bool helpText(const char* topic, std::string* out, bool strictOn = false,
              const Vocabulary& words = builtInVocabulary());

// The topics help knows for the built-in kinds (Vocabulary::topics).
std::span<const char* const> helpTopics();

// The rest of the help topics of player, zembra::host, check, zembra::strict
// and help, after their line (the command table names them).
void playerHelp(std::string& out, const Vocabulary& words);
void hostHelp(std::string& out, const Vocabulary& words);
void checkHelp(std::string& out, const Vocabulary& words);
void strictHelp(std::string& out, const Vocabulary& words);
void topicsHelp(std::string& out, const Vocabulary& words);

}  // namespace zembra
