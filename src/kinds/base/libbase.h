// The starbase store: bdata.hst of the host directory, and the long and short
// forms of a starbase.
//
// The only code that touches bdata.hst. It keeps no records: every fetch reads
// the file again into a new Base, every save writes one whole record in place
// after checking it against the owner that xyplan.hst records for its planet.
// Starbase n orbits planet n; positions, names and friendly codes come from the
// planet store. Failures and the forms are left in the store's text,
// _base_result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/limits.h"
#include "core/record.h"
#include "core/storetext.h"

namespace zembra {

class RecordFile;

constexpr std::size_t kBaseSize = 156;
constexpr long kBaseHeader = 2;  // the leading word of bdata.hst, never read or written

// A starbase record in the layout of bdata.hst.
using Base = Record<kBaseSize>;
static_assert(sizeof(Base) == kBaseSize);

// Byte offsets of the fields of a starbase record; every one a 16-bit word.
// id, player and mission are signed, the rest unsigned.
namespace bs {
constexpr std::size_t id = 0, player = 2, defense = 4, damage = 6;
constexpr std::size_t engtech = 8, hulltech = 10, weapontech = 12, torptech = 14;
constexpr std::size_t fighters = 134, mission = 140;
// The words that configure reaches beside them: the storage by slot, the
// shipyard's order and the order of a ship to build.
constexpr std::size_t engines = 16, hulls = 34, beams = 74, tubes = 94, torps = 114;
constexpr std::size_t engineSlots = 9, hullSlots = 20, beamSlots = 10, tubeSlots = 10, torpSlots = 10;
constexpr std::size_t shipyardShip = 136, shipyardAction = 138;
constexpr std::size_t buildHull = 142, buildEngine = 144, buildBeam = 146, buildBeams = 148;
constexpr std::size_t buildTorp = 150, buildTubes = 152, reserved = 154;
}  // namespace bs
static_assert(bs::torps + 2 * bs::torpSlots == bs::fighters, "the storage ends where fighters begin");
static_assert(bs::reserved + 2 == kBaseSize, "a starbase record is 156 bytes");

// The store's text in the current host (core/host.h), which holds the
// store's files and flags too; _base_result names the current one's text.
StoreText& baseText();
extern const StoreTextRef _base_result;

// Opens bdata.hst ("r+b"; "rb" for a host opened read-only). 0 opened; 1 failed with the "bdata.hst: ..." line.
// A failed open is tried again by the next call.
int openBase(const char* dir);
void closeBase();
// Opens the starbase store of the host directory unless it is open. False,
// with the store's text saying why, when it cannot be opened; the next call
// tries again.
bool ensureBaseStore();
// Whether the save rules keep a starbase record from being written: its
// owner is not the one xyplan.hst records for its planet.
bool ownerMismatch(const Base& b);

// Starbase n in a new record owned by the caller, its id set to n; or none
// with a message (empty when the record could not be read). A bdata.hst
// renamed over or deleted since it was opened is opened anew first.
std::unique_ptr<Base> getBase(int n);
// The identifier of the first planet at (x, y), active starbase or not; 0 when none.
int getBaseLoc(std::int16_t x, std::int16_t y);
// Saves a starbase when its owner is the one xyplan.hst records for its planet,
// first making owner and mission agree in the caller's record. 0 saved; 1
// refused or failed, with the message. A starbase read from a bdata.hst that
// has since been replaced is refused ("bdata.hst was replaced since it was
// opened; get the starbase again").
int putBase(Base* b);
// Saves a starbase without owner as an empty slot (mission 0), whatever
// owner xyplan.hst records for its planet: what removing one starbase
// writes. 0 saved; 1 refused (an owned starbase: "putEmptyBase(): not an
// empty slot", or as putBase refuses) or failed, with the message.
int putEmptyBase(Base* b);
void freeBase(Base* b);

// Raw record access. readbase writes a failed read to standard error.
int readbase(std::uint8_t* buf, int n);
int writebase(const Base* b);

std::uint32_t sumBase(const Base* b);

// What a form shows of the starbase's planet.
struct BasePlanet {
    std::uint16_t x = 0, y = 0;
    const char* fc = "";    // the friendly code as the file holds it
    const char* name = "";  // the name as planet.nm holds it
};

// The two forms from a record and its planet's facts.
std::string longForm(const Base& b, const BasePlanet& p);
std::string shortForm(const Base& b, const BasePlanet& p);

// The long form (two lines) and the short form (one line) of a starbase, with
// its planet's facts from the planet store, in _base_result. 0 done; 1 with a
// message when there is no record.
int printBase(const Base* b);
int listBase(const Base* b);

// Which opening of bdata.hst fetches read now (see RecordFile::generation).
unsigned baseGeneration();
// bdata.hst, for a save's lock and its look at the record as the file holds it.
RecordFile& baseRecords();

}  // namespace zembra
