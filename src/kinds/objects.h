// What the kind command, the object command and the procedures that create
// them share: the record an object command owns, the set its host keeps them
// in, and the pieces both commands report and write records with.
#pragma once

#include <tcl.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "kinds/kind.h"

namespace zembra {

// The record an object command owns, as the client data of the command.
struct ObjectRecord {
    const Kind& kind;
    std::uint64_t serial = 0;  // which object this is, not only where it lives
    std::vector<std::uint8_t> bytes;
    unsigned generation = 0;  // which opening of the kind's file it was fetched under
    std::vector<std::uint8_t> fetched;  // the record as fetched or last saved: what `unsaved` compares
    Tcl_Interp* interp = nullptr;       // the interpreter whose command owns it
    // The record as the file held it; the saves and bangs of the other object
    // commands of the interpreter keep it up to date (see wroteRecord).
    mutable OnDisk disk;
    // Its place among the host's live objects, which drop it in one move.
    mutable std::size_t live = 0;
};

using Object = ObjectRecord;

// The host that keeps the object commands of `interp`: its own, or the
// current one for an interpreter that has none (a test that created the kind
// commands alone).
std::vector<const Object*>& liveObjects(Tcl_Interp* interp);
// Adds `object` to the live objects of its interpreter's host; drops it.
void addLive(Tcl_Interp* interp, const Object* object);
void dropLive(const Object* object);

// A record of the kind's size, all zeros.
std::vector<std::uint8_t> newRecord(const Kind& k);

// The delete procedure of an object command: forgets and frees its record.
void releaseObject(ClientData data);

// "<prefix><n>" in a buffer of its own; a record identifier is a 16-bit number.
struct ObjectName {
    char text[32];
    ObjectName(const char* prefix, int n) {
        std::size_t len = std::strlen(prefix);
        if (len > sizeof text - 8) len = sizeof text - 8;
        std::memcpy(text, prefix, len);
        *std::to_chars(text + len, text + sizeof text - 1, n).ptr = '\0';
    }
};

// The result "<kind><n><word>" ("ship28 saved"), made without a format.
void resultWithWord(Tcl_Interp* interp, const ObjectName& name, const char* word);

// Refuses a command that would write in a host opened read-only: the result
// `format` with the kind's name and why, errorCode ZEMBRA READONLY.
int readOnlyRefusal(Tcl_Interp* interp, const char* format, const char* name);

// The interpreter wrote record n of kind `k`, which held `before` and holds
// `after` now: its object commands (but `except`) that knew the file as
// holding `before` know it as holding `after`, so that of two object
// commands of one interpreter the later save wins, as it always has. One
// that knew other bytes stays behind: its save is refused.
void wroteRecord(Tcl_Interp* interp, const Kind& k, int n, ConstBytes before, ConstBytes after, const OnDisk* except);

// The kind command of `k` (kindcommand.cpp) and an object command
// (objectcommand.cpp), which KindCmd and ObjectCmd run on the host of their
// interpreter.
int kindCommand(const Kind& k, Tcl_Interp* interp, int argc, const char** argv);
int objectCommand(Object& object, Tcl_Interp* interp, int argc, const char** argv);

}  // namespace zembra
