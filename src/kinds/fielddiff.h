// The differences between two versions of one record, in the words of the
// object commands: what `changes` and zembra-diff print.
#pragma once

#include <string>
#include <vector>

#include "kinds/kind.h"

namespace zembra {

// One word whose value differs: the word as the object commands name it, and
// the value before and after as `get` shows it (Tcl text, UTF-8).
struct FieldChange {
    std::string word, before, after;
};

// The words whose values differ between `before` and `after` (two records of
// kind `k`, each k.size bytes): first the number fields in the order of the
// kind's field table, a field that several words share (ordnance, torps,
// fish, fighters) once under its first word; then the kind's own words that
// get reads (loc, way, name, fc, temp), compared by the text that get gives.
// Words whose values come from other files (a planet's loc and name) never
// differ here. Empty when no word differs (the bytes may still differ where
// no word reads them).
std::vector<FieldChange> fieldChanges(const Kind& k, ConstBytes before, ConstBytes after);

// One line for record `id`: "ship28: warp 7 -> 9, fc abc -> GO1"; empty when
// no word differs. A record whose owner goes from a player to none is
// "ship28: cleared", one whose owner goes from none to a player "ship28: new".
std::string describeChanges(const Kind& k, int id, ConstBytes before, ConstBytes after);

}  // namespace zembra
