// Line editing on a terminal: libedit with Emacs keys, a history kept in a
// file, Tab completion, and Ctrl-C discarding the line being typed.
#pragma once

#include <tcl.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zembra {

// Whether line editing can be had: this build has it and libedit loads.
bool lineEditingAvailable();

// The history file: $ZEMBRA_HISTORY when that is set (set and empty: none),
// otherwise .zembra_history in the home directory; empty for none.
std::string historyFilePath();

// A prompt for the editor to draw: terminal control sequences (colours and
// the like) marked with `marker` so that they take no room on the line; the
// marker itself is dropped from the text.
std::string markInvisible(std::string_view prompt, char marker);

class LineEditor {
public:
    enum class Read {
        Line,         // a line was entered
        Interrupted,  // Ctrl-C: the line was discarded
        End,          // Ctrl-D on an empty line: the end of input
        Error,        // the terminal cannot be read
    };

    // An editor on standard input and output when line editing is available
    // and both are terminals; none otherwise. It loads the history file.
    static std::unique_ptr<LineEditor> open(Tcl_Interp* interp);

    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // Runs `body` with standard output going into memory and leaves what it
    // wrote in `out`. Returns false, with the output gone straight to the
    // terminal, when no memory file could be had.
    bool capture(const std::function<void()>& body, std::string* out);

    // Shows `prompt` and reads one line, without its line break, into `line`
    // in the interpreter's encoding, as the plain loop would have read it.
    // Lines of the prompt before its last are written as they are; the editor
    // draws the last one and keeps it in front of the line while editing.
    // A line entered goes into the history and the history file.
    Read read(const std::string& prompt, std::string* line);

    struct Impl;

private:
    explicit LineEditor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zembra
