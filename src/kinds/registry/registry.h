// The registry of the kinds of record: every kind with the data files its
// records live in. The package's commands (help, completion, check, the
// journal's changes and undo) read the kinds from here, so a new kind is its
// descriptor and its row here.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "kinds/kind.h"

namespace zembra {

// The kinds of record, in the order their commands are registered: ship,
// planet, base.
std::span<const Kind* const> kinds();

// The names of the kinds in their order, between them `between` and before
// the last `beforeLast`: "ship|planet|base", "ship, planet or base".
std::string kindNames(const char* between, const char* beforeLast);
// The kind called `name`; none when no kind is.
const Kind* kindCalled(const char* name);

// A data file that holds the records of a kind, as the journal names it.
struct KindFile {
    const char* file;
    long header;         // the bytes before the first record
    std::size_t size;    // the size of a record
    const char* prefix;  // the record's name: prefix and identifier
    const char* kind;    // the -kind of changes
    const Kind* described;  // the kind whose words describe its changes; none: not described
    bool mayGrow;        // a save may make the file longer (a short file's position records)
};

// Every data file of every kind.
std::span<const KindFile> kindFiles();

}  // namespace zembra
