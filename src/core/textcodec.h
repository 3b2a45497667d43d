// The characters of the text fields of the data files: ship names, planet
// names, friendly codes and hull names, and the long and short forms that
// show them.
//
// The files hold one byte per character in a single-byte encoding chosen once
// at start-up (ISO-8859-1 unless ZEMBRA_ENCODING names another); the
// interpreter holds text. Every byte reads as exactly one character and every
// character writes as exactly one byte ("?" for a character the encoding
// cannot hold), so a field of 20 bytes is 20 characters, a value's first 20
// characters fill it, and what is read and written back unchanged is the same
// bytes.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zembra {

// The encoding used when none is chosen.
inline constexpr const char* kDefaultTextEncoding = "iso8859-1";

// Chooses the encoding of the text fields by its Tcl name (none or empty: the
// default; a name Tcl does not know is tried once more in lower case). False,
// with the reason in `why` and the encoding left as it was, when Tcl does not
// know it or when it is not single-byte (UTF-8, Shift-JIS, UTF-16, ...).
bool chooseTextEncoding(const char* name, std::string* why);
// The name of the encoding in use.
const char* textEncodingName();

// Bytes of the files as the interpreter's text, one character per byte (a
// zero byte included).
std::string bytesToText(std::string_view bytes);
// The interpreter's text as the bytes of a field: its first `width`
// characters (all of them by default), one byte each.
std::string textToBytes(const char* text, std::size_t width = std::string::npos);
// Fills a field of `width` bytes with the first `width` characters of `text`,
// the bytes after a shorter value set to `fill`.
void storeTextField(std::uint8_t* field, std::size_t width, const char* text, std::uint8_t fill);

// The output of one of Tcl's DString conversions (Tcl_ExternalToUtfDString,
// Tcl_UtfToExternalDString) of `len` bytes of `in` (-1: up to a zero byte) in
// encoding `enc` (none: the system's).
using DStringConversion = char* (*)(Tcl_Encoding, const char*, int, Tcl_DString*);
std::string convertDString(DStringConversion convert, Tcl_Encoding enc, const char* in, int len);

// The result set to, or extended by, text read from the files (up to a zero
// byte): a name, a friendly code, a form.
void setResultFromBytes(Tcl_Interp* interp, const char* bytes);
void appendResultFromBytes(Tcl_Interp* interp, const char* bytes);

}  // namespace zembra
