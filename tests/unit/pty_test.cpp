// The shell on a pseudo-terminal: prompts, results, line editing, history,
// Tab completion, Ctrl-C and Ctrl-D; and the same shell on piped input.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "shell/lineedit.h"

extern char** environ;

namespace zembra {
namespace {

namespace fs = std::filesystem;

// Long enough for a sanitizer build on a busy machine; only a guard against
// a test that would otherwise hang.
constexpr auto kPatience = std::chrono::seconds(30);

const char kBanner[] = "ZEMBRA v0.2 10/8/94";

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// The environment of this process with the variables that the shell's
// terminal behaviour depends on replaced: HOME, ZEMBRA_HISTORY, TERM, EDITRC
// and the locale.
std::vector<std::string> childEnvironment(const std::vector<std::string>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v = *e;
        bool replaced = false;
        for (const char* name : {"HOME=", "ZEMBRA_HISTORY=", "TERM=", "EDITRC=", "LANG=", "LC_ALL=", "LC_CTYPE="})
            replaced = replaced || v.rfind(name, 0) == 0;
        if (!replaced) env.push_back(v);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (std::string& w : words) p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

// Control characters written out, for messages.
std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// What a terminal of 80 columns shows of the bytes sent to it: enough of an
// xterm for what the editor sends (cursor moves, erasing, inserting and
// deleting characters). Rows are never dropped, so the text is all that was
// shown, as far as it was not overwritten.
class Screen {
public:
    void feed(const std::string& bytes) {
        pending_ += bytes;
        std::size_t i = 0;
        while (i < pending_.size()) {
            std::size_t used = step(i);
            if (used == 0) break;  // an escape sequence not complete yet
            i += used;
        }
        pending_.erase(0, i);
    }

    // The rows from `first` on, each without its trailing blanks but the
    // cursor's row kept up to the cursor, joined with "\n".
    std::string text(std::size_t first = 0) const {
        std::string out;
        for (std::size_t r = first; r < rows_.size(); ++r) {
            const std::string& row = rows_[r];
            std::size_t keep = row.find_last_not_of(' ');
            keep = keep == std::string::npos ? 0 : keep + 1;
            if (r == row_) keep = std::max(keep, std::min(col_, row.size()));
            if (r > first) out += '\n';
            out += row.substr(0, keep);
        }
        return out;
    }

private:
    static constexpr std::size_t kColumns = 80;
    static constexpr std::size_t kRows = 24;

    std::string& row() {
        if (rows_[row_].size() < kColumns) rows_[row_].resize(kColumns, ' ');
        return rows_[row_];
    }
    void down() {
        ++row_;
        if (row_ == rows_.size()) rows_.emplace_back();
    }

    std::size_t step(std::size_t i) {
        unsigned char c = static_cast<unsigned char>(pending_[i]);
        if (c == 0x1b) return escape(i);
        if (c == '\r') {
            col_ = 0;
        } else if (c == '\n') {
            down();
        } else if (c == '\b') {
            col_ = col_ > 0 ? std::min(col_, kColumns) - 1 : 0;
        } else if (c == '\t') {
            col_ = std::min(kColumns - 1, (col_ / 8 + 1) * 8);
        } else if (c >= 0x20 && c != 0x7f) {
            if (col_ >= kColumns) {
                down();
                col_ = 0;
            }
            row()[col_++] = static_cast<char>(c);
        }
        return 1;
    }

    std::size_t escape(std::size_t i) {
        if (i + 1 >= pending_.size()) return 0;
        char kind = pending_[i + 1];
        if (kind == '(' || kind == ')') return i + 2 < pending_.size() ? 3 : 0;
        if (kind == ']') {
            std::size_t end = pending_.find('\a', i);
            return end == std::string::npos ? 0 : end - i + 1;
        }
        if (kind != '[') return 2;
        std::size_t end = i + 2;
        while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7e)) ++end;
        if (end == pending_.size()) return 0;
        std::vector<std::size_t> n;
        std::string params = pending_.substr(i + 2, end - i - 2);
        if (params.empty() || params[0] != '?') {
            std::size_t value = 0;
            for (char p : params) {
                if (p == ';') {
                    n.push_back(value);
                    value = 0;
                } else if (p >= '0' && p <= '9') {
                    value = value * 10 + static_cast<std::size_t>(p - '0');
                }
            }
            n.push_back(value);
        }
        auto arg = [&](std::size_t k) { return k < n.size() && n[k] != 0 ? n[k] : 1; };
        col_ = std::min(col_, kColumns - 1);
        switch (pending_[end]) {
            case 'A': row_ -= std::min(row_, arg(0)); break;
            case 'B': for (std::size_t k = arg(0); k > 0; --k) down(); break;
            case 'C': col_ = std::min(kColumns - 1, col_ + arg(0)); break;
            case 'D': col_ -= std::min(col_, arg(0)); break;
            case 'G': col_ = std::min(kColumns, arg(0)) - 1; break;
            case 'H': {
                std::size_t top = rows_.size() > kRows ? rows_.size() - kRows : 0;
                row_ = top + arg(0) - 1;
                while (row_ >= rows_.size()) rows_.emplace_back();
                col_ = std::min(kColumns, arg(1)) - 1;
                break;
            }
            case 'K': {
                std::size_t mode = n.empty() ? 0 : n[0];
                std::size_t from = mode == 0 ? col_ : 0, to = mode == 1 ? col_ + 1 : kColumns;
                row().replace(from, to - from, to - from, ' ');
                break;
            }
            case 'J':
                row().replace(col_, kColumns - col_, kColumns - col_, ' ');
                rows_.resize(row_ + 1);
                break;
            case 'P': row().erase(col_, std::min(arg(0), kColumns - col_)).resize(kColumns, ' '); break;
            case '@': row().insert(col_, std::min(arg(0), kColumns - col_), ' ').resize(kColumns); break;
            default: break;  // colours and modes
        }
        return end - i + 1;
    }

    std::vector<std::string> rows_{std::string()};
    std::size_t row_ = 0, col_ = 0;
    std::string pending_;
};

// The shell running on a pseudo-terminal of 80 by 24. Standard error goes to
// a file of its own, and standard output too when `outFile` is given.
class Terminal {
public:
    Terminal(std::vector<std::string> args, const std::vector<std::string>& env, const fs::path& cwd,
             const fs::path& errFile, const fs::path& outFile = {}) {
        args.insert(args.begin(), ZEMBRA_BIN);
        std::vector<std::string> envWords = childEnvironment(env);
        std::vector<char*> argv = pointers(args);
        std::vector<char*> envp = pointers(envWords);
        std::string dir = cwd.string(), err = errFile.string(), out = outFile.string();
        winsize ws{};
        ws.ws_row = 24;
        ws.ws_col = 80;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
            if (!out.empty()) {
                int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (o < 0 || ::dup2(o, 1) < 0) ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }

    // Types keys as they come from a keyboard.
    void type(const std::string& keys) {
        std::size_t done = 0;
        while (done < keys.size()) {
            ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Waits until the screen shows `text`, from the row where the text that
    // the last wait found ended. False when it did not come.
    bool expect(const std::string& text) {
        auto until = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            std::string shown = screen_.text(mark_);
            std::size_t at = shown.find(text);
            if (at != std::string::npos) {
                mark_ += static_cast<std::size_t>(std::count(shown.begin(), shown.begin() + at + text.size(), '\n'));
                return true;
            }
            if (!readSome(until)) return false;
        }
    }

    // Waits for the end of the run; its exit status, or -1 when it did not
    // end by itself or was ended by a signal.
    int exitStatus() {
        auto until = std::chrono::steady_clock::now() + kPatience;
        while (readSome(until)) {
        }
        int status = 0;
        for (;;) {
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) break;
            if (r < 0 || std::chrono::steady_clock::now() > until) return -1;
            ::usleep(10000);
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The screen from the row of the last wait on.
    std::string shown() const { return screen_.text(mark_); }
    // Every byte that the terminal received.
    const std::string& raw() const { return raw_; }

private:
    // Reads what is there, waiting until `until`; false at the end of the
    // output or when the time is up.
    bool readSome(std::chrono::steady_clock::time_point until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[4096];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return false;  // EIO once the shell has let go of the terminal
        std::string got(buf, static_cast<std::size_t>(n));
        raw_ += got;
        screen_.feed(got);
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string raw_;
    Screen screen_;
    std::size_t mark_ = 0;
};

// A fresh host directory and home directory for each test.
class ShellOnTerminal : public ::testing::Test {
protected:
    // The scratch directory goes with the fixture, also when the generator fails.
    void SetUp() override {
        fs::create_directories(home_);
        ASSERT_TRUE(scratch::generate(host_));
    }

    // The shell on the host directory, run from it, with HOME in the test's
    // directory and no ZEMBRA_HISTORY unless `env` sets one.
    std::unique_ptr<Terminal> start(std::vector<std::string> env = {}, std::vector<std::string> args = {},
                                    const fs::path& outFile = {}) {
        args.insert(args.begin(), ".");
        env.push_back("HOME=" + home_.string());
        env.push_back("TERM=xterm");
        if (std::none_of(env.begin(), env.end(), [](const std::string& v) { return v.rfind("LC_ALL=", 0) == 0; }))
            env.push_back("LC_ALL=C.UTF-8");
        auto t = std::make_unique<Terminal>(args, env, host_, errFile(), outFile);
        EXPECT_TRUE(t->started());
        return t;
    }
    // As start, with the history in a file of the test's directory.
    std::unique_ptr<Terminal> startWithHistory() { return start({"ZEMBRA_HISTORY=" + history().string()}); }

    fs::path errFile() const { return root_ / "stderr"; }
    std::string stderrText() const { return slurp(errFile()); }
    fs::path history() const { return root_ / "history"; }

    scratch::TempDir scratch_{"zembra-pty"};
    fs::path root_ = scratch_.path(), host_ = root_ / "host", home_ = root_ / "home";
};

// Keys are typed once the shell shows that it waits for them (a prompt, or
// the editor's echo), except for continuation lines without a prompt, which
// are typed with the line before them: what is typed ahead is echoed by the
// terminal and again by the editor.
#define EXPECT_SHOWN(term, text)                                                                   \
    EXPECT_TRUE((term).expect(text)) << "waited for:\n" << escaped(text) << "\nthe screen shows:\n" \
                                     << escaped((term).shown())

#define REQUIRE_EDITING() \
    if (!lineEditingAvailable()) GTEST_SKIP() << "built without line editing"

// A line typed (its Tabs included) and what the screen then shows.
struct TypedCase {
    const char* typed;
    const char* shown;
};

// Types each case's keys, checks what is shown and clears the line (Ctrl-U)
// for the next.
void expectEachShown(Terminal& t, std::initializer_list<TypedCase> cases) {
    for (const TypedCase& c : cases) {
        t.type(c.typed);
        EXPECT_SHOWN(t, c.shown) << "typed " << escaped(c.typed);
        t.type("\x15");
    }
}

TEST_F(ShellOnTerminal, DefaultPromptForNewCommandsNoneForContinuationLines) {
    auto t = start();
    EXPECT_SHOWN(*t, std::string(kBanner) + "\n% ");
    t->type("set x {\ra}\r");
    EXPECT_SHOWN(*t, "% set x {\na}\n\na\n% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(stderrText(), "");
}

TEST_F(ShellOnTerminal, PromptsComeFromTclPrompt1AndTclPrompt2) {
    spit(host_ / "rc.tcl",
         "set tcl_prompt1 {puts -nonewline \"zembra> \"}\n"
         "set tcl_prompt2 {puts -nonewline \"more> \"}\n");
    auto t = start({}, {"rc.tcl"});
    EXPECT_SHOWN(*t, std::string(kBanner) + "\nzembra> ");
    t->type("set y {\r");
    EXPECT_SHOWN(*t, "zembra> set y {\nmore> ");
    t->type("b}\r");
    EXPECT_SHOWN(*t, "more> b}\n\nb\nzembra> ");
    // A prompt of two lines, and one in colour.
    t->type("set tcl_prompt1 {puts \"line one\"; puts -nonewline \"\\033\\[1mz\\033\\[0m> \"}\r");
    EXPECT_SHOWN(*t, "\nline one\nz> ");
    t->type("expr 2+3\r");
    EXPECT_SHOWN(*t, "z> expr 2+3\n5\nline one\nz> ");
    EXPECT_NE(t->raw().find("\x1b[1mz\x1b[0m> "), std::string::npos) << escaped(t->raw());
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
}

TEST_F(ShellOnTerminal, FailingPromptScriptWritesItsErrorAndTheDefaultPrompt) {
    auto t = start();
    EXPECT_SHOWN(*t, "% ");
    t->type("set tcl_prompt1 {puts -nonewline partial; error {no prompt here}}\r");
    EXPECT_SHOWN(*t, "\npartial% ");
    t->type("string match {*(script that generates prompt)} $errorInfo\r");
    EXPECT_SHOWN(*t, "\n1\npartial% ");
    t->type("set tcl_prompt2 {error {nor here}}\r");
    EXPECT_SHOWN(*t, "{nor here}\npartial% ");
    // A failing tcl_prompt2 leaves a continuation line without a prompt.
    t->type("list {\r}\r");
    EXPECT_SHOWN(*t, "partial% list {\n}\n{\n}\npartial% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(stderrText(), "no prompt here\nno prompt here\nno prompt here\nnor here\nno prompt here\n");
}

TEST_F(ShellOnTerminal, ResultsAreShownAndErrorsGoToStandardError) {
    auto t = start();
    EXPECT_SHOWN(*t, "% ");
    t->type("expr 6*7\r");
    EXPECT_SHOWN(*t, "% expr 6*7\n42\n% ");
    t->type("set empty {}\r");
    EXPECT_SHOWN(*t, "% set empty {}\n% ");
    t->type("nosuchcommand\r");
    EXPECT_SHOWN(*t, "% nosuchcommand\n% ");
    t->type("puts $tcl_interactive\r");
    EXPECT_SHOWN(*t, "\n1\n% ");
    t->type("exit 3\r");
    EXPECT_EQ(t->exitStatus(), 3);
    EXPECT_EQ(stderrText(), "invalid command name \"nosuchcommand\"\n");
}

TEST_F(ShellOnTerminal, UpArrowRecallsEarlierLines) {
    REQUIRE_EDITING();
    auto t = startWithHistory();
    EXPECT_SHOWN(*t, "% ");
    t->type("incr n\r");
    EXPECT_SHOWN(*t, "\n1\n% ");
    t->type("set other x\r");
    EXPECT_SHOWN(*t, "\nx\n% ");
    t->type("\x1b[A\x1b[A\r");  // two lines back
    EXPECT_SHOWN(*t, "% incr n\n2\n% ");
    t->type("\x1bOA\r");        // the up arrow as it comes in the keypad's mode
    EXPECT_SHOWN(*t, "% incr n\n3\n% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
}

TEST_F(ShellOnTerminal, HistoryIsKeptAcrossRunsInTheHistoryFile) {
    REQUIRE_EDITING();
    {
        auto t = startWithHistory();
        EXPECT_SHOWN(*t, "% ");
        t->type("set kept [expr 40+2]\r");
        EXPECT_SHOWN(*t, "\n42\n% ");
        t->type("exit\r");
        EXPECT_EQ(t->exitStatus(), 0);
    }
    auto t = startWithHistory();
    EXPECT_SHOWN(*t, "% ");
    t->type("\x1b[A\x1b[A\r");  // before "exit": the command of the last run
    EXPECT_SHOWN(*t, "% set kept [expr 40+2]\n42\n% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(stderrText(), "");
    EXPECT_FALSE(fs::exists(home_ / ".zembra_history"));
}

TEST_F(ShellOnTerminal, HistoryFileIsInTheHomeDirectoryUnlessMovedOrTurnedOff) {
    REQUIRE_EDITING();
    {
        auto t = start();
        EXPECT_SHOWN(*t, "% ");
        t->type("set where home\r");
        EXPECT_SHOWN(*t, "\nhome\n% ");
        t->type("exit\r");
        EXPECT_EQ(t->exitStatus(), 0);
    }
    EXPECT_NE(slurp(home_ / ".zembra_history").find("where"), std::string::npos);
    fs::remove(home_ / ".zembra_history");

    // Set and empty: no file anywhere, while the run keeps its history.
    auto t = start({"ZEMBRA_HISTORY="});
    EXPECT_SHOWN(*t, "% ");
    t->type("set where nowhere\r");
    EXPECT_SHOWN(*t, "\nnowhere\n% ");
    t->type("set where x\r");
    EXPECT_SHOWN(*t, "\nx\n% ");
    t->type("\x1b[A\x1b[A\r");
    EXPECT_SHOWN(*t, "% set where nowhere\nnowhere\n% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(ShellOnTerminal, FileThatIsNotAHistoryIsNeverOverwritten) {
    REQUIRE_EDITING();
    spit(history(), "precious notes\n");
    auto t = startWithHistory();
    EXPECT_SHOWN(*t, "% ");
    t->type("set a 1\r");
    EXPECT_SHOWN(*t, "\n1\n% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(slurp(history()), "precious notes\n");
    EXPECT_EQ(stderrText(), "zembra: " + history().string() + " is not a history file; the history is not saved there\n");
}

TEST_F(ShellOnTerminal, TabCompletesCommandNames) {
    REQUIRE_EDITING();
    auto t = startWithHistory();
    EXPECT_SHOWN(*t, "% ");
    t->type("proc zz_probe {args} {return \"probe $args\"}\r");
    EXPECT_SHOWN(*t, "$args\"}\n% ");
    t->type("zz_p\tone\r");
    EXPECT_SHOWN(*t, "% zz_probe one\nprobe one\n% ");
    t->type("sh\t");
    EXPECT_SHOWN(*t, "% ship ");
    t->type("\x15");  // Ctrl-U empties the line
    // An object command is a command like any other.
    t->type("proc ship203 {args} {return $args}\r");
    EXPECT_SHOWN(*t, "{return $args}\n% ");
    t->type("ship2\tfu\t\r");
    EXPECT_SHOWN(*t, "% ship203 fuel\nfuel\n% ");
    // Names that agree only as far as typed are listed on a second Tab.
    t->type("pl\t\t");
    EXPECT_SHOWN(*t, "% pla\nplanet  player\n% pla");
    t->type("\x15" "exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
}

TEST_F(ShellOnTerminal, TabCompletesSubcommandsAndTheWordsOfObjectCommands) {
    REQUIRE_EDITING();
    auto t = startWithHistory();
    EXPECT_SHOWN(*t, "% ");
    t->type("ship get 1\r");
    EXPECT_SHOWN(*t, "% ship get 1\nship1\n% ");
    expectEachShown(*t, {
        {"ship1\t", "% ship1 "},                // the object command that ship get made
        {"ship1 war\t", "% ship1 warp "},
        {"ship1 wa\t", "% ship1 wa\nwarp  way\n% ship1 wa"},
        {"ship1 warp 9 hu\t", "% ship1 warp 9 hull "},
        {"ship1 to\t", "% ship1 torp"},        // torp and torps, as far as they agree
        {"planet7 nati\t", "% planet7 nativ"},  // natives, nativetax
        {"planet7 cla\t", "% planet7 clan"},    // clans, clanhappy, clantax
        {"base4 eng\t", "% base4 engtech "},
        {"base l\t", "% base list "},
        {"planet g\t", "% planet get "},
        {"player d\t", "% player disable "},
        {"puts [ship1 get mol\t", "% puts [ship1 get moly"},
        {"set a 1; base9 torp\t", "% set a 1; base9 torptech "},
        {"ship1 d\t", "% ship1 d\ndamage    delete    describe  drive     dump      dur       duranium\n% ship1 d"},
        {"ship1 configure -wa\t\t", "% ship1 configure -wa\n-warp  -wayx  -wayy\n% ship1 configure -wa"},
    });
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
}

// After "ship get " (planet, base) the ids of the owned records, in the order
// of their numbers; after list and enum the options; after player enable and
// disable the players and all.
TEST_F(ShellOnTerminal, TabCompletesIdsOptionsAndPlayers) {
    REQUIRE_EDITING();
    auto t = startWithHistory();
    EXPECT_SHOWN(*t, "% ");
    expectEachShown(*t, {
        {"base get 9\t", "% base get 96 "},                       // the one active starbase from 9
        {"base get 1\t\t", "% base get 1\n10   139  182\n% base get 1"},
        {"base get 44\t", "% base get 440 "},
        {"planet get 11\t\t", "% planet get 11\n116  118\n% planet get 11"},
        {"ship get 49\t", "% ship get 49 "},
        {"ship list -p\t", "% ship list -player "},
        {"planet enum -\t\t", "% planet enum -\n-all     -free    -loc     -player\n% planet enum -"},
        {"player enable a\t", "% player enable all "},
        {"player disable 1\t\t", "% player disable 1\n1   10  11\n% player disable 1"},
    });
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
}

TEST_F(ShellOnTerminal, CtrlCDiscardsTheLineAndGivesAFreshPrompt) {
    REQUIRE_EDITING();  // without the editor Ctrl-C ends the run, as it always did
    auto t = startWithHistory();
    EXPECT_SHOWN(*t, "% ");
    t->type("set gone 1");
    EXPECT_SHOWN(*t, "% set gone 1");
    t->type("\x03");
    EXPECT_SHOWN(*t, "% set gone 1^C\n% ");
    // A command of several lines is given up whole.
    t->type("set gone {\rmore");
    EXPECT_SHOWN(*t, "% set gone {\nmore");
    t->type("\x03");
    EXPECT_SHOWN(*t, "more^C\n% ");
    t->type("info exists gone\r");
    EXPECT_SHOWN(*t, "% info exists gone\n0\n% ");
    // What was given up is not in the history.
    t->type("\x1b[A\x1b[A");
    EXPECT_SHOWN(*t, "% set gone {");
    t->type("\r}\r");
    EXPECT_SHOWN(*t, "% set gone {\n}\n\n\n% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(stderrText(), "");
}

TEST_F(ShellOnTerminal, CtrlDOnAnEmptyLineEndsTheRunWithStatusZero) {
    auto t = startWithHistory();
    EXPECT_SHOWN(*t, "% ");
    // On a continuation line it ends the input for the pending command, which
    // is evaluated as it stands; the shell then reads on.
    t->type("puts {two\r\x04");
    // The editor shows the ^D.
    EXPECT_SHOWN(*t, lineEditingAvailable() ? "% puts {two\n^D\n% " : "% puts {two\n% ");
    t->type("set last 5\r");
    EXPECT_SHOWN(*t, "% set last 5\n5\n% ");
    t->type("\x04");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(stderrText(), "missing close-brace\n");
}

TEST_F(ShellOnTerminal, TypedCharactersReachTheInterpreterAsThePlainLoopReadsThem) {
    // "\xc3\xa9" is e acute as a UTF-8 terminal sends it: one character in a
    // UTF-8 locale, two in the C locale, where the interpreter reads bytes as
    // ISO 8859-1; none may be lost on the way.
    for (std::string locale : {"C.UTF-8", "C"}) {
        std::string cmd = "cd " + scratch::shellQuote(host_.string()) +
                          " && printf 'puts [string length \"\\303\\251|\"]\\n' | LC_ALL=" + locale + " " +
                          scratch::shellQuote(ZEMBRA_BIN) + " . 2>&1";
        std::string piped;
        if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[256];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) piped.append(buf, n);
            ::pclose(p);
        }
        std::string length = piped.substr(piped.find('\n') + 1);
        EXPECT_EQ(length, locale == "C" ? "3\n" : "2\n") << locale;
        if (!lineEditingAvailable()) continue;
        auto t = start({"LC_ALL=" + locale});
        EXPECT_SHOWN(*t, "% ");
        t->type("string length \"\xc3\xa9|\"\r");
        EXPECT_SHOWN(*t, "\n" + length + "% ") << locale;
        t->type("exit\r");
        EXPECT_EQ(t->exitStatus(), 0);
    }
}

TEST_F(ShellOnTerminal, TerminalInputWithOutputToAFileKeepsThePlainLoop) {
    // The editor needs a terminal on both sides; with standard output in a
    // file, prompts and results go into the file as they always did.
    fs::path out = root_ / "out";
    auto t = start({}, {}, out);
    t->type("expr 6*7\rset x {\ra}\rexit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(slurp(out), std::string(kBanner) + "\n% 42\n% \na\n% ");
    EXPECT_FALSE(fs::exists(home_ / ".zembra_history"));
}

// ---- piped input -----------------------------------------------------------

TEST_F(ShellOnTerminal, PipedInputHasNoPromptsNoResultsAndErrorsOnStandardError) {
    spit(host_ / "tclshrc", "set tcl_prompt1 {puts -nonewline P1}\nset tcl_prompt2 {puts -nonewline P2}\n");
    spit(root_ / "in",
         "puts hello\nexpr 6*7\nset x {\na}\nnosuchcommand\nputs $tcl_interactive\n"
         "puts -nonewline [string length $x]\nerror boom\nputs \"\\x01\\t\"\nputs {open");
    using scratch::shellQuote;
    std::string cmd = "cd " + shellQuote(host_.string()) + " && HOME=" + shellQuote(home_.string()) + " " +
                      shellQuote(ZEMBRA_BIN) + " . <" + shellQuote((root_ / "in").string()) + " >" +
                      shellQuote((root_ / "out").string()) + " 2>" + shellQuote(errFile().string());
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(slurp(root_ / "out"), std::string(kBanner) + "\nhello\n0\n2\x01\t\n");
    EXPECT_EQ(stderrText(), "invalid command name \"nosuchcommand\"\nboom\nmissing close-brace\n");
    EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(ShellOnTerminal, SigintStillEndsARunOnPipedInput) {
    int toShell[2], fromShell[2];
    ASSERT_EQ(::pipe(toShell), 0);
    ASSERT_EQ(::pipe(fromShell), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(toShell[0], 0);
        ::dup2(fromShell[1], 1);
        ::close(toShell[1]);
        ::close(fromShell[0]);
        if (::chdir(host_.c_str()) != 0) ::_exit(126);
        ::execl(ZEMBRA_BIN, ZEMBRA_BIN, ".", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toShell[0]);
    ::close(fromShell[1]);
    // Once the shell has answered, it is in its loop, waiting for input.
    const char probe[] = "puts ready; flush stdout\n";
    ASSERT_EQ(::write(toShell[1], probe, sizeof probe - 1), static_cast<ssize_t>(sizeof probe - 1));
    std::string got;
    char buf[256];
    ssize_t n;
    while (got.find("ready\n") == std::string::npos && (n = ::read(fromShell[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got, std::string(kBanner) + "\nready\n");
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(toShell[1]);
    ::close(fromShell[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

}  // namespace
}  // namespace zembra

namespace zembra {
namespace {

// An interactive session that ends with object commands whose changes were
// never saved names them on standard error, whether it ends by exit or at
// the end of input; one with none says nothing.
TEST_F(ShellOnTerminal, EndingWithUnsavedObjectCommandsNamesThem) {
    struct Case { const char* typed; const char* end; const char* said; } cases[] = {
        {"ship get 5\rship5 warp 9\rship get 7\rplanet get 12\rplanet12 mines 3\r", "exit\r",
         "zembra: not saved: planet12 ship5\n"},
        {"ship get 5\rship5 warp 9\r", "\x04", "zembra: not saved: ship5\n"},
        {"ship get 5\rship5 warp 9 save\r", "exit\r", ""},
    };
    for (const Case& c : cases) {
        auto t = start();
        EXPECT_SHOWN(*t, "% ");
        // Each line once the shell waits for it: keys typed ahead while a
        // command runs meet the terminal's own line discipline, which may
        // swallow an end of input typed after them.
        std::string typed = c.typed;
        for (std::size_t at = 0, end; (end = typed.find('\r', at)) != std::string::npos; at = end + 1) {
            std::string line = typed.substr(at, end - at);
            t->type(line + "\r");
            EXPECT_SHOWN(*t, line + "\n");
            EXPECT_SHOWN(*t, "% ");
        }
        t->type(c.end);
        EXPECT_EQ(t->exitStatus(), 0) << c.typed;
        EXPECT_EQ(stderrText(), c.said) << c.typed;
    }
}

// `save; exit` typed on one line ends the session before another prompt:
// the save is marked in the journal all the same, so when another program
// puts the old bytes back, the next start leaves them.
TEST_F(ShellOnTerminal, SaveAndExitOnOneLineLeaveNoStepOpen) {
    const std::string journal = "ZEMBRA_JOURNAL=" + (root_ / "game journal").string();
    const std::string before = slurp(host_ / "ship.hst");
    {
        auto t = start({journal});
        EXPECT_SHOWN(*t, "% ");
        t->type("ship get 5; ship5 warp 9 save; exit\r");
        EXPECT_EQ(t->exitStatus(), 0);
    }
    ASSERT_NE(slurp(host_ / "ship.hst"), before);
    {
        std::ofstream out(host_ / "ship.hst", std::ios::binary | std::ios::in | std::ios::out);
        out << before;  // another program, the same file
    }
    auto t = start({journal});
    EXPECT_SHOWN(*t, "% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(stderrText(), "");
    EXPECT_EQ(slurp(host_ / "ship.hst"), before);
}

}  // namespace
}  // namespace zembra

namespace zembra {
namespace {

// A person at the terminal gets strict reading, with the start-up screen as
// it always was: a typing mistake is an error and changes nothing, help says
// strict reading is on, and bang says how many records it would clear and
// clears them only on "yes".
TEST_F(ShellOnTerminal, StrictReadingIsOnAndBangAsksFirst) {
    const std::string ships = slurp(host_ / "ship.hst"), planets = slurp(host_ / "pdata.hst");
    auto t = start();
    EXPECT_SHOWN(*t, std::string(kBanner) + "\n% ");
    // The bytes as the plain loop always sent them (the editor draws its prompt its own way).
    if (!lineEditingAvailable()) {
        EXPECT_EQ(t->raw(), std::string(kBanner) + "\r\r\n% ");
    }
    t->type("ship bangs\r");
    EXPECT_SHOWN(*t, "% ship bangs\n% ");
    t->type("regexp -line {^zembra::strict .*} [help]\r");
    EXPECT_SHOWN(*t, "\n1\n% ");
    t->type("llength [ship enum]\r");
    EXPECT_SHOWN(*t, "% llength [ship enum]\n297\n% ");
    t->type("ship bang\r");
    EXPECT_SHOWN(*t, "% ship bang\nship bang clears 297 ships. Clear them all? Type yes to go on: ");
    t->type("no\r");
    EXPECT_SHOWN(*t, "no\n% ");
    t->type("set errorCode\r");
    EXPECT_SHOWN(*t, "% set errorCode\nZEMBRA DECLINED\n% ");
    t->type("planet b\r");
    EXPECT_SHOWN(*t, " planets. Clear them all? Type yes to go on: ");
    t->type("yes\r");
    EXPECT_SHOWN(*t, "yes\n% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(stderrText(),
              "bad subcommand \"bangs\": must be bang, enum, free, get, list, new, remove or ?\n"
              "ship bang: nothing cleared, the answer was not yes\n");
    EXPECT_EQ(slurp(host_ / "ship.hst"), ships);
    EXPECT_NE(slurp(host_ / "pdata.hst"), planets);
}

// Without hullspec.dat an interactive session says so once, at start-up, on
// standard error, and nothing else changes on the screen; piped input hears
// nothing of it.
TEST_F(ShellOnTerminal, AMissingHullTableIsSaidOnceAtStartUp) {
    fs::remove(host_ / "hullspec.dat");
    auto t = start();
    EXPECT_SHOWN(*t, std::string(kBanner) + "\n% ");
    t->type("check 1 2\r");
    EXPECT_SHOWN(*t, "% check 1 2\n");
    EXPECT_SHOWN(*t, "% ");
    t->type("exit\r");
    EXPECT_EQ(t->exitStatus(), 0);
    EXPECT_EQ(stderrText(),
              "zembra: hullspec.dat cannot be read in the current directory (No such file or directory): the forms "
              "show no hull names and check finds no hull for any ship\n");
    std::string cmd = "cd " + scratch::shellQuote(host_.string()) + " && echo 'check 1' | " +
                      scratch::shellQuote(ZEMBRA_BIN) + " . >/dev/null 2>" + scratch::shellQuote(errFile().string());
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(stderrText(), "");
}

}  // namespace
}  // namespace zembra
