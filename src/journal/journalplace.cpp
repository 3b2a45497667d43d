// Where the journal of a game lives: the environment's rules and the file name
// made from the host directory's real path.
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "journal/journal.h"

namespace zembra {

namespace {

// Picks where the journal goes in three steps that meet in journalPath(). The environment is first
// read into a JournalEnvironment, then the host directory's real path is turned into one flat file
// name, and the two are joined under a state directory. An explicit journal path skips the naming.
// pathInside() stands apart and compares paths after links are resolved.
std::optional<std::string> variable(const char* name) {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
}

// The home directory of the user running the program, from the password file.
std::optional<std::string> passwordHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when the system sets no limit, hence the fallback size.
    std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd pw;
    passwd* found = nullptr;
    // A user without an entry gives 0 with found null, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    return std::string(found->pw_dir);
}

bool keptByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 14695981039346656037ull;
    // Unsigned, so bytes above 127 are not sign-extended into the hash.
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

JournalEnvironment JournalEnvironment::fromProcess() {
    JournalEnvironment env;
    env.journal = variable("ZEMBRA_JOURNAL");
    env.stateHome = variable("XDG_STATE_HOME");
    env.home = variable("HOME");
    // An empty HOME counts as unset, whereas an empty ZEMBRA_JOURNAL is kept, since journalPath()
    // gives it a meaning.
    if (!env.home || env.home->empty()) env.home = passwordHome();
    return env;
}

// "/home/a b" becomes "+home+a%20b.journal". A literal '+', '%' or '~' is escaped too, so
// different short paths cannot share a name.
std::string journalFileName(const std::string& hostRealPath) {
    static const char hex[] = "0123456789ABCDEF";
    constexpr std::size_t nameMax = 255, kept = 200;
    const std::string suffix = ".journal";
    std::string name;
    for (unsigned char c : hostRealPath) {
        if (c == '/') {
            name += '+';
        } else if (keptByte(c)) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 0xFu];
        }
    }
    // A long name becomes 200 + 1 + 16 + 8 = 225 bytes. The hash covers the whole path, to tell
    // apart paths that agree in the kept part.
    if (name.size() + suffix.size() > nameMax) {
        std::uint64_t h = fnv1a(hostRealPath);
        name.resize(kept);
        name += '~';
        for (int i = 15; i >= 0; --i) name += hex[(h >> (4 * i)) & 0xFu];
    }
    return name + suffix;
}

JournalPlace journalPath(const std::string& hostRealPath, const JournalEnvironment& env) {
    JournalPlace place;
    // Set but empty turns the journal off without an error.
    if (env.journal) {
        place.enabled = !env.journal->empty();
        place.path = *env.journal;
        return place;
    }
    std::string base;
    // A relative value is passed over and HOME is tried.
    if (env.stateHome && !env.stateHome->empty() && (*env.stateHome)[0] == '/') {
        base = *env.stateHome;
    } else if (env.home && !env.home->empty() && (*env.home)[0] == '/') {
        base = *env.home;
        if (base.back() != '/') base += '/';
        base += ".local/state";
    } else {
        place.error = "no place for the journal: set HOME, XDG_STATE_HOME or ZEMBRA_JOURNAL";
        return place;
    }
    if (base.back() != '/') base += '/';
    place.enabled = true;
    place.makeParents = true;
    place.path = base + "zembra/" + journalFileName(hostRealPath);
    return place;
}

bool pathInside(const std::string& path, const std::string& dirRealPath) {
    char buf[PATH_MAX];
    std::string real;
    if (::realpath(path.c_str(), buf) != nullptr) {
        real = buf;
    } else {
        // The file may not exist yet, so only its directory is resolved and the last name
        // appended.
        std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return false;
        std::string dir = slash == 0 ? "/" : path.substr(0, slash);
        if (::realpath(dir.c_str(), buf) == nullptr) return false;
        real = buf;
        if (real.back() != '/') real += '/';
        real += path.substr(slash + 1);
    }
    if (dirRealPath.empty()) return false;
    if (dirRealPath == "/") return true;
    // The added slash keeps "/a/game2/x" from counting as inside "/a/game".
    return real == dirRealPath || real.compare(0, dirRealPath.size() + 1, dirRealPath + "/") == 0;
}

}  // namespace zembra
