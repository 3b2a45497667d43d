// The fault shim (faultshim.cpp) from inside a test program that is linked
// with it: while a WritesFail lives, every positioned write to the file of
// that name fails as on a full disk.
#pragma once

#include <cstdlib>
#include <string>

namespace zembra::faults {

class WritesFail {
public:
    explicit WritesFail(const char* name, const char* steps = "ENOSPC*") {
        ::setenv("ZEMBRA_FAULT", (std::string(name) + ":" + steps).c_str(), 1);
    }
    ~WritesFail() { ::unsetenv("ZEMBRA_FAULT"); }
    WritesFail(const WritesFail&) = delete;
    WritesFail& operator=(const WritesFail&) = delete;
};

}  // namespace zembra::faults
