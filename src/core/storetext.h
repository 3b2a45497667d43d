// The text through which a store reports: a failure message or a long or short form.
//
// Each store owns one. It is created on first use (4096 bytes); every reporting
// operation empties it first, so it always belongs to the operation that ran
// last. A message made from a system error reads "name: description\n" and is
// cut to 99 characters.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>

namespace zembra {

// The description of a system error for messages; ENOTUNIQ, which the opening
// of data files uses for a name that several entries match without regard to
// case, is described as such.
const char* describeError(int err);

class StoreText {
public:
    static constexpr std::size_t capacity = 4096;
    static constexpr std::size_t sysErrorLimit = 99;

    // Creates the text when it does not exist yet (aborting with "malloc error"
    // when no memory is left) and empties it.
    void reset();
    // Replaces the text (cut to the capacity).
    void set(const char* text);
    // Replaces the text by a printf-style form.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Appends a printf-style form; what does not fit is cut off.
    void append(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void vformat(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
    void vappend(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
    // Replaces the text by "name: <description of errno>\n", cut to 99 characters.
    void sysError(const char* name);
    // Whether the text begins with a system error: a file that could not be
    // read or written, rather than a refusal by the store's rules.
    bool isSystemError() const { return systemError_; }
    // Marks the text as telling of a file that cannot be written, as sysError does.
    void markFileError() { systemError_ = true; }
    // Releases the text; the next reset creates it again.
    void release() { buf_.reset(); }

    const char* c_str() const { return buf_ ? buf_.get() : ""; }
    bool exists() const { return buf_ != nullptr; }
    bool empty() const { return !buf_ || buf_[0] == '\0'; }

private:
    void ensure();
    std::unique_ptr<char[]> buf_;
    bool systemError_ = false;
};

// A store's text as its users name it (_ship_result, a kind's text): the text
// of the store in the current host (core/host.h), or one fixed text.
class StoreTextRef {
public:
    constexpr StoreTextRef(StoreText& (*of)()) : of_(of) {}
    constexpr StoreTextRef(StoreText& fixed) : fixed_(&fixed) {}

    StoreText& get() const { return fixed_ != nullptr ? *fixed_ : of_(); }
    StoreText& operator()() const { return get(); }
    operator StoreText&() const { return get(); }

    void reset() const { get().reset(); }
    void set(const char* text) const { get().set(text); }
    void format(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void append(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void sysError(const char* name) const { get().sysError(name); }
    bool isSystemError() const { return get().isSystemError(); }
    void markFileError() const { get().markFileError(); }
    void release() const { get().release(); }
    const char* c_str() const { return get().c_str(); }
    bool exists() const { return get().exists(); }
    bool empty() const { return get().empty(); }

private:
    StoreText& (*of_)() = nullptr;
    StoreText* fixed_ = nullptr;
};

}  // namespace zembra
