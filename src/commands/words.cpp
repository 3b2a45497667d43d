#include "commands/words.h"

#include <vector>

#include "commands/utilities.h"
#include "kinds/kind.h"
#include "kinds/registry/registry.h"

namespace zembra {

namespace {

constexpr const char* kPlayerSubcommands[] = {"list", "enable", "disable"};
constexpr const char* kPlayerChoices[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "all"};

// The words that an object command of the kind acts on (the ones every kind
// has, the kind's own, its fields; help reads the same) and the get word.
std::vector<const char*> wordsOf(const Kind& k) {
    std::vector<const char*> words = objectWordsOf(k);
    words.push_back("get");
    return words;
}

// The kinds and their words, worked out once from the descriptors: the
// words of their object commands, and the subcommands of each kind command.
struct KindWords {
    std::vector<std::vector<const char*>> lists;
    std::vector<ObjectWords> table;
    std::vector<std::vector<const char*>> subcommands;
    KindWords() {
        for (const Kind* k : kinds()) lists.push_back(wordsOf(*k));
        for (std::size_t i = 0; i < lists.size(); ++i) table.push_back({kinds()[i]->name, lists[i]});
        for (const Kind* k : kinds()) subcommands.push_back(subcommandWordsOf(*k));
    }
};

const KindWords& allKindWords() {
    static const KindWords words;
    return words;
}

const std::vector<ObjectWords>& kindWords() { return allKindWords().table; }

// The options of ship new, sorted.
constexpr const char* kNewShipOptions[] = {"-at", "-hull", "-owner", "-planet"};

// The options of list and enum, as the kind commands recognise them.
const std::vector<const char*>& listOptionNames() {
    static const std::vector<const char*> names = [] {
        std::vector<const char*> v;
        for (const ListOptionWord& o : listOptionWords()) v.push_back(o.word);
        return v;
    }();
    return names;
}

}  // namespace

std::span<const ObjectWords> objectWords() { return kindWords(); }
std::span<const char* const> kindSubcommands() { return subcommandWords(); }
std::span<const char* const> kindSubcommands(std::string_view kind) {
    for (std::size_t i = 0; i < kinds().size(); ++i)
        if (kind == kinds()[i]->name) return allKindWords().subcommands[i];
    return subcommandWords();
}
std::span<const char* const> newShipOptions() { return kNewShipOptions; }
std::span<const char* const> playerSubcommands() { return kPlayerSubcommands; }
std::span<const char* const> listOptions() { return listOptionNames(); }
std::span<const char* const> playerChoices() { return kPlayerChoices; }

}  // namespace zembra
