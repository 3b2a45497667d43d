/*
 * Hands texts to the interpreter and turns escaped C++ exceptions into Tcl errors. Results are set
 * with TCL_VOLATILE, which makes Tcl take its own copy, so stack buffers and temporaries may be
 * passed.
 */
#include "core/tclresult.h"

#include "core/textcodec.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace zembra {

void setResultf(Tcl_Interp* interp, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
        Tcl_SetResult(interp, buf, TCL_VOLATILE);
        return;
    }
    // Here n is the full length without the terminator: 600 characters need 601 bytes. A negative
    // n, a formatting error, counts as 0.
    std::string big(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
    // The first pass used up the argument list, so it is started again.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    Tcl_SetResult(interp, big.data(), TCL_VOLATILE);
}

void setResult(Tcl_Interp* interp, const char* text) { Tcl_SetResult(interp, const_cast<char*>(text), TCL_VOLATILE); }

int storeResult(Tcl_Interp* interp, const StoreText& text, int code) {
    setResult(interp, text.c_str());
    return code;
}

void writeStdout(const char* text) {
    Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
    if (out != nullptr) Tcl_WriteChars(out, text, -1);
}

std::string systemToTcl(const char* bytes) { return convertDString(Tcl_ExternalToUtfDString, nullptr, bytes, -1); }

std::string tclToSystem(const char* text) { return convertDString(Tcl_UtfToExternalDString, nullptr, text, -1); }

const char* escapedWhat() noexcept {
    try {
        // Rethrows the exception being handled to find its type; outside a handler this would
        // terminate the program.
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        // The text belongs to the exception, so it must be copied before the handler ends.
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

int escapedException(Tcl_Interp* interp) noexcept {
    Tcl_SetResult(interp, const_cast<char*>(escapedWhat()), TCL_VOLATILE);
    return TCL_ERROR;
}

}  // namespace zembra
