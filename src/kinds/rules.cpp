// The rules that check holds records to: the walk over a kind's field and
// record rules, the rules that kinds share, and what gen.hst says of the
// players.
#include <cstdio>
#include <string>

#include "core/datafile.h"
#include "core/host.h"
#include "kinds/kind.h"

namespace zembra {

// The bytes FF FF read as -1 in a signed word and as 65535 in any other; a four-byte field ignores
// show.
long fieldValue(const std::uint8_t* rec, const Field& f) {
    if (f.width == 4) return static_cast<long>(dword(rec, f.offset));
    return f.show == Show::Signed ? long{sword(rec, f.offset)} : long{word(rec, f.offset)};
}

namespace {

// The list must be unshared, since Tcl panics when appending to a shared one.
void addFinding(Tcl_Obj* findings, const Kind& k, int id, const char* field, const std::string& value,
                const std::string& why) {
    Tcl_Obj* f[] = {Tcl_NewStringObj(k.name, -1), Tcl_NewIntObj(id), Tcl_NewStringObj(field, -1),
                    Tcl_NewStringObj(value.c_str(), -1), Tcl_NewStringObj(why.c_str(), -1)};
    Tcl_ListObjAppendElement(nullptr, findings, Tcl_NewListObj(5, f));
}

}  // namespace

// Field rules run before record rules, which fixes the order of findings. A record whose player
// word is 0 is held only to the rules marked always.
void checkRecord(const Kind& k, const CheckContext& game, ConstBytes rec, Tcl_Obj* findings, bool beforeSave) {
    const int id = recordId(k, rec);
    const bool owned = word(rec.data(), k.playerOffset) != 0;
    std::string why;
    for (const Field& f : k.fields) {
        if (f.rule.breaks == nullptr || (!owned && !f.rule.always)) continue;
        long v = fieldValue(rec.data(), f);
        why.clear();
        if (f.rule.breaks(f.rule, game, rec, v, &why)) addFinding(findings, k, id, getToken(f.token), std::to_string(v), why);
    }
    for (const RecordRule& r : k.recordRules) {
        // Before a save, rules that the save itself makes true are skipped: a planet's new owner
        // may differ from xyplan.hst, because saving writes it there.
        if ((!owned && !r.always) || (beforeSave && r.heldBySave)) continue;
        std::string value;
        why.clear();
        if (r.breaks(game, rec, &value, &why)) addFinding(findings, k, id, r.field, value, why);
    }
}

CheckContext readCheckContext() {
    CheckContext game;
    FilePtr gen(openFile(currentHost().directory(), "gen.hst"));
    // Without gen.hst, game.enabled keeps its initial values.
    if (gen) readEnabledPlayers(gen.get(), game.enabled);
    return game;
}

bool outsideRange(const Rule& rule, const CheckContext&, ConstBytes, long value, std::string* why) {
    // Both bounds are allowed: for 0..100, 100 passes and 101 is reported. On a pass, why stays
    // untouched.
    if (value >= rule.lo && value <= rule.hi) return false;
    *why = "not within " + std::to_string(rule.lo) + ".." + std::to_string(rule.hi);
    return true;
}

bool badOwner(const Rule& rule, const CheckContext& game, ConstBytes rec, long value, std::string* why) {
    // The range test must come first, since value then indexes game.enabled; 0, no owner, skips
    // that lookup.
    if (outsideRange(rule, game, rec, value, why)) return true;
    if (value == 0 || game.enabled[value]) return false;
    *why = "owned by player " + std::to_string(value) + ", whom gen.hst disables";
    return true;
}

bool offMap(long x, long y) { return x < kMapLow || x > kMapHigh || y < kMapLow || y > kMapHigh; }

std::string positionText(long x, long y) { return std::to_string(x) + " " + std::to_string(y); }

std::string offMapMessage() { return "not within " + std::to_string(kMapLow) + ".." + std::to_string(kMapHigh); }

// Both outputs are written only when the position is off the map, so callers can return the result
// directly as a record rule's answer.
bool offMapFinding(long x, long y, std::string* value, std::string* why) {
    if (!offMap(x, y)) return false;
    *value = positionText(x, y);
    *why = offMapMessage();
    return true;
}

}  // namespace zembra
