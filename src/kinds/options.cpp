/*
 * Reads and changes the fields of one raw record by option name, driven by the table of options in
 * the target it is given. A command enters through optionCommand, which picks configure, cget or
 * describe by the exact word. The first two look the option up with findOption; values go out
 * through optionValue and come in through setOption, which checks a value before it writes.
 * Nothing is kept between calls: the record belongs to the caller, and answers and errors are left
 * in the interpreter's result.
 */
#include "kinds/options.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/textcodec.h"
#include "kinds/typed.h"

namespace zembra {

namespace {

Tcl_Obj* newText(const std::string& s) { return Tcl_NewStringObj(s.data(), static_cast<int>(s.size())); }

// The range of a number option: what its bytes hold, signed or unsigned.
void numberBounds(const Option& o, Tcl_WideInt* lo, Tcl_WideInt* hi) {
    // Any width other than 4 is taken as a 16-bit word, here and in numberAt and storeNumber
    // alike.
    if (o.width == 4) {
        *lo = o.sign ? -2147483648LL : 0;
        *hi = o.sign ? 2147483647LL : 4294967295LL;
    } else {
        *lo = o.sign ? -32768 : 0;
        *hi = o.sign ? 32767 : 65535;
    }
}

// The cast to a signed type before widening is what keeps negatives: four bytes of 0xFF read as -1
// when signed and as 4294967295 when not.
Tcl_WideInt numberAt(const std::uint8_t* rec, const Option& o, std::size_t off) {
    if (o.width == 4) return o.sign ? Tcl_WideInt{static_cast<std::int32_t>(dword(rec, off))} : Tcl_WideInt{dword(rec, off)};
    return o.sign ? Tcl_WideInt{sword(rec, off)} : Tcl_WideInt{word(rec, off)};
}

// Keeps just the low 16 or 32 bits without a check, so the value must have passed the range check
// first. A signed -1 in a word is stored as 0xFFFF, which numberAt reads back as -1.
void storeNumber(std::uint8_t* rec, const Option& o, std::size_t off, Tcl_WideInt v) {
    if (o.width == 4)
        setDword(rec, off, static_cast<std::uint32_t>(v));
    else
        setWord(rec, off, static_cast<std::uint16_t>(v));
}

// The value of an option as cget gives it.
Tcl_Obj* optionValue(const std::uint8_t* rec, const Option& o) {
    switch (o.form) {
        case OptionForm::Text: {
            // A text that fills its field has no zero byte after it, so the width ends the scan as
            // well.
            std::size_t n = 0;
            while (n < o.width && rec[o.offset + n] != 0) ++n;
            return newText(bytesToText(std::string_view(reinterpret_cast<const char*>(rec + o.offset), n)));
        }
        case OptionForm::Slots: {
            Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
            for (std::size_t i = 0; i < o.count; ++i)
                Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(numberAt(rec, o, o.offset + i * o.width)));
            return list;
        }
        case OptionForm::Temperature:
            // Code 30 shows as 70. The result wraps in 16 bits, so code 101 shows as 65535 and not
            // as -1.
            return Tcl_NewWideIntObj(static_cast<std::uint16_t>(100 - word(rec, o.offset)));
        case OptionForm::Number:
        case OptionForm::Identifier: break;
    }
    return Tcl_NewWideIntObj(numberAt(rec, o, o.offset));
}

// A refusal of a value: the message, errorCode {ZEMBRA VALUE -option value}.
bool refuse(Tcl_Interp* interp, const Option& o, const char* value, Tcl_Obj* message) {
    Tcl_SetObjResult(interp, message);
    valueCode(interp, o.name + 1, value);  // WARP, as the word's refusals name it
    // The constant false lets a caller set the error and return in one statement.
    return false;
}

// A whole integer within lo..hi for the option (`what`: "" or "slot 3: ").
bool readInteger(Tcl_Interp* interp, const Option& o, Tcl_Obj* v, Tcl_WideInt lo, Tcl_WideInt hi, const char* what,
                 const char* whole, Tcl_WideInt* out) {
    Tcl_WideInt n = 0;
    if (Tcl_GetWideIntFromObj(interp, v, &n) != TCL_OK) {
        // Tcl's message is copied out before refuse replaces the result with one that begins with
        // the option's name.
        std::string why = Tcl_GetStringResult(interp);
        // The errorCode carries the whole value of the option, while the message speaks of the one
        // element that failed.
        return refuse(interp, o, whole, Tcl_ObjPrintf("%s: %s%s", o.name, what, why.c_str()));
    }
    if (n < lo || n > hi)
        return refuse(interp, o, whole,
                      Tcl_ObjPrintf("%s: %s%s is outside %lld..%lld, what the field holds", o.name, what,
                                    Tcl_GetString(v), static_cast<long long>(lo), static_cast<long long>(hi)));
    *out = n;
    return true;
}

// Sets option `o` of `rec` to `value`, checked; false (the record as it was
// in the option's bytes) with the error.
bool setOption(Tcl_Interp* interp, std::uint8_t* rec, const Option& o, Tcl_Obj* value) {
    const char* v = Tcl_GetString(value);
    Tcl_WideInt lo = 0, hi = 0, n = 0;
    switch (o.form) {
        case OptionForm::Text: {
            // Counts characters, not UTF-8 bytes: an accented letter that takes two bytes in the
            // argument counts as one.
            int chars = Tcl_NumUtfChars(v, -1);
            if (chars > o.width)
                return refuse(interp, o, v, Tcl_ObjPrintf("%s: \"%s\" is longer than %d characters", o.name, v, o.width));
            storeTextField(rec + o.offset, o.width, v, o.fill);
            return true;
        }
        case OptionForm::Slots: {
            int count = 0;
            Tcl_Obj** elems = nullptr;
            // The elements stay owned by the list, so they are used while the caller still holds
            // the value.
            if (Tcl_ListObjGetElements(interp, value, &count, &elems) != TCL_OK) {
                std::string why = Tcl_GetStringResult(interp);
                return refuse(interp, o, v, Tcl_ObjPrintf("%s: %s", o.name, why.c_str()));
            }
            if (count != o.count)
                return refuse(interp, o, v,
                              Tcl_ObjPrintf("%s: wants a list of %d numbers, one for each slot, not %d", o.name, o.count,
                                            static_cast<int>(count)));
            numberBounds(o, &lo, &hi);
            // All the slots are read before the first is stored, so a bad third number leaves
            // slots one and two as they were.
            std::vector<Tcl_WideInt> ns(o.count);
            for (std::size_t i = 0; i < o.count; ++i) {
                std::string what = "slot " + std::to_string(i + 1) + ": ";
                if (!readInteger(interp, o, elems[i], lo, hi, what.c_str(), v, &ns[i])) return false;
            }
            for (std::size_t i = 0; i < o.count; ++i) storeNumber(rec, o, o.offset + i * o.width, ns[i]);
            return true;
        }
        case OptionForm::Temperature: {
            // A code above 100 shows as a temperature outside 0..100: that one
            // value is taken back as it is, so that configure's list sets again.
            Tcl_WideInt shown = static_cast<std::uint16_t>(100 - word(rec, o.offset));
            // With code 101 in the record, 65535 is accepted and the code stays 101. The null
            // interpreter keeps a failed parse silent here; readInteger parses again and reports
            // it.
            if (Tcl_GetWideIntFromObj(nullptr, value, &n) == TCL_OK && n == shown) return true;
            if (!readInteger(interp, o, value, 0, 100, "", v, &n)) return false;
            // The inverse of what optionValue shows: 70 is stored as code 30.
            setWord(rec, o.offset, static_cast<std::uint16_t>(100 - n));
            return true;
        }
        case OptionForm::Identifier:
            numberBounds(o, &lo, &hi);
            if (!readInteger(interp, o, value, lo, hi, "", v, &n)) return false;
            // The record's own number is accepted, so the full list that configure gives can be
            // passed back to it.
            if (n != numberAt(rec, o, o.offset))
                return refuse(interp, o, v, Tcl_ObjPrintf("%s: the identifier is the record's slot and is not set", o.name));
            return true;
        case OptionForm::Number: break;
    }
    numberBounds(o, &lo, &hi);
    if (!readInteger(interp, o, value, lo, hi, "", v, &n)) return false;
    storeNumber(rec, o, o.offset, n);
    return true;
}

// The option a word names: the whole name, or the beginning of only one (as
// Tk takes them); none with "unknown option" or "ambiguous option" and
// errorCode {ZEMBRA USAGE OPTION word}.
const Option* findOption(Tcl_Interp* interp, std::span<const Option> options, const char* word) {
    const Option* found = nullptr;
    int matches = 0;
    std::size_t len = std::strlen(word);
    for (const Option& o : options) {
        // An exact name wins at once, even when it is also the beginning of a longer one.
        if (std::strcmp(o.name, word) == 0) return &o;
        // The length test keeps a lone dash or an empty word from matching as an abbreviation.
        if (len > 1 && std::strncmp(o.name, word, len) == 0) {
            found = &o;
            ++matches;
        }
    }
    if (matches == 1) return found;
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s option \"%s\"", matches > 1 ? "ambiguous" : "unknown", word));
    usageCode(interp, "option", word);
    return nullptr;
}

// Gives the full name from the table, even when the option was asked for by an abbreviation.
Tcl_Obj* pair(const std::uint8_t* rec, const Option& o) {
    Tcl_Obj* p[] = {Tcl_NewStringObj(o.name, -1), optionValue(rec, o)};
    return Tcl_NewListObj(2, p);
}

std::string objectName(const OptionTarget& k, std::span<const std::uint8_t>) {
    return k.kind + std::to_string(k.id);
}

int cget(Tcl_Interp* interp, const OptionTarget& k, std::span<std::uint8_t> rec, int argc, const char** argv) {
    if (argc != 3) return wrongArgs(interp, objectName(k, rec) + " cget option"), TCL_ERROR;
    const Option* o = findOption(interp, k.options, argv[2]);
    if (o == nullptr) return TCL_ERROR;
    Tcl_SetObjResult(interp, optionValue(rec.data(), *o));
    return TCL_OK;
}

// The number of words picks the form: none after configure lists every option, one shows that
// option, and more are read as option and value in turn.
int configure(Tcl_Interp* interp, const OptionTarget& k, std::span<std::uint8_t> rec, int argc, const char** argv) {
    if (argc == 2) {
        Tcl_Obj* all = Tcl_NewListObj(0, nullptr);
        for (const Option& o : k.options) {
            Tcl_ListObjAppendElement(nullptr, all, Tcl_NewStringObj(o.name, -1));
            Tcl_ListObjAppendElement(nullptr, all, optionValue(rec.data(), o));
        }
        Tcl_SetObjResult(interp, all);
        return TCL_OK;
    }
    if (argc == 3) {
        const Option* o = findOption(interp, k.options, argv[2]);
        if (o == nullptr) return TCL_ERROR;
        Tcl_SetObjResult(interp, pair(rec.data(), *o));
        return TCL_OK;
    }
    // Every value goes into a copy, which becomes the record only when all were taken.
    std::vector<std::uint8_t> copy(rec.begin(), rec.end());
    // When an option is given twice the later value stands. A last option without its value is
    // found only when the loop reaches it, which does no harm because earlier pairs changed just
    // the copy.
    for (int i = 2; i < argc; i += 2) {
        const Option* o = findOption(interp, k.options, argv[i]);
        if (o == nullptr) return TCL_ERROR;
        if (i + 1 >= argc) return missingValue(interp, argv[i]), TCL_ERROR;
        // A new Tcl object has no references, so one is held across setOption and released whether
        // or not the value was taken.
        Tcl_Obj* value = Tcl_NewStringObj(argv[i + 1], -1);
        Tcl_IncrRefCount(value);
        bool ok = setOption(interp, copy.data(), *o, value);
        Tcl_DecrRefCount(value);
        if (!ok) return TCL_ERROR;
    }
    std::copy(copy.begin(), copy.end(), rec.begin());
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int describe(Tcl_Interp* interp, const OptionTarget& k, std::span<std::uint8_t> rec, int argc) {
    if (argc != 2) return wrongArgs(interp, objectName(k, rec) + " describe"), TCL_ERROR;
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    // The reference keeps the list alive while the kind's function fills it. It must stay the only
    // one, since Tcl does not allow appending to a shared list.
    Tcl_IncrRefCount(list);
    if (k.describe != nullptr) k.describe(list, rec);
    Tcl_SetObjResult(interp, list);
    Tcl_DecrRefCount(list);
    return TCL_OK;
}

}  // namespace

// A kind with no options claims none of the three words, so they fall through to the object
// command like any other. When the answer is false, the code is left unset.
bool optionCommand(Tcl_Interp* interp, const OptionTarget& k, std::span<std::uint8_t> rec, int argc, const char** argv,
                   int* code) {
    if (argc < 2 || k.options.empty()) return false;
    if (std::strcmp(argv[1], "configure") == 0)
        *code = configure(interp, k, rec, argc, argv);
    else if (std::strcmp(argv[1], "cget") == 0)
        *code = cget(interp, k, rec, argc, argv);
    else if (std::strcmp(argv[1], "describe") == 0)
        *code = describe(interp, k, rec, argc);
    else
        return false;
    return true;
}

// The name is converted from the file's bytes to text, while the key is added as it is. Two
// elements are appended each time, so the list stays in key and value order.
void appendNamed(Tcl_Obj* list, const char* key, int number, const std::string& name) {
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(key, -1));
    Tcl_ListObjAppendElement(nullptr, list, name.empty() ? Tcl_NewIntObj(number) : newText(bytesToText(name)));
}

}  // namespace zembra
