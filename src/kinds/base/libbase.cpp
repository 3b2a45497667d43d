#include "kinds/base/libbase.h"

#include <cstdio>
#include <new>

#include "core/datafile.h"
#include "core/host.h"
#include "core/savecheck.h"
#include "kinds/forms.h"
#include "kinds/store.h"
#include "kinds/planet/libpdata.h"

namespace zembra {

namespace {

// The starbase store of one host: bdata.hst, a leading word that is never
// touched, then 500 records of 156 bytes.
struct BasePart : StorePart {
    BasePart() : StorePart(kBaseHeader, kBaseSize) {}
};

// A record that cannot be read leaves the text empty: the read has said why.
const RecordStore<BasePart, kBaseSize> store({
    .name = "bdata.hst",
    .idOffset = bs::id,
    .fetch = {"getBase(): basefile not loaded", "getBase(): invalid base number", "malloc(base)"},
    .readFailure = ReadFailure::OnStandardError,
    .again = "get the starbase again",
});

BasePart& bases() { return store.part(); }

}  // namespace

StoreText& baseText() { return bases().text; }
const StoreTextRef _base_result(baseText);

namespace {

unsigned u16(const Base& b, std::size_t off) { return word(b.data(), off); }

// The facts a form shows of planet `id`, from the planet store.
BasePlanet planetOf(const Base& b, bool withNames) {
    int id = sword(b.data(), bs::id);
    const Xyplan* xyp = getxyplan(id);
    BasePlanet p;
    p.x = word(xyp->data(), xy::x);
    p.y = word(xyp->data(), xy::y);
    if (withNames) {
        p.fc = getfc(id);
        p.name = getpname(id);
    }
    return p;
}

}  // namespace

int openBase(const char* dir) { return store.openRecords(dir) ? 0 : 1; }

bool ensureBaseStore() { return store.ensure(openBase); }

bool ownerMismatch(const Base& b) {
    return sword(getxyplan(sword(b.data(), bs::id))->data(), xy::owner) != sword(b.data(), bs::player);
}

void closeBase() { store.close(); }

int readbase(std::uint8_t* buf, int n) { return store.read(buf, n); }

int writebase(const Base* b) { return store.write(b); }

std::unique_ptr<Base> getBase(int n) { return store.fetch(n); }

int getBaseLoc(std::int16_t x, std::int16_t y) { return getPdataLoc(x, y); }

int putBase(Base* b) {
    if (!saveAdmitted(_base_result, "putBase", "base", b ? b->data() : nullptr, bs::id, bs::player, OwnerWord::Signed))
        return 1;
    std::uint8_t* rec = b->data();
    int id = sword(rec, bs::id);
    std::int16_t player = sword(rec, bs::player);
    // A starbase read from a file that has since been replaced is not written
    // into the new one, nor into the old one that the game no longer holds.
    if (store.stale()) return 1;
    if (ownerMismatch(*b)) {
        _base_result.set("putBase(): player mismatch");
        return 1;
    }
    // An ownerless starbase has no mission, and one without a mission no owner.
    if (player == 0)
        setWord(rec, bs::mission, 0);
    else if (sword(rec, bs::mission) == 0)
        setWord(rec, bs::player, 0);
    // Written whole or not at all: a write that fails part way is put back.
    return store.save(id, rec) ? 0 : 1;
}

int putEmptyBase(Base* b) {
    if (!saveAdmitted(_base_result, "putEmptyBase", "base", b ? b->data() : nullptr, bs::id, bs::player,
                      OwnerWord::Signed))
        return 1;
    std::uint8_t* rec = b->data();
    if (sword(rec, bs::player) != 0) {
        _base_result.set("putEmptyBase(): not an empty slot");
        return 1;
    }
    if (store.stale()) return 1;
    setWord(rec, bs::mission, 0);
    return store.save(sword(rec, bs::id), rec) ? 0 : 1;
}

void freeBase(Base* b) { delete b; }

std::uint32_t sumBase(const Base* b) { return store.sum(b); }

std::string longForm(const Base& b, const BasePlanet& p) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "ID: %3u  player %2u  (%4u,%4u) %uD %udam %uF mission %u\n"
                  "\tHulltech %u  Engtech %u  Weapontech %u  Torptech %u\n",
                  u16(b, bs::id), u16(b, bs::player), unsigned{p.x}, unsigned{p.y}, u16(b, bs::defense),
                  u16(b, bs::damage), u16(b, bs::fighters), u16(b, bs::mission), u16(b, bs::hulltech),
                  u16(b, bs::engtech), u16(b, bs::weapontech), u16(b, bs::torptech));
    return buf;
}

std::string shortForm(const Base& b, const BasePlanet& p) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%3u: %2up %3.3s %1um (%4u,%4u) %3uD %2u%% %2uF  %2uH %2uE %2uW %2uT  %20.20s\n", u16(b, bs::id),
                  u16(b, bs::player), p.fc, u16(b, bs::mission), unsigned{p.x}, unsigned{p.y}, u16(b, bs::defense),
                  u16(b, bs::damage), u16(b, bs::fighters), u16(b, bs::hulltech), u16(b, bs::engtech),
                  u16(b, bs::weapontech), u16(b, bs::torptech), p.name);
    return buf;
}

int printBase(const Base* b) {
    if (!beginForm(baseText(), b, "printBase(): base is null")) return 1;
    _base_result.set(longForm(*b, planetOf(*b, false)).c_str());
    return 0;
}

int listBase(const Base* b) {
    if (!beginForm(baseText(), b, "listBase(): base is null")) return 1;
    _base_result.set(shortForm(*b, planetOf(*b, true)).c_str());
    return 0;
}

unsigned baseGeneration() { return store.generation(); }
RecordFile& baseRecords() { return store.records(); }

}  // namespace zembra
