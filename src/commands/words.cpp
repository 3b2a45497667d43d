/*
 * Builds word lists from a kind registry and serves them as spans of C strings. The Vocabulary
 * constructor does all the work once; later calls are lookups by index or by kind name.
 * vocabularyOf picks the set stored in a host by useKinds, or else the built-in set, while the
 * free functions at the end take no interpreter and so never see the stored one.
 */
#include "commands/words.h"

#include <vector>

#include "commands/commands.h"
#include "commands/utilities.h"
#include "core/host.h"
#include "kinds/kind.h"
#include "kinds/ship/shipmod.h"

namespace zembra {

namespace {

constexpr const char* kPlayerChoices[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "all"};

// The words that an object command of the kind acts on (the ones every kind
// has, the kind's own, its fields; help reads the same), the get word, and
// configure, cget and describe for a kind with options.
std::vector<const char*> wordsOf(const Kind& k) {
    std::vector<const char*> words = objectWordsOf(k);
    words.push_back("get");
    // A kind with no options gets neither these three words nor, from optionNamesOf, any option
    // names.
    if (!k.options.empty()) words.insert(words.end(), {"configure", "cget", "describe"});
    return words;
}

std::vector<const char*> optionNamesOf(const Kind& k) {
    std::vector<const char*> names;
    for (const Option& o : k.options) names.push_back(o.name);
    return names;
}

// The options of list and enum, as the kind commands recognise them.
const std::vector<const char*>& listOptionNames() {
    // Built on the first call and kept for the life of the program, so spans made from it stay
    // valid.
    static const std::vector<const char*> names = [] {
        std::vector<const char*> v;
        for (const ListOptionWord& o : listOptionWords()) v.push_back(o.word);
        return v;
    }();
    return names;
}

// The vocabulary an interpreter was given, kept by its host across opens and closes.
struct VocabularyPart : HostPart {
    std::shared_ptr<const Vocabulary> vocabulary;
};

}  // namespace

// The body must read kinds_, since the parameter is empty after the move.
Vocabulary::Vocabulary(std::shared_ptr<const KindRegistry> kinds) : kinds_(std::move(kinds)) {
    // The lists are filled in registry order, so index i means the same kind in each; the lookups
    // by name depend on it.
    for (const Kind* k : kinds_->kinds()) {
        lists_.push_back(wordsOf(*k));
        subcommands_.push_back(subcommandWordsOf(*k));
        options_.push_back(optionNamesOf(*k));
        topics_.push_back(k->name);
    }
    // Each row's span points into the storage of lists_[i], so lists_ must not change from here
    // on.
    for (std::size_t i = 0; i < lists_.size(); ++i) table_.push_back({kinds_->kinds()[i]->name, lists_[i]});
    for (const Command& g : commandTable()) topics_.push_back(g.name);
}

std::span<const char* const> Vocabulary::kindSubcommands(std::string_view kind) const {
    for (std::size_t i = 0; i < kinds_->kinds().size(); ++i)
        if (kind == kinds_->kinds()[i]->name) return subcommands_[i];
    // An unknown name gets the common subcommands here, but an empty span from optionNames.
    return subcommandWords();
}

std::span<const char* const> Vocabulary::optionNames(std::string_view kind) const {
    for (std::size_t i = 0; i < kinds_->kinds().size(); ++i)
        if (kind == kinds_->kinds()[i]->name) return options_[i];
    return {};
}

const Vocabulary& builtInVocabulary() {
    static const Vocabulary words(KindRegistry::builtIn());
    return words;
}

const Vocabulary& vocabularyOf(Host& host) {
    const std::shared_ptr<const Vocabulary>& given = host.kept<VocabularyPart>().vocabulary;
    return given ? *given : builtInVocabulary();
}

const Vocabulary& vocabularyOf(Tcl_Interp* interp) {
    Host* host = Host::of(interp);
    return host != nullptr ? vocabularyOf(*host) : builtInVocabulary();
}

void useKinds(Tcl_Interp* interp, std::shared_ptr<const KindRegistry> kinds) {
    // This drops the host's hold on the earlier vocabulary, so a reference got from vocabularyOf
    // before this call must not be used after it unless something else holds that vocabulary.
    Host::attach(interp).kept<VocabularyPart>().vocabulary = std::make_shared<const Vocabulary>(std::move(kinds));
}

std::span<const ObjectWords> objectWords() { return builtInVocabulary().objectWords(); }
std::span<const char* const> kindSubcommands() { return subcommandWords(); }
std::span<const char* const> kindSubcommands(std::string_view kind) {
    return builtInVocabulary().kindSubcommands(kind);
}
std::span<const char* const> newShipOptions() { return shipKind.newWords.options; }
std::span<const char* const> playerSubcommands() {
    static const std::vector<const char*> names = [] {
        std::vector<const char*> out;
        for (const PlayerSubcommand& s : playerSubcommandRows()) out.push_back(s.name);
        return out;
    }();
    return names;
}
std::span<const char* const> listOptions() { return listOptionNames(); }
std::span<const char* const> playerChoices() { return kPlayerChoices; }

}  // namespace zembra
