// Scratch space for the unit tests: temporary directories that remove
// themselves, host directories made by the generator, and the quoting that
// a path needs on a shell command line. Everything works from any checkout
// and any TMPDIR, whatever bytes (blanks, quotes, non-ASCII) the paths hold.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace zembra::scratch {

namespace fs = std::filesystem;

// The directory for temporary files: TMPDIR when set, else /tmp.
inline fs::path tempRoot() {
    const char* t = std::getenv("TMPDIR");
    return (t != nullptr && *t != '\0') ? fs::path(t) : fs::path("/tmp");
}

// A fresh directory under the temporary root, removed with all it holds when
// the object goes. Construction throws when no directory can be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zembra-unit") {
        std::string tmpl = (tempRoot() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs a program with the given words, without a shell between; its exit
// status, or -1 when it could not run or was ended by a signal.
inline int runProgram(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a host directory `dir` with the generator; extra words go to it
// (--seed N, --omit FILE, --truncate FILE=BYTES). True when it succeeded.
inline bool generate(const fs::path& dir, const std::vector<std::string>& args = {}) {
    std::vector<std::string> words{ZEMBRA_GEN, dir.string()};
    words.insert(words.end(), args.begin(), args.end());
    return runProgram(words) == 0;
}

// A word quoted for the shell: it reaches the program as these very bytes.
inline std::string shellQuote(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace zembra::scratch
