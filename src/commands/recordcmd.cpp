// zembra::record, zembra::owner and zembra::describe: records as byte arrays.
#include "commands/recordcmd.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "kinds/fielddiff.h"
#include "kinds/kind.h"
#include "core/limits.h"
#include "core/tclresult.h"
#include "commands/utilities.h"
#include "commands/words.h"

namespace zembra {

namespace {

// The kind that a word names exactly (ship, planet, base); none with the
// result saying which words there are.
const Kind* kindNamed(Tcl_Interp* interp, Tcl_Obj* word) {
    const char* name = Tcl_GetString(word);
    const KindRegistry& kinds = vocabularyOf(interp).kinds();
    if (const Kind* k = kinds.called(name)) return k;
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad kind \"%s\": must be %s", name, kinds.names(", ", " or ").c_str()));
    return nullptr;
}

// A record identifier 1..500; false with the kind command's message.
bool recordIdOf(Tcl_Interp* interp, Tcl_Obj* word, int* n) {
    int id = 0;
    if (Tcl_GetIntFromObj(nullptr, word, &id) != TCL_OK || !validId(id)) {
        setResult(interp, "bad id; must be between 1 and 500");
        return false;
    }
    *n = id;
    return true;
}

// The bytes of a byte array that holds one record of the kind; false with the
// result saying how long it is and should be.
bool recordBytesOf(Tcl_Interp* interp, const Kind& k, Tcl_Obj* obj, ConstBytes* out) {
    int len = 0;
    const unsigned char* bytes = Tcl_GetByteArrayFromObj(obj, &len);
    if (len < 0 || static_cast<std::size_t>(len) != k.size) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("a %s record is %d bytes, not %d", k.noun, static_cast<int>(k.size), len));
        return false;
    }
    *out = ConstBytes(bytes, k.size);
    return true;
}

}  // namespace

// zembra::record KIND ID: record ID as it is in the files now, as the object
// command `KIND get ID` would hold it.
int RecordObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "kind id");
        return TCL_ERROR;
    }
    const Kind* k = kindNamed(interp, objv[1]);
    int n = 0;
    if (k == nullptr || !recordIdOf(interp, objv[2], &n)) return TCL_ERROR;
    beginFileChecks();
    if (const StoreText* why = k->open()) return storeResult(interp, *why, TCL_ERROR);
    std::vector<std::uint8_t> rec(k->size);
    if (!k->fetch(n, rec)) {
        if (k->text.c_str()[0] != '\0') return storeResult(interp, k->text, TCL_ERROR);
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s %d cannot be read", k->noun, n));
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(rec.data(), static_cast<int>(rec.size())));
    return TCL_OK;
}

// zembra::owner KIND BYTES: the player word of a record (0: an empty slot).
int OwnerObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "kind bytes");
        return TCL_ERROR;
    }
    const Kind* k = kindNamed(interp, objv[1]);
    ConstBytes rec;
    if (k == nullptr || !recordBytesOf(interp, *k, objv[2], &rec)) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(sword(rec.data(), k->playerOffset)));
    return TCL_OK;
}

// zembra::describe KIND ID OLD NEW: the fields that differ between two
// records, in the words of `changes`.
int DescribeObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv, "kind id old new");
        return TCL_ERROR;
    }
    const Kind* k = kindNamed(interp, objv[1]);
    int n = 0;
    ConstBytes before;
    ConstBytes after;
    if (k == nullptr || !recordIdOf(interp, objv[2], &n) || !recordBytesOf(interp, *k, objv[3], &before) ||
        !recordBytesOf(interp, *k, objv[4], &after))
        return TCL_ERROR;
    // The values are the text that get gives them, names and codes already
    // decoded.
    std::string text = describeChanges(*k, n, before, after);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    return TCL_OK;
}

}  // namespace zembra
