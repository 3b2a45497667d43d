// The host a command works on: the host directory, the hull directory and the
// state of every store (its files, opened flags, text and, for ships, the hull
// table). Each interpreter that registered the commands owns one Host (as its
// associated data), so two interpreters of one process hold two games at once.
//
// The stores keep their plain functions (getShip, putPdata, ...) and never see
// an interpreter: they work on the current host, which each command entry
// (the kind command, an object command, player, zembra::host) makes the host
// of its own interpreter for as long as it runs, with a HostScope. Outside of
// every command (the stores driven directly, as the unit tests do) the current
// host is the process's default one.
#pragma once

#include <tcl.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace zembra {

// The state one store keeps in a host: created by the store on first use,
// destroyed (its files closed, its text released) when the host closes.
class HostPart {
public:
    virtual ~HostPart() = default;
};

// The record of an object command (kinds/kind.cpp's).
struct ObjectRecord;

// Which part of a host a store's state is, the data files' hook (core/datahook.h)
// among them. A new store adds its own slot here.
enum class PartSlot : std::size_t { Ships, Planets, Bases, DataHook, Names, NameWatch, Count };

// Why a host opened read-only refuses a command that would write:
// "ship28 not saved, the game is open read-only".
extern const char kReadOnlyText[];

class Host {
public:
    Host() = default;
    ~Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The host directory the files are opened in, and the directory of
    // hullspec.dat and of the fallback planet.nm; none for the current one.
    const char* directory() const { return dir_ ? dir_->c_str() : nullptr; }
    const char* hullDirectory() const { return hulls_ ? hulls_->c_str() : nullptr; }

    // Whether a host is open: the commands that need one refuse to run until then.
    bool isOpen() const { return open_; }
    // Opens the host on `dir` with hulls from `hulls` (none: the current
    // directory, looked at when a file is opened); an open host is closed
    // first. `label` is what `zembra::host dir` gives (none: the directory as
    // the shell was given it). The stores open their files on first use.
    // A host opened read-only reads its files and writes none: its data files
    // are opened for reading only, it has no journal, and every command that
    // would write refuses. A host opened to write runs the opener (setOpener)
    // as the current host before it returns.
    void open(std::optional<std::string> dir, std::optional<std::string> hulls, std::optional<std::string> label,
              bool readOnly = false);
    // What opening a host to write opens with it, for every host of the
    // process: the journal of its saves, which recovers what a killed process
    // left unfinished before any command reads the files. Set once, by the
    // package's commands; none: nothing.
    using Opener = void (*)(const char* dir);
    static void setOpener(Opener opener);
    // Closes every store (files closed, texts released, the hull table
    // dropped) and forgets the directories; the host is no longer open.
    void close();
    const std::optional<std::string>& label() const { return label_; }
    bool readOnly() const { return readOnly_; }
    // The stdio mode the data files of the host directory are opened in.
    const char* dataMode() const { return readOnly_ ? "rb" : "r+b"; }

    // The part of the store `P` (P::slot names it), created on first use.
    template <class P>
    P& part() {
        std::unique_ptr<HostPart>& p = parts_[static_cast<std::size_t>(P::slot)];
        if (!p) p = std::make_unique<P>();
        return static_cast<P&>(*p);
    }
    // Drops one store's part: its files closed, its text released.
    void dropPart(PartSlot slot) { parts_[static_cast<std::size_t>(slot)].reset(); }

    // The number of the command running on this host, which a data file of
    // the host compares to look at its name once per command (RecordFile::refresh);
    // 0 is never a command's.
    unsigned long fileChecks() const { return fileChecks_; }
    void beginFileChecks() { ++fileChecks_; }

    // The object commands of this host's interpreter, whatever host is open:
    // they live as long as their commands, across opens and closes.
    std::set<const ObjectRecord*>& objects() { return objects_; }
    // A number for a new object command, never given before by this host.
    std::uint64_t newSerial() { return ++serials_; }

    // What the interpreter's session knows of the person typing; it too
    // lives with the interpreter, across opens and closes.
    struct Session {
        bool strict = false;       // zembra::strict holds a true value
        bool interactive = false;  // the commands come from a person at a terminal
    };
    Session& session() { return session_; }

    // The generator of `rand`, seeded from the clock on its first use; it
    // too lives with the interpreter, across opens and closes.
    std::mt19937& randomGenerator();

    // The host of an interpreter, none when it registered no commands; the
    // one created for it (and deleted with it) by attach.
    static Host* of(Tcl_Interp* interp);
    static Host& attach(Tcl_Interp* interp);

private:
    bool open_ = false;
    bool readOnly_ = false;
    std::optional<std::string> dir_, hulls_;
    std::optional<std::string> label_;
    std::array<std::unique_ptr<HostPart>, static_cast<std::size_t>(PartSlot::Count)> parts_;
    unsigned long fileChecks_ = 1;
    std::set<const ObjectRecord*> objects_;
    Session session_;
    std::uint64_t serials_ = 0;
    std::optional<std::mt19937> random_;
};

// The host of the command that is running; the default host outside of all.
Host& currentHost();

// Makes a host current while it lives and then the one before it again, so a
// command of one interpreter that runs a script in another comes back to its own.
class HostScope {
public:
    explicit HostScope(Host& host);
    // The interpreter's host; the current one stays when it has none (an
    // interpreter where a test created the kind commands alone).
    explicit HostScope(Tcl_Interp* interp);
    ~HostScope();
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    Host* previous_;
};

}  // namespace zembra
