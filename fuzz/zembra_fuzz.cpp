// zembra-fuzz: a libFuzzer target for ZEMBRA's commands, stores and forms.
//
// It plays a generated game, restored before every input, in a shell of its own
// with the seven commands registered. The first byte of an input chooses how
// the rest is used:
//
//   even: commands, one per line, words separated by tabs (so that a word may
//         hold blanks, as "x y" positions do). The first word must name one of
//         the program's commands (ship, planet, base, player, distance, rand,
//         mem) or an object command (ship5, planet12, ...); other lines are
//         passed over, so no Tcl command of the interpreter's own is reached.
//         ship5, planet12 and base10 are fetched before every input.
//   odd:  the bytes of a ship, a planet and a starbase record, shown in their
//         long and short forms, fitted out, saved; and the rest as a word for
//         the keyword table and the number reader.
//
// Build and run: see "Fuzzing" in doc/testing.md.
#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kinds/base/libbase.h"
#include "kinds/keywords.h"
#include "core/numbers.h"
#include "kinds/planet/libpdata.h"
#include "commands/commands.h"
#include "commands/utilities.h"
#include "shell/hostinit.h"
#include "kinds/ship/libship.h"

namespace {

Tcl_Interp* interp = nullptr;

// The game's files as the generator wrote them, put back before every input.
struct DataFile {
    std::string name;
    std::vector<char> bytes;
};
std::vector<DataFile> pristine;

const char* const kDataFiles[] = {"gen.hst",   "ship.hst",  "shipxy.hst", "pdata.hst",
                                  "xyplan.hst", "planet.nm", "bdata.hst",  "hullspec.dat"};

// Writes the files back in place: the stores keep them open, so they must stay
// the same files.
void restoreGame() {
    for (const DataFile& f : pristine) {
        int fd = ::open(f.name.c_str(), O_WRONLY);
        if (fd < 0) std::abort();
        if (::pwrite(fd, f.bytes.data(), f.bytes.size(), 0) != static_cast<ssize_t>(f.bytes.size())) std::abort();
        ::close(fd);
    }
}

// Deletes every object command, so that no input sees what an earlier one left.
void dropObjectCommands() {
    char name[32];
    Tcl_CmdInfo info;
    for (const char* kind : {"ship", "planet", "base"}) {
        for (int n = 1; n <= 500; ++n) {
            std::snprintf(name, sizeof name, "%s%d", kind, n);
            if (Tcl_GetCommandInfo(interp, name, &info)) Tcl_DeleteCommand(interp, name);
        }
    }
}

// Runs one command of the given words through the interpreter.
void run(const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    for (const std::string& w : words) {
        Tcl_Obj* o = Tcl_NewStringObj(w.data(), static_cast<int>(w.size()));
        Tcl_IncrRefCount(o);
        objv.push_back(o);
    }
    Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    Tcl_ResetResult(interp);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
}

// True when `word` names one of the program's commands or an object command.
bool allowedCommand(const std::string& word) {
    for (std::string_view name : {"player", "distance", "rand", "mem"})
        if (word == name) return true;
    for (std::string_view kind : {"ship", "planet", "base"}) {
        if (word.compare(0, kind.size(), kind) != 0) continue;
        std::string_view rest = std::string_view(word).substr(kind.size());
        bool digits = rest.find_first_not_of("0123456789") == std::string_view::npos;
        if (rest.empty() || (digits && rest.size() <= 3)) return true;
    }
    return false;
}

// A word as the string interface passes it: a zero byte arrives as C0 80.
std::string tclWord(std::string_view raw) {
    std::string w;
    for (char c : raw) {
        if (c == '\0')
            w += "\xC0\x80";
        else
            w += c;
    }
    return w;
}

void runCommands(std::string_view text) {
    run({"ship", "get", "5"});
    run({"planet", "get", "12"});
    run({"base", "get", "10"});
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::vector<std::string> words;
        std::size_t at = 0;
        for (;;) {
            std::size_t tab = line.find('\t', at);
            words.push_back(tclWord(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at)));
            if (tab == std::string_view::npos) break;
            at = tab + 1;
        }
        if (allowedCommand(words[0])) run(words);
    }
}

// Takes `n` bytes from the input into a record, zeros where the input ends.
template <std::size_t N>
zembra::Record<N> takeRecord(std::string_view& in) {
    zembra::Record<N> r{};
    std::size_t n = std::min(N, in.size());
    std::memcpy(r.data(), in.data(), n);
    in.remove_prefix(n);
    return r;
}

void runForms(std::string_view in) {
    using namespace zembra;
    Ship s = takeRecord<kShipSize>(in);
    Pdata p = takeRecord<kPdataSize>(in);
    Base b = takeRecord<kBaseSize>(in);
    std::string word = tclWord(in);

    printShip(&s);
    listShip(&s);
    if (sword(s.data(), sh::hull) >= 1 && sword(s.data(), sh::hull) <= kHulls) hullname(sword(s.data(), sh::hull));
    Ship fitted = s;
    loadShip(&fitted, word.c_str());
    putShip(&fitted);
    printPdata(&p);
    listPdata(&p);
    putPdata(&p);
    printBase(&b);
    listBase(&b);
    putBase(&b);

    findToken(word.c_str());
    readNumber(word.c_str());
    beginsWith(word.c_str(), "-play", 5);
}

std::vector<char> slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}


// Inputs run in the directory of the game (hullspec.dat is read from the
// current directory); libFuzzer itself works in the directory it was started
// in. A crash file is written while an input runs, so unless -artifact_prefix
// says otherwise it is sent to the starting directory.
int homeDir = -1;
int gameDir = -1;
std::string gamePath;

void defaultArtifactPrefix(int* argc, char*** argv) {
    static std::vector<std::string> words;
    static std::vector<char*> args;
    for (int i = 0; i < *argc; ++i) {
        words.emplace_back((*argv)[i]);
        if (words.back().rfind("-artifact_prefix=", 0) == 0) return;
    }
    char* here = ::getcwd(nullptr, 0);
    if (here == nullptr) std::abort();
    words.push_back(std::string("-artifact_prefix=") + here + "/");
    std::free(here);
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(words.size());
    *argv = args.data();
}

void removeGame() {
    for (const char* name : kDataFiles) std::remove((gamePath + "/" + name).c_str());
    ::rmdir(gamePath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    defaultArtifactPrefix(argc, argv);
    // No journal of the fuzzed game's saves in the home directory, unless asked for.
    ::setenv("ZEMBRA_JOURNAL", "", 0);
    char tmpl[] = "/tmp/zembra-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    gamePath = tmpl;
    std::atexit(removeGame);
    std::string cmd = std::string(ZEMBRA_GEN) + " " + gamePath + " > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    homeDir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    gameDir = ::open(gamePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeDir < 0 || gameDir < 0 || ::fchdir(gameDir) != 0) std::abort();
    for (const char* name : kDataFiles) pristine.push_back({name, slurp(name)});

    Tcl_FindExecutable((*argv)[0]);
    interp = Tcl_CreateInterp();
    if (!zembra::initStubs(interp)) std::abort();
    zembra::cmdArgc = 0;  // no host directory: the game is in the current directory
    if (zembra::Host_Init(interp) != TCL_OK) std::abort();
    if (::fchdir(homeDir) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (::fchdir(gameDir) != 0) std::abort();
    restoreGame();
    dropObjectCommands();
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        runCommands(rest);
    else
        runForms(rest);
    if (::fchdir(homeDir) != 0) std::abort();
    return 0;
}
