#include "kinds/base/libbase.h"

#include <cstdio>
#include <new>

#include "core/datafile.h"
#include "core/host.h"
#include "core/savecheck.h"
#include "kinds/planet/libpdata.h"

namespace zembra {

namespace {

// The starbase store of one host.
struct BasePart : HostPart {
    StoreText text;
    RecordFile basefile{kBaseHeader, kBaseSize, kRecords};
    bool open = false;
};

BasePart& bases() { return currentHost().part<BasePart>(); }
RecordFile& basefile() { return bases().basefile; }

}  // namespace

StoreText& baseText() { return bases().text; }
const StoreTextRef _base_result(baseText);

namespace {

void resetBaseResult() { _base_result.reset(); }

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

int openBase(const char* dir) {
    resetBaseResult();
    if (!basefile().open(dir, "bdata.hst", currentHost().dataMode())) {
        _base_result.sysError("bdata.hst");
        return 1;
    }
    return 0;
}

bool ensureBaseStore() {
    BasePart& st = bases();
    if (!st.open) st.open = openBase(currentHost().directory()) == 0;
    return st.open;
}

bool ownerMismatch(const Base& b) {
    return sword(getxyplan(sword(b.data(), bs::id))->data(), xy::owner) != sword(b.data(), bs::player);
}

void closeBase() {
    BasePart& st = bases();
    st.open = false;
    st.text.release();
    st.basefile.close();
}

int readbase(std::uint8_t* buf, int n) { return readStoreRecord(basefile(), "bdata.hst", nullptr, buf, n); }

int writebase(const Base* b) {
    return writeStoreRecord(basefile(), "bdata.hst", _base_result, b ? b->data() : nullptr, bs::id);
}

std::unique_ptr<Base> getBase(int n) {
    // A record that cannot be read leaves the text empty: readbase has said why.
    // A file renamed over or deleted since it was opened is opened anew.
    if (!refreshStoreFile(basefile(), "bdata.hst", _base_result)) return nullptr;
    auto b = fetchRecord<kBaseSize>(_base_result, basefile(), n,
                                    {"getBase(): basefile not loaded", "getBase(): invalid base number", "malloc(base)"},
                                    bs::id, readbase);
    return b;
}

int getBaseLoc(std::int16_t x, std::int16_t y) { return getPdataLoc(x, y); }

int putBase(Base* b) {
    if (!saveAdmitted(_base_result, "putBase", "base", b ? b->data() : nullptr, bs::id, bs::player, OwnerWord::Signed))
        return 1;
    std::uint8_t* rec = b->data();
    int id = sword(rec, bs::id);
    std::int16_t player = sword(rec, bs::player);
    // A starbase read from a file that has since been replaced is not written
    // into the new one, nor into the old one that the game no longer holds.
    if (refuseStale(basefile(), "bdata.hst", "get the starbase again", _base_result)) return 1;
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
    return saveRecord(basefile(), "bdata.hst", id, rec, _base_result) ? 0 : 1;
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
    if (refuseStale(basefile(), "bdata.hst", "get the starbase again", _base_result)) return 1;
    setWord(rec, bs::mission, 0);
    return saveRecord(basefile(), "bdata.hst", sword(rec, bs::id), rec, _base_result) ? 0 : 1;
}

void freeBase(Base* b) { delete b; }

std::uint32_t sumBase(const Base* b) { return b ? byteSum(b->data(), b->size()) : 0; }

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
    resetBaseResult();
    if (b == nullptr) {
        _base_result.set("printBase(): base is null");
        return 1;
    }
    _base_result.set(longForm(*b, planetOf(*b, false)).c_str());
    return 0;
}

int listBase(const Base* b) {
    resetBaseResult();
    if (b == nullptr) {
        _base_result.set("listBase(): base is null");
        return 1;
    }
    _base_result.set(shortForm(*b, planetOf(*b, true)).c_str());
    return 0;
}

unsigned baseGeneration() { return basefile().generation(); }
RecordFile& baseRecords() { return basefile(); }

}  // namespace zembra
