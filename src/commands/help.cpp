/*
 * Builds the text of help from the kind descriptors and command tables, so a new row there shows
 * up here without an edit. HelpCmd takes the vocabulary and strict setting of its interpreter and
 * calls helpText, which writes either the list of commands, a kind's topic, or a general command's
 * line followed by its `more` function. Each of these appends finished lines to one string, nearly
 * all of them through row or wrapped, which keep the columns and the width. Nothing is stored
 * between calls.
 */
#include "commands/help.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kinds/kind.h"
#include "core/tclresult.h"
#include "commands/check.h"
#include "commands/words.h"
#include "commands/commands.h"
#include "commands/utilities.h"
#include "kinds/registry/registry.h"

namespace zembra {

namespace {

// The width help's lines keep to: a terminal's 80 columns, less one.
constexpr std::size_t kWidth = 79;

// A line of help and its line break, broken between words where it would be
// wider than kWidth; the lines it continues on begin with `indent` blanks. A
// word wider than a line has it to itself.
void wrapped(std::string& out, const std::string& line, std::size_t indent) {
    // `width` counts the bytes on the current output line, and `start` marks where this call began
    // appending, as `out` may already hold earlier lines.
    std::size_t start = out.size(), width = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t blanks = line.find_first_not_of(' ', i);
        if (blanks == std::string::npos) break;
        std::size_t end = line.find(' ', blanks);
        if (end == std::string::npos) end = line.size();
        std::string word = line.substr(blanks, end - blanks);
        // A word may end exactly at kWidth: at width 74, one blank and 4 letters make 79 and stay,
        // while at width 75 they make 80 and move down. Without the `width > indent` test, a word
        // too wide for any line would be preceded by an empty continuation line.
        if (width > indent && width + (blanks - i) + word.size() > kWidth) {
            out += '\n' + std::string(indent, ' ');
            width = indent;
        } else {
            // Runs of blanks inside a line are kept as they are, which preserves the padding that
            // row puts between its columns. At a break they are dropped.
            out.append(blanks - i, ' ');
            width += blanks - i;
        }
        out += word;
        width += word.size();
        i = end;
    }
    // Reached with nothing appended only when the line is empty or all blanks; it is then copied
    // unchanged.
    if (out.size() == start) out += line;
    out += '\n';
}

// The second column starts after 34 bytes and one blank, so its text has 79 - 35 = 44 bytes on
// each line. A longer first column isn't cut: it pushes the second one to the right.
constexpr int kTypedColumn = 34;

// One line of two columns: what is typed, and what it does.
void row(std::string& out, const std::string& typed, const std::string& does) {
    // Both columns together hold at most 511 bytes; snprintf cuts what is longer.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%-*s %s", kTypedColumn, typed.c_str(), does.c_str());
    wrapped(out, buf, kTypedColumn + 1);
}

// "label: w1 w2 ...", the words sorted.
void wordsRow(std::string& out, const std::string& label, std::vector<const char*> words) {
    // Compares the text, since the default order of `const char*` would be that of the addresses.
    // The vector is a copy, so the caller's order stays.
    std::sort(words.begin(), words.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    std::string line = label + ":";
    for (const char* w : words) {
        line += ' ';
        line += w;
    }
    wrapped(out, line, 4);
}

// `does` with every "<kind>" made the kind's name.
std::string forKind(const Kind& k, const char* does) {
    std::string s = does;
    // The search restarts from the beginning after each replacement, so a kind's name must not
    // itself contain "<kind>", or the loop would not end. The 6 is the length of that mark.
    for (std::size_t at; (at = s.find("<kind>")) != std::string::npos;) s.replace(at, 6, k.name);
    return s;
}

// The options of list (enum when `enumerate`) of a kind.
std::string optionsOf(const Kind& k, bool enumerate) {
    std::string s;
    for (const ListOptionWord& o : listOptionWords()) {
        // A kind with a listFreeRefusal doesn't get the Free option in its list line, but its enum
        // line still shows it.
        if (o.kind == ListOption::Free && !enumerate && k.listFreeRefusal != nullptr) continue;
        if (!s.empty()) s += ' ';
        s += o.word;
        if (o.args == nullptr) continue;
        // -loc with no position means (0, 0) for a kind that allows it.
        bool optional = o.kind == ListOption::Loc && k.locMissing == LocMissing::Origin;
        s += optional ? std::string(" ?") + o.args + "?" : std::string(" ") + o.args;
    }
    return s;
}

// Serves both the list of commands and the head of a kind's topic. With the name ship, the nouns
// ships and a null file it gives "ships of the host; one of them as shipN".
std::string kindSummary(const Kind& k) {
    std::string s = std::string(k.nouns) + " of " + (k.file != nullptr ? k.file : "the host");
    return s + "; one of them as " + k.name + "N";
}

void kindTopic(const Kind& k, std::string& out) {
    out += std::string(k.name) + ": " + kindSummary(k) + "\n";
    for (const CommandRow& sub : subcommandRowsOf(k)) row(out, usageOf(sub, std::string(k.name) + " "), forKind(k, sub.does));
    row(out, "list options:", optionsOf(k, false));
    row(out, "enum options:", optionsOf(k, true));
    std::string object = std::string(k.name) + "N";
    row(out, object, "the long form of the " + std::string(k.noun));
    row(out, object + " ?", "the usage of the object command");
    row(out, object + " WORD ?VALUE? ...", "each word in turn: sets a field, or acts (save, print, ...)");
    row(out, object + " get ?WORD?", "the value a word names (loc without one)");
    row(out, object + " configure ?-OPTION ?VALUE ...??",
        "every field by its option: all as -option value pairs, one as a pair, or sets them (all or none)");
    row(out, object + " cget -OPTION", "the value of one field by its option");
    row(out, object + " describe", "the record with its owner's race and its parts by name, as key value pairs");
    std::string options = object + " options:";
    // Options keep the order of the kind's own table, unlike the two lines of words after them,
    // which wordsRow sorts.
    for (const Option& o : k.options) options += std::string(" ") + o.name;
    wrapped(out, options, 4);
    wordsRow(out, object + " words", stepWordsOf(k));
    wordsRow(out, object + " get words", getWordsOf(k));
}

}  // namespace

// This and the next four functions match the type of Command::more, which is why they take a
// vocabulary even where they don't use it. helpText calls them after it has written the command's
// own line, so they add only what follows it.
void playerHelp(std::string& out, const Vocabulary&) {
    for (const CommandRow& sub : playerSubcommandRows()) row(out, usageOf(sub, "player "), sub.does);
    wrapped(out, "X is the word all or a list of player numbers 1..11", 4);
    row(out, "player name N ?-long|-short|-adjective?", "player N's race as race.nm names it (N when it is missing)");
}

void hostHelp(std::string& out, const Vocabulary&) {
    for (const HostSubcommand& sub : hostSubcommands()) row(out, usageOf(sub, "zembra::host "), sub.does);
}

void checkHelp(std::string& out, const Vocabulary& words) {
    wrapped(out, "check " + checkUsageText(words.kinds()), 4);
}

void strictHelp(std::string& out, const Vocabulary&) {
    wrapped(out,
            "when on: a subcommand or option is a whole word or the beginning of only one; a value is a whole integer "
            "that its field holds, an id 1..500, a player 1..11; a command with a refused word changes nothing; "
            "save refuses what check flags; in an interactive session bang asks before it clears anything",
            4);
    wrapped(out,
            "on by default in an interactive session (standard input and output a terminal), off in scripts, "
            "pipes and the package; set zembra::strict 0 or 1 turns it off or on",
            4);
}

// The topics: every command help has a line for.
void topicsHelp(std::string& out, const Vocabulary& words) {
    std::string line = "topics:";
    for (const char* t : words.topics()) line += std::string(" ") + t;
    wrapped(out, line, 4);
}

namespace {

// What a general command does, with whether zembra::strict is on.
std::string doesNow(const Command& g, bool strictOn) {
    // The row is recognised by its `more` pointer, not by its name: whichever row carries
    // strictHelp gets the state appended.
    if (g.more != strictHelp) return g.does;
    return std::string(g.does) + (strictOn ? ": on" : ": off");
}

// Kinds come first, in registry order, then the general commands in table order.
void overview(std::string& out, bool strictOn, const KindRegistry& kinds) {
    for (const Kind* k : kinds.kinds()) row(out, std::string(k->name) + " SUBCOMMAND ?ARG ...?", kindSummary(*k));
    for (const Command& g : commandTable()) row(out, usageOf(g), doesNow(g, strictOn));
}

}  // namespace

std::span<const char* const> helpTopics() { return builtInVocabulary().topics(); }

// `out` is emptied first, so it is empty when the result is false. Kinds are looked up before the
// command table, so a kind hides a general command of the same name. A general command must be
// named in full.
bool helpText(const char* topic, std::string* out, bool strictOn, const Vocabulary& words) {
    out->clear();
    if (topic == nullptr) {
        overview(*out, strictOn, words.kinds());
    } else if (const Kind* k = words.kinds().called(topic)) {
        kindTopic(*k, *out);
    } else {
        std::span<const Command> table = commandTable();
        auto g = std::find_if(table.begin(), table.end(),
                              [topic](const Command& gen) { return std::strcmp(gen.name, topic) == 0; });
        if (g == table.end()) return false;
        row(*out, usageOf(*g), doesNow(*g, strictOn));
        if (g->more != nullptr) g->more(*out, words);
    }
    // Every line ends in a line break; the last one is taken off so that the result doesn't end in
    // an empty line.
    if (!out->empty() && out->back() == '\n') out->pop_back();
    return true;
}

int HelpCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    if (argc > 2) {
        setResult(interp, "wrong # args: should be \"help ?topic?\"");
        return TCL_ERROR;
    }
    std::string text;
    // A null topic never makes helpText return false, so argv[1] exists whenever the error below
    // is built.
    if (!helpText(argc == 2 ? argv[1] : nullptr, &text, strictEditing(interp), vocabularyOf(interp))) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "no help for \"", argv[1], "\"; help lists the commands", static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    setResult(interp, text.c_str());
    return TCL_OK;
}

}  // namespace zembra
