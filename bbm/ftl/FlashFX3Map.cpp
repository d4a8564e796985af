#include "FlashFX3Map.h"

#include <bit>
#include <cstring>

#include "BBMgrHelpers.h"

namespace ftl {

namespace {

constexpr u8 kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

template <class T>
bool InsertParity(T& value, int mode, int pos) {
    if (pos < 0 || pos >= static_cast<int>(8 * sizeof(T))) return false;
    const T bit = static_cast<T>(T{1} << pos);
    value = static_cast<T>(value & ~bit);
    const bool even = (std::popcount(value) & 1) == 0;
    // Odd parity sets the bit over an even count; even parity over an odd one.
    if (even == (mode == 1)) value = static_cast<T>(value | bit);
    return true;
}

u16 Parity16(u32 value) {
    u32 v = value;
    InsertParity(v, 1, 15);
    return static_cast<u16>(v);
}

}  // namespace

bool InsertParityBit(u16& value, int mode, int pos) { return InsertParity(value, mode, pos); }
bool InsertParityBit(u32& value, int mode, int pos) { return InsertParity(value, mode, pos); }

u32 Fx3BlockSizeCode(u32 blockBytes) {
    for (u32 code = 15; code <= 21; ++code)
        if (blockBytes == (u32{1} << code)) return code;
    return blockBytes;
}

u16 Fx3PageSizeCode(u32 mainBytes) { return mainBytes <= 512 ? u16{0x0200} : u16{0x0800}; }

void WriteFx3MapPage(u8* page, u32 mainBytes, u32 fullBytes, const Fx3Fields& f, u32 copy, const u32* entries,
                     u32 count, bool swap16) {
    std::memset(page, 0xFF, fullBytes);
    if (mainBytes < 32) return;
    std::memcpy(page, kSignature, sizeof kSignature);
    u32 blocks = f.blocks;
    InsertParity(blocks, 1, 31);
    const u16 blockSize = f.blockSizeCutFirst ? Parity16(f.blockSize & 0xFFFFu) : Parity16(f.blockSize);
    const u16 reserve = Parity16(f.reserve);
    StoreLE32(page + 8, blocks);
    StoreLE16(page + 12, blockSize);
    const u8 marker = copy == 0 ? 0x00 : 0xFF;
    page[14] = page[15] = marker;
    StoreLE32(page + 16, blocks);
    StoreLE16(page + 20, blockSize);
    StoreLE16(page + 22, f.pageSize);
    StoreLE16(page + 26, reserve);
    StoreLE16(page + 28, reserve);
    const u32 fit = Fx3MapEntries(mainBytes);
    for (u32 k = 0; k < count && k < fit; ++k) StoreLE32(page + 32 + 4 * k, entries[k]);
    if (swap16) SwapBuff(page, mainBytes);
}

u32 Fx3Area::replacementEntry(u32 bad) const {
    if (regionStart == 0) return bad | kFx3Replaces;
    u32 v = bad - regionStart;
    InsertParity(v, 1, 31);
    return v;
}

Fx3Placement PlaceByPairSearch(u32* entries, BadBlockMgr::BadBlkTable* list, u32 n, const Fx3Area& area,
                               bool fromTop, const std::function<void(u32 entry)>& onReserveBad) {
    Fx3Placement out;
    const u32 last = area.devBlocks - 1;
    const u32 low = area.devBlocks - area.reserve;
    for (u32 i = n; i-- > 0 && list[i].bad_blk >= low;) {
        const u32 k = last - list[i].bad_blk;
        entries[k] = kFx3Bad;
        if (onReserveBad) onReserveBad(k);
    }
    u32 second = 0;
    bool found = false;
    // The pair (R - 2, R - 1) is not searched, except in a reserve of two
    // blocks, which are then the map copies and nothing else.
    for (u32 k = 0; (k + 3 <= area.reserve || (k == 0 && area.reserve == 2)) && !found; ++k) {
        if (entries[k] != kFx3Free || entries[k + 1] != kFx3Free) continue;
        entries[k] = entries[k + 1] = kFx3MapCopy;
        second = last - k;
        found = true;
    }
    if (!found) {
        out.fault = Fx3Placement::Fault::NoPair;
        return out;
    }
    out.firstCopy = second - 1;
    std::int64_t cand = fromTop ? std::int64_t{last} : std::int64_t{second} - 2;
    for (u32 l = 0; l < n; ++l) {
        const u32 bad = list[l].bad_blk;
        if (bad >= low || bad < area.regionStart) continue;
        while (cand >= low && entries[last - cand] != kFx3Free) --cand;
        if (cand < low) {
            out.fault = Fx3Placement::Fault::ReserveShort;
            out.needed = n + 2;
            return out;
        }
        list[l].rep_blk = static_cast<u32>(cand);
        entries[last - cand] = area.replacementEntry(bad);
        --cand;
    }
    return out;
}

Fx3Placement PlaceFromTop(u32* entries, BadBlockMgr::BadBlkTable* list, u32 n, const Fx3Area& area) {
    Fx3Placement out;
    const std::int64_t top = std::int64_t{area.devBlocks} - 1;
    const u32 low = area.devBlocks - area.reserve;
    // Entry k describes block top - k; k runs on as the walk hands blocks out,
    // and nothing is written past the reserve (the walk still counts on, so
    // that a socket that does not fit is told how much it needs).
    u32 k = 0;
    const auto set = [&](u32 i, u32 v) {
        if (i < area.reserve) entries[i] = v;
    };
    // The map pair: passing down over bad blocks from the top, a good block
    // whose lower neighbour is bad is given up with it.
    for (u32 i = n; i-- > 0;) {
        const std::int64_t b = list[i].bad_blk;
        const std::int64_t at = top - k;
        if (b == at) {
            set(k, kFx3Bad);
            k += 1;
        } else if (b == at - 1) {
            set(k, kFx3Bad);
            set(k + 1, kFx3Bad);
            k += 2;
        } else {
            break;
        }
    }
    set(k, kFx3MapCopy);
    set(k + 1, kFx3MapCopy);
    out.firstCopy = static_cast<u32>(top - k - 1 < 0 ? 0 : top - k - 1);
    k += 2;
    // Replacements: each bad block below the reserve, lowest first, takes the
    // next block down; bad blocks met on the way are marked and passed.
    for (u32 l = 0; l < n && list[l].bad_blk < low; ++l) {
        const u32 bad = list[l].bad_blk;
        if (bad < area.regionStart) continue;
        std::int64_t cand = top - k;
        for (u32 j = n; j-- > 0;) {
            if (static_cast<std::int64_t>(list[j].bad_blk) != cand) continue;
            set(k, kFx3Bad);
            ++k;
            --cand;
        }
        list[l].rep_blk = cand < low ? 0u : static_cast<u32>(cand);
        set(k, area.replacementEntry(bad));
        ++k;
    }
    if (k > area.reserve) {
        out.fault = Fx3Placement::Fault::ReserveShort;
        out.needed = k;
        return out;
    }
    // A bad reserve block below everything the walk handed out is still bad.
    for (u32 i = n; i-- > 0 && list[i].bad_blk >= low;) {
        const u32 e = static_cast<u32>(top - list[i].bad_blk);
        if (entries[e] == kFx3Free) entries[e] = kFx3Bad;
    }
    return out;
}

}  // namespace ftl
