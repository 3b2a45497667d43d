#include "commands/utilities.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kinds/base/basemod.h"
#include "core/datafile.h"
#include "core/host.h"
#include "journal/journalwire.h"
#include "kinds/kind.h"
#include "core/limits.h"
#include "commands/namecmds.h"
#include "core/numbers.h"
#include "core/record.h"
#include "kinds/typed.h"
#include "kinds/planet/pdatamod.h"
#include "commands/commands.h"
#include "kinds/ship/shipmod.h"

namespace zembra {

// ---- mem ------------------------------------------------------------------

namespace {

// A figure in bytes from the "Key:  1234 kB" line of a /proc file; 0 when
// absent. The file's other lines may hold anything ("Name:\tzembra").
unsigned long long procKilobytes(const char* file, const char* key) {
    std::ifstream in(file);
    std::string line;
    const std::size_t keyLen = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, keyLen, key) != 0) continue;
        return std::strtoull(line.c_str() + keyLen, nullptr, 10) * 1024ull;
    }
    return 0;
}

// A number from a one-line cgroup file; false for "max" or when absent.
bool cgroupNumber(const std::string& file, unsigned long long* v) {
    std::ifstream in(file);
    std::string s;
    if (!(in >> s) || s == "max") return false;
    *v = std::strtoull(s.c_str(), nullptr, 10);
    return true;
}

// The directory of this process's cgroup (v2), or empty.
std::string cgroupDir() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
    return {};
}

}  // namespace

unsigned long freeMemory() {
    // What the kernel says could be handed out without swapping ...
    unsigned long long avail = procKilobytes("/proc/meminfo", "MemAvailable:");
    if (avail == 0) avail = static_cast<unsigned long long>(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    // ... bounded by the memory limit of the process's control group ...
    std::string cg = cgroupDir();
    unsigned long long limit, used;
    if (!cg.empty() && cgroupNumber(cg + "/memory.max", &limit) && cgroupNumber(cg + "/memory.current", &used))
        avail = std::min(avail, limit > used ? limit - used : 0ull);
    // ... and by the address-space limit of the process.
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        unsigned long long vm = procKilobytes("/proc/self/status", "VmSize:");
        avail = std::min(avail, rl.rlim_cur > vm ? rl.rlim_cur - vm : 0ull);
    }
    return static_cast<unsigned long>(avail);
}

int MemCmd(ClientData, Tcl_Interp* interp, int argc, const char**) {
    if (argc > 1 && strictEditing(interp)) return wrongArgs(interp, "mem"), TCL_ERROR;
    setResultf(interp, "%lu bytes free", freeMemory());
    return TCL_OK;
}

// ---- distance -------------------------------------------------------------

namespace {

const char distanceUsage[] = "usage: distance {x y} {x y}";

// A coordinate: as atol reads it and kept as 16 bits; under strict reading a
// whole integer of 16 bits, else false with the error naming it.
bool readCoordinate(Tcl_Interp* interp, const char* word, std::int64_t* c) {
    if (!strictEditing(interp)) {
        *c = slow16(readNumber(word));
        return true;
    }
    long v = 0;
    if (!wholeNumber(interp, word, -32768, 32767, "coordinate", &v)) return false;
    *c = v;
    return true;
}

// A point written as a Tcl list of two numbers; false when it is not one
// (the result then the usage), or when strict reading refuses a coordinate
// (the result saying so, `refused` set).
bool readPoint(Tcl_Interp* interp, const char* word, std::int64_t* x, std::int64_t* y, bool* refused) {
    int n = 0;
    const char** elems = nullptr;
    if (Tcl_SplitList(interp, word, &n, &elems) != TCL_OK) return false;
    bool ok = n == 2;
    if (ok) {
        *refused = !readCoordinate(interp, elems[0], x) || !readCoordinate(interp, elems[1], y);
        ok = !*refused;
    }
    Tcl_Free(reinterpret_cast<char*>(elems));
    return ok;
}

}  // namespace

int DistanceCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    std::int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool refused = false;
    if (argc != 3 || !readPoint(interp, argv[1], &x1, &y1, &refused) || !readPoint(interp, argv[2], &x2, &y2, &refused)) {
        if (refused) return TCL_ERROR;
        setResult(interp, distanceUsage);
        usageCode(interp, "args");
        return TCL_ERROR;
    }
    std::int64_t dx = x1 - x2, dy = y1 - y2;
    double d = std::sqrt(static_cast<double>(dx * dx + dy * dy)) + 0.5;
    setResultf(interp, "%u", static_cast<unsigned>(d));
    return TCL_OK;
}

// ---- rand -----------------------------------------------------------------

int RandCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    std::mt19937& generator = currentHost().randomGenerator();
    unsigned bound = argc >= 2 ? low16(readNumber(argv[1])) : 0;
    if (strictEditing(interp)) {
        if (argc > 2) return wrongArgs(interp, "rand ?N?"), TCL_ERROR;
        long n = 0;
        if (argc == 2 && !wholeNumber(interp, argv[1], 0, 65535, "bound", &n)) return TCL_ERROR;
        bound = static_cast<unsigned>(n);
    }
    unsigned r = static_cast<unsigned>(generator() >> 17);  // 0..32767
    setResultf(interp, "%u", bound != 0 ? r % bound : r);
    return TCL_OK;
}

// ---- player ---------------------------------------------------------------

namespace {

const char playerUsage[] =
    "usage: player [ list | enable {x} | disable {x} ]\n"
    "where {x} is either the word 'all' or a list of player numbers.";

// Lists the players whose words are not 0; words past the end of the file
// count as disabled.
int listPlayers(Tcl_Interp* interp, std::FILE* gen) {
    bool enabled[kPlayers + 1];
    readEnabledPlayers(gen, enabled);
    for (int p = 1; p <= kPlayers; ++p) {
        if (enabled[p]) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%d", p);
            Tcl_AppendElement(interp, buf);
        }
    }
    return TCL_OK;
}

// Writes `value` into the words of the chosen players: under the lock, the
// player table is read, changed and written back in one write, so that a
// change is whole or not made at all, another shell's change made meanwhile
// is kept, and only bytes 46..67 are ever written.
//
// The write is journalled as one step, its old bytes the table just read.
int writePlayers(Tcl_Interp* interp, std::FILE* gen, const bool chosen[kPlayers + 1], std::uint16_t value,
                 const std::string& command) {
    if (currentHost().readOnly()) {
        setResultf(interp, "players not changed, %s", kReadOnlyText);
        Tcl_SetErrorCode(interp, "ZEMBRA", "READONLY", static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    bool any = false;
    for (int p = 1; p <= kPlayers; ++p) any = any || chosen[p];
    if (!any) return TCL_OK;
    int fd = fileno(gen);
    std::uint8_t table[2 * kPlayers];
    Transaction* t = activeTransaction();
    // Inside a transaction the change goes into it, over the table as it sees
    // it; else it is made under the lock.
    // The lock (the one saves and undos take) keeps two shells that change
    // players one after the other each reading the table as the other left
    // it; where the system keeps no locks for the file, the change goes
    // ahead without one.
    FileLock lock;
    if (t == nullptr) lock.lock(fd, kPlayerTable, 2 * kPlayers);
    // Never write past the end of the file: a short gen.hst is refused whole.
    bool read = t != nullptr ? t->read("gen.hst", fd, kPlayerTable, table, sizeof table)
                             : readWhole(fd, kPlayerTable, table, sizeof table);
    if (!read) {
        setResult(interp, "gen.hst is too short to hold the player table.");
        return TCL_ERROR;
    }
    JournalWrite change{"gen.hst", kPlayerTable, std::vector<std::uint8_t>(table, table + sizeof table), {}};
    for (int p = 1; p <= kPlayers; ++p)
        if (chosen[p]) setWord(table, playerOffset(p) - kPlayerTable, value);
    change.newBytes.assign(table, table + sizeof table);
    if (t != nullptr) {
        t->write(change);
        return TCL_OK;
    }
    std::string refusal;
    std::optional<JournalFile> id = fileIdentity(fd, "gen.hst");
    if (!id) {
        setResultf(interp, "gen.hst: %s", std::strerror(errno));
        return TCL_ERROR;
    }
    if (!beginDirect(command, {change}, refusal, {}, {*id})) {
        setResultf(interp, "players not changed, %s", systemToTcl(refusal.c_str()).c_str());
        return TCL_ERROR;
    }
    if (std::size_t done = 0; !writeWhole(fd, kPlayerTable, table, sizeof table, &done)) {
        int err = errno;
        // What reached the file is put back, so that the step can be marked as not made.
        bool putBack = done == 0 || writeWhole(fd, kPlayerTable, change.oldBytes.data(), done);
        endDirect(false, putBack);
        setResultf(interp, "gen.hst: %s", std::strerror(err));
        return TCL_ERROR;
    }
    journalKillPoint(1);
    if (!endDirect(true, true, &refusal)) {
        // Not made without its mark: the table goes back as it was.
        bool back = writeWhole(fd, kPlayerTable, change.oldBytes.data(), sizeof table);
        (void)back;
        setResultf(interp, "players not changed, %s", systemToTcl(refusal.c_str()).c_str());
        return TCL_ERROR;
    }
    return TCL_OK;
}

int setPlayers(Tcl_Interp* interp, std::FILE* gen, int argc, const char** argv, std::uint16_t value) {
    bool chosen[kPlayers + 1] = {};
    if (argc < 3) {
        PlayerCmdHelp(interp);
        usageCode(interp, "args");
        return TCL_ERROR;
    }
    if (argc > 3 && strictEditing(interp))
        return wrongArgs(interp, std::string("player ") + (value != 0 ? "enable" : "disable") + " X"), TCL_ERROR;
    if (std::strcmp(argv[2], "all") == 0) {
        for (int p = 1; p <= kPlayers; ++p) chosen[p] = true;
        return writePlayers(interp, gen, chosen, value, commandText(argc, argv));
    }
    int n = 0;
    const char** elems = nullptr;
    if (Tcl_SplitList(interp, argv[2], &n, &elems) != TCL_OK) {
        PlayerCmdHelp(interp);
        usageCode(interp, "args");
        return TCL_ERROR;
    }
    bool tooMany = n > kPlayers, refused = false;
    const bool strict = strictEditing(interp);
    for (int i = 0; i < n && !tooMany && !refused; ++i) {
        long p = slow16(readNumber(elems[i]));
        // Under strict reading every word is a player: 99 or "abc" is an error, not nobody.
        refused = strict && !wholeNumber(interp, elems[i], 1, kPlayers, "player", &p);
        if (p >= 1 && p <= kPlayers) chosen[p] = true;
    }
    Tcl_Free(reinterpret_cast<char*>(elems));
    if (refused) return TCL_ERROR;
    if (tooMany) {
        PlayerCmdHelp(interp);
        usageCode(interp, "args");
        return TCL_ERROR;
    }
    return writePlayers(interp, gen, chosen, value, commandText(argc, argv));
}

// player list takes no more words under strict reading.
int listSub(Tcl_Interp* interp, std::FILE* gen, int argc, const char**) {
    if (argc > 2 && strictEditing(interp)) return wrongArgs(interp, "player list"), TCL_ERROR;
    return listPlayers(interp, gen);
}
int enableSub(Tcl_Interp* interp, std::FILE* gen, int argc, const char** argv) {
    return setPlayers(interp, gen, argc, argv, 1);
}
int disableSub(Tcl_Interp* interp, std::FILE* gen, int argc, const char** argv) {
    return setPlayers(interp, gen, argc, argv, 0);
}

constexpr PlayerSubcommand kPlayerSubcommands[] = {
    {{"list", nullptr, "the players that are enabled", true, false}, listSub},
    {{"enable", "X", "enables the players X", true, true}, enableSub},
    {{"disable", "X", "disables the players X", true, true}, disableSub},
};

// The words strict reading chooses among: the subcommands and help, sorted,
// then ?.
std::span<const char* const> strictPlayerWords() {
    static const std::vector<const char*> words = [] {
        std::vector<const char*> out;
        for (const PlayerSubcommand& s : kPlayerSubcommands) out.push_back(s.name);
        out.push_back("help");
        std::sort(out.begin(), out.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        out.push_back("?");
        return out;
    }();
    return words;
}

// The subcommand that `word` names, or none for help, ? and every other
// word (the usage is the answer): under strict reading a whole word or the
// beginning of one, none with the error naming the word; else a word that
// begins with a subcommand's name.
const PlayerSubcommand* choosePlayerSub(Tcl_Interp* interp, const char* word, bool strict, bool* bad) {
    *bad = false;
    if (strict) {
        std::span<const char* const> words = strictPlayerWords();
        int chosen = 0;
        if (!chooseWord(interp, word, words, "subcommand", &chosen)) {
            *bad = true;
            return nullptr;
        }
        word = words[static_cast<std::size_t>(chosen)];
    }
    for (const PlayerSubcommand& s : kPlayerSubcommands)
        if (beginsWith(word, s.name, std::strlen(s.name))) return &s;
    return nullptr;
}

}  // namespace

std::span<const PlayerSubcommand> playerSubcommandRows() { return kPlayerSubcommands; }

void PlayerCmdHelp(Tcl_Interp* interp) { Tcl_SetResult(interp, const_cast<char*>(playerUsage), TCL_STATIC); }

int PlayerCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    // player name: race.nm only, whether gen.hst is there or not.
    if (argc >= 2 && std::strcmp(argv[1], "name") == 0) return PlayerNameCmd(interp, argc, argv);
    FilePtr gen(openIn(currentHost().directory(), "gen.hst", currentHost().dataMode()));
    if (!gen) {
        setResult(interp, "gen.hst not opened.");
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    bool bad = false;
    const PlayerSubcommand* sub = argc >= 2 ? choosePlayerSub(interp, argv[1], strictEditing(interp), &bad) : nullptr;
    if (sub != nullptr) return sub->run(interp, gen.get(), argc, argv);
    if (!bad) PlayerCmdHelp(interp);
    return TCL_ERROR;
}

}  // namespace zembra
