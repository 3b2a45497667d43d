/*
 * Works out from the text before the cursor which words may stand there, and narrows a list of
 * names to those that fit. completionSite cuts out the innermost command with commandStart, splits
 * it at blanks, and picks a case from the index of the word being typed and the words before it.
 * For command names and identifiers it reports just the sort of choice, so the caller has to
 * gather those names; matching then filters such a list and commonPrefix finds how far it can be
 * typed ahead. Nothing here keeps state between calls.
 */
#include "shell/complete.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kinds/kind.h"
#include "core/numbers.h"
#include "commands/help.h"
#include "commands/utilities.h"
#include "commands/words.h"

namespace zembra {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Where the command that the cursor stands in begins.
std::size_t commandStart(std::string_view text) {
    // One entry for each open bracket or brace: where the current command in it starts, and
    // whether a double quote is open at that level.
    struct Level {
        std::size_t start;
        bool quoted;
    };
    std::vector<Level> levels{{0, false}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        Level& top = levels.back();
        char c = text[i];
        if (c == '\\') {
            // The escaped character is skipped, so a backslashed bracket, quote or semicolon has
            // no effect on the levels.
            ++i;
        } else if (c == '[' || (c == '{' && !top.quoted)) {
            // A bracket opens a command even inside quotes, a brace does not. In "ship get [base "
            // the bracket is at 9, so the inner command starts at 10.
            levels.push_back({i + 1, false});
        } else if (c == ']' || (c == '}' && !top.quoted)) {
            // The outermost level is never popped, so an unmatched closer still leaves an entry
            // for back() to read.
            if (levels.size() > 1) levels.pop_back();
        } else if (c == '"') {
            top.quoted = !top.quoted;
        } else if ((c == ';' || c == '\n') && !top.quoted) {
            top.start = i + 1;
        }
    }
    return levels.back().start;
}

// "ship" followed by at least one digit, and so on: the kind it names, if any.
const ObjectWords* objectKind(const Vocabulary& vocabulary, std::string_view name) {
    for (const ObjectWords& k : vocabulary.objectWords()) {
        std::size_t n = std::strlen(k.kind);
        if (name.size() > n && name.substr(0, n) == k.kind &&
            std::all_of(name.begin() + n, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return &k;
    }
    return nullptr;
}

// The option of new that `word` names (the whole option or the beginning of
// one, the first in the options' order), or none.
int newOption(const NewWords& words, std::string_view word) {
    // An empty word would otherwise count as the beginning of the first option.
    if (word.empty() || word[0] != '-') return -1;
    for (std::size_t o = 0; o < words.options.size(); ++o)
        if (std::string_view(words.options[o]).substr(0, word.size()) == word) return static_cast<int>(o);
    return -1;
}

// Whether the word at `index` (2 or more) of "<kind> new ..." is a value of
// one of new's options: it stands within the count of values after one.
bool isOptionValue(const NewWords& nw, const std::vector<std::string_view>& words, std::size_t index) {
    // k is the distance back from the word; the search ends at word 2, the first that can be an
    // option of new.
    for (std::size_t k = 1; index - k >= 2; ++k) {
        int o = newOption(nw, words[index - k]);
        if (o < 0 || static_cast<std::size_t>(o) >= nw.values.size()) continue;
        // An option at word 2 that takes 2 values claims words 3 and 4 (k is 1 and 2) but not word
        // 5 (k is 3).
        if (static_cast<std::size_t>(nw.values[static_cast<std::size_t>(o)]) >= k) return true;
    }
    return false;
}

}  // namespace

CompletionSite completionSite(std::string_view beforeCursor, const Vocabulary& vocabulary) {
    std::string_view command = beforeCursor.substr(commandStart(beforeCursor));
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && isBlank(command[i])) ++i;
        std::size_t from = i;
        while (i < command.size() && !isBlank(command[i])) ++i;
        if (i > from) words.push_back(command.substr(from, i - from));
    }
    CompletionSite site;
    bool midWord = !command.empty() && !isBlank(command.back()) && !words.empty();
    // "ship get" is still typing word 1, while "ship get " stands at word 2 with nothing typed
    // yet.
    std::size_t index = midWord ? words.size() - 1 : words.size();
    if (midWord) site.word = std::string(words.back());
    if (index == 0) {
        site.what = CompletionSite::What::CommandName;
        return site;
    }
    std::string_view first = words[0];
    const Kind* kind = vocabulary.kinds().called(first);
    std::string second = words.size() > 1 ? std::string(words[1]) : std::string();
    // Sub::Unknown stands in when there is no kind, so the cases below that test for Sub::New may
    // use kind without a null check.
    Sub sub = kind != nullptr ? chooseSub(*kind, second.c_str()) : Sub::Unknown;
    if (index == 1 && kind != nullptr) {
        site.what = CompletionSite::What::Words;
        site.words = vocabulary.kindSubcommands(kind->name);
    } else if (index == 2 && kind != nullptr && (sub == Sub::Get || sub == Sub::Remove)) {
        site.what = CompletionSite::What::Ids;
        site.kind = kind->name;
    } else if (index == 2 && sub == Sub::New && kind->newWords.idOf != nullptr) {
        site.what = CompletionSite::What::Ids;  // the record it is made at ("base new " takes a planet)
        site.kind = kind->newWords.idOf;
    } else if (index >= 2 && sub == Sub::New && !kind->newWords.options.empty() &&
               !isOptionValue(kind->newWords, words, index)) {
        site.what = CompletionSite::What::Words;
        site.words = kind->newWords.options;
    } else if (index == 2 && kind != nullptr &&
               (chooseSub(second.c_str()) == Sub::List || chooseSub(second.c_str()) == Sub::Enum)) {
        site.what = CompletionSite::What::Words;
        site.words = listOptions();
    } else if (index == 1 && first == "help") {
        site.what = CompletionSite::What::Words;  // the topics, which are command names
        site.words = vocabulary.topics();
    } else if (index == 1 && first == "player") {
        site.what = CompletionSite::What::Words;
        site.words = playerSubcommands();
    } else if (index == 2 && first == "player" &&
               (beginsWith(second.c_str(), "enable", 6) || beginsWith(second.c_str(), "disable", 7))) {
        site.what = CompletionSite::What::Words;
        site.words = playerChoices();
    } else if (const ObjectWords* object = objectKind(vocabulary, first)) {
        // configure takes option and value in turn, cget one option.
        std::span<const char* const> options = vocabulary.optionNames(object->kind);
        bool configure = index >= 2 && second == "configure" && !options.empty();
        bool cget = index >= 2 && second == "cget" && !options.empty();
        // Word 2 after configure is an option, word 3 its value, word 4 an option again, so odd
        // positions offer nothing. Neither does a second word after cget or anything after
        // describe.
        if ((configure && index % 2 == 1) || (cget && index > 2) || (index >= 2 && second == "describe")) return site;
        site.what = CompletionSite::What::Words;
        site.words = configure || cget ? options : object->words;
    }
    return site;
}

std::vector<std::string> matching(const std::vector<std::string>& names, std::string_view word) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (std::string_view(n).substr(0, word.size()) == word) out.push_back(n);
    std::sort(out.begin(), out.end());
    // unique drops only neighbouring duplicates, so the sort has to come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string commonPrefix(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string prefix = names.front();
    for (const std::string& n : names) {
        std::size_t k = 0;
        while (k < prefix.size() && k < n.size() && prefix[k] == n[k]) ++k;
        // The prefix can only shrink: "list" and then "limit" leave "li".
        prefix.resize(k);
    }
    return prefix;
}

}  // namespace zembra
