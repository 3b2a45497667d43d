// The ship store: ship.hst and shipxy.hst of the host directory, and the hull
// table read from hullspec.dat in the hull directory (by default the current one).
//
// The only code that touches the three ship files. It keeps no ship records:
// every fetch reads ship.hst again into a new Ship, every save writes one whole
// record in place and then the ship's position record in shipxy.hst. The same
// module fits ships out by hull type and turns them into their long and short
// forms. Failures and forms are left in the store's text, _ship_result. All of
// it is state of the current host: one per interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/limits.h"
#include "core/record.h"
#include "core/storetext.h"

namespace zembra {

class RecordFile;

constexpr std::size_t kShipSize = 107;
constexpr long kShipHeader = 2;  // the leading word of ship.hst, never read or written
constexpr std::size_t kShipxySize = 8;
constexpr std::size_t kHullSize = 60;
constexpr int kHulls = 105;

// A ship record in the layout of ship.hst.
using Ship = Record<kShipSize>;
// A hull record in the layout of hullspec.dat.
using Hullspec = Record<kHullSize>;

// Byte offsets of the fields of a ship record; every word is 16 bits.
namespace sh {
constexpr std::size_t id = 0, player = 2, fc = 4, warp = 7, wayx = 9, wayy = 11, x = 13, y = 15;
constexpr std::size_t drive = 17, hull = 19, weapon = 21, beams = 23, bays = 25, torp = 27, ordnance = 29;
constexpr std::size_t tubes = 31, mission = 33, enemy = 35, tow = 37, damage = 39, crew = 41, clans = 43;
constexpr std::size_t name = 45, fuel = 65, tritanium = 67, duranium = 69, molybdenum = 71, supplies = 73;
constexpr std::size_t spare = 75, intr = 103, credits = 105;
constexpr std::size_t fcSize = 3, nameSize = 20, spareSize = 28;
}  // namespace sh
static_assert(sh::credits + 2 == kShipSize, "a ship record is 107 bytes");
static_assert(sh::spare + sh::spareSize == sh::intr, "the uninterpreted bytes end where intr begins");

// Byte offsets of a position record of shipxy.hst.
namespace sxy {
constexpr std::size_t x = 0, y = 2, player = 4, direction = 6;
}
static_assert(sxy::direction + 2 == kShipxySize, "a position record is 8 bytes");

// Byte offsets of the fields of a hull record that the program uses.
namespace hs {
constexpr std::size_t name = 0, crew = 42, cargo = 50, bays = 52, tubes = 54, beams = 56;
constexpr std::size_t nameSize = 30;
}  // namespace hs

// The store's text in the current host (core/host.h): each host has its own
// files, text and hull table; _ship_result names the current one's text.
StoreText& shipText();
extern const StoreTextRef _ship_result;
// The current host's buffer of hullname's answer (hs::nameSize + 1 bytes).
char* hullNameAnswer();

// ---- the store ---------------------------------------------------------------

// Opens ship.hst and shipxy.hst in `dir` (none: the current directory) for
// reading and writing (for reading only in a host opened read-only), then
// loads the hull table. 0 opened (the text may hold
// the hull table's message); 1 failed, with the file's "%s: %s\n" line.
int openShip(const char* dir);
// Opens the ship store of the host directory on the first call, whatever the
// outcome: a failure shows in the fetches and saves that follow.
void openShipStoreOnce();
// Reads hullspec.dat of the hull directory into the hull table, once.
// 1 only when the file cannot be opened; callers look at hullTableLoaded().
int loadHullspec();
bool hullTableLoaded();
// Drops the hull table; the next load reads the file again.
void unloadHullspec();
// Hull record h (1..105) of the table; none without a table or out of range.
const Hullspec* hullRecord(int h);
// Releases the text and closes the two ship files.
void closeShip();

// Ship n in a new record owned by the caller, or none with a message. A
// ship.hst renamed over or deleted since it was opened is opened anew first.
std::unique_ptr<Ship> getShip(int n);
// Saves a ship: its record in ship.hst, then its position record in
// shipxy.hst; an empty slot (player 0) is first cleared in the caller's record.
// 0 saved; 1 refused or failed with a message, and then both files are as
// they were (a file that could not be put back is named in the message). A
// ship read from a ship.hst that has since been replaced is refused
// ("ship.hst was replaced since it was opened; get the ship again"); a
// shipxy.hst replaced alone is opened anew.
// Without an open ship.hst the save is refused as writeship refuses it, with
// an empty text.
int putShip(Ship* s);
// Writes the ship's position record (x, y, player, direction) to shipxy.hst;
// for an empty slot x and y are set to 0 first. 0 written; 1 refused or failed.
int updateLocation(Ship* s);
// The direction written for waypoint offsets (wayx, wayy): -180 to 180.
int shipDirection(std::int16_t wayx, std::int16_t wayy);

// Clears a record to the empty-slot form of slot n; gives it back, or none.
Ship* zapShip(Ship* s, int n);
// A new record in the empty-slot form of slot n, owned by the caller, or none.
std::unique_ptr<Ship> newShip(int n);
// Copies a valid ship into `dest`; gives `dest`, or none with a message.
Ship* dupeShip(const Ship* s, Ship* dest);
void freeShip(Ship* s);

// Raw record access: record n into a 107-byte buffer, a record to its slot.
int readship(std::uint8_t* buf, int n);
int writeship(const Ship* s);
std::uint32_t sumShip(const Ship* s);

// ---- fitting by type -----------------------------------------------------------

// Fits a ship out as the hull that `type` names (a hull number above 0, else a
// piece of a hull name, compared in upper case). An empty slot first becomes a
// new ship. 0 fitted; 1 with a message, the ship unchanged.
int loadShip(Ship* s, const char* type);
// The cargo capacity of hull h, or -1 when h is not 1..105.
int maxcargo(int h);
// What a ship carries, added in 16 bits; 1 with a message for a missing or
// invalid ship.
int calcCargo(const Ship* s);

// ---- the long and short forms ----------------------------------------------------

// The long form (four or five lines) in the text. 0; 1 with a message.
int printShip(const Ship* s);
// The short form (one line) in the text. 0; 1 for an empty slot (an empty text
// or the invalid-hull message) or a missing record.
int listShip(const Ship* s);
// Hull h's name without trailing blanks, in a buffer of the current host that
// the next call there overwrites; empty without a hull table.
const char* hullname(int h);
// Turns every byte of buf[0..len) that is not printable ASCII into a blank.
void cleanString(char* buf, std::size_t len);

// Which opening of ship.hst fetches read now (see RecordFile::generation).
unsigned shipGeneration();
// ship.hst, for a save's lock and its look at the record as the file holds it.
RecordFile& shipRecords();

}  // namespace zembra
