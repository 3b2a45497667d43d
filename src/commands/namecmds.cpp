/*
 * Looks up race, hull and part names by number and hands them to Tcl scripts. Both commands pass
 * each name through bytesToText before it becomes a Tcl string. One answers for a single player
 * and falls back to the number; the other builds a flat list through appendPair. Neither keeps
 * state between calls.
 */
#include "commands/namecmds.h"

#include <string>

#include "core/limits.h"
#include "core/names.h"
#include "core/textcodec.h"
#include "kinds/typed.h"

namespace zembra {

namespace {

// An empty name adds nothing, so numbers in the list can have gaps: with 2 unnamed, the list runs
// 1, name, 3, name.
void appendPair(Tcl_Obj* list, int n, const std::string& name) {
    if (name.empty()) return;
    std::string text = bytesToText(name);
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(n));
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}

}  // namespace

int PlayerNameCmd(Tcl_Interp* interp, int argc, const char** argv) {
    if (argc < 3 || argc > 4) return wrongArgs(interp, "player name N ?-long|-short|-adjective?"), TCL_ERROR;
    long p = 0;
    if (!wholeNumber(interp, argv[2], 1, kPlayers, "player", &p)) return TCL_ERROR;
    // The two arrays run in parallel, so they must be reordered together; index 1, -long, is the
    // default.
    static constexpr const char* forms[] = {"-adjective", "-long", "-short"};
    static constexpr RaceForm formOf[] = {RaceForm::Adjective, RaceForm::Long, RaceForm::Short};
    int form = 1;
    if (argc == 4 && !chooseWord(interp, argv[3], forms, "option", &form)) return TCL_ERROR;
    std::string name = raceName(static_cast<int>(p), formOf[form]);
    if (name.empty()) {
        Tcl_SetObjResult(interp, Tcl_NewLongObj(p));
    } else {
        std::string text = bytesToText(name);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    }
    return TCL_OK;
}

int PartsObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // The enum below indexes this array, so both keep one order; Tcl needs the closing nullptr to
    // find the end.
    static const char* const kinds[] = {"beam", "engine", "hull", "race", "torpedo", nullptr};
    enum { Beam, Engine, Hull, Race, Torpedo };
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "race|hull|engine|beam|torpedo");
        return TCL_ERROR;
    }
    int kind = 0;
    if (Tcl_GetIndexFromObj(interp, objv[1], kinds, "kind", 0, &kind) != TCL_OK) return TCL_ERROR;
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    switch (kind) {
        case Race:
            for (int p = 1; p <= kPlayers; ++p) appendPair(list, p, raceName(p, RaceForm::Long));
            break;
        case Hull:
            for (int h = 1; h <= hullCount(); ++h) appendPair(list, h, hullName(h));
            break;
        default: {
            // Only engine, beam and torpedo get here.
            PartKind part = kind == Engine ? PartKind::Engine : kind == Beam ? PartKind::Beam : PartKind::Torpedo;
            for (int n = 1; n <= partCount(part); ++n) appendPair(list, n, partName(part, n));
        }
    }
    // The result takes its own reference, so dropping ours next leaves the list alive.
    Tcl_SetObjResult(interp, list);
    Tcl_DecrRefCount(list);
    return TCL_OK;
}

}  // namespace zembra
