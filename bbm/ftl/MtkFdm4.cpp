// The FDM 4 file-system regions (see MtkFdm4.h).
#include "MtkFdm4.h"

#include <cstdio>

namespace mtk {

Fdm4Placement PlaceFdm4(const GoodBlocks& good, u32 physStart, u32 regions, const std::vector<u32>& table) {
    Fdm4Placement out;
    out.data.assign(table.size(), kNoBlock);
    out.pattern.assign(regions, kNoBlock);
    out.bad.assign(regions, 0);
    std::vector<long long> capacity(regions);  // cumulative; a region may have more bad blocks than 244
    long long sum = 0;
    for (u32 r = 0; r < regions; ++r) {
        const u32 start = physStart + r * kFdm4RegionBlocks;
        out.bad[r] = good.countIn(start, kFdm4RegionBlocks);
        sum += static_cast<long long>(kFdm4UsableBlocks) - out.bad[r];
        capacity[r] = sum;
        const u32 p = good.atOrAfter(start);
        if (p != kNoBlock && p < start + kFdm4RegionBlocks) {
            out.pattern[r] = p;
        } else {
            out.fits = false;  // a region without a good block
        }
    }
    if (!out.fits) return out;
    u32 region = 0, count = 0;
    for (u32 l = 0; l < table.size(); ++l) {
        u32 r = 0;
        while (r < regions && capacity[r] <= static_cast<long long>(table[l])) ++r;
        if (r >= regions) {
            out.fits = false;
            out.misfit = l;
            return out;
        }
        if (r > region) count = 0;
        region = r;
        ++count;
        const u32 start = physStart + r * kFdm4RegionBlocks;
        const u32 b = good.nth(start, count);
        if (b == kNoBlock || b >= start + kFdm4RegionBlocks) {
            out.fits = false;
            out.misfit = l;
            return out;
        }
        out.data[l] = b;
    }
    return out;
}

bool CheckFdm4Table(const std::vector<u32>& table, u32* at) {
    for (u32 l = 1; l < table.size(); ++l) {
        if (table[l] <= table[l - 1]) {
            if (at != nullptr) *at = l;
            return false;
        }
    }
    return true;
}

bool TooManyBadBlocks(const BadBlockMgr& mgr, unsigned s, const Fdm4FsArea* fs, char* text, std::size_t size) {
    const int dut = static_cast<int>(BadBlockMgr::SocketNumChange(s + 1));
    if (mgr.BadBlockNum[s] > mgr.m_blk_bad_max) {
        std::snprintf(text, size, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                      static_cast<int>(mgr.BadBlockNum[s]), dut, static_cast<int>(mgr.m_blk_bad_max));
        return true;
    }
    if (fs == nullptr) return false;
    const GoodBlocks good(mgr, s);
    const u32 count = good.countIn(fs->start, kFdm4RegionBlocks * fs->regions);
    const u32 limit = kFdm4UsableBlocks * fs->regions - fs->logical;
    if (count <= limit) return false;
    std::snprintf(text, size, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                  static_cast<int>(count), dut, static_cast<int>(limit));
    return true;
}

}  // namespace mtk
