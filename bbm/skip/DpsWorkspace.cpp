#include "DpsWorkspace.h"

#include "BBMgrHelpers.h"

namespace dps {

u32 DpsWorkspace::Get(u32 w) const {
    return Fits(w) ? LoadLE32(m_data + PageOffset(w)) : 0;
}

void DpsWorkspace::Set(u32 w, u32 value) {
    if (Fits(w)) StoreLE32(m_data + PageOffset(w), value);
}

u32 DpsWorkspace::SignatureDiffs() const {
    u32 diffs = 0;
    for (u32 i = 0; i < 4; ++i) {
        if (kSignatureAt + i >= m_bytes || m_data[kSignatureAt + i] != kSignature[i]) ++diffs;
    }
    return diffs;
}

u32 SkipUp(const BadBlockMgr::BadBlkTable* list, u32 count, u32 value) {
    if (list == nullptr) return value;
    for (u32 k = 0; k < count; ++k) {
        // The list ascends: the first block above the value ends the walk.
        if (list[k].bad_blk > value) break;
        if (value == 0xFFFFFFFFu) break;
        ++value;
    }
    return value;
}

}  // namespace dps
