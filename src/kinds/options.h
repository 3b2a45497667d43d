// configure, cget and describe: every field of a record by an option name, as
// Tk widgets take their options, and the record with its races and parts named.
//
//   ship5 configure                     -option value pairs of every field
//   ship5 configure -warp               {-warp 9}
//   ship5 configure -warp 7 -fc abc     sets them all or, on a bad value, none
//   ship5 cget -warp                    9
//   ship5 describe                      {id 5 owner {...} hull {...} ...}
//
// The values are checked always as strict editing checks the words: whole
// integers within what the field holds, texts within their width. A change
// stays in the object command's record until its save, as the words' do.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zembra {

// How an option holds its field.
enum class OptionForm : std::uint8_t {
    Number,       // a word or long, signed or unsigned
    Text,         // characters, the bytes after a shorter value filled
    Slots,        // `count` words, as a list indexed by slot
    Temperature,  // the temperature shown, 100 minus the word's code (0..100)
    Identifier,   // the record's slot: read, never set to another number
};

// One option: a field of the record by name.
struct Option {
    const char* name;        // "-warp"
    std::uint16_t offset;
    std::uint8_t width;      // a number: 2 or 4 bytes; a text: its characters
    OptionForm form = OptionForm::Number;
    bool sign = false;       // a number read and shown signed
    std::uint8_t count = 1;  // the slots of a list
    std::uint8_t fill = ' '; // what fills a text after a shorter value
};

// How a kind's record is described: the named form's keys and values
// appended to the list.
using Describe = void (*)(Tcl_Obj* list, std::span<const std::uint8_t> rec);

// What configure, cget and describe know of an object command: the options
// of its kind, its named form (none: an empty one) and its name, for messages.
struct OptionTarget {
    std::span<const Option> options;
    Describe describe;
    const char* kind;  // "ship": the object command is "<kind><id>"
    int id;
};

// Runs `<object> configure|cget|describe ...` when argv[1] is one of those
// words exactly (true, the code in *code); false for every other word, which
// the object command reads as it always has.
bool optionCommand(Tcl_Interp* interp, const OptionTarget& k, std::span<std::uint8_t> rec, int argc,
                   const char** argv, int* code);

// For the describe forms of the kinds: `key` and the name (the file's bytes)
// added to the list, or the number when the name is empty.
void appendNamed(Tcl_Obj* list, const char* key, int number, const std::string& name);

}  // namespace zembra
