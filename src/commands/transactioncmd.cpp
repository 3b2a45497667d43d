// zembra::transaction (see transactioncmd.h): the body, its savepoint and the
// commit of the outermost transaction.
#include "commands/transactioncmd.h"

#include <memory>
#include <string>

#include "journal/journalwire.h"
#include "kinds/kind.h"
#include "core/tclresult.h"
#include "journal/transaction.h"

namespace zembra {

namespace {

// The step's command in the journal: the command and its body on one line,
// blanks run together, long bodies cut short.
std::string stepText(Tcl_Obj* body) {
    constexpr std::size_t most = 60;
    std::string text;
    for (const char* p = Tcl_GetString(body); *p != '\0'; ++p) {
        bool blank = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r';
        if (blank && (text.empty() || text.back() == ' ')) continue;
        text += blank ? ' ' : *p;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.size() > most) text = text.substr(0, most) + "...";
    return "zembra::transaction {" + text + "}";
}

}  // namespace

int TransactionObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "body");
        Tcl_SetErrorCode(interp, "ZEMBRA", "USAGE", "ARGS", "zembra::transaction", static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    GameJournal* g = hostJournal();
    if (g == nullptr) return Tcl_EvalObjEx(interp, objv[1], 0);  // a game open read-only: nothing to hold
    const bool outer = !g->transaction;
    if (outer) g->transaction = std::make_unique<Transaction>();
    const Transaction::Savepoint mark = g->transaction->mark();
    g->transaction->onBack(objectsRestorer(interp));
    int code = Tcl_EvalObjEx(interp, objv[1], 0);
    g = hostJournal();  // the body ran commands; the host stays the same, its journal too
    if (g == nullptr || !g->transaction) return code;
    if (code == TCL_ERROR) {
        Tcl_AppendObjToErrorInfo(
            interp, Tcl_ObjPrintf("\n    (\"zembra::transaction\" body line %d)", Tcl_GetErrorLine(interp)));
        if (outer) {
            g->transaction->abandon();
            g->transaction.reset();
        } else {
            g->transaction->back(mark);
        }
        return code;
    }
    if (!outer) return code;
    // The body ended normally (return, break and continue too): its result
    // is the transaction's, once the writes are made.
    // The commit touches no state of the interpreter: the body's result and
    // return options stand when it succeeds.
    std::string error, word;
    if (!commitTransaction(stepText(objv[1]), error, word)) {
        setResultf(interp, "zembra::transaction: %s", systemToTcl(error.c_str()).c_str());
        Tcl_SetErrorCode(interp, "ZEMBRA", "TRANSACTION", word.c_str(), static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    return code;
}

}  // namespace zembra
