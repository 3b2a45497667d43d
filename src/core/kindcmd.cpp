/*
 * Turns the words of kind and object commands into subcommand choices, record identifiers, list
 * options and field values, and leaves each outcome as the interpreter's result. A kind command
 * goes through runSubcommand, which picks one of the caller's procedures; get and free check the
 * identifier with readRecordId before an object command is created or deleted. The header's word
 * loop finds each word with lookupWord and ends a bad one through notFound or unsupported. Nothing
 * is kept here between calls: state lies in the interpreter's result and command table, and in the
 * records the commands own.
 */
#include "core/kindcmd.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/numbers.h"
#include "shell/hosttok.h"

namespace zembra {

void setResultf(Tcl_Interp* interp, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs, so 511 characters still fit here and 512
    // go to the heap. TCL_VOLATILE makes Tcl copy the text, which must outlive this stack buffer.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
        Tcl_SetResult(interp, buf, TCL_VOLATILE);
        return;
    }
    // A negative n, a formatting error, leaves room for the terminator alone, so the result is
    // then empty.
    std::string big(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started afresh for the second
    // pass.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    Tcl_SetResult(interp, big.data(), TCL_VOLATILE);
}

void setResult(Tcl_Interp* interp, const char* text) { Tcl_SetResult(interp, const_cast<char*>(text), TCL_VOLATILE); }

int storeResult(Tcl_Interp* interp, const StoreText& text, int code) {
    setResult(interp, text.c_str());
    return code;
}

void writeStdout(const char* text) {
    Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
    // Without a standard output channel the text is dropped silently.
    if (out != nullptr) Tcl_WriteChars(out, text, -1);
}

std::string systemToTcl(const char* bytes) {
    Tcl_DString ds;
    // A null encoding means the system's. The call initialises ds itself, and the text is copied
    // out before ds is freed.
    Tcl_ExternalToUtfDString(nullptr, bytes, -1, &ds);
    std::string text(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return text;
}

std::string tclToSystem(const char* text) {
    Tcl_DString ds;
    Tcl_UtfToExternalDString(nullptr, text, -1, &ds);
    std::string bytes(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return bytes;
}

void setResultBytes(Tcl_Interp* interp, const char* bytes) { setResultFromBytes(interp, bytes); }

Sub chooseSub(const char* w) {
    if (beginsWith(w, "?", 1)) return Sub::Help;
    if (beginsWith(w, "get", 3)) return Sub::Get;
    if (beginsWith(w, "enum", 4)) return Sub::Enum;
    if (beginsWith(w, "free", 4)) return Sub::Free;
    if (beginsWith(w, "list", 4)) return Sub::List;
    if (beginsWith(w, "bang", 4)) return Sub::Bang;
    return Sub::Unknown;
}

int runSubcommand(Tcl_Interp* interp, int argc, const char** argv, const KindSubcommands& subs) {
    if (argc < 2) {
        setResult(interp, "wrong # args");
        return TCL_ERROR;
    }
    switch (chooseSub(argv[1])) {
        case Sub::Help: return subs.help(interp);
        case Sub::Get: return subs.get(interp, argc, argv);
        case Sub::Free: return subs.free(interp, argc, argv);
        case Sub::List: return subs.list(interp, argc, argv, false);
        case Sub::Enum: return subs.list(interp, argc, argv, true);
        case Sub::Bang: return subs.bang(interp);
        case Sub::Unknown: break;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

bool readRecordId(Tcl_Interp* interp, int argc, const char** argv, int* n) {
    if (argc != 3) {
        setResult(interp, "wrong # args");
        return false;
    }
    // The range is tested on what slow16 gives, not on the number as typed; *n is written only on
    // success.
    int id = slow16(readNumber(argv[2]));
    if (id < 1 || id > kRecords) {
        setResult(interp, "bad id; must be between 1 and 500");
        return false;
    }
    *n = id;
    return true;
}

namespace {

// "<prefix><n>" in a buffer of its own; a record identifier is a 16-bit number.
struct ObjectName {
    char text[32];
    ObjectName(const char* prefix, int n) {
        std::size_t len = std::strlen(prefix);
        // Keeps at most 24 characters of the prefix, leaving 8 for the number and terminator: the
        // longest 16-bit number, -32768, takes 6. Creation and deletion both build the name here,
        // so they agree even on a shortened prefix.
        if (len > sizeof text - 8) len = sizeof text - 8;
        std::memcpy(text, prefix, len);
        *std::to_chars(text + len, text + sizeof text - 1, n).ptr = '\0';
    }
};

}  // namespace

void createObjectCommand(Tcl_Interp* interp, const char* prefix, int n, Tcl_CmdProc* proc, ClientData record,
                         Tcl_CmdDeleteProc* release) {
    ObjectName name(prefix, n);
    // An existing command of that name is replaced, which runs its own release on the old record,
    // so any unsaved changes in it are lost.
    Tcl_CreateCommand(interp, name.text, proc, record, release);
    setResult(interp, name.text);
}

void freeObjectCommand(Tcl_Interp* interp, const char* prefix, int n) {
    ObjectName name(prefix, n);
    // The return code is ignored, so a missing command gives the same result as a deleted one.
    Tcl_DeleteCommand(interp, name.text);
    Tcl_ResetResult(interp);
    // The list of strings must end in a null of pointer type; a bare 0 could be passed as an int.
    Tcl_AppendResult(interp, name.text, " deleted", static_cast<char*>(nullptr));
}

int freeSubcommand(Tcl_Interp* interp, int argc, const char** argv, const char* prefix) {
    int n = 0;
    if (!readRecordId(interp, argc, argv, &n)) return TCL_ERROR;
    freeObjectCommand(interp, prefix, n);
    return TCL_OK;
}

void deleteObjectCommand(Tcl_Interp* interp, const char* prefix, int n) {
    ObjectName name(prefix, n);
    Tcl_ResetResult(interp);
    Tcl_DeleteCommand(interp, name.text);
}

void appendId(Tcl_Interp* interp, int n) {
    char buf[16];
    *std::to_chars(buf, buf + sizeof buf - 1, n).ptr = '\0';
    // Tcl puts the separating space in itself: appending 7 to a result of "3" gives "3 7".
    Tcl_AppendElement(interp, buf);
}

namespace {

// Splits "x y" at its first blank; false when it holds none.
bool splitPosition(const char* word, std::int16_t* x, std::int16_t* y) {
    // For "1200 1300" x is read from "1200" and y from "1300". Only a space separates them, and
    // without one x and y stay as they were.
    const char* blank = std::strchr(word, ' ');
    if (blank == nullptr) return false;
    std::string before(word, blank);
    *x = slow16(readNumber(before.c_str()));
    *y = slow16(readNumber(blank + 1));
    return true;
}

}  // namespace

bool readListOption(Tcl_Interp* interp, int argc, const char** argv, LocMissing missing, ListOption* opt) {
    *opt = ListOption{};
    if (argc < 3) return true;
    const char* w = argv[2];
    // Same outcome as no option or an unrecognised one: the defaults, All with no player.
    if (beginsWith(w, "-all", 4)) return true;
    if (beginsWith(w, "-play", 5)) {
        opt->kind = ListOption::Player;
        if (argc >= 4) {
            int p = slow16(readNumber(argv[3]));
            if (p >= 1 && p <= 11) opt->player = p;
        }
        // A missing or out-of-range player widens the walk to all records instead of failing:
        // "-play 12" leaves player at -1 and ends as All.
        if (opt->player < 0) opt->kind = ListOption::All;
        return true;
    }
    if (beginsWith(w, "-loc", 4)) {
        opt->kind = ListOption::Loc;
        if (argc >= 5) {
            opt->x = slow16(readNumber(argv[3]));
            opt->y = slow16(readNumber(argv[4]));
            return true;
        }
        // A single word may hold both coordinates, as a quoted "1200 1300" does.
        if (argc == 4 && splitPosition(argv[3], &opt->x, &opt->y)) return true;
        // Origin accepts a bare -loc as position 0, 0, the values set at the top.
        if (argc == 3 && missing == LocMissing::Origin) return true;
        setResult(interp, "wrong # of arguments");
        return false;
    }
    if (beginsWith(w, "-free", 5)) {
        opt->kind = ListOption::Free;
        // Owner 0 marks an empty slot, so the player filter matches the free records.
        opt->player = 0;
        return true;
    }
    return true;
}

const Field* findField(std::span<const Field> fields, int token) {
    // The first match wins should a token occur twice; the pointer goes into the caller's table
    // and lives only as long as it.
    for (const Field& f : fields)
        if (f.token == token) return &f;
    return nullptr;
}

void setField(std::uint8_t* rec, const Field& f, long value) {
    // Any width other than 4 is handled as a word. No range is checked: 65537 set into a word is
    // stored as 1.
    if (f.width == 4)
        setDword(rec, f.offset, low32(value));
    else
        setWord(rec, f.offset, low16(value));
}

void fieldResult(Tcl_Interp* interp, const std::uint8_t* rec, const Field& f) {
    // Show matters for words only: the bits FFFF read as -1 when Signed and 65535 when Unsigned.
    // The casts give each variadic argument the type its format expects.
    if (f.width == 4)
        setResultf(interp, "%lu", static_cast<unsigned long>(dword(rec, f.offset)));
    else if (f.show == Show::Signed)
        setResultf(interp, "%d", static_cast<int>(sword(rec, f.offset)));
    else
        setResultf(interp, "%u", static_cast<unsigned>(word(rec, f.offset)));
}

const char* takeValue(Tcl_Interp* interp, int argc, const char** argv, int* next) {
    // On failure *next does not move; on success it ends on the word after the value, where the
    // word loop goes on.
    if (*next >= argc) {
        setResult(interp, "Wrong # arguments");
        return nullptr;
    }
    return argv[(*next)++];
}

std::int16_t lookupWord(const char* word) { return findToken(word); }

int notFound(Tcl_Interp* interp, const char* word) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "command '", word, "' not found", static_cast<char*>(nullptr));
    return TCL_ERROR;
}

int unsupported(Tcl_Interp* interp, const char* word) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "command '", word, "' unsupported.\n", static_cast<char*>(nullptr));
    return TCL_ERROR;
}

}  // namespace zembra
