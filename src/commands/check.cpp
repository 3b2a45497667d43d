// check: the findings of the rules of the kinds' field tables over the saved
// records, and with -unsaved over the records that object commands hold.
#include "commands/check.h"

#include <string>
#include <vector>

#include "core/datafile.h"
#include "kinds/kind.h"
#include "core/limits.h"
#include "commands/utilities.h"
#include "commands/words.h"

namespace zembra {

namespace {


struct CheckRequest {
    std::vector<const Kind*> kinds;
    int player = -1;  // -1: every owner
    bool unsaved = false;
    std::vector<int> ids;  // none: 1..500
};

// The words of check into a request; false with a Tcl-style error naming the bad word.
bool readRequest(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], CheckRequest* req) {
    // The enum below numbers these words in the same order, so a new option must go into both at
    // the same place.
    static const char* const options[] = {"-kind", "-player", "-unsaved", nullptr};
    enum { Kind_, Player, Unsaved };
    std::span<const Kind* const> kinds = vocabularyOf(interp).kinds().kinds();
    std::vector<const char*> kindNames;
    // Built in the order of kinds, so the index found for a name also picks its Kind further down.
    // The closing null marks the end for Tcl.
    for (const Kind* k : kinds) kindNames.push_back(k->name);
    kindNames.push_back(nullptr);
    int kindChosen = -1;
    for (int i = 1; i < objc; ++i) {
        const char* w = Tcl_GetString(objv[i]);
        // A leading dash decides before any number is tried, so "-5" is refused as a bad option,
        // not as a bad id.
        if (w[0] == '-') {
            int opt = 0;
            // Unambiguous abbreviations pass here, such as -p for -player, whereas the kind's name
            // below must be written in full.
            if (Tcl_GetIndexFromObj(interp, objv[i], options, "option", 0, &opt) != TCL_OK) return false;
            if (opt == Unsaved) {
                req->unsaved = true;
                continue;
            }
            if (i + 1 >= objc) {
                Tcl_SetObjResult(interp, Tcl_ObjPrintf("value for \"%s\" missing", options[opt]));
                return false;
            }
            Tcl_Obj* v = objv[++i];
            if (opt == Kind_) {
                if (Tcl_GetIndexFromObj(interp, v, kindNames.data(), "kind", TCL_EXACT, &kindChosen) != TCL_OK) return false;
            } else {
                int p = 0;
                // Player 0 is allowed and selects the records whose owner word is 0. The null
                // interpreter keeps Tcl's own message out, so the one below is what the user sees.
                if (Tcl_GetIntFromObj(nullptr, v, &p) != TCL_OK || p < 0 || p > kPlayers) {
                    Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad player \"%s\": must be an integer 0..%d", Tcl_GetString(v), kPlayers));
                    return false;
                }
                req->player = p;
            }
            continue;
        }
        int n = 0;
        if (Tcl_GetIntFromObj(nullptr, objv[i], &n) != TCL_OK || !validId(n)) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad id \"%s\": must be an integer 1..%d", w, kRecords));
            return false;
        }
        req->ids.push_back(n);
    }
    // When -kind is repeated, the last one counts.
    if (kindChosen >= 0)
        req->kinds.push_back(kinds[static_cast<std::size_t>(kindChosen)]);
    else
        req->kinds.assign(kinds.begin(), kinds.end());
    // Given ids are kept in their order, repeats included, so "check 7 7" examines record 7 twice.
    if (req->ids.empty())
        for (int n = 1; n <= kRecords; ++n) req->ids.push_back(n);
    return true;
}

// The first line of a store's text.
std::string firstLineOf(const StoreText& text) {
    std::string s = text.c_str();
    // Without a newline find gives npos, and the whole text is returned.
    return s.substr(0, s.find('\n'));
}

void unreadable(Tcl_Obj* findings, const Kind& k, int n) {
    std::string why = firstLineOf(k.text);
    why = why.empty() ? "cannot be read" : "cannot be read: " + why;
    // The two empty objects hold the places of field and value, so this finding has the same five
    // elements as the others.
    Tcl_Obj* f[] = {Tcl_NewStringObj(k.name, -1), Tcl_NewIntObj(n), Tcl_NewObj(), Tcl_NewObj(),
                    Tcl_NewStringObj(why.c_str(), -1)};
    Tcl_ListObjAppendElement(nullptr, findings, Tcl_NewListObj(5, f));
}

// The findings for the records of one kind that the request names.
int checkKind(Tcl_Interp* interp, const Kind& k, const CheckRequest& req, const CheckContext& game, Tcl_Obj* findings) {
    // A null from open means success. A store that fails to open ends the whole command, unlike a
    // single unreadable record, which becomes a finding.
    if (const StoreText* why = k.open()) return storeResult(interp, *why, TCL_ERROR);
    // One buffer serves all ids, so rec may point into it only until the next fetch.
    std::vector<std::uint8_t> saved(k.size);
    for (int n : req.ids) {
        ConstBytes rec;
        const Kind* held = nullptr;
        std::string name = std::string("::") + k.name + std::to_string(n);
        // For id 7 of kind base this looks up ::base7. The comparison with k turns down a command
        // of that name holding another kind's record; the saved record is then read instead.
        if (!(req.unsaved && objectRecord(interp, name.c_str(), &held, &rec) && held == &k)) {
            if (!k.fetch(n, saved)) {
                unreadable(findings, k, n);  // whoever owns it
                continue;
            }
            rec = saved;
        }
        // The owner is known only once the record is at hand, so unreadable records have already
        // been reported by now, whatever player was asked for.
        if (req.player >= 0 && sword(rec.data(), k.playerOffset) != req.player) continue;
        checkRecord(k, game, rec, findings);
    }
    return TCL_OK;
}

int checkCommand(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    beginFileChecks();
    CheckRequest req;
    if (!readRequest(interp, objc, objv, &req)) return TCL_ERROR;
    CheckContext game = readCheckContext();
    Tcl_Obj* findings = Tcl_NewListObj(0, nullptr);
    // This one reference keeps the list alive and still unshared, which Tcl demands of a list that
    // is appended to.
    Tcl_IncrRefCount(findings);
    for (const Kind* k : req.kinds) {
        if (checkKind(interp, *k, req, game, findings) != TCL_OK) {
            // Findings gathered from earlier kinds are dropped, and the error already in the
            // interpreter is the result.
            Tcl_DecrRefCount(findings);
            return TCL_ERROR;
        }
    }
    Tcl_SetObjResult(interp, findings);
    // The interpreter now holds its own reference, so giving this one up does not free the list.
    Tcl_DecrRefCount(findings);
    return TCL_OK;
}

}  // namespace

std::string checkUsageText(const KindRegistry& kinds) {
    return "?-kind " + kinds.names("|", "|") + "? ?-player N? ?-unsaved? ?ID ...?";
}

int CheckCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    // The words as objects, so that options and numbers read the Tcl way.
    std::vector<Tcl_Obj*> objv;
    for (int i = 0; i < argc; ++i) {
        objv.push_back(Tcl_NewStringObj(argv[i], -1));
        // Each word needs a reference of its own while the command runs; the loop after the call
        // gives them back on success and on error alike.
        Tcl_IncrRefCount(objv.back());
    }
    int code = checkCommand(interp, argc, objv.data());
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return code;
}

}  // namespace zembra
