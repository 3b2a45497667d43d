// The ship store: opening, fetching, saving and clearing ship records, the
// position records of shipxy.hst and the hull table.
#include "kinds/ship/libship.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numbers>

#include "core/datafile.h"
#include "core/host.h"
#include "core/savecheck.h"
#include "kinds/store.h"

namespace zembra {

namespace {

using HullTable = std::array<Hullspec, kHulls>;

// The ship store of one host; its records are ship.hst's: a leading word
// that is never touched, then 500 records of 107 bytes.
struct ShipPart : StorePart {
    ShipPart() : StorePart(kShipHeader, kShipSize) {}
    // shipxy.hst: 500 position records of 8 bytes from the start.
    RecordFile shipxyfile{0, kShipxySize, kRecords};
    // Set once the ship command has asked the store to open.
    bool tried = false;
    // Read once, whole; kept until the host closes.
    std::unique_ptr<HullTable> hullspec;
    // hullname's answer, overwritten by its next call.
    char hullName[hs::nameSize + 1] = {};
};

const RecordStore<ShipPart, kShipSize> store({
    .name = "ship.hst",
    .idOffset = sh::id,
    .fetch = {"getShip(): shipfile not loaded", "getShip(): invalid ship number", "malloc(ship)"},
    .readFailure = ReadFailure::InText,
    .again = "get the ship again",
});

ShipPart& ships() { return store.part(); }
RecordFile& shipxyfile() { return ships().shipxyfile; }

}  // namespace

StoreText& shipText() { return ships().text; }
const StoreTextRef _ship_result(shipText);
char* hullNameAnswer() { return ships().hullName; }

namespace {

void resetShipResult() { _ship_result.reset(); }

int shipId(const Ship& s) { return sword(s.data(), sh::id); }
unsigned shipPlayer(const Ship& s) { return word(s.data(), sh::player); }

// The store refuses a record whose id is not a slot or whose player is above 11.
bool validShip(const Ship* s) { return s != nullptr && validId(shipId(*s)) && shipPlayer(*s) <= kPlayers; }

// Why updateLocation would refuse a ship, or none when it would write.
const char* locationRefusal(const Ship* s) {
    if (!validShip(s)) return "updateLocation(): invalid ship data";
    if (!shipxyfile().isOpen()) return "updateLocation(): shipxy.hst not opened";
    return nullptr;
}

}  // namespace

// ---- opening -------------------------------------------------------------------

int openShip(const char* dir) {
    if (!store.openRecords(dir)) return 1;
    if (!shipxyfile().open(dir, "shipxy.hst", currentHost().dataMode())) {
        int why = errno;
        std::perror("shipxy.hst");
        errno = why;
        _ship_result.sysError("shipxy.hst");
        return 1;
    }
    loadHullspec();  // the store opens without a hull table too; the text keeps why
    return 0;
}

void openShipStoreOnce() {
    ShipPart& st = ships();
    if (st.tried) return;
    openShip(currentHost().directory());
    st.tried = true;
}

int loadHullspec() {
    resetShipResult();
    std::unique_ptr<HullTable>& hullspec = ships().hullspec;
    if (hullspec) return 0;
    std::unique_ptr<HullTable> table(new (std::nothrow) HullTable);
    if (!table) {
        _ship_result.sysError("loadHullspec()");
        return 0;
    }
    FilePtr in = openIn(currentHost().hullDirectory(), "hullspec.dat", "rb");
    if (!in) {
        _ship_result.sysError("hullspec.dat");
        return 1;
    }
    for (Hullspec& h : *table) h.fill(0);
    // A short file leaves the hulls past its end as zero records; it is read
    // byte by byte, so that a hull cut by the end keeps the bytes it has.
    static_assert(sizeof(HullTable) == kHullSize * kHulls, "the hull table is the file's bytes");
    (void)std::fread(table->data(), 1, sizeof(HullTable), in.get());
    hullspec = std::move(table);
    return 0;
}

bool hullTableLoaded() { return ships().hullspec != nullptr; }

void unloadHullspec() { ships().hullspec.reset(); }

const Hullspec* hullRecord(int h) {
    const std::unique_ptr<HullTable>& hullspec = ships().hullspec;
    if (!hullspec || h < 1 || h > kHulls) return nullptr;
    return &(*hullspec)[static_cast<std::size_t>(h - 1)];
}

void closeShip() {
    ShipPart& st = ships();
    st.tried = false;
    store.close();
    st.shipxyfile.close();
}

// ---- raw records ---------------------------------------------------------------

int readship(std::uint8_t* buf, int n) { return store.read(buf, n); }

int writeship(const Ship* s) { return store.write(s); }

std::uint32_t sumShip(const Ship* s) { return store.sum(s); }

// ---- fetching and saving ---------------------------------------------------------

// A fetched record always carries the number of its slot.
std::unique_ptr<Ship> getShip(int n) { return store.fetch(n); }

int putShip(Ship* s) {
    const std::uint8_t* rec = s ? s->data() : nullptr;
    if (!saveAdmitted(_ship_result, "putShip", "ship", rec, sh::id, sh::player, OwnerWord::Unsigned)) return 1;
    int id = shipId(*s);
    // An empty slot is always saved in the empty-slot form; the caller keeps it.
    if (shipPlayer(*s) == 0) zapShip(s, id);
    // A ship read from a file that has since been replaced is not written into
    // the new one, nor into the old one that the game no longer holds.
    if (store.stale()) return 1;
    // Without ship.hst the ship record cannot be written: refused as writeship
    // refuses it, without a message, before shipxy.hst is looked at.
    if (!store.records().isOpen()) return 1;
    // A save is whole or changes nothing: what can be checked of the position
    // record is checked before the ship record is written, and when the
    // position record still cannot be written, the ship record is put back.
    // The position record is made from the ship record alone: a shipxy.hst
    // replaced since it was opened is opened anew and the record written there.
    if (!refreshStoreFile(shipxyfile(), "shipxy.hst", _ship_result)) return 1;
    if (const char* why = locationRefusal(s)) {
        _ship_result.set(why);
        return 1;
    }
    return store.save(id, s->data(), [s] { return updateLocation(s) == 0; }) ? 0 : 1;
}

int shipDirection(std::int16_t wayx, std::int16_t wayy) {
    // Single-precision steps, as the position records have always been written:
    // the quotient and its arctangent are each rounded to single precision. The
    // arctangent itself is taken in double precision; the single-precision one
    // is off by one unit in the last place for some quotients, which moves a
    // direction near a whole number across it (2136, 863 gives -44, not -43).
    float q = wayx == 0 ? 9999.9f : static_cast<float>(wayy / (wayx * -1.0));
    float a = static_cast<float>(std::atan(static_cast<double>(q)));
    return static_cast<int>(static_cast<double>(a) * 360.0 / std::numbers::pi);
}

int updateLocation(Ship* s) {
    resetShipResult();
    if (const char* why = locationRefusal(s)) {
        _ship_result.set(why);
        return 1;
    }
    int direction = 0;
    if (shipPlayer(*s) == 0) {
        setWord(s->data(), sh::x, 0);
        setWord(s->data(), sh::y, 0);
    } else {
        direction = shipDirection(sword(s->data(), sh::wayx), sword(s->data(), sh::wayy));
    }
    Record<kShipxySize> pos;
    setWord(pos.data(), sxy::x, word(s->data(), sh::x));
    setWord(pos.data(), sxy::y, word(s->data(), sh::y));
    setWord(pos.data(), sxy::player, word(s->data(), sh::player));
    setWord(pos.data(), sxy::direction, static_cast<std::uint16_t>(direction));
    // A record cut short is put back, and a short file keeps its length.
    long at = shipxyfile().offsetOf(shipId(*s));
    return saveBytes(shipxyfile(), "shipxy.hst", at, pos.data(), pos.size(), Extent::MayGrow, _ship_result) ? 0 : 1;
}

// ---- empty slots and copies --------------------------------------------------------

Ship* zapShip(Ship* s, int n) {
    resetShipResult();
    if (!validId(n)) {
        _ship_result.set("zapShip(): invalid ship id");
        return nullptr;
    }
    if (s == nullptr) return nullptr;
    s->fill(0);
    setWord(s->data(), sh::id, static_cast<std::uint16_t>(n));
    std::memcpy(s->data() + sh::fc, "MOO", sh::fcSize);
    std::memset(s->data() + sh::name, ' ', sh::nameSize);
    std::memcpy(s->data() + sh::name, "Dull", 4);
    return s;
}

std::unique_ptr<Ship> newShip(int n) {
    resetShipResult();
    if (!validId(n)) {
        _ship_result.set("newShip(): invalid ship id");
        return nullptr;
    }
    std::unique_ptr<Ship> s(new (std::nothrow) Ship);
    if (!s) return nullptr;
    zapShip(s.get(), n);
    return s;
}

Ship* dupeShip(const Ship* s, Ship* dest) {
    resetShipResult();
    if (dest == nullptr || !validShip(s)) {
        _ship_result.set("dupeShip(): invalid parameter");
        return nullptr;
    }
    *dest = *s;
    return dest;
}

void freeShip(Ship* s) { delete s; }

unsigned shipGeneration() { return store.generation(); }
RecordFile& shipRecords() { return store.records(); }

}  // namespace zembra
