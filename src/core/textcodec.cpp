#include "core/textcodec.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>

namespace zembra {

namespace {

// The encoding in use, held from its first use until Tcl exits. It is the
// process's, as the environment it comes from is: every interpreter that
// loads the package chooses it again, from whatever thread, so it is only
// touched with `lock` held.
struct Chosen {
    std::mutex lock;
    Tcl_Encoding encoding = nullptr;
    std::string name = kDefaultTextEncoding;
    bool latin1 = true;  // the encoding is ISO-8859-1, whose bytes are the first 256 characters
    bool releaseRegistered = false;
};

Chosen& chosen() {
    static Chosen c;
    return c;
}

void releaseEncoding(ClientData) {
    Chosen& c = chosen();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.encoding != nullptr) Tcl_FreeEncoding(c.encoding);
    c.encoding = nullptr;
    c.releaseRegistered = false;
}

// Takes over `enc` (a reference of its own) as the encoding in use, `c.lock`
// held. Choosing the encoding in use again keeps the one held, so that a
// conversion running in another thread never loses its encoding.
void adopt(Chosen& c, Tcl_Encoding enc, const char* name) {
    if (c.encoding == enc) {
        Tcl_FreeEncoding(enc);
        return;
    }
    if (c.encoding != nullptr) Tcl_FreeEncoding(c.encoding);
    c.encoding = enc;
    c.name = name;
    c.latin1 = c.name == "iso8859-1";
    if (!c.releaseRegistered) {
        Tcl_CreateExitHandler(releaseEncoding, nullptr);
        c.releaseRegistered = true;
    }
}

Tcl_Encoding current(bool* latin1 = nullptr) {
    Chosen& c = chosen();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.encoding == nullptr) {
        std::string name = c.name;
        adopt(c, Tcl_GetEncoding(nullptr, name.c_str()), name.c_str());
    }
    if (latin1 != nullptr) *latin1 = c.latin1;
    return c.encoding;
}

// ISO-8859-1 as the interpreter holds its characters: byte b is character
// U+00bb, one byte below 0x80 and two above; the zero byte is the
// interpreter's two-byte zero character, as Tcl's own conversion gives it.
std::string latin1ToText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b != 0 && b < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// The number of characters that `len` bytes of `enc` read as.
int charactersOf(Tcl_Encoding enc, const char* bytes, int len) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(enc, bytes, len, &ds);
    int n = Tcl_NumUtfChars(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return n;
}

// A single-byte encoding reads every byte alone as one character (a lead byte
// of a multi-byte or escape encoding reads as none) and a run of bytes as as
// many characters (UTF-8 reads C3 A9 as one).
bool isSingleByte(Tcl_Encoding enc) {
    for (int b = 1; b < 256; ++b) {
        char c = static_cast<char>(b);
        if (charactersOf(enc, &c, 1) != 1) return false;
    }
    static const char probe[] = "\xC3\xA9\x81\x40\xA4\xA2\x1B\x24\x42\x30\x21\xE2\x82\xAC";
    const int len = static_cast<int>(sizeof probe - 1);
    return charactersOf(enc, probe, len) == len;
}

}  // namespace

bool chooseTextEncoding(const char* name, std::string* why) {
    std::string wanted = name != nullptr && *name != '\0' ? name : kDefaultTextEncoding;
    Tcl_Encoding enc = Tcl_GetEncoding(nullptr, wanted.c_str());
    if (enc == nullptr) {
        std::string lower = wanted;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower != wanted && (enc = Tcl_GetEncoding(nullptr, lower.c_str())) != nullptr) wanted = lower;
    }
    if (enc == nullptr) {
        if (why != nullptr) *why = "unknown encoding \"" + wanted + "\"";
        return false;
    }
    if (!isSingleByte(enc)) {
        Tcl_FreeEncoding(enc);
        if (why != nullptr) *why = "\"" + wanted + "\" is not a single-byte encoding";
        return false;
    }
    Chosen& c = chosen();
    std::lock_guard<std::mutex> hold(c.lock);
    adopt(c, enc, Tcl_GetEncodingName(enc));
    return true;
}

const char* textEncodingName() {
    current();
    Chosen& c = chosen();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.name.c_str();
}

std::string convertDString(DStringConversion convert, Tcl_Encoding enc, const char* in, int len) {
    Tcl_DString ds;
    convert(enc, in, len, &ds);
    std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return out;
}

std::string bytesToText(std::string_view bytes) {
    int len = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
    bool latin1 = false;
    Tcl_Encoding enc = current(&latin1);
    if (latin1) return latin1ToText(bytes.substr(0, static_cast<std::size_t>(len)));
    return convertDString(Tcl_ExternalToUtfDString, enc, bytes.data(), len);
}

namespace {

// The bytes of the text from `begin` to `end`, converted whole.
std::string convert(Tcl_Encoding enc, const char* begin, const char* end) {
    return convertDString(Tcl_UtfToExternalDString, enc, begin, static_cast<int>(end - begin));
}

}  // namespace

std::string textToBytes(const char* text, std::size_t width) {
    if (text == nullptr || width == 0) return {};
    Tcl_Encoding enc = current();
    std::size_t size = std::strlen(text);
    if (size > INT_MAX) size = INT_MAX;
    const char* end = text + size;
    std::size_t chars = static_cast<std::size_t>(Tcl_NumUtfChars(text, static_cast<int>(size)));
    if (width < chars) {
        end = Tcl_UtfAtIndex(text, static_cast<int>(width));
        chars = width;
    }
    // Every character as one byte: the whole run converted at once gives one
    // byte per character; should it not, each character is taken by itself.
    std::string bytes = convert(enc, text, end);
    if (bytes.size() == chars) return bytes;
    bytes.clear();
    for (const char* p = text; p < end && bytes.size() < width;) {
        const char* next = Tcl_UtfNext(p);
        if (next <= p || next > end) next = end;
        std::string one = convert(enc, p, next);
        bytes += one.size() == 1 ? one[0] : '?';
        p = next;
    }
    return bytes;
}

void storeTextField(std::uint8_t* field, std::size_t width, const char* text, std::uint8_t fill) {
    std::string bytes = textToBytes(text, width);
    std::memset(field, fill, width);
    std::memcpy(field, bytes.data(), bytes.size());
}

void setResultFromBytes(Tcl_Interp* interp, const char* bytes) {
    std::string text = bytesToText(bytes != nullptr ? bytes : "");
    Tcl_SetResult(interp, text.data(), TCL_VOLATILE);
}

void appendResultFromBytes(Tcl_Interp* interp, const char* bytes) {
    std::string text = bytesToText(bytes != nullptr ? bytes : "");
    Tcl_AppendResult(interp, text.c_str(), static_cast<char*>(nullptr));
}

}  // namespace zembra
