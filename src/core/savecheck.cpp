/*
 * Stops at the first check that fails, so the text names one reason; the null test comes first
 * because the others read the record.
 */
#include "core/savecheck.h"

#include "core/limits.h"
#include "core/record.h"

namespace zembra {

bool saveAdmitted(StoreText& text, const char* fn, const char* record, const std::uint8_t* rec,
                  std::size_t idOffset, std::size_t ownerOffset, OwnerWord owner) {
    text.reset();
    if (rec == nullptr) {
        text.format("%s(): %s=NULL", fn, record);
        return false;
    }
    if (!validId(sword(rec, idOffset))) {
        text.format("%s(): bad ID", fn);
        return false;
    }
    // The word FFFF is -1 when Signed and passes, but 65535 when Unsigned and is refused.
    long player = owner == OwnerWord::Signed ? long{sword(rec, ownerOffset)} : long{word(rec, ownerOffset)};
    if (player > kPlayers) {
        text.format("%s(): bad player", fn);
        return false;
    }
    return true;
}

}  // namespace zembra
