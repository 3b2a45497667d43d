// The planet store: pdata.hst, xyplan.hst and planet.nm of the host directory.
//
// The only code that touches the three planet files. It keeps no records: every
// fetch reads the file again into a new Pdata, every save writes one whole
// record in place and records its owner in xyplan.hst. Failures and the long
// and short forms are left in the store's text, _pdata_result.
#pragma once

#include <cstdint>
#include <memory>

#include "core/limits.h"
#include "core/record.h"
#include "core/storetext.h"

namespace zembra {

class RecordFile;

constexpr std::size_t kPdataSize = 85;
constexpr std::size_t kXyplanSize = 6;
constexpr std::size_t kPlanetNameSize = 20;

// A planet record in the layout of pdata.hst.
using Pdata = Record<kPdataSize>;
// A coordinates record of xyplan.hst: x, y and the recorded owner.
using Xyplan = Record<kXyplanSize>;

// Byte offsets of the fields of a planet record.
namespace pd {
constexpr std::size_t player = 2, id = 4, fc = 6, mines = 9, factories = 11, defense = 13;
constexpr std::size_t neut = 15, trit = 19, dur = 23, moly = 27, clans = 31, supplies = 35, credits = 39;
constexpr std::size_t neut_in = 43, trit_in = 47, dur_in = 51, moly_in = 55;
constexpr std::size_t neut_dens = 59, trit_dens = 61, dur_dens = 63, moly_dens = 65;
constexpr std::size_t clantax = 67, nativetax = 69, nathappy = 71, clanhappy = 73, natorg = 75;
constexpr std::size_t natives = 77, nattype = 81, temp = 83;
}  // namespace pd

// Byte offsets of the fields of a coordinates record.
namespace xy {
constexpr std::size_t x = 0, y = 2, owner = 4;
}

// The store's text in the current host (core/host.h), which holds the
// store's files and flags too; _pdata_result names the current one's text.
StoreText& pdataText();
extern const StoreTextRef _pdata_result;

// Opens the three files (planet.nm falling back to a read-only copy in the
// hull directory, by default the current one). 0 opened; 1 failed, with the file's "%s: %s\n" line.
int openPlanet(const char* dir);
void closePlanet();
// Opens the planet store of the host directory unless it is open. False,
// with the store's text saying why, when it cannot be opened; the next call
// tries again. The starbase store needs it open too.
bool ensurePlanetStore();

// Planet n in a new record owned by the caller, or none with a message. A
// pdata.hst renamed over or deleted since it was opened is opened anew first.
std::unique_ptr<Pdata> getPdata(int n);
// The identifier of the first planet at (x, y); 0 with a message when none.
int getPdataLoc(std::int16_t x, std::int16_t y);
// Saves a planet and records its owner in xyplan.hst. 0 saved; 1 refused or
// failed, and then both files are as they were (a file that could not be put
// back is named in the message). A planet read from a pdata.hst that has since
// been replaced is refused ("pdata.hst was replaced since it was opened; get
// the planet again"); an xyplan.hst replaced alone is opened anew.
int putPdata(Pdata* p);
void freePdata(Pdata* p);

// Raw record access. readpdata writes a failed read to standard error.
int readpdata(std::uint8_t* buf, int n);
int writepdata(const Pdata* p);

// Look-ups that never fail; each answers in its own buffer of the current
// host, overwritten by its next call there. A file that is missing or a record that cannot be read gives
// "(unknown)", the coordinates 0, 0 with owner 0, or an empty friendly code.
const char* getpname(int n);
const Xyplan* getxyplan(int n);
const char* getfc(int n);
// Records `owner` for planet n in xyplan.hst; false when that write fails.
bool updatexyplan(int n, std::int16_t owner);

std::uint32_t sumPdata(const Pdata* p);

// The long form (three lines) and the short form (one line) of a planet, in
// _pdata_result. 0 done; 1 with a message when there is no record.
int printPdata(const Pdata* p);
int listPdata(const Pdata* p);

// The temperature shown for a planet: 100 minus its temp code, in 16 bits.
unsigned pdataTemperature(const Pdata& p);
// The long and short forms of a planet at the position `at` with the name
// `name` (at most 20 characters shown), replacing the text of `out`.
void pdataLongForm(StoreText& out, const Pdata& p, const Xyplan& at, const char* name);
void pdataShortForm(StoreText& out, const Pdata& p, const Xyplan& at, const char* name);

// Which opening of pdata.hst fetches read now (see RecordFile::generation).
unsigned pdataGeneration();
// pdata.hst, for a save's lock and its look at the record as the file holds it.
RecordFile& pdataRecords();

}  // namespace zembra
