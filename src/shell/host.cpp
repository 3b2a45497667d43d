// The open host, the registration of the commands and the ensemble zembra::host.
#include "shell/host.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "bases/libbase.h"
#include "core/datafile.h"
#include "core/journalwire.h"
#include "core/kind.h"
#include "core/tclresult.h"
#include "planets/libpdata.h"
#include "ships/libship.h"
#include "shell/journalcmds.h"
#include "shell/zembra.h"

#ifndef ZEMBRA_VERSION
#define ZEMBRA_VERSION "0.2"
#endif

namespace zembra {

const char kNoHostMessage[] = "no host is open; use zembra::host open DIR";

namespace {

// The open host. One per process for now; it is to move into the state of
// each interpreter (Tcl_SetAssocData), with `directory`, `hullDirectory`, the
// stores, their opened flags, the hull table and the store texts.
struct OpenHost {
    bool open = false;
    std::string dirText;   // as `zembra::host dir` gives it
    std::string dirBytes;  // the host directory as the files are opened by
    std::string hullBytes;  // the hull directory, when the script named one
    bool shell = false;     // the shell's host: `directory` as the shell settled it
};
OpenHost host;

// The interpreters that registered the commands: they all work on the one
// host, so closing it deletes the object commands of each.
std::vector<Tcl_Interp*> interps;

void forgetInterp(ClientData data, Tcl_Interp*) {
    auto* interp = static_cast<Tcl_Interp*>(data);
    std::erase(interps, interp);
}

void rememberInterp(Tcl_Interp* interp) {
    if (std::find(interps.begin(), interps.end(), interp) != interps.end()) return;
    interps.push_back(interp);
    Tcl_CallWhenDeleted(interp, forgetInterp, interp);
}

// Every command of the interpreter, in every namespace, by its full name.
std::vector<std::string> allCommands(Tcl_Interp* interp) {
    static const char script[] =
        "::apply {{} {set out {}; set todo [list ::]; while {[llength $todo]} {"
        " set ns [lindex $todo 0]; set todo [lrange $todo 1 end];"
        " lappend out {*}[::info commands [string trimright $ns :]::*];"
        " lappend todo {*}[::namespace children $ns]}; return $out}}";
    std::vector<std::string> names;
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    if (Tcl_EvalEx(interp, script, -1, TCL_EVAL_GLOBAL) == TCL_OK) {
        Tcl_Obj* list = Tcl_GetObjResult(interp);
        int n = 0;
        Tcl_Obj** elems = nullptr;
        if (Tcl_ListObjGetElements(nullptr, list, &n, &elems) == TCL_OK)
            for (int i = 0; i < n; ++i) names.emplace_back(Tcl_GetString(elems[i]));
    }
    Tcl_RestoreInterpState(interp, saved);
    return names;
}

// Deletes the object commands (ship<n>, planet<n>, base<n>, under whatever
// name a script renamed them to), dropping their unsaved records: none of
// them may save into the files of another host.
void deleteObjectCommands(Tcl_Interp* interp) {
    for (const std::string& name : allCommands(interp)) {
        Tcl_CmdInfo info;
        if (Tcl_GetCommandInfo(interp, name.c_str(), &info) == 0 || info.isNativeObjectProc) continue;
        if (info.proc == ObjectCmd) Tcl_DeleteCommand(interp, name.c_str());
    }
}

// Closes the stores and forgets the host.
void closeHost() {
    for (Tcl_Interp* interp : std::vector<Tcl_Interp*>(interps)) deleteObjectCommands(interp);
    closeShip();
    closePlanet();
    closeBase();
    unloadHullspec();
    setHostJournal(nullptr);
    directory = nullptr;
    hullDirectory = nullptr;
    host = OpenHost();
}

// A path made absolute and normalised, as Tcl text; false with the result
// saying why.
bool normalized(Tcl_Interp* interp, Tcl_Obj* path, std::string* out) {
    Tcl_Obj* norm = Tcl_FSGetNormalizedPath(interp, path);
    if (norm == nullptr) return false;
    *out = Tcl_GetString(norm);
    return true;
}

bool isDirectory(const std::string& bytes) {
    struct stat st;
    return ::stat(bytes.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// zembra::host open DIR ?-hulls DIR?
int hostOpen(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 2 && objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "directory ?-hulls directory?");
        return TCL_ERROR;
    }
    static const char* const options[] = {"-hulls", nullptr};
    int option = 0;
    if (objc == 4 && Tcl_GetIndexFromObj(interp, objv[2], options, "option", 0, &option) != TCL_OK) return TCL_ERROR;
    std::string dirText;
    if (!normalized(interp, objv[1], &dirText)) return TCL_ERROR;
    std::string dirBytes = tclToSystem(dirText.c_str());
    // The same check as the shell's at start-up, as an error; the host that
    // is open stays open.
    if (!holdsHost(dirBytes.c_str())) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("Directory '%s' doesn't contain a VGA Planets host!",
                                               Tcl_GetString(objv[1])));
        Tcl_SetErrorCode(interp, "ZEMBRA", "NOHOST", Tcl_GetString(objv[1]), static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    // The hulls come from the named directory, else the current one as it is now.
    std::string hullText;
    if (objc == 4) {
        if (!normalized(interp, objv[3], &hullText)) return TCL_ERROR;
    } else {
        Tcl_Obj* cwd = Tcl_FSGetCwd(interp);  // comes with a reference for the caller
        if (cwd == nullptr) return TCL_ERROR;
        bool ok = normalized(interp, cwd, &hullText);
        Tcl_DecrRefCount(cwd);
        if (!ok) return TCL_ERROR;
    }
    std::string hullBytes = tclToSystem(hullText.c_str());
    if (!isDirectory(hullBytes)) {
        const char* named = objc == 4 ? Tcl_GetString(objv[3]) : hullText.c_str();
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("Hull directory '%s' is not a directory", named));
        Tcl_SetErrorCode(interp, "ZEMBRA", "NOHULLS", named, static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    if (host.open) closeHost();
    host.open = true;
    host.dirText = dirText;
    host.dirBytes = dirBytes;
    host.hullBytes = hullBytes;
    directory = host.dirBytes.c_str();
    hullDirectory = host.hullBytes.c_str();
    openHostJournal(directory);  // recovery runs now, before any command reads the files
    Tcl_SetObjResult(interp, Tcl_NewStringObj(host.dirText.c_str(), -1));
    return TCL_OK;
}

// zembra::host close
int hostClose(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    if (host.open) closeHost();
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// zembra::host dir
int hostDir(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    std::string text;
    if (host.open) text = host.shell ? (directory != nullptr ? systemToTcl(directory) : ".") : host.dirText;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_OK;
}

using HostSub = int (*)(Tcl_Interp*, int, Tcl_Obj* const[]);

// No C++ exception crosses into Tcl: running out of memory is an error.
template <HostSub sub>
int hostSubcommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    try {
        return sub(interp, objc, objv);
    } catch (const std::bad_alloc&) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("out of memory", -1));
        return TCL_ERROR;
    }
}

// One general command that the registration creates, behind the barrier that
// keeps exceptions out of the interpreter.
struct Registration {
    const char* name;
    Tcl_CmdProc* proc;
    bool needsHost;
};
const Registration registrations[] = {
    {"mem", guardedProc<MemCmd>, false},       {"distance", guardedProc<DistanceCmd>, false},
    {"player", guardedProc<PlayerCmd>, true}, {"rand", guardedProc<RandCmd>, false},
    {"undo", guardedProc<UndoCmd>, true},     {"changes", guardedProc<ChangesCmd>, true},
    {"unsaved", guardedProc<UnsavedCmd>, false},
};

// A general command that works on the host: its error while none is open.
int needingHost(ClientData data, Tcl_Interp* interp, int argc, const char** argv) {
    if (!host.open) {
        Tcl_SetResult(interp, const_cast<char*>(kNoHostMessage), TCL_STATIC);
        return TCL_ERROR;
    }
    return static_cast<const Registration*>(data)->proc(nullptr, interp, argc, argv);
}

// A kind command: its error while no host is open, else the kind's command.
int kindNeedingHost(ClientData kind, Tcl_Interp* interp, int argc, const char** argv) {
    if (!host.open) {
        Tcl_SetResult(interp, const_cast<char*>(kNoHostMessage), TCL_STATIC);
        return TCL_ERROR;
    }
    return KindCmd(kind, interp, argc, argv);
}

int createHostEnsemble(Tcl_Interp* interp) {
    Tcl_Namespace* ns = Tcl_FindNamespace(interp, "::zembra::host", nullptr, 0);
    if (ns == nullptr) ns = Tcl_CreateNamespace(interp, "::zembra::host", nullptr, nullptr);
    if (ns == nullptr) return TCL_ERROR;
    Tcl_CreateObjCommand(interp, "::zembra::host::open", hostSubcommand<hostOpen>, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::zembra::host::close", hostSubcommand<hostClose>, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::zembra::host::dir", hostSubcommand<hostDir>, nullptr, nullptr);
    if (Tcl_Export(interp, ns, "*", 1) != TCL_OK) return TCL_ERROR;
    if (Tcl_FindEnsemble(interp, Tcl_NewStringObj("::zembra::host", -1), 0) == nullptr)
        Tcl_CreateEnsemble(interp, "::zembra::host", ns, 0);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace

bool initStubs(Tcl_Interp* interp) { return Tcl_InitStubs(interp, "8.6", 0) != nullptr; }

bool holdsHost(const char* dir) { return FilePtr(openFile(dir, "gen.hst")) != nullptr; }

void markShellHostOpen() {
    host = OpenHost();
    host.open = true;
    host.shell = true;
    openHostJournal(directory);  // recovery runs at start-up, before the first command
}

int registerCommands(Tcl_Interp* interp) {
    rememberInterp(interp);
    for (const Kind* k : kinds()) Tcl_CreateCommand(interp, k->name, kindNeedingHost, const_cast<Kind*>(k), nullptr);
    for (const Registration& r : registrations) {
        if (r.needsHost)
            Tcl_CreateCommand(interp, r.name, needingHost, const_cast<Registration*>(&r), nullptr);
        else
            Tcl_CreateCommand(interp, r.name, r.proc, nullptr, nullptr);
    }
    if (createHostEnsemble(interp) != TCL_OK) return TCL_ERROR;
    return Tcl_PkgProvide(interp, "zembra", ZEMBRA_VERSION);
}

}  // namespace zembra
