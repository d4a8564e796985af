// Pieces that every MediaTek layout scheme uses (see MtkCommon.h).
#include "MtkCommon.h"

#include <algorithm>
#include <string>

namespace mtk {

GoodBlocks::GoodBlocks(const BadBlockMgr& mgr, unsigned s) : m_end(mgr.m_dev_blocks) {
    const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[s & 3u];
    const u32 n = list != nullptr ? mgr.BadBlockNum[s & 3u] : 0;
    m_bad.reserve(n);
    for (u32 k = 0; k < n; ++k) m_bad.push_back(list[k].bad_blk);
    std::sort(m_bad.begin(), m_bad.end());
}

bool GoodBlocks::bad(u32 b) const { return std::binary_search(m_bad.begin(), m_bad.end(), b); }

u32 GoodBlocks::atOrAfter(u32 b) const { return nth(b, 0); }

u32 GoodBlocks::nth(u32 from, u32 i) const {
    auto it = std::lower_bound(m_bad.begin(), m_bad.end(), from);
    u64 b = from;
    u64 left = i;
    while (b < m_end) {
        if (it != m_bad.end() && *it == b) {
            ++it;
        } else if (left == 0) {
            return static_cast<u32>(b);
        } else {
            --left;
        }
        ++b;
    }
    return kNoBlock;
}

u32 GoodBlocks::countIn(u32 first, u32 count) const {
    const u64 last = u64{first} + count;
    u32 n = 0;
    for (u32 b : m_bad)
        if (b >= first && b < last) ++n;
    return n;
}

bool ReadImage(BadBlockMgr& mgr, u64 offset, u8* out, u32 len) {
    if (len == 0) return true;
    if (out == nullptr || offset + len > 0xFFFFFFFFull) return false;
    u8* where = out;
    return mgr.m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &where, len) == len;
}

bool ReadImageLE32(BadBlockMgr& mgr, u64 offset, u32 count, std::vector<u32>& out) {
    out.clear();
    if (u64{count} * 4 > 0xFFFFFFFFull) return false;
    std::vector<u8> bytes(u64{count} * 4);
    if (!ReadImage(mgr, offset, bytes.data(), static_cast<u32>(bytes.size()))) return false;
    if (mgr.m_dev_word_size == 2) SwapBuff(bytes.data(), static_cast<u32>(bytes.size()));
    out.resize(count);
    for (u32 i = 0; i < count; ++i) out[i] = LoadLE32(&bytes[4 * i]);
    return true;
}

u32 SumLE32(const u8* at, u32 words) {
    u32 sum = 0;
    for (u32 i = 0; i < words; ++i) sum += LoadLE32(at + 4 * i);
    return sum;
}

std::string PartitionSetting(u32 n, const char* what) {
    return "MTK Partition " + std::to_string(n) + " " + what;
}

}  // namespace mtk
