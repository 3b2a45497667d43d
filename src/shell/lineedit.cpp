#include "shell/lineedit.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#ifdef ZEMBRA_HAVE_LIBEDIT
#include <dlfcn.h>
#include <fcntl.h>
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "kinds/kind.h"
#include "shell/complete.h"
#include "commands/commands.h"
#endif

namespace zembra {

std::string historyFilePath() {
    if (const char* set = std::getenv("ZEMBRA_HISTORY")) return set;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || *home == '\0') return {};
    std::string path = home;
    if (path.back() != '/') path += '/';
    return path + ".zembra_history";
}

namespace {

// A character that takes room on the line: printable, or a tab.
bool shows(unsigned char c) { return (c >= 0x20 && c != 0x7f) || c == '\t'; }

// The end of the control character or escape sequence at `i`: ESC [ ...
// final, ESC ] ... BEL (or ESC \\), ESC and one character, or one character.
std::size_t controlEnd(std::string_view text, std::size_t i) {
    std::size_t end = i + 1;
    if (text[i] != 0x1b || end >= text.size()) return end;
    char kind = text[end++];
    if (kind == '[') {
        while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7e)) ++end;
        if (end < text.size()) ++end;
    } else if (kind == ']') {
        while (end < text.size() && text[end] != '\a' && !(text[end] == 0x1b && end + 1 < text.size() && text[end + 1] == '\\'))
            ++end;
        if (end < text.size()) end += text[end] == '\a' ? 1 : 2;
    }
    return std::min(end, text.size());
}

}  // namespace

// The editor draws a marked run together with the character that follows
// it, so runs are merged and never left at the end: a run after the last
// character goes in front of that character.
std::string markInvisible(std::string_view prompt, char marker) {
    std::string out;
    std::string run;                          // control text waiting for its character
    std::size_t last = std::string::npos;     // where the last character begins in `out`
    bool lastHasRun = false;                  // a marked run stands right in front of it
    std::size_t i = 0;
    while (i < prompt.size()) {
        unsigned char c = static_cast<unsigned char>(prompt[i]);
        if (c == static_cast<unsigned char>(marker)) {
            ++i;
        } else if (shows(c)) {
            bool starts = (c & 0xC0) != 0x80;  // not inside a multibyte character
            if (starts) {
                lastHasRun = !run.empty();
                if (lastHasRun) out += marker + run + marker;
                run.clear();
                last = out.size();
            }
            out += prompt[i++];
        } else {
            std::size_t end = controlEnd(prompt, i);
            for (; i < end; ++i)
                if (prompt[i] != marker) run += prompt[i];
        }
    }
    if (!run.empty() && last != std::string::npos) {
        if (lastHasRun)
            out.insert(last - 1, run);
        else
            out.insert(last, marker + run + marker);
    }
    return out;
}

#ifndef ZEMBRA_HAVE_LIBEDIT

// A build without libedit: there is never an editor, and the shell reads
// plain lines.
struct LineEditor::Impl {};

bool lineEditingAvailable() { return false; }
std::unique_ptr<LineEditor> LineEditor::open(Tcl_Interp*) { return nullptr; }
LineEditor::LineEditor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LineEditor::~LineEditor() = default;
bool LineEditor::capture(const std::function<void()>& body, std::string* out) {
    out->clear();
    body();
    return false;
}
LineEditor::Read LineEditor::read(const std::string&, std::string*) { return Read::Error; }

#else

namespace {

// ---- libedit, loaded when a terminal asks for it --------------------------
//
// Scripts and piped runs never load the editor and start as fast as without
// it; a terminal run loads it once, and without it reads plain lines.

#define ZEMBRA_EDITOR_FUNCTIONS(X)                                                                  \
    X(el_init) X(el_end) X(el_set) X(el_wset) X(el_get) X(el_gets) X(el_line) X(el_wline)          \
    X(el_insertstr) X(el_cursor) X(el_push) X(el_resize) X(el_source) X(_el_fn_complete)           \
    X(history_init) X(history_end) X(history)

struct EditorLibrary {
#define ZEMBRA_DECLARE(name) decltype(&::name) name = nullptr;
    ZEMBRA_EDITOR_FUNCTIONS(ZEMBRA_DECLARE)
#undef ZEMBRA_DECLARE
};

// The library with every function found, or none.
const EditorLibrary* loadEditor() {
    static const EditorLibrary* loaded = []() -> const EditorLibrary* {
        void* handle = ::dlopen(ZEMBRA_LIBEDIT_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        static EditorLibrary lib;
        bool complete = true;
#define ZEMBRA_LOOK_UP(name)                                                \
    lib.name = reinterpret_cast<decltype(lib.name)>(::dlsym(handle, #name)); \
    complete = complete && lib.name != nullptr;
        ZEMBRA_EDITOR_FUNCTIONS(ZEMBRA_LOOK_UP)
#undef ZEMBRA_LOOK_UP
        return complete ? &lib : nullptr;
    }();
    return loaded;
}

// The library, once an editor exists.
const EditorLibrary& lib() { return *loadEditor(); }

}  // namespace

namespace {

constexpr char kPromptMarker = '\1';   // brackets what the prompt prints but does not show
constexpr wchar_t kInterruptKey = 3;   // Ctrl-C, handed to the editor when SIGINT came
constexpr int kHistorySize = 1000;

// ---- signals while a line is being edited ----------------------------------
//
// While the editor waits for a key, SIGINT means "discard the line", SIGWINCH
// a new terminal size, SIGTSTP a stop with the terminal put back as it was,
// and SIGCONT a return to it. The handlers only set flags; the key reader acts
// on them. Outside the editor the signals keep their dispositions.

volatile std::sig_atomic_t gInterrupt = 0;
volatile std::sig_atomic_t gResize = 0;
volatile std::sig_atomic_t gResume = 0;
termios gCooked;                      // the terminal as it was before editing
volatile std::sig_atomic_t gHaveCooked = 0;

extern "C" void onInterrupt(int) { gInterrupt = 1; }
extern "C" void onResize(int) { gResize = 1; }
extern "C" void onResume(int) { gResume = 1; }

// Ctrl-Z while editing: put the terminal back, stop, and on return have the
// editor take the terminal again and redraw the line.
extern "C" void onStop(int) {
    int saved = errno;
    if (gHaveCooked) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gCooked);
    struct sigaction dfl {}, mine {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &mine);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &mine, nullptr);
    gResume = 1;
    errno = saved;
}

// Installs the editing handlers for its lifetime. The signals stay blocked
// but for the key reader's wait, so that they never cut into the editor's
// own work; `waitMask` is the mask to wait with.
class SignalScope {
public:
    explicit SignalScope(sigset_t* waitMask) {
        gInterrupt = 0;
        gResize = 0;
        gResume = 0;
        gHaveCooked = ::tcgetattr(STDIN_FILENO, &gCooked) == 0;
        sigset_t block;
        sigemptyset(&block);
        for (const Handler& h : handlers_) sigaddset(&block, h.signal);
        ::sigprocmask(SIG_BLOCK, &block, &savedMask_);
        *waitMask = savedMask_;
        for (Handler& h : handlers_) {
            sigdelset(waitMask, h.signal);
            struct sigaction now {};
            ::sigaction(h.signal, nullptr, &now);
            // A stop that the caller ignores stays ignored.
            if (h.signal == SIGTSTP && now.sa_handler == SIG_IGN) continue;
            struct sigaction act {};
            act.sa_handler = h.handler;
            sigemptyset(&act.sa_mask);
            h.installed = ::sigaction(h.signal, &act, &h.saved) == 0;
        }
    }
    ~SignalScope() {
        // Unblocked first, so that a signal still pending lands in a flag.
        ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
        for (Handler& h : handlers_)
            if (h.installed) ::sigaction(h.signal, &h.saved, nullptr);
    }
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

private:
    struct Handler {
        int signal;
        void (*handler)(int);
        bool installed = false;
        struct sigaction saved {};
    };
    Handler handlers_[4] = {{SIGINT, onInterrupt}, {SIGWINCH, onResize}, {SIGCONT, onResume}, {SIGTSTP, onStop}};
    sigset_t savedMask_;
};

void flushStdout() {
    if (Tcl_Channel ch = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(ch);
    std::fflush(stdout);
}

// A file in memory, closed on exec; -1 when none can be had.
int memoryFile() {
    int fd = ::memfd_create("zembra-prompt", MFD_CLOEXEC);
    if (fd >= 0) return fd;
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return -1;
    fd = ::fcntl(fileno(f), F_DUPFD_CLOEXEC, 3);
    std::fclose(f);
    return fd;
}

// The editor reads and writes characters in the locale's encoding. The plain
// C locale knows no byte above 127, and the editor would drop every such byte
// typed; under C.UTF-8 they come through as typed. (The interpreter settled
// its own encoding at start-up and keeps it.)
void keepEveryByte() {
    if (MB_CUR_MAX == 1 && std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

int terminalWidth() {
    winsize ws {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Every command that the interpreter knows, object commands included.
std::vector<std::string> interpreterCommands(Tcl_Interp* interp) { return listResultOf(interp, "info commands"); }

// The identifiers of the owned records of a kind, as "<kind> enum" gives them.
std::vector<std::string> ownedIds(Tcl_Interp* interp, const char* kind) {
    return listResultOf(interp, std::string("::") + kind + " enum");
}

// The choices below the line, in columns, read downwards.
void showChoices(const std::vector<std::string>& choices) {
    std::size_t widest = 0;
    for (const std::string& c : choices) widest = std::max(widest, c.size());
    std::size_t cell = widest + 2;
    std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(terminalWidth()) / cell);
    std::size_t rows = (choices.size() + columns - 1) / columns;
    std::string out = "\n";
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            std::size_t at = c * rows + r;
            if (at >= choices.size()) break;
            out += choices[at];
            if (c + 1 < columns && at + rows < choices.size()) out.append(cell - choices[at].size(), ' ');
        }
        out += '\n';
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

struct LineEditor::Impl {
    Tcl_Interp* interp = nullptr;
    EditLine* el = nullptr;
    History* hist = nullptr;
    std::string prompt;        // what the editor draws in front of the line
    std::string historyPath;   // where the history is saved; empty: nowhere
    bool historyWarned = false;
    bool interrupted = false;  // Ctrl-C came while reading this line
    int memFd = -1;            // where prompts are captured
    sigset_t waitMask;         // the signal mask while waiting for a key

    Impl() { sigemptyset(&waitMask); }
    ~Impl() {
        if (el != nullptr) lib().el_end(el);
        if (hist != nullptr) lib().history_end(hist);
        if (memFd >= 0) ::close(memFd);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    static Impl* of(EditLine* el) {
        void* data = nullptr;
        lib().el_get(el, EL_CLIENTDATA, &data);
        return static_cast<Impl*>(data);
    }

    void loadHistory();
    // Adds a line as the editor gave it to the history, and saves the file.
    void remember(const std::string& line);

    // ---- the editor's callbacks ----
    //
    // Each runs its body through shielded(): libedit is C, so no exception may
    // leave a callback.

    // Runs the body of a callback. An exception escaping it becomes the
    // interpreter's error result, as a command's would, and is reported on
    // standard error; the callback then gives `failed`.
    template <class R, class Body>
    static R shielded(EditLine* el, R failed, Body&& body) noexcept {
        try {
            return body();
        } catch (...) {
            std::fprintf(stderr, "\nzembra: %s\n", escapedWhat());
            if (Impl* self = of(el)) escapedException(self->interp);
            return failed;
        }
    }

    static char* promptText(EditLine* el) noexcept {
        return shielded(el, const_cast<char*>(""), [el] { return const_cast<char*>(of(el)->prompt.c_str()); });
    }
    static int readKey(EditLine* el, wchar_t* key) noexcept {
        return shielded(el, -1, [el, key] { return nextKey(el, key); });
    }
    static unsigned char discardLine(EditLine* el, int key) noexcept {
        return shielded(el, static_cast<unsigned char>(CC_ERROR), [el, key] { return discard(el, key); });
    }
    static unsigned char completeWord(EditLine* el, int key) noexcept {
        return shielded(el, static_cast<unsigned char>(CC_ERROR), [el, key] { return complete(el, key); });
    }

    // Reads one key from the terminal, a character in the locale's encoding,
    // acting on the signals that came while waiting for it.
    static int nextKey(EditLine* el, wchar_t* key) {
        Impl* self = of(el);
        std::mbstate_t state {};
        for (;;) {
            if (gInterrupt) {
                gInterrupt = 0;
                *key = kInterruptKey;
                return 1;
            }
            if (gResume) {
                gResume = 0;
                lib().el_set(el, EL_PREP_TERM, 0);
                lib().el_set(el, EL_PREP_TERM, 1);
                lib().el_set(el, EL_REFRESH);
            }
            if (gResize) {
                gResize = 0;
                lib().el_resize(el);
                lib().el_set(el, EL_REFRESH);
            }
            pollfd in {STDIN_FILENO, POLLIN, 0};
            if (::ppoll(&in, 1, nullptr, &self->waitMask) < 0) {
                if (errno != EINTR) return -1;
                // As the plain loop does after an interrupted read.
                if (Tcl_AsyncReady()) Tcl_AsyncInvoke(self->interp, TCL_OK);
                continue;
            }
            unsigned char byte = 0;
            ssize_t got = ::read(STDIN_FILENO, &byte, 1);
            if (got == 0) return 0;
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return -1;
            }
            wchar_t wc = 0;
            std::size_t used = std::mbrtowc(&wc, reinterpret_cast<const char*>(&byte), 1, &state);
            if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of one character
            if (used == static_cast<std::size_t>(-1)) {
                state = {};
                wc = byte;
            }
            *key = wc;
            return 1;
        }
    }

    // Ctrl-C: the line is shown with ^C at its end and given up.
    static unsigned char discard(EditLine* el, int) {
        of(el)->interrupted = true;
        const LineInfoW* line = lib().el_wline(el);
        lib().el_cursor(el, static_cast<int>(line->lastchar - line->cursor));
        lib().el_insertstr(el, "^C");
        lib().el_push(el, "\n");
        return CC_REFRESH;
    }

    // Tab: completes the command name or word at the cursor, or lists the
    // choices when they do not agree any further; file names elsewhere.
    static unsigned char complete(EditLine* el, int key) {
        Impl* self = of(el);
        const LineInfo* line = lib().el_line(el);
        CompletionSite site =
            completionSite(std::string_view(line->buffer, line->cursor - line->buffer), vocabularyOf(self->interp));
        std::vector<std::string> names;
        if (site.what == CompletionSite::What::CommandName) {
            names = interpreterCommands(self->interp);
        } else if (site.what == CompletionSite::What::Words) {
            names.assign(site.words.begin(), site.words.end());
        } else if (site.what == CompletionSite::What::Ids) {
            names = ownedIds(self->interp, site.kind);
        } else {
            return lib()._el_fn_complete(el, key);
        }
        std::vector<std::string> found = matching(names, site.word);
        if (found.empty()) return CC_ERROR;
        if (site.what == CompletionSite::What::Ids)  // in the order of their numbers
            std::stable_sort(found.begin(), found.end(),
                             [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        if (found.size() == 1) {
            std::string rest = found.front().substr(site.word.size()) + " ";
            lib().el_insertstr(el, rest.c_str());
            return CC_REFRESH;
        }
        std::string shared = commonPrefix(found);
        if (shared.size() > site.word.size()) {
            lib().el_insertstr(el, shared.substr(site.word.size()).c_str());
            return CC_REFRESH;
        }
        showChoices(found);
        return CC_REDISPLAY;
    }
};

void LineEditor::Impl::loadHistory() {
    HistEvent ev;
    lib().history(hist, &ev, H_SETSIZE, kHistorySize);
    lib().history(hist, &ev, H_SETUNIQUE, 1);
    std::string path = historyFilePath();
    if (path.empty()) return;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && (st.st_size > 0 || !S_ISREG(st.st_mode))) {
        if (::access(path.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "zembra: cannot read history file %s: %s\n", path.c_str(), std::strerror(errno));
            return;
        }
        // Anything else than a history file is left alone, never overwritten.
        if (!S_ISREG(st.st_mode) || lib().history(hist, &ev, H_LOAD, path.c_str()) < 0) {
            std::fprintf(stderr, "zembra: %s is not a history file; the history is not saved there\n", path.c_str());
            return;
        }
    }
    historyPath = path;
}

void LineEditor::Impl::remember(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    HistEvent ev;
    lib().history(hist, &ev, H_ENTER, line.c_str());
    if (historyPath.empty()) return;
    errno = 0;
    if (lib().history(hist, &ev, H_SAVE, historyPath.c_str()) < 0 && !historyWarned) {
        historyWarned = true;
        std::fprintf(stderr, "zembra: cannot save the history in %s: %s\n", historyPath.c_str(),
                     errno != 0 ? std::strerror(errno) : "write failed");
    }
}

bool lineEditingAvailable() { return loadEditor() != nullptr; }

std::unique_ptr<LineEditor> LineEditor::open(Tcl_Interp* interp) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO) || loadEditor() == nullptr) return nullptr;
    keepEveryByte();
    auto d = std::make_unique<Impl>();
    d->interp = interp;
    d->el = lib().el_init("zembra", stdin, stdout, stderr);
    d->hist = lib().history_init();
    if (d->el == nullptr || d->hist == nullptr) return nullptr;
    d->memFd = memoryFile();
    d->loadHistory();

    EditLine* el = d->el;
    lib().el_set(el, EL_CLIENTDATA, d.get());
    lib().el_set(el, EL_EDITOR, "emacs");
    lib().el_set(el, EL_PROMPT_ESC, &Impl::promptText, kPromptMarker);
    lib().el_set(el, EL_HIST, lib().history, d->hist);
    lib().el_set(el, EL_GETCFN, &Impl::readKey);
    // The wide form keeps our names as they are; the narrow one copies them for good.
    lib().el_wset(el, EL_ADDFN, L"zembra-complete", L"complete a command name or word", &Impl::completeWord);
    lib().el_wset(el, EL_ADDFN, L"zembra-interrupt", L"discard the line", &Impl::discardLine);
    lib().el_set(el, EL_BIND, "^I", "zembra-complete", nullptr);
    lib().el_set(el, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    lib().el_set(el, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
    // The user's own bindings (~/.editrc), then Ctrl-C, which must discard.
    lib().el_source(el, nullptr);
    lib().el_set(el, EL_BIND, "^C", "zembra-interrupt", nullptr);
    return std::unique_ptr<LineEditor>(new LineEditor(std::move(d)));
}

LineEditor::LineEditor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LineEditor::~LineEditor() = default;

bool LineEditor::capture(const std::function<void()>& body, std::string* out) {
    out->clear();
    int mem = impl_->memFd;
    flushStdout();
    int saved = mem >= 0 ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    if (saved < 0 || ::ftruncate(mem, 0) != 0 || ::lseek(mem, 0, SEEK_SET) != 0 || ::dup2(mem, STDOUT_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        body();
        return false;
    }
    body();
    flushStdout();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    if (::lseek(mem, 0, SEEK_SET) == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(mem, buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

LineEditor::Read LineEditor::read(const std::string& prompt, std::string* line) {
    Impl& d = *impl_;
    std::size_t cut = prompt.rfind('\n');
    if (cut != std::string::npos) {
        std::fwrite(prompt.data(), 1, cut + 1, stdout);
        std::fflush(stdout);
    }
    d.prompt = markInvisible(cut == std::string::npos ? prompt : prompt.substr(cut + 1), kPromptMarker);
    d.interrupted = false;
    lib().el_resize(d.el);
    int count = 0;
    const char* got = nullptr;
    {
        SignalScope signals(&d.waitMask);
        // The terminal goes over to the editor before the prompt is drawn, so
        // that nothing typed after the prompt appears is echoed twice.
        lib().el_set(d.el, EL_PREP_TERM, 1);
        got = lib().el_gets(d.el, &count);
    }
    if (d.interrupted) return Read::Interrupted;
    if (got == nullptr || count <= 0) {
        if (count < 0) return Read::Error;
        std::fputs("\n", stdout);  // off the line where the editor showed ^D
        std::fflush(stdout);
        return Read::End;
    }
    std::string typed(got, static_cast<std::size_t>(count));
    if (!typed.empty() && typed.back() == '\n') typed.pop_back();
    d.remember(typed);
    // From the terminal's encoding into the interpreter's, as a channel does.
    Tcl_DString utf;
    Tcl_ExternalToUtfDString(nullptr, typed.data(), static_cast<int>(typed.size()), &utf);
    line->assign(Tcl_DStringValue(&utf), static_cast<std::size_t>(Tcl_DStringLength(&utf)));
    Tcl_DStringFree(&utf);
    return Read::Line;
}

#endif

}  // namespace zembra
