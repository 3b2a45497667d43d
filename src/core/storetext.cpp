/*
 * Keeps a store's report in one buffer that ensure creates on demand, before anything is written
 * to it. Replacing the text clears the system error mark, appending leaves it alone and sysError
 * sets it. The variadic forms, those of StoreTextRef included, pass their arguments on to vformat
 * and vappend.
 */
#include "core/storetext.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zembra {

const char* describeError(int err) {
    if (err == ENOTUNIQ) return "more than one file has this name when case is ignored";
    return std::strerror(err);
}

void StoreText::ensure() {
    if (buf_) return;
    buf_.reset(new (std::nothrow) char[capacity]);
    if (!buf_) {
        std::perror("malloc error");
        std::abort();
    }
    buf_[0] = '\0';
}

void StoreText::reset() {
    ensure();
    systemError_ = false;
    buf_[0] = '\0';
}

// The text must not point into this same buffer, since snprintf does not allow overlap.
void StoreText::set(const char* text) {
    ensure();
    systemError_ = false;
    std::snprintf(buf_.get(), capacity, "%s", text);
}

void StoreText::vformat(const char* fmt, va_list ap) {
    ensure();
    systemError_ = false;
    std::vsnprintf(buf_.get(), capacity, fmt, ap);
}

void StoreText::vappend(const char* fmt, va_list ap) {
    ensure();
    std::size_t used = std::strlen(buf_.get());
    // At 4095 characters only the terminator's place is left, so nothing is added.
    if (used + 1 >= capacity) return;
    std::vsnprintf(buf_.get() + used, capacity - used, fmt, ap);
}

void StoreText::format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vformat(fmt, ap);
    va_end(ap);
}

void StoreText::append(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vappend(fmt, ap);
    va_end(ap);
}

void StoreTextRef::format(const char* fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    get().vformat(fmt, ap);
    va_end(ap);
}

void StoreTextRef::append(const char* fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    get().vappend(fmt, ap);
    va_end(ap);
}

void StoreText::sysError(const char* name) {
    // errno is read before ensure, whose allocation could change it.
    const char* why = describeError(errno);
    ensure();
    std::snprintf(buf_.get(), sysErrorLimit + 1, "%s: %s\n", name, why);
    systemError_ = true;
}

}  // namespace zembra
