#include "kinds/planet/libpdata.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/datafile.h"
#include "core/host.h"
#include "core/savecheck.h"
#include "kinds/store.h"

namespace zembra {

static_assert(sizeof(Pdata) == 85 && sizeof(Xyplan) == 6, "records are the files' bytes");

namespace {

// The planet store of one host; its records are pdata.hst's, from the start.
struct PlanetPart : StorePart {
    PlanetPart() : StorePart(0, kPdataSize) {}
    RecordFile xyplanfile{0, kXyplanSize, kRecords};
    RecordFile planetnm{0, kPlanetNameSize, kRecords};
    // The answers of the look-ups, each overwritten by its next call.
    Xyplan xyplanAnswer{};
    char nameAnswer[kPlanetNameSize + 1] = {};
    char fcAnswer[4] = {};
};

// A record that cannot be read leaves the text empty: the read has said why.
const RecordStore<PlanetPart, kPdataSize> store({
    .name = "pdata.hst",
    .idOffset = pd::id,
    .fetch = {"getPdata(): pdatafile not loaded", "getPdata(): invalid pdata number", "malloc(pdata)"},
    .readFailure = ReadFailure::OnStandardError,
    .again = "get the planet again",
});

PlanetPart& planets() { return store.part(); }
RecordFile& pdatafile() { return store.records(); }
RecordFile& xyplanfile() { return planets().xyplanfile; }
RecordFile& planetnm() { return planets().planetnm; }

}  // namespace

StoreText& pdataText() { return planets().text; }
const StoreTextRef _pdata_result(pdataText);

int openPlanet(const char* dir) {
    if (!store.openRecords(dir)) return 1;
    if (!xyplanfile().open(dir, "xyplan.hst", currentHost().dataMode())) {
        _pdata_result.sysError("xyplan.hst");
        pdatafile().close();
        return 1;
    }
    RecordFile& names = planetnm();
    const char* mode = currentHost().dataMode();
    if (!names.open(dir, "planet.nm", mode) && !names.open(currentHost().hullDirectory(), "planet.nm", "rb")) {
        _pdata_result.sysError("planet.nm");
        xyplanfile().close();
        pdatafile().close();
        return 1;
    }
    return 0;
}

bool ensurePlanetStore() { return store.ensure(openPlanet); }

void closePlanet() {
    PlanetPart& st = planets();
    store.close();
    st.xyplanfile.close();
    st.planetnm.close();
}

int readpdata(std::uint8_t* buf, int n) { return store.read(buf, n); }

int writepdata(const Pdata* p) { return store.write(p); }

std::unique_ptr<Pdata> getPdata(int n) { return store.fetch(n); }

int getPdataLoc(std::int16_t x, std::int16_t y) {
    _pdata_result.reset();
    xyplanfile().refresh();
    if (!pdatafile().isOpen() || !xyplanfile().isOpen()) {
        _pdata_result.set("getPdata(): pdatafile not loaded");
        return 0;
    }
    Xyplan rec;
    for (int n = 1; n <= kRecords; ++n) {
        if (!xyplanfile().read(n, rec.data())) break;  // a short file: the rest match nothing
        if (sword(rec.data(), xy::x) == x && sword(rec.data(), xy::y) == y) return n;
    }
    _pdata_result.set("not found");
    return 0;
}

int putPdata(Pdata* p) {
    if (!saveAdmitted(_pdata_result, "putPdata", "pdata", p ? p->data() : nullptr, pd::id, pd::player,
                      OwnerWord::Signed))
        return 1;
    int id = sword(p->data(), pd::id);
    std::int16_t player = sword(p->data(), pd::player);
    // A planet read from a file that has since been replaced is not written
    // into the new one, nor into the old one that the game no longer holds.
    if (store.stale()) return 1;
    // The owner word comes from the planet record alone: an xyplan.hst replaced
    // since it was opened is opened anew and the word written there.
    if (!refreshStoreFile(xyplanfile(), "xyplan.hst", _pdata_result)) return 1;
    // A save is whole or changes nothing: when the owner word cannot be
    // written, what reached the file of it and the planet record are put back.
    auto recordOwner = [id, player] {
        if (!xyplanfile().isOpen()) return true;
        std::uint8_t w[2];
        setWord(w, 0, static_cast<std::uint16_t>(player));
        long at = xyplanfile().offsetOf(id) + static_cast<long>(xy::owner);
        return saveBytes(xyplanfile(), "xyplan.hst", at, w, sizeof w, Extent::MayGrow, _pdata_result);
    };
    return store.save(id, p->data(), recordOwner) ? 0 : 1;
}

void freePdata(Pdata* p) { delete p; }

const Xyplan* getxyplan(int n) {
    Xyplan& buf = planets().xyplanAnswer;
    buf.fill(0);
    xyplanfile().refresh();
    if (xyplanfile().isOpen() && validId(n) && !xyplanfile().read(n, buf.data())) buf.fill(0);
    return &buf;
}

const char* getpname(int n) {
    char* buf = planets().nameAnswer;
    planetnm().refresh();
    if (!planetnm().isOpen() || !validId(n)) return "(unknown)";
    if (!planetnm().read(n, reinterpret_cast<std::uint8_t*>(buf))) return "(unknown)";
    buf[kPlanetNameSize] = '\0';
    return buf;
}

bool updatexyplan(int n, std::int16_t owner) {
    if (!xyplanfile().isOpen() || !validId(n)) return true;
    std::uint8_t w[2];
    setWord(w, 0, static_cast<std::uint16_t>(owner));
    return xyplanfile().writeAt(xyplanfile().offsetOf(n) + static_cast<long>(xy::owner), w, sizeof w);
}

const char* getfc(int n) {
    char* buf = planets().fcAnswer;
    std::memset(buf, 0, sizeof planets().fcAnswer);
    Pdata rec;
    pdatafile().refresh();
    if (readpdata(rec.data(), n) == 0) {
        for (int i = 0; i < 3 && rec[pd::fc + i] != 0; ++i) buf[i] = static_cast<char>(rec[pd::fc + i]);
    }
    return buf;
}

std::uint32_t sumPdata(const Pdata* p) { return store.sum(p); }

unsigned pdataGeneration() { return store.generation(); }
RecordFile& pdataRecords() { return store.records(); }

}  // namespace zembra
