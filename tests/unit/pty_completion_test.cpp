// The pieces of the terminal shell that need no terminal: what Tab offers
// where, the prompt as the editor draws it, and where the history is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shell/complete.h"
#include "commands/help.h"
#include "kinds/keywords.h"
#include "shell/lineedit.h"

namespace zembra {
namespace {

using What = CompletionSite::What;

// The word list that a site offers, by name, for readable cases.
std::string listName(const CompletionSite& site) {
    if (site.what != What::Words) return "-";
    // A kind command's subcommands: "kind" for the ones every kind has,
    // "kind+new" for a kind that has new and remove too.
    for (const char* kind : {"ship", "planet", "base"}) {
        std::span<const char* const> subs = kindSubcommands(kind);
        if (site.words.data() == subs.data()) return subs.size() == kindSubcommands().size() ? "kind" : "kind+new";
    }
    if (site.words.data() == newShipOptions().data()) return "new options";
    if (site.words.data() == playerSubcommands().data()) return "player";
    if (site.words.data() == listOptions().data()) return "options";
    if (site.words.data() == playerChoices().data()) return "players";
    if (site.words.data() == helpTopics().data()) return "topics";
    for (const ObjectWords& k : objectWords()) {
        if (site.words.data() == k.words.data()) return k.kind;
        if (site.words.data() == builtInVocabulary().optionNames(k.kind).data()) return std::string(k.kind) + " options";
    }
    return "?";
}

TEST(CompletionSite, FindsTheCommandAndTheWordAtTheCursor) {
    struct Case {
        const char* before;
        What what;
        const char* word;
        const char* list;
    } cases[] = {
        {"", What::CommandName, "", "-"},
        {"sh", What::CommandName, "sh", "-"},
        {"  ship  l", What::Words, "l", "kind+new"},
        {"ship ", What::Words, "", "kind+new"},
        {"planet g", What::Words, "g", "kind"},
        {"base ?", What::Words, "?", "kind+new"},
        {"ship get 1", What::Ids, "1", "-"},
        {"player e", What::Words, "e", "player"},
        {"help ", What::Words, "", "topics"},     // the topics, which are commands, not files
        {"help zembra::h", What::Words, "zembra::h", "topics"},
        {"help ship ", What::Other, "", "-"},
        {"player enable 1", What::Words, "1", "players"},
        {"ship12 wa", What::Words, "wa", "ship"},
        {"ship12 warp 9 ", What::Words, "", "ship"},
        {"planet3 ", What::Words, "", "planet"},
        {"base7 t", What::Words, "t", "base"},
        {"ship wa", What::Words, "wa", "kind+new"},   // the kind command, not an object command
        {"shipx wa", What::Other, "wa", "-"},
        {"Ship1 wa", What::Other, "wa", "-"},
        {"set a [ship1 w", What::Words, "w", "ship"},
        {"set a [ship1 get warp] ", What::Other, "", "-"},
        {"set a [ship1 get warp]; pl", What::CommandName, "pl", "-"},
        {"if {$x} {base2 eng", What::Words, "eng", "base"},
        {"foreach p $l {\n  planet", What::CommandName, "planet", "-"},
        {"puts \"a; ship1 w", What::Other, "w", "-"},       // a quoted ; ends nothing
        {"puts \\[ship1 w", What::Other, "w", "-"},         // nor an escaped bracket
        {"puts \"[ship1 w", What::Words, "w", "ship"},      // a bracket in quotes does
    };
    for (const Case& c : cases) {
        CompletionSite site = completionSite(c.before);
        EXPECT_EQ(site.what, c.what) << c.before;
        EXPECT_EQ(site.word, c.word) << c.before;
        EXPECT_EQ(listName(site), c.list) << c.before;
    }
}

// The third word: the ids of owned records after get, the options after
// list and enum, the players after enable and disable; nothing known elsewhere.
TEST(CompletionSite, OffersIdsOptionsAndPlayersAsTheThirdWord) {
    struct Case {
        const char* before;
        What what;
        const char* word;
        const char* list;  // the word list, or for ids the kind
    } cases[] = {
        {"ship get ", What::Ids, "", "ship"},        {"planet get 5", What::Ids, "5", "planet"},
        {"base get 9", What::Ids, "9", "base"},      {"ship get 1 ", What::Other, "", "-"},
        {"ship free ", What::Other, "", "-"},        {"ship g ", What::Other, "", "-"},        {"ship list ", What::Words, "", "options"},
        {"base enum -p", What::Words, "-p", "options"}, {"planet list -player ", What::Other, "", "-"},
        {"player enable ", What::Words, "", "players"}, {"player disable 1", What::Words, "1", "players"},
        {"player list ", What::Other, "", "-"},       {"player enable {1 ", What::Other, "", "-"},
        // remove takes the id of a record, base new that of a planet, ship new its options
        {"ship remove ", What::Ids, "", "ship"},      {"base remove 4", What::Ids, "4", "base"},
        {"planet remove ", What::Other, "", "-"},     {"ship rem ", What::Other, "", "-"},
        {"base new ", What::Ids, "", "planet"},       {"planet new ", What::Other, "", "-"},
        {"ship new ", What::Words, "", "new options"}, {"ship new -ow", What::Words, "-ow", "new options"},
        {"ship new -owner ", What::Other, "", "-"},  {"ship new -owner 3 ", What::Words, "", "new options"},
        {"ship new -at 10 ", What::Other, "", "-"},  {"ship new -at 10 20 -h", What::Words, "-h", "new options"},
        // configure takes options and values in turn, cget one option, describe nothing
        {"ship5 conf", What::Words, "conf", "ship"},  {"ship5 configure ", What::Words, "", "ship options"},
        {"ship5 configure -wa", What::Words, "-wa", "ship options"}, {"ship5 configure -warp ", What::Other, "", "-"},
        {"ship5 configure -warp 9 -", What::Words, "-", "ship options"},
        {"planet3 cget ", What::Words, "", "planet options"}, {"base7 cget -defense ", What::Other, "", "-"},
        {"base7 describe ", What::Other, "", "-"},
    };
    for (const Case& c : cases) {
        CompletionSite site = completionSite(c.before);
        EXPECT_EQ(site.what, c.what) << c.before;
        EXPECT_EQ(site.word, c.word) << c.before;
        EXPECT_EQ(site.what == What::Ids ? std::string(site.kind) : listName(site), c.list) << c.before;
    }
    std::vector<std::string> players(playerChoices().begin(), playerChoices().end());
    EXPECT_EQ(players.size(), 12u);
    EXPECT_EQ(players.back(), "all");
}

// Every word offered after an object command is one that the keyword table
// knows as it stands (get is taken before the table).
TEST(CompletionWords, AreWordsOfTheKeywordTable) {
    for (const ObjectWords& kind : objectWords()) {
        for (const char* w : kind.words) {
            // get, configure, cget and describe are taken before the table
            if (std::strcmp(w, "get") == 0 || std::strcmp(w, "configure") == 0 || std::strcmp(w, "cget") == 0 ||
                std::strcmp(w, "describe") == 0)
                continue;
            bool inTable = false;
            for (const Keyword& row : commands) inTable = inTable || std::strcmp(row.word, w) == 0;
            EXPECT_TRUE(inTable) << kind.kind << " " << w;
            EXPECT_NE(findToken(w), T_NONE) << kind.kind << " " << w;
        }
    }
}

TEST(CompletionWords, MatchingAndTheirCommonBeginning) {
    std::vector<std::string> names = {"puts", "proc", "pwd", "planet", "player", "planet", "ship203"};
    EXPECT_EQ(matching(names, "pl"), (std::vector<std::string>{"planet", "player"}));
    EXPECT_EQ(matching(names, "ship"), (std::vector<std::string>{"ship203"}));
    EXPECT_EQ(matching(names, "x"), std::vector<std::string>{});
    EXPECT_EQ(matching(names, "").size(), 6u);
    EXPECT_EQ(commonPrefix({"planet", "player"}), "pla");
    EXPECT_EQ(commonPrefix({"torp", "torps"}), "torp");
    EXPECT_EQ(commonPrefix({"warp"}), "warp");
    EXPECT_EQ(commonPrefix({}), "");
}

TEST(PromptForTheEditor, ControlSequencesAreMarkedAndGoWithACharacter) {
    struct Case {
        const char* prompt;
        const char* marked;  // with | for the marker
    } cases[] = {
        {"% ", "% "},
        {"zembra> ", "zembra> "},
        {"\x1b[1mz\x1b[0m> ", "|\x1b[1m|z|\x1b[0m|> "},
        {"\x1b[1m\x1b[31mx ", "|\x1b[1m\x1b[31m|x "},                    // runs merged
        {"\x1b[1m% \x1b[0m", "|\x1b[1m|%|\x1b[0m| "},                    // none left at the end
        {"\x1b[1m%\x1b[0m", "|\x1b[1m\x1b[0m|%"},
        {"\x1b]0;title\a% ", "|\x1b]0;title\a|% "},
        {"a\x01" "b", "ab"},                                              // the marker itself goes
        {"\x1b[0m", ""},                                                  // nothing to show
        {"\xc3\xa9\x1b[0m> ", "\xc3\xa9|\x1b[0m|> "},                      // a character of two bytes
        {"\xc3\xa9\x1b[0m", "|\x1b[0m|\xc3\xa9"},
        {"x\ty> ", "x\ty> "},
    };
    for (const Case& c : cases) {
        std::string got = markInvisible(c.prompt, '\x01');
        for (char& ch : got)
            if (ch == '\x01') ch = '|';
        EXPECT_EQ(got, c.marked) << c.prompt;
    }
}

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HistoryFile, IsInTheHomeDirectoryUnlessZembraHistorySaysOtherwise) {
    {
        EnvVar home("HOME", "/home/host");
        EnvVar hist("ZEMBRA_HISTORY", std::nullopt);
        EXPECT_EQ(historyFilePath(), "/home/host/.zembra_history");
    }
    {
        EnvVar home("HOME", "/home/host/");
        EnvVar hist("ZEMBRA_HISTORY", std::nullopt);
        EXPECT_EQ(historyFilePath(), "/home/host/.zembra_history");
    }
    {
        EnvVar home("HOME", "/home/host");
        EnvVar hist("ZEMBRA_HISTORY", "/games/orion/history");
        EXPECT_EQ(historyFilePath(), "/games/orion/history");
    }
    {
        EnvVar home("HOME", "/home/host");
        EnvVar hist("ZEMBRA_HISTORY", "");
        EXPECT_EQ(historyFilePath(), "");
    }
}

}  // namespace
}  // namespace zembra
