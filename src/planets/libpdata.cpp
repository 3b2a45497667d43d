/*
 * Reads and saves planets by identifier, 1 to 500, across three files: the planet records, their
 * positions and owners, and their names. openPlanet must succeed before records can be read or
 * saved, and it opens all three or leaves none open. Most failures are told in one shared text,
 * while a failed raw read leaves that text alone. putPdata keeps the owner in xyplan.hst in step
 * with the planet record, whereas writepdata writes the planet record only.
 */
#include "planets/libpdata.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/datafile.h"

namespace zembra {

static_assert(sizeof(Pdata) == 85 && sizeof(Xyplan) == 6, "records are the files' bytes");

// Later calls reset or replace the message, so a caller must use it before the next one.
StoreText _pdata_result;

namespace {

constexpr int nplanets = 500;

RecordFile pdatafile(0, kPdataSize, nplanets);
RecordFile xyplanfile(0, kXyplanSize, nplanets);
RecordFile planetnm(0, kPlanetNameSize, nplanets);

void resetPdataResult() { _pdata_result.reset(); }

bool validId(int n) { return n >= 1 && n <= nplanets; }

}  // namespace

int openPlanet(const char* dir) {
    resetPdataResult();
    if (!pdatafile.open(dir, "pdata.hst", "r+b")) {
        _pdata_result.sysError("pdata.hst");
        return 1;
    }
    if (!xyplanfile.open(dir, "xyplan.hst", "r+b")) {
        // The message is made before the close, which may change errno.
        _pdata_result.sysError("xyplan.hst");
        pdatafile.close();
        return 1;
    }
    // The host's own names come first, then the shared ones, opened for reading only because names
    // are not written here.
    if (!planetnm.open(dir, "planet.nm", "r+b") && !planetnm.open(hullDirectory, "planet.nm", "rb")) {
        _pdata_result.sysError("planet.nm");
        xyplanfile.close();
        pdatafile.close();
        return 1;
    }
    return 0;
}

void closePlanet() {
    _pdata_result.release();
    pdatafile.close();
    xyplanfile.close();
    planetnm.close();
}

int readpdata(std::uint8_t* buf, int n) { return readStoreRecord(pdatafile, "pdata.hst", nullptr, buf, n); }

// The slot comes from the record's own identifier word, so that word must be right before the
// call.
int writepdata(const Pdata* p) {
    return writeStoreRecord(pdatafile, "pdata.hst", _pdata_result, p ? p->data() : nullptr, pd::id);
}

// The caller owns the record, and changes to it reach the file only through a save.
std::unique_ptr<Pdata> getPdata(int n) {
    // A record that cannot be read leaves the text empty: readpdata has said why.
    return fetchRecord<kPdataSize>(
        _pdata_result, pdatafile, n,
        {"getPdata(): pdatafile not loaded", "getPdata(): invalid pdata number", "malloc(pdata)"}, pd::id, readpdata);
}

// Gives the lowest identifier at the position, or 0, which is no planet's identifier.
int getPdataLoc(std::int16_t x, std::int16_t y) {
    resetPdataResult();
    if (!pdatafile.isOpen() || !xyplanfile.isOpen()) {
        _pdata_result.set("getPdata(): pdatafile not loaded");
        return 0;
    }
    Xyplan rec;
    for (int n = 1; n <= nplanets; ++n) {
        if (!xyplanfile.read(n, rec.data())) break;  // a short file: the rest match nothing
        // Both sides are signed 16-bit values, so a stored word 0xFFFF matches -1.
        if (sword(rec.data(), xy::x) == x && sword(rec.data(), xy::y) == y) return n;
    }
    _pdata_result.set("not found");
    return 0;
}

int putPdata(Pdata* p) {
    resetPdataResult();
    if (p == nullptr) {
        _pdata_result.set("putPdata(): pdata=NULL");
        return 1;
    }
    int id = sword(p->data(), pd::id);
    if (!validId(id)) {
        _pdata_result.set("putPdata(): bad ID");
        return 1;
    }
    std::int16_t player = sword(p->data(), pd::player);
    // 11 passes and 12 is refused before anything is written.
    if (player > 11) {
        _pdata_result.set("putPdata(): bad player");
        return 1;
    }
    // A save is whole or changes nothing: when the owner word cannot be
    // written, the planet record is put back.
    auto recordOwner = [id, player] {
        if (updatexyplan(id, player)) return true;
        _pdata_result.sysError("xyplan.hst");
        return false;
    };
    return saveRecord(pdatafile, "pdata.hst", id, p->data(), _pdata_result, recordOwner) ? 0 : 1;
}

void freePdata(Pdata* p) { delete p; }

// The result is never null but is one static buffer, overwritten by the next call. A closed file,
// a bad identifier or a failed read gives zeros.
const Xyplan* getxyplan(int n) {
    static Xyplan buf;
    buf.fill(0);
    // A failed read may have filled part of the buffer, so it is cleared again.
    if (xyplanfile.isOpen() && validId(n) && !xyplanfile.read(n, buf.data())) buf.fill(0);
    return &buf;
}

const char* getpname(int n) {
    static char buf[kPlanetNameSize + 1];
    if (!planetnm.isOpen() || !validId(n)) return "(unknown)";
    if (!planetnm.read(n, reinterpret_cast<std::uint8_t*>(buf))) return "(unknown)";
    // A name may fill its whole field without a zero byte, so the extra byte ends the string.
    buf[kPlanetNameSize] = '\0';
    return buf;
}

bool updatexyplan(int n, std::int16_t owner) {
    // Having no owner word to write counts as success; false would make putPdata's save undo the
    // planet record.
    if (!xyplanfile.isOpen() || !validId(n)) return true;
    std::uint8_t w[2];
    setWord(w, 0, static_cast<std::uint16_t>(owner));
    // Writes just the two owner bytes and leaves the position alone: for planet 12 they lie at 11
    // * 6 = 66 plus xy::owner.
    return xyplanfile.writeAt(xyplanfile.offsetOf(n) + static_cast<long>(xy::owner), w, sizeof w);
}

// Reads the code from the file, so unsaved changes in memory do not show. A failed read gives an
// empty string.
const char* getfc(int n) {
    static char buf[4];
    std::memset(buf, 0, sizeof buf);
    Pdata rec;
    if (readpdata(rec.data(), n) == 0) {
        // Stops at the first zero byte or after three characters; the fourth byte stays zero and
        // ends the string.
        for (int i = 0; i < 3 && rec[pd::fc + i] != 0; ++i) buf[i] = static_cast<char>(rec[pd::fc + i]);
    }
    return buf;
}

std::uint32_t sumPdata(const Pdata* p) { return p ? byteSum(p->data(), p->size()) : 0; }

}  // namespace zembra
