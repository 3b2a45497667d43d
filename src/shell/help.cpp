/*
 * Builds the text of the help command from the tables of kinds, subcommands and options, plus a
 * local table of general commands. HelpCmd checks the argument count and hands the topic to
 * helpText, which fills one string with the full list, a kind's topic or a general command's
 * topic. The topic writers append whole lines to that string, mostly through row and wordsRow, and
 * helpText strips the last line break. A general command appears in the list, as a topic and among
 * the topic names once it has a row in the local table.
 */
#include "shell/help.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/kind.h"
#include "core/tclresult.h"
#include "shell/check.h"
#include "shell/complete.h"
#include "shell/host.h"
#include "shell/zembra.h"

namespace zembra {

namespace {

// One line of two columns: what is typed, and what it does.
void row(std::string& out, const std::string& typed, const std::string& does) {
    char buf[512];
    // The width pads the first column to 34 characters but does not cut it: "zembra::host open DIR
    // ?-hulls DIR?" fills it exactly, and a longer text pushes the second column right.
    std::snprintf(buf, sizeof buf, "%-34s %s\n", typed.c_str(), does.c_str());
    out += buf;
}

// "label: w1 w2 ...", the words sorted.
void wordsRow(std::string& out, const std::string& label, std::vector<const char*> words) {
    // The vector came by value, so sorting leaves the caller's list alone. strcmp is needed
    // because comparing the pointers themselves would order by address.
    std::sort(words.begin(), words.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    out += label;
    out += ":";
    for (const char* w : words) {
        out += ' ';
        out += w;
    }
    out += '\n';
}

// A null args stands for a command that takes none, and then no trailing space is added.
std::string withArgs(const std::string& typed, const char* args) {
    return args != nullptr ? typed + " " + args : typed;
}

// `does` with every "<kind>" made the kind's name.
std::string forKind(const Kind& k, const char* does) {
    std::string s = does;
    // Each pass searches from the start again and swaps the marker's six characters for the name,
    // so a kind's name must not contain the marker, or the loop would not end.
    for (std::size_t at; (at = s.find("<kind>")) != std::string::npos;) s.replace(at, 6, k.name);
    return s;
}

// The options of list (enum when `enumerate`) of a kind.
std::string optionsOf(const Kind& k, bool enumerate) {
    std::string s;
    for (const ListOptionWord& o : listOptionWords()) {
        // A kind with a listFreeRefusal loses this option in list but keeps it in enum, so the two
        // option rows of a topic can differ.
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

std::string kindSummary(const Kind& k) {
    std::string s = std::string(k.nouns) + " of " + (k.file != nullptr ? k.file : "the host");
    return s + "; one of them as " + k.name + "N";
}

void kindTopic(const Kind& k, std::string& out) {
    out += std::string(k.name) + ": " + kindSummary(k) + "\n";
    for (const SubcommandHelp& sub : subcommandHelp())
        row(out, withArgs(std::string(k.name) + " " + sub.word, sub.args), forKind(k, sub.does));
    row(out, "list options:", optionsOf(k, false));
    row(out, "enum options:", optionsOf(k, true));
    std::string object = std::string(k.name) + "N";
    row(out, object, "the long form of the " + std::string(k.noun));
    row(out, object + " ?", "the usage of the object command");
    row(out, object + " WORD ?VALUE? ...", "each word in turn: sets a field, or acts (save, print, ...)");
    row(out, object + " get ?WORD?", "the value a word names (loc without one)");
    wordsRow(out, object + " words", stepWordsOf(k));
    wordsRow(out, object + " get words", getWordsOf(k));
}

// The general commands: what is typed, what it does, and the lines of their topic.
struct General {
    const char* name;
    const char* typed;
    const char* does;
    void (*more)(std::string& out);  // the rest of the topic; none: the line alone
};

// args and does are matched to playerSubcommands() by position, so a subcommand moved or inserted
// there needs the same change here. The loop stops at the shorter side: a fourth subcommand would
// not be shown until both arrays grow.
void playerMore(std::string& out) {
    static const char* const args[] = {nullptr, "X", "X"};
    static const char* const does[] = {"the players that are enabled", "enables the players X", "disables the players X"};
    std::span<const char* const> subs = playerSubcommands();
    for (std::size_t i = 0; i < subs.size() && i < std::size(args); ++i)
        row(out, withArgs(std::string("player ") + subs[i], args[i]), does[i]);
    out += "X is the word all or a list of player numbers 1..11\n";
}

void hostMore(std::string& out) {
    for (const SubcommandHelp& sub : hostSubcommandHelp())
        row(out, withArgs(std::string("zembra::host ") + sub.word, sub.args), sub.does);
}

// Declared ahead because generals points to it while its body walks generals.
void helpMore(std::string& out);

void checkMore(std::string& out) { out += std::string("check ") + checkUsageText() + "\n"; }

// A topic must equal name, while typed is only shown. The list prints the rows in this order.
const General generals[] = {
    {"player", "player SUBCOMMAND ?X?", "the players of gen.hst: list, enable, disable", playerMore},
    {"mem", "mem", "the bytes of memory still free", nullptr},
    {"distance", "distance {X Y} {X Y}", "the distance between two points, rounded", nullptr},
    {"rand", "rand ?N?", "a random number below N (0..32767 without N)", nullptr},
    {"check", "check ?OPTION ...? ?ID ...?", "the records that break the game's rules, as {kind id field value message}",
     checkMore},
    {"undo", "undo ?N? ?-force?", "takes back the writes of the last N commands, newest first", nullptr},
    {"changes", "changes ?-limit N? ?-kind K?", "the journal's commands, newest first, with the fields they changed",
     nullptr},
    {"unsaved", "unsaved", "the object commands whose records differ from what was fetched", nullptr},
    {"zembra::host", "zembra::host SUBCOMMAND", "the host directory: open, close, dir", hostMore},
    {"zembra::record", "zembra::record KIND ID", "a record of the files as a byte array", nullptr},
    {"zembra::owner", "zembra::owner KIND BYTES", "the owner word of a record's bytes (0: an empty slot)", nullptr},
    {"zembra::describe", "zembra::describe KIND ID OLD NEW",
     "the fields that differ between two records' bytes, as changes words them", nullptr},
    {"help", "help ?TOPIC?", "this list, or one command's subcommands and words", helpMore},
};

// The topics: every command help has a line for.
void helpMore(std::string& out) {
    out += "topics:";
    for (const Kind* k : kinds()) out += std::string(" ") + k->name;
    for (const General& g : generals) out += std::string(" ") + g.name;
    out += "\n";
}

void overview(std::string& out) {
    for (const Kind* k : kinds()) row(out, std::string(k->name) + " SUBCOMMAND ?ARG ...?", kindSummary(*k));
    for (const General& g : generals) row(out, g.typed, g.does);
}

}  // namespace

// Topics match whole and by case. Kinds are searched before the general commands, so a kind would
// hide a general command of the same name. out must not be null, and an unknown topic leaves it
// empty because it is cleared first.
bool helpText(const char* topic, std::string* out) {
    out->clear();
    if (topic == nullptr) {
        overview(*out);
    } else if (auto k = std::find_if(kinds().begin(), kinds().end(),
                                     [topic](const Kind* kind) { return std::strcmp(kind->name, topic) == 0; });
               k != kinds().end()) {
        kindTopic(**k, *out);
    } else {
        auto g = std::find_if(std::begin(generals), std::end(generals),
                              [topic](const General& gen) { return std::strcmp(gen.name, topic) == 0; });
        if (g == std::end(generals)) return false;
        row(*out, g->typed, g->does);
        if (g->more != nullptr) g->more(*out);
    }
    if (!out->empty() && out->back() == '\n') out->pop_back();
    return true;
}

int HelpCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    // argc counts the command word itself, so 1 means no topic and 2 means one.
    if (argc > 2) {
        setResult(interp, "wrong # args: should be \"help ?topic?\"");
        return TCL_ERROR;
    }
    std::string text;
    if (!helpText(argc == 2 ? argv[1] : nullptr, &text)) {
        // Only a given topic can fail, so argv[1] exists here. The reset matters because
        // Tcl_AppendResult adds to the result already there.
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "no help for \"", argv[1], "\"; help lists the commands", static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    setResult(interp, text.c_str());
    return TCL_OK;
}

}  // namespace zembra
