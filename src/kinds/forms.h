// What every store's long and short forms share: the start of a form.
#pragma once

#include "core/storetext.h"

namespace zembra {

// Begins a form of `rec` in the store's text: the text is emptied; false,
// with `missing` ("printShip(): ship is null", ...) in it, when there is no
// record to show.
template <class R>
bool beginForm(StoreText& text, const R* rec, const char* missing) {
    text.reset();
    if (rec != nullptr) return true;
    text.set(missing);
    return false;
}

}  // namespace zembra
