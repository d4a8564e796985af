// The FDM 5 file-system regions (see MtkFdm5.h).
#include "MtkFdm5.h"

#include <algorithm>

namespace mtk {

Fdm5Header ParseFdm5Header(const u8* bytes) {
    Fdm5Header h;
    h.W = LoadLE32(bytes + 0);
    h.GroupNum = LoadLE32(bytes + 4);
    h.PhysicalBlkNum = LoadLE32(bytes + 8);
    h.DataBlknum = LoadLE32(bytes + 12);
    h.RvdBlkStartAddr = LoadLE32(bytes + 20);
    h.RvdBlkStartLogAddr = LoadLE32(bytes + 24);
    h.mapping_table_size = LoadLE32(bytes + 28);
    return h;
}

const char* CheckFdm5Region(const Fdm5Header& h, const std::vector<u32>& table, u32 devBlocks, u32 mapBlockBytes) {
    if (h.GroupNum == 0 || h.GroupNum > kFdm5MaxGroups) return "its group count is not 1 to 8";
    if (h.PhysicalBlkNum == 0 || h.PhysicalBlkNum > devBlocks || table.size() != h.PhysicalBlkNum)
        return "its table is empty or longer than the device";
    if (h.DataBlknum > h.RvdBlkStartAddr || h.RvdBlkStartAddr > h.PhysicalBlkNum)
        return "its reserve entries do not follow its data entries inside the table";
    if (h.W > devBlocks || h.DataBlknum > devBlocks) return "its block counts exceed the device";
    if (h.mapping_table_size < u64{2} * h.DataBlknum + kFdm5NextRowBytes || h.mapping_table_size > mapBlockBytes)
        return "its mapping table size does not hold its rows in its map blocks";
    std::vector<u32> blocks;
    blocks.reserve(table.size());
    for (u32 e : table) {
        if ((e >> 8) >= devBlocks || (e & 0xFFu) >= h.GroupNum)
            return "a table entry names a block past the device or a group past its count";
        blocks.push_back(e >> 8);
    }
    std::sort(blocks.begin(), blocks.end());
    if (std::adjacent_find(blocks.begin(), blocks.end()) != blocks.end()) return "its table names a block twice";
    return nullptr;
}

Fdm5Placement PlaceFdm5Region(const std::function<bool(u32)>& bad, const Fdm5Header& h, const std::vector<u32>& table,
                              const Fdm5Rules& rules) {
    Fdm5Placement out;
    out.data.assign(h.DataBlknum, kNoBlock);
    out.map.assign(rules.mapBlocks, kNoBlock);
    const u32 n = h.PhysicalBlkNum < table.size() ? h.PhysicalBlkNum : static_cast<u32>(table.size());
    std::vector<u32> next(kFdm5MaxGroups, h.RvdBlkStartAddr);
    for (u32 u = 0; u < h.DataBlknum && u < n; ++u) {
        const u32 g = table[u] & 0xFFu;
        u32 b = table[u] >> 8;
        while (bad(b)) {
            u32& i = next[g % kFdm5MaxGroups];
            while (i < n && (table[i] & 0xFFu) != g) ++i;  // the other groups' entries
            if (i >= n) {
                out.fits = false;
                return out;
            }
            b = table[i] >> 8;
            if (rules.recordPassedOver || !bad(b)) out.remaps.push_back({u, g, i / h.GroupNum});
            ++i;
        }
        out.data[u] = b;
    }
    // The map blocks from the top of the table down, above group 0's cursor.
    u64 t = n;
    for (u32 m = 0; m < rules.mapBlocks; ++m) {
        bool found = false;
        while (t > 0) {
            --t;
            if (rules.mapAtCursor ? t < next[0] : t <= next[0]) break;
            const u32 e = table[t];
            if ((e & 0xFFu) != 0 || bad(e >> 8)) continue;
            out.map[m] = e >> 8;
            found = true;
            break;
        }
        if (!found) {
            out.mapFits = false;
            return out;
        }
    }
    return out;
}

void PutFdm5Rows(u8* out, u32 from, u32 len, u32 tableBytes, const std::vector<Fdm5Remap>& remaps) {
    auto put = [&](u64 at, u32 v) {
        if (at < from || at + 2 > u64{from} + len) return;
        StoreLE16(out + (at - from), static_cast<u16>(v));
    };
    for (const Fdm5Remap& r : remaps) {
        put(u64{2} * r.u, r.row);
        put(u64{tableBytes} - kFdm5NextRowBytes + 2 * r.group, r.row + 1);
    }
}

}  // namespace mtk
