/*
 * Parses typed numbers and matches words against name prefixes, with a null word giving 0 or no
 * match.
 */
#include "core/numbers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zembra {

long readNumber(const char* word) {
    if (word == nullptr) return 0;
    // strtol sets errno on overflow, so the caller's value is put back.
    int saved = errno;
    long v = std::strtol(word, nullptr, 10);
    errno = saved;
    return v;
}

bool beginsWith(const char* word, const char* name, std::size_t n) {
    return word != nullptr && std::strncmp(word, name, n) == 0;
}

}  // namespace zembra
