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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zembra {

// The state one store keeps in a host: created by the store on first use,
// destroyed (its files closed, its text released) when the host closes.
// Each part is known by its type: a store defines its own and asks for it
// with Host::part, and no list of the parts is kept anywhere.
class HostPart {
public:
    virtual ~HostPart() = default;
};

// When a closing host destroys a part: stage by stage in this order, and
// within a stage the part made last first (a store opened after another may
// read it, as the starbases read the planets). A part names its stage as
// `static constexpr PartStage stage`; one that names none is a store's.
enum class PartStage : std::uint8_t {
    Store,      // the stores of the records: their files closed, their texts released
    DataHook,   // the hook that the stores' reads and saves passed through (core/datahook.h)
    Names,      // the names of races and parts that the stores' forms read
    NameWatch,  // the watch over the data files' names, which every file asked
};

// The record of an object command (kinds/objects.h's).
struct ObjectRecord;

namespace detail {
// A number for a type of part, the same for every host of the process.
std::size_t newPartKey();
template <class P>
std::size_t partKey() {
    static const std::size_t key = newPartKey();
    return key;
}
template <class P>
constexpr PartStage stageOf() {
    if constexpr (requires { P::stage; })
        return P::stage;
    else
        return PartStage::Store;
}
}  // namespace detail

// Why a host opened read-only refuses a command that would write:
// "ship28 not saved, the game is open read-only".
extern const char kReadOnlyText[];

class Host {
public:
    Host() = default;
    ~Host();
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

    // The part of the store `P`, created on first use; destroyed when the
    // host closes, in the order of its stage (PartStage).
    template <class P>
    P& part() {
        std::size_t key = detail::partKey<P>();
        if (key < parts_.size() && parts_[key].part) return static_cast<P&>(*parts_[key].part);
        return static_cast<P&>(addPart(key, detail::stageOf<P>(), std::make_unique<P>()));
    }
    // Drops one store's part: its files closed, its text released.
    template <class P>
    void drop() {
        std::size_t key = detail::partKey<P>();
        if (key < parts_.size()) parts_[key].part.reset();
    }
    // A part of the interpreter's own, created on first use, which lives as
    // long as the host does, across opens and closes (what the interpreter's
    // commands are made of, say).
    template <class P>
    P& kept() {
        std::size_t key = detail::partKey<P>();
        if (key >= kept_.size()) kept_.resize(key + 1);
        if (!kept_[key]) kept_[key] = std::make_unique<P>();
        return static_cast<P&>(*kept_[key]);
    }

    // The number of the command running on this host, which a data file of
    // the host compares to look at its name once per command (RecordFile::refresh);
    // 0 is never a command's.
    unsigned long fileChecks() const { return fileChecks_; }
    void beginFileChecks() { ++fileChecks_; }

    // The object commands of this host's interpreter, whatever host is open:
    // they live as long as their commands, across opens and closes.
    std::vector<const ObjectRecord*>& objects() { return objects_; }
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
    struct HeldPart {
        std::unique_ptr<HostPart> part;
        PartStage stage = PartStage::Store;
        std::uint64_t made = 0;  // the order the parts were made in
    };
    HostPart& addPart(std::size_t key, PartStage stage, std::unique_ptr<HostPart> part);
    // Destroys every part, in the order of their stages.
    void dropParts();
    std::vector<HeldPart> parts_;  // by the key of their type; empty where none is made
    std::uint64_t partsMade_ = 0;
    std::vector<std::unique_ptr<HostPart>> kept_;
    unsigned long fileChecks_ = 1;
    std::vector<const ObjectRecord*> objects_;  // each knows its place in it (kinds/objects.h)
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
