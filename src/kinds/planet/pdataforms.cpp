// The long and short forms of a planet, left in the planet store's text.
//
// Both show the record's fields together with the planet's position from
// xyplan.hst and its name from planet.nm, asked of the store by the record's id.
// Numbers widen their columns as they grow; a line is always produced whole.
#include <cstdio>

#include "kinds/forms.h"
#include "kinds/planet/libpdata.h"

namespace zembra {

namespace {

unsigned w(const Pdata& p, std::size_t off) { return word(p.data(), off); }
unsigned long l(const Pdata& p, std::size_t off) { return dword(p.data(), off); }

// One byte of the friendly code as it is shown: a zero byte (left by a short
// fc value) shows as a blank, so that the line goes on after it.
char fcChar(const Pdata& p, int i) {
    char c = static_cast<char>(p[pd::fc + static_cast<std::size_t>(i)]);
    return c == '\0' ? ' ' : c;
}

}  // namespace

unsigned pdataTemperature(const Pdata& p) {
    return static_cast<std::uint16_t>(100u - word(p.data(), pd::temp));
}

void pdataLongForm(StoreText& out, const Pdata& p, const Xyplan& at, const char* name) {
    out.format("ID: %3u  player %2u  (%4u,%4u) %c%c%c %uC  %uM %uF %uD  %20.20s\n", w(p, pd::id), w(p, pd::player),
               static_cast<unsigned>(word(at.data(), xy::x)), static_cast<unsigned>(word(at.data(), xy::y)),
               fcChar(p, 0), fcChar(p, 1), fcChar(p, 2), pdataTemperature(p), w(p, pd::mines), w(p, pd::factories),
               w(p, pd::defense), name);
    out.append("\t%lu/%lu/%u%% Fuel  %lu/%lu/%u%% Tri  %lu/%lu/%u%% Dur  %lu/%lu/%u%% Moly\n", l(p, pd::neut),
               l(p, pd::neut_in), w(p, pd::neut_dens), l(p, pd::trit), l(p, pd::trit_in), w(p, pd::trit_dens),
               l(p, pd::dur), l(p, pd::dur_in), w(p, pd::dur_dens), l(p, pd::moly), l(p, pd::moly_in),
               w(p, pd::moly_dens));
    out.append("\t%lu (%u) Col  %lu (%u) Natives  %lu Sup  %lu Mc\n", l(p, pd::clans), w(p, pd::clanhappy),
               l(p, pd::natives), w(p, pd::nathappy), l(p, pd::supplies), l(p, pd::credits));
}

void pdataShortForm(StoreText& out, const Pdata& p, const Xyplan& at, const char* name) {
    out.format("%3u: %2up %c%c%c (%4u,%4u) %3uC  %6lu %6lu  %20.20s\n", w(p, pd::id), w(p, pd::player),
               fcChar(p, 0), fcChar(p, 1), fcChar(p, 2), static_cast<unsigned>(word(at.data(), xy::x)),
               static_cast<unsigned>(word(at.data(), xy::y)), pdataTemperature(p), l(p, pd::clans),
               l(p, pd::natives), name);
}

namespace {

// A form of planet p with its position and name from the store, in the
// store's text; 1 with `missing` there when there is no record.
int planetForm(const Pdata* p, const char* missing,
               void (*form)(StoreText&, const Pdata&, const Xyplan&, const char*)) {
    if (!beginForm(pdataText(), p, missing)) return 1;
    int id = sword(p->data(), pd::id);
    Xyplan at = *getxyplan(id);
    form(_pdata_result, *p, at, getpname(id));
    return 0;
}

}  // namespace

int printPdata(const Pdata* p) { return planetForm(p, "printPdata(): pdata is null", pdataLongForm); }

int listPdata(const Pdata* p) { return planetForm(p, "listPdata(): pdata is null", pdataShortForm); }

}  // namespace zembra
