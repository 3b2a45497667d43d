#include "core/host.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace zembra {

const char kReadOnlyText[] = "the game is open read-only";

namespace {

// The host made current by the innermost HostScope of this thread (an
// interpreter belongs to the thread that created it); none outside of all.
// Initial-exec: the library is loaded by tclsh as a package, where every
// command would otherwise look the variable up through a call.
__attribute__((tls_model("initial-exec"))) thread_local Host* current = nullptr;

Host& defaultHost() {
    static Host host;
    return host;
}

// The name the host is kept under in an interpreter. Each copy of the library
// code in a process (the program's and a package loaded into it) has its own,
// so that neither takes the other's Host for one of its own.
const char marker = 0;
const char* assocKey() {
    static const std::string key = [] {
        char buf[48];
        std::snprintf(buf, sizeof buf, "zembra::host@%p", static_cast<const void*>(&marker));
        return std::string(buf);
    }();
    return key.c_str();
}

// What opening a host to write opens with it; one for the process.
std::atomic<Host::Opener> opener{nullptr};

// The host that Host::of found last in this thread, and its interpreter:
// every command asks for it, and the interpreter's table of associated data
// is looked up by the text of the key. Forgotten when that host goes.
thread_local Tcl_Interp* lastInterp = nullptr;
thread_local Host* lastHost = nullptr;

void deleteHost(ClientData host, Tcl_Interp*) {
    if (lastHost == host) {
        lastInterp = nullptr;
        lastHost = nullptr;
    }
    delete static_cast<Host*>(host);
}

}  // namespace

void Host::open(std::optional<std::string> dir, std::optional<std::string> hulls, std::optional<std::string> label,
                bool readOnly) {
    close();
    open_ = true;
    readOnly_ = readOnly;
    dir_ = std::move(dir);
    hulls_ = std::move(hulls);
    label_ = std::move(label);
    if (Opener o = opener.load(); o != nullptr && !readOnly) {
        HostScope scope(*this);
        o(directory());
    }
}

void Host::setOpener(Opener o) { opener.store(o); }

Host::~Host() { dropParts(); }

std::size_t detail::newPartKey() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1);
}

HostPart& Host::addPart(std::size_t key, PartStage stage, std::unique_ptr<HostPart> part) {
    if (key >= parts_.size()) parts_.resize(key + 1);
    parts_[key] = HeldPart{std::move(part), stage, ++partsMade_};
    return *parts_[key].part;
}

void Host::dropParts() {
    // One at a time, looked for anew each time: a part's destructor may
    // still ask for another part, which is then made and destroyed in turn.
    for (;;) {
        HeldPart* next = nullptr;
        for (HeldPart& h : parts_) {
            if (!h.part) continue;
            if (next == nullptr || h.stage < next->stage || (h.stage == next->stage && h.made > next->made)) next = &h;
        }
        if (next == nullptr) return;
        std::unique_ptr<HostPart> gone = std::move(next->part);
        gone.reset();
    }
}

void Host::close() {
    dropParts();
    open_ = false;
    readOnly_ = false;
    dir_.reset();
    hulls_.reset();
    label_.reset();
}

std::mt19937& Host::randomGenerator() {
    if (!random_) random_.emplace(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    return *random_;
}

namespace {

// The look-up by the interpreter's table, kept out of Host::of so that its
// usual answer (the host found last) costs a compare.
[[gnu::noinline]] Host* lookUpHost(Tcl_Interp* interp) {
    auto* host = static_cast<Host*>(Tcl_GetAssocData(interp, assocKey(), nullptr));
    if (host != nullptr) {
        lastInterp = interp;
        lastHost = host;
    }
    return host;
}

}  // namespace

Host* Host::of(Tcl_Interp* interp) {
    if (interp == lastInterp && interp != nullptr) return lastHost;
    return lookUpHost(interp);
}

Host& Host::attach(Tcl_Interp* interp) {
    if (Host* h = of(interp)) return *h;
    auto* h = new Host;
    Tcl_SetAssocData(interp, assocKey(), deleteHost, h);
    return *h;
}

Host& currentHost() { return current != nullptr ? *current : defaultHost(); }

HostScope::HostScope(Host& host) : previous_(current) { current = &host; }

HostScope::HostScope(Tcl_Interp* interp) : previous_(current) {
    if (Host* h = Host::of(interp)) current = h;
}

HostScope::~HostScope() { current = previous_; }

}  // namespace zembra
