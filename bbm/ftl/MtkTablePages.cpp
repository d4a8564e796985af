// The fields of the MediaTek boot and FOTA tables (see MtkTablePages.h).
#include "MtkTablePages.h"

namespace mtk {

void PutPieceBlockMap(u8* main, const u16 (&values)[kPieceMapValues]) {
    for (u32 p = 0; p < kPieces; ++p)
        for (u32 j = 0; j < kPieceMapValues; ++j) StoreLE16(main + p * kPieceBytes + kPieceMapAt + 2 * j, values[j]);
}

void XorPieceWord(u8* main, u32 x) {
    for (u32 p = 0; p < kPieces; ++p) {
        u8* at = main + p * kPieceBytes + 24;
        StoreLE32(at, LoadLE32(at) ^ x);
    }
}

TablePage BlockTablePage(u32 q, u32 mainBytes, u32 size) {
    const u64 perPage = mainBytes / 4;
    const u64 first = perPage * q;
    TablePage t;
    if (perPage == 0 || first > size) return t;
    t.table = true;
    t.first = static_cast<u32>(first);
    const u64 left = size - first;
    t.count = static_cast<u32>(left < perPage ? left : perPage);
    return t;
}

void PutListHeader(u8* main) { std::memcpy(main, kFotaListHeader, sizeof kFotaListHeader - 1); }

void PutPatternValue(u8* main, u32 value) {
    StoreLE32(main + 64, value);
    StoreLE32(main + 320, value);
}

void PutTag(u8* at, bool enfb, bool resb) {
    if (enfb) {
        std::memcpy(at, kTagEnfb, 4);
    } else if (resb) {
        std::memcpy(at, kTagResb, 4);
    }
}

void PutSpaceRecord(u8* at, const SpaceRecord& r) {
    StoreLE32(at, r.first);
    StoreLE32(at + 4, r.last);
    StoreLE32(at + 8, r.third);
}

}  // namespace mtk
