// Field differences between two versions of a record, read through the kind's
// descriptor so that they use the same words and the same texts as get.
#include "kinds/fielddiff.h"

#include <tcl.h>

#include <algorithm>
#include <memory>
#include <string>

#include "kinds/keywords.h"
#include "core/record.h"

namespace zembra {

namespace {

// True when an earlier row of the table reads the same bytes.
bool sharedWithEarlier(std::span<const Field> fields, std::size_t i) {
    for (std::size_t j = 0; j < i; ++j)
        if (fields[j].offset == fields[i].offset && fields[j].width == fields[i].width) return true;
    return false;
}

struct InterpDeleter {
    void operator()(Tcl_Interp* interp) const { Tcl_DeleteInterp(interp); }
};

// What get gives for one of the kind's own words, or none when it reads no value.
bool ownValue(Tcl_Interp* interp, const Kind& k, ConstBytes rec, int token, std::string& out) {
    Tcl_ResetResult(interp);
    if (!k.value(interp, rec, token)) return false;
    out = Tcl_GetStringResult(interp);
    return true;
}

}  // namespace

std::vector<FieldChange> fieldChanges(const Kind& k, ConstBytes before, ConstBytes after) {
    std::vector<FieldChange> out;
    if (before.size() < k.size || after.size() < k.size) return out;
    if (std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(k.size), after.begin())) return out;
    // A word that is both an own word and a field (hull, mission) is
    // compared once, as a field.
    std::unique_ptr<Tcl_Interp, InterpDeleter> scratch(Tcl_CreateInterp());
    std::vector<FieldChange> own;
    std::vector<int> ownTokens;
    for (const OwnWord& o : k.ownWords) {
        std::string b, a;
        Token t = static_cast<Token>(o.token);
        if (findField(k.fields, t) != nullptr || !canRead(o.can)) continue;
        if (!ownValue(scratch.get(), k, before, t, b) || !ownValue(scratch.get(), k, after, t, a)) continue;
        if (b == a) continue;
        // A name is shown without the blanks that fill its field.
        if (t == T_NAME) {
            for (std::string* v : {&b, &a}) v->erase(v->find_last_not_of(' ') + 1);
        }
        own.push_back({getToken(t), std::move(b), std::move(a)});
    }
    for (std::size_t i = 0; i < k.fields.size(); ++i) {
        const Field& f = k.fields[i];
        if (sharedWithEarlier(k.fields, i)) continue;
        std::string b = std::to_string(fieldValue(before.data(), f));
        std::string a = std::to_string(fieldValue(after.data(), f));
        if (b != a) out.push_back({getToken(f.token), std::move(b), std::move(a)});
    }
    for (FieldChange& c : own) out.push_back(std::move(c));
    return out;
}

std::string describeChanges(const Kind& k, int id, ConstBytes before, ConstBytes after) {
    std::vector<FieldChange> changes = fieldChanges(k, before, after);
    if (changes.empty()) return {};
    std::string line = k.name + std::to_string(id) + ":";
    bool ownedBefore = isPlayer(sword(before.data(), k.playerOffset));
    bool ownedAfter = isPlayer(sword(after.data(), k.playerOffset));
    int ownerAfter = sword(after.data(), k.playerOffset);
    int ownerBefore = sword(before.data(), k.playerOffset);
    if (ownedBefore && ownerAfter == 0) return line + " cleared";
    if (ownerBefore == 0 && ownedAfter) return line + " new";
    const char* sep = " ";
    for (const FieldChange& c : changes) {
        line += sep;
        line += c.word + " " + c.before + " -> " + c.after;
        sep = ", ";
    }
    return line;
}

}  // namespace zembra
