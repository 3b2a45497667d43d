// The open host, the registration of the commands and the ensemble zembra::host.
#include "commands/commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <optional>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/host.h"
#include "journal/journalwire.h"
#include "kinds/kind.h"
#include "core/tclresult.h"
#include "kinds/typed.h"
#include "kinds/planet/libpdata.h"
#include "kinds/ship/libship.h"
#include "commands/check.h"
#include "commands/help.h"
#include "commands/recordcmd.h"
#include "commands/journalcmds.h"
#include "commands/namecmds.h"
#include "commands/transactioncmd.h"
#include "commands/utilities.h"

#ifndef ZEMBRA_VERSION
#define ZEMBRA_VERSION "0.2"
#endif

namespace zembra {

const char kNoHostMessage[] = "no host is open; use zembra::host open DIR";

std::vector<std::string> listResultOf(Tcl_Interp* interp, const std::string& script) {
    std::vector<std::string> words;
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    if (Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL) == TCL_OK) {
        int n = 0;
        Tcl_Obj** elems = nullptr;
        if (Tcl_ListObjGetElements(nullptr, Tcl_GetObjResult(interp), &n, &elems) == TCL_OK)
            for (int i = 0; i < n; ++i) words.emplace_back(Tcl_GetString(elems[i]));
    }
    Tcl_RestoreInterpState(interp, saved);
    return words;
}

namespace {

// Every command of the interpreter, in every namespace, by its full name.
std::vector<std::string> allCommands(Tcl_Interp* interp) {
    static const char script[] =
        "::apply {{} {set out {}; set todo [list ::]; while {[llength $todo]} {"
        " set ns [lindex $todo 0]; set todo [lrange $todo 1 end];"
        " lappend out {*}[::info commands [string trimright $ns :]::*];"
        " lappend todo {*}[::namespace children $ns]}; return $out}}";
    return listResultOf(interp, script);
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

// Closes the interpreter's host: its object commands deleted, its stores
// closed. The hosts of other interpreters are not touched.
void closeHost(Tcl_Interp* interp, Host& host) {
    deleteObjectCommands(interp);
    host.close();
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

// zembra::host open DIR ?-hulls DIR? ?-readonly?, the options in any order.
// Read-only, the game's files are opened for reading only, no journal is
// opened (nothing is recovered) and every command that would write refuses.
// The host stays while a transaction of its interpreter is under way: its
// writes belong to the game it read.
bool refuseInTransaction(Tcl_Interp* interp, const char* command) {
    if (activeTransaction() == nullptr) return false;
    setResultf(interp, "%s: not inside zembra::transaction", command);
    Tcl_SetErrorCode(interp, "ZEMBRA", "USAGE", "TRANSACTION", command, static_cast<char*>(nullptr));
    return true;
}

int hostOpen(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char* const options[] = {"-hulls", "-readonly", nullptr};
    enum { Hulls, ReadOnly };
    Tcl_Obj* hulls = nullptr;
    bool readOnly = false;
    if (refuseInTransaction(interp, "zembra::host open")) return TCL_ERROR;
    bool wrong = objc < 2;
    for (int i = 2; i < objc && !wrong; ++i) {
        int option = 0;
        if (Tcl_GetIndexFromObj(interp, objv[i], options, "option", 0, &option) != TCL_OK) return TCL_ERROR;
        if (option == ReadOnly) {
            readOnly = true;
        } else if (i + 1 < objc) {
            hulls = objv[++i];
        } else {
            wrong = true;
        }
    }
    if (wrong) {
        Tcl_WrongNumArgs(interp, 1, objv, "directory ?-hulls directory? ?-readonly?");
        return TCL_ERROR;
    }
    std::string dirText;
    if (!normalized(interp, objv[1], &dirText)) return TCL_ERROR;
    std::string dirBytes = tclToSystem(dirText.c_str());
    // The same check as the shell's at start-up, as an error; the host that
    // is open stays open.
    if (!holdsHost(dirBytes.c_str(), readOnly)) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("Directory '%s' doesn't contain a VGA Planets host!",
                                               Tcl_GetString(objv[1])));
        Tcl_SetErrorCode(interp, "ZEMBRA", "NOHOST", Tcl_GetString(objv[1]), static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    // The hulls come from the named directory, else the current one as it is now.
    std::string hullText;
    if (hulls != nullptr) {
        if (!normalized(interp, hulls, &hullText)) return TCL_ERROR;
    } else {
        Tcl_Obj* cwd = Tcl_FSGetCwd(interp);  // comes with a reference for the caller
        if (cwd == nullptr) return TCL_ERROR;
        bool ok = normalized(interp, cwd, &hullText);
        Tcl_DecrRefCount(cwd);
        if (!ok) return TCL_ERROR;
    }
    std::string hullBytes = tclToSystem(hullText.c_str());
    if (!isDirectory(hullBytes)) {
        const char* named = hulls != nullptr ? Tcl_GetString(hulls) : hullText.c_str();
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("Hull directory '%s' is not a directory", named));
        Tcl_SetErrorCode(interp, "ZEMBRA", "NOHULLS", named, static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    Host& host = Host::attach(interp);
    if (host.isOpen()) closeHost(interp, host);
    host.open(std::move(dirBytes), std::move(hullBytes), dirText, readOnly);  // its journal with it
    Tcl_SetObjResult(interp, Tcl_NewStringObj(dirText.c_str(), -1));
    return TCL_OK;
}

// zembra::host close
int hostClose(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (refuseInTransaction(interp, "zembra::host close")) return TCL_ERROR;
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    Host& host = Host::attach(interp);
    if (host.isOpen()) closeHost(interp, host);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// zembra::host dir
int hostDir(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    const Host& host = Host::attach(interp);
    std::string text;
    if (host.isOpen()) {
        const char* dir = host.directory();
        text = host.label() ? *host.label() : (dir != nullptr ? systemToTcl(dir) : ".");
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_OK;
}

// zembra::host readonly: 1 when the open host was opened read-only, else 0.
int hostReadOnly(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    const Host& host = Host::attach(interp);
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(host.isOpen() && host.readOnly()));
    return TCL_OK;
}

using HostSub = int (*)(Tcl_Interp*, int, Tcl_Obj* const[]);

// A subcommand on the interpreter's host, behind the barrier that keeps
// exceptions out of the interpreter.
template <HostSub sub>
int hostSubcommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) noexcept {
    return guarded(interp, [&] {
        HostScope scope(Host::attach(interp));
        return sub(interp, objc, objv);
    });
}

// The subcommands of zembra::host, as created and as help shows them.
const HostSubcommand hostRows[] = {
    {{"open", "DIR ?-hulls DIR? ?-readonly?",
      "opens the host in DIR (hullspec.dat from -hulls, else the current directory); "
      "-readonly: writes nothing, opens no journal",
      false, false},
     hostSubcommand<hostOpen>},
    {{"close", nullptr, "closes the host: its files closed, its object commands deleted unsaved", false, false},
     hostSubcommand<hostClose>},
    {{"dir", nullptr, "the directory of the open host, empty when none is open", false, false}, hostSubcommand<hostDir>},
    {{"readonly", nullptr, "1 when the open host was opened -readonly, else 0", false, false},
     hostSubcommand<hostReadOnly>},
};

// The interpreter's host when it is open; none with the error that says to open one.
Host* openHost(Tcl_Interp* interp) {
    Host* host = Host::of(interp);
    if (host != nullptr && host->isOpen()) return host;
    Tcl_SetResult(interp, const_cast<char*>(kNoHostMessage), TCL_STATIC);
    Tcl_SetErrorCode(interp, "ZEMBRA", "NOHOST", static_cast<char*>(nullptr));
    return nullptr;
}

// A general command that works on the host: its error while none is open,
// else the command on the interpreter's host.
int needingHost(ClientData data, Tcl_Interp* interp, int argc, const char** argv) {
    Host* host = openHost(interp);
    if (host == nullptr) return TCL_ERROR;
    HostScope scope(*host);
    return static_cast<const Command*>(data)->proc(nullptr, interp, argc, argv);
}

// A kind command: while no host is open, the error of a subcommand that
// needs one (or of a word that names none), else the kind's command (which
// runs on the interpreter's host).
int kindNeedingHost(ClientData kind, Tcl_Interp* interp, int argc, const char** argv) {
    // With a host open every subcommand goes ahead: its row is read only without one.
    if (Host* host = Host::of(interp); host == nullptr || !host->isOpen()) {
        const CommandRow* sub = argc >= 2 ? subcommandOf(*static_cast<const Kind*>(kind), argv[1]) : nullptr;
        if ((sub == nullptr || sub->needsHost) && openHost(interp) == nullptr) return TCL_ERROR;
    }
    return KindCmd(kind, interp, argc, argv);
}

// A command of values of the table, on the interpreter's host and behind the
// barrier; one that needs a host fails while none is open.
int valueCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) noexcept {
    return guarded(interp, [&] {
        const Command& c = *static_cast<const Command*>(data);
        if (c.needsHost && openHost(interp) == nullptr) return TCL_ERROR;
        HostScope scope(interp);
        return c.objProc(nullptr, interp, objc, objv);
    });
}

int createHostEnsemble(Tcl_Interp* interp) {
    Tcl_Namespace* ns = Tcl_FindNamespace(interp, "::zembra::host", nullptr, 0);
    if (ns == nullptr) ns = Tcl_CreateNamespace(interp, "::zembra::host", nullptr, nullptr);
    if (ns == nullptr) return TCL_ERROR;
    for (const HostSubcommand& sub : hostRows) {
        std::string name = std::string("::zembra::host::") + sub.name;
        Tcl_CreateObjCommand(interp, name.c_str(), sub.proc, nullptr, nullptr);
    }
    if (Tcl_Export(interp, ns, "*", 1) != TCL_OK) return TCL_ERROR;
    Tcl_Obj* ensemble = Tcl_NewStringObj("::zembra::host", -1);
    Tcl_IncrRefCount(ensemble);
    if (Tcl_FindEnsemble(interp, ensemble, 0) == nullptr) Tcl_CreateEnsemble(interp, "::zembra::host", ns, 0);
    Tcl_DecrRefCount(ensemble);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// zembra::strict, a variable: watched once the namespace zembra exists.
int createStrict(Tcl_Interp* interp) {
    watchStrict(interp);
    return TCL_OK;
}

// The general commands, in help's order.
const Command commandRows[] = {
    // {name, args, does, needs a host, writes}, procedure, procedure of values, creator, rest of its help
    {{"player", "SUBCOMMAND ?X?", "the players of gen.hst: list, enable, disable; name from race.nm", true, true},
     guardedProc<PlayerCmd>, nullptr, nullptr, playerHelp},
    {{"mem", nullptr, "the bytes of memory still free", true, false},
     guardedProc<MemCmd>, nullptr, nullptr, nullptr},
    {{"distance", "{X Y} {X Y}", "the distance between two points, rounded", true, false},
     guardedProc<DistanceCmd>, nullptr, nullptr, nullptr},
    {{"rand", "?N?", "a random number below N (0..32767 without N)", true, false},
     guardedProc<RandCmd>, nullptr, nullptr, nullptr},
    {{"check", "?OPTION ...? ?ID ...?",
      "the records that break the game's rules, as {kind id field value message}", true, false},
     guardedProc<CheckCmd>, nullptr, nullptr, checkHelp},
    {{"undo", "?N? ?-force?", "takes back the writes of the last N commands, newest first", true, true},
     guardedProc<UndoCmd>, nullptr, nullptr, nullptr},
    {{"changes", "?-limit N? ?-kind K? ?-long?",
      "the journal's commands, newest first, with the fields they changed (a bulk step in one "
      "line without -long)",
      true, false},
     guardedProc<ChangesCmd>, nullptr, nullptr, nullptr},
    {{"unsaved", nullptr, "the object commands whose records differ from what was fetched", false, false},
     guardedProc<UnsavedCmd>, nullptr, nullptr, nullptr},
    {{"zembra::host", "SUBCOMMAND", "the host directory: open, close, dir", false, false},
     nullptr, nullptr, createHostEnsemble, hostHelp},
    {{"zembra::record", "KIND ID", "a record of the files as a byte array", true, false},
     nullptr, RecordObjCmd, nullptr, nullptr},
    {{"zembra::owner", "KIND BYTES", "the owner word of a record's bytes (0: an empty slot)", false, false},
     nullptr, OwnerObjCmd, nullptr, nullptr},
    {{"zembra::describe", "KIND ID OLD NEW",
      "the fields that differ between two records' bytes, as changes words them", false, false},
     nullptr, DescribeObjCmd, nullptr, nullptr},
    {{"zembra::transaction", "BODY",
      "runs BODY, its writes made together at its end as one undo step, or none when it fails", true, true},
     nullptr, TransactionObjCmd, nullptr, nullptr},
    {{"zembra::parts", "race|hull|engine|beam|torpedo",
      "{number name ...} of every race or part that race.nm, hullspec.dat or a spec file names", true, false},
     nullptr, PartsObjCmd, nullptr, nullptr},
    {{"zembra::strict", nullptr, "strict reading of what is typed", false, false},
     nullptr, nullptr, createStrict, strictHelp},
    {{"help", "?TOPIC?", "this list, or one command's subcommands and words", false, false},
     guardedProc<HelpCmd>, nullptr, nullptr, topicsHelp},
};

}  // namespace

std::span<const Command> commandTable() { return commandRows; }

std::span<const HostSubcommand> hostSubcommands() { return hostRows; }

bool initStubs(Tcl_Interp* interp) { return Tcl_InitStubs(interp, "8.6", 0) != nullptr; }

bool holdsHost(const char* dir, bool readOnly) {
    return FilePtr(openIn(dir, "gen.hst", readOnly ? "rb" : "r+b")) != nullptr;
}

void sayMissingHullTable(Tcl_Interp* interp) {
    const Host* host = Host::of(interp);
    if (host == nullptr || !host->isOpen()) return;
    errno = 0;
    if (openIn(host->hullDirectory(), "hullspec.dat", "rb") != nullptr) return;
    std::string where = host->hullDirectory() != nullptr ? systemToTcl(host->hullDirectory()) : "the current directory";
    std::string line = "zembra: hullspec.dat cannot be read in " + where + " (" + std::strerror(errno != 0 ? errno : ENOENT) +
                       "): the forms show no hull names and check finds no hull for any ship\n";
    if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR)) {
        Tcl_WriteChars(err, line.c_str(), -1);
        Tcl_Flush(err);
    }
}

// Every host the package's commands open to write opens its journal with it.
static void openJournalsWithHosts() { Host::setOpener(openHostJournal); }

void markShellHostOpen(Tcl_Interp* interp, const char* dir) {
    openJournalsWithHosts();
    std::optional<std::string> where;
    if (dir != nullptr) where = dir;
    Host::attach(interp).open(std::move(where), std::nullopt, std::nullopt);  // its journal with it
}

int registerCommands(Tcl_Interp* interp) {
    openJournalsWithHosts();
    Host::attach(interp);
    for (const Kind* k : vocabularyOf(interp).kinds().kinds()) Tcl_CreateCommand(interp, k->name, kindNeedingHost, const_cast<Kind*>(k), nullptr);
    for (const Command& c : commandRows) {
        ClientData row = const_cast<Command*>(&c);
        if (c.create != nullptr) {
            if (c.create(interp) != TCL_OK) return TCL_ERROR;
        } else if (c.objProc != nullptr) {
            Tcl_CreateObjCommand(interp, (std::string("::") + c.name).c_str(), valueCommand, row, nullptr);
        } else if (c.needsHost) {
            Tcl_CreateCommand(interp, c.name, needingHost, row, nullptr);
        } else {
            Tcl_CreateCommand(interp, c.name, c.proc, nullptr, nullptr);
        }
    }
    return Tcl_PkgProvide(interp, "zembra", ZEMBRA_VERSION);
}

}  // namespace zembra
