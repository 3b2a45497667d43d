// The registry of the kinds of record: every kind with the data files its
// records live in. The package's commands (help, completion, check, the
// journal's changes and undo) read the kinds from the registry of their
// interpreter, so a new kind is its descriptor and its row in a registry.
//
// A registry is a value: built once and never changed, it is shared by
// whoever holds it (the interpreters of several threads among them). The
// built-in one holds the kinds of the game; `with` makes another that holds
// one more, which an interpreter is given before its commands are registered
// (commands/words.h, useKinds).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kinds/kind.h"

namespace zembra {

// A data file that holds the records of a kind, as the journal names it.
struct KindFile {
    const char* file;
    long header;         // the bytes before the first record
    std::size_t size;    // the size of a record
    bool describes;      // the kind's words describe its changes (else they go undescribed)
    bool mayGrow;        // a save may make the file longer (a short file's position records)
    // The kind whose records it holds: its name is the records' prefix
    // ("ship28") and the -kind of changes. Set by the registry.
    const Kind* kind = nullptr;
};

// One row of a registry: a kind and the data files of its records.
struct KindRow {
    const Kind* kind;
    std::span<const KindFile> files;
};

class KindRegistry {
public:
    explicit KindRegistry(std::vector<KindRow> rows);

    // The kinds of the game: ship, planet, base.
    static const std::shared_ptr<const KindRegistry>& builtIn();
    // This registry with one more kind after its own.
    std::shared_ptr<const KindRegistry> with(const KindRow& row) const;

    // The kinds, in the order their commands are registered.
    std::span<const Kind* const> kinds() const { return kinds_; }
    // Every data file of every kind.
    std::span<const KindFile> files() const { return files_; }
    // The names of the kinds in their order, between them `between` and before
    // the last `beforeLast`: "ship|planet|base", "ship, planet or base".
    std::string names(const char* between, const char* beforeLast) const;
    // The kind called `name`; none when no kind is.
    const Kind* called(std::string_view name) const;

private:
    std::vector<KindRow> rows_;
    std::vector<const Kind*> kinds_;
    std::vector<KindFile> files_;
};

// The kinds of the built-in registry.
std::span<const Kind* const> kinds();

}  // namespace zembra
