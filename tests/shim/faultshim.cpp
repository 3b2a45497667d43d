// A fault shim for the tests, loaded with LD_PRELOAD: makes chosen writes to
// chosen files fail or stop short, as a full disk or a failing device would.
//
// ZEMBRA_FAULT="NAME:STEP,STEP,...;NAME:..." names files by the last part of
// their path (ship.hst) and, for each, what its successive pwrite calls (or
// write calls, for a journal that is appended to) do:
// a number N writes at most N bytes, an error name (EIO, ENOSPC, EFBIG) fails
// the call with it, "ok" lets it through, "sleepN" lets it through after N
// milliseconds (a slow disk, for races); a step ending in "*" repeats for
// every call after it. Calls past the last step go through. The variable is
// read at each call, so that a process may change it between writes.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);

// Calls made so far per file named in the variable (by its place in it).
static unsigned long calls[16];

static const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static int error_named(const char* s, size_t n) {
    static const struct { const char* name; int err; } names[] = {
        {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EFBIG", EFBIG}, {"EDQUOT", EDQUOT}, {"EINTR", EINTR},
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strlen(names[i].name) == n && strncmp(names[i].name, s, n) == 0) return names[i].err;
    return 0;
}

// What call number `k` (from 0) does by the steps in [s, end): -1 go through,
// 0 an error in *err, else at most *limit bytes.
static int step_for(const char* s, const char* end, unsigned long k, int* err, size_t* limit) {
    unsigned long i = 0;
    while (s < end) {
        const char* comma = (const char*)memchr(s, ',', (size_t)(end - s));
        const char* stop = comma ? comma : end;
        size_t n = (size_t)(stop - s);
        int repeat = n > 0 && s[n - 1] == '*';
        if (repeat) --n;
        if (i == k || (repeat && k >= i)) {
            if (n == 2 && strncmp(s, "ok", 2) == 0) return -1;
            if (n > 5 && strncmp(s, "sleep", 5) == 0) {
                unsigned long ms = strtoul(s + 5, NULL, 10);
                struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
                while (nanosleep(&t, &t) != 0 && errno == EINTR) {
                }
                return -1;
            }
            if ((*err = error_named(s, n)) != 0) return 0;
            char num[32];
            if (n == 0 || n >= sizeof num) return -1;
            memcpy(num, s, n);
            num[n] = '\0';
            *limit = (size_t)strtoul(num, NULL, 10);
            return 1;
        }
        ++i;
        s = comma ? comma + 1 : end;
    }
    return -1;
}

// What the next write of `len` bytes to `fd` does: false with errno set to
// fail it, else true with `len` cut to what it may write.
static bool allowed(int fd, size_t* len) {
    const char* spec = getenv("ZEMBRA_FAULT");
    if (spec == NULL || *spec == '\0') return true;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t got = readlink(link, path, sizeof path - 1);
    if (got <= 0) return true;
    path[got] = '\0';
    const char* name = base_name(path);
    unsigned slot = 0;
    for (const char* s = spec; *s != '\0' && slot < 16; ++slot) {
        const char* semi = strchr(s, ';');
        const char* end = semi ? semi : s + strlen(s);
        const char* colon = (const char*)memchr(s, ':', (size_t)(end - s));
        if (colon && (size_t)(colon - s) == strlen(name) && strncmp(s, name, strlen(name)) == 0) {
            int err = 0;
            size_t limit = 0;
            int what = step_for(colon + 1, end, calls[slot]++, &err, &limit);
            if (what == 0) {
                errno = err;
                return false;
            }
            if (what == 1 && limit < *len) *len = limit;
            return true;
        }
        s = semi ? semi + 1 : end;
    }
    return true;
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t len, off_t off) {
    static pwrite_fn real;
    if (!real) real = reinterpret_cast<pwrite_fn>(dlsym(RTLD_NEXT, "pwrite"));
    return allowed(fd, &len) ? real(fd, buf, len, off) : -1;
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t len, off_t off) {
    static pwrite_fn real;
    if (!real) real = reinterpret_cast<pwrite_fn>(dlsym(RTLD_NEXT, "pwrite64"));
    return allowed(fd, &len) ? real(fd, buf, len, off) : -1;
}

typedef ssize_t (*write_fn)(int, const void*, size_t);

extern "C" ssize_t write(int fd, const void* buf, size_t len) {
    static write_fn real;
    if (!real) real = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "write"));
    return allowed(fd, &len) ? real(fd, buf, len) : -1;
}
