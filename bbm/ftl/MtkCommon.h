// Pieces that every MediaTek layout scheme uses: a socket's good blocks as the
// placements walk them, the frame in which a per-socket page is built, and the
// little-endian fields and sums of the target's tables.
//
// Contract:
//  - Block numbers are physical; kNoBlock (0xFFFFFFFF) means no block.
//  - GoodBlocks reads the socket's ascending bad block list as the framework
//    keeps it (BadBlockNum entries) at the time it is made.
//  - BuildPage: the buffer (one full page) is filled with 0xFF, the image page
//    (full page, may be null: then only 0xFF) copied over it; on 16-bit devices
//    the bytes of every word are exchanged so that the fields the target reads
//    as little-endian words land as on an 8-bit device, the fields are written,
//    and the exchange is undone.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BBMgrHelpers.h"
#include "BadBlockMgr.h"

namespace mtk {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline constexpr u32 kNoBlock = 0xFFFFFFFFu;

class GoodBlocks {
public:
    GoodBlocks(const BadBlockMgr& mgr, unsigned s);
    /// Whether b is a listed bad block.
    bool bad(u32 b) const;
    /// The first good block at or after b; kNoBlock when none is left below the end.
    u32 atOrAfter(u32 b) const;
    /// The i-th good block counted from `from` (from itself the 0-th when good);
    /// kNoBlock when none is left below the end.
    u32 nth(u32 from, u32 i) const;
    /// Listed bad blocks in [first, first + count).
    u32 countIn(u32 first, u32 count) const;
    u32 end() const { return m_end; }

private:
    std::vector<u32> m_bad;  // ascending
    u32 m_end;               // the device's blocks
};

template <class Fields>
void BuildPage(const BadBlockMgr& mgr, u8* buf, const u8* image, Fields&& fields) {
    std::memset(buf, 0xFF, mgr.m_full_page_bytes);
    if (image != nullptr) std::memcpy(buf, image, mgr.m_full_page_bytes);
    const bool wide = mgr.m_dev_word_size == 2;
    if (wide) SwapBuff(buf, mgr.m_full_page_bytes);
    fields(buf);
    if (wide) SwapBuff(buf, mgr.m_full_page_bytes);
}

/// Copies `len` image bytes from image offset `offset` (ImageBufGet); false
/// when the host delivers fewer (the image ends) or the offset is past 4 GiB.
bool ReadImage(BadBlockMgr& mgr, u64 offset, u8* out, u32 len);
/// `count` little-endian 32-bit values from image offset `offset`; on 16-bit
/// devices the bytes of each word are exchanged first. False when the image ends.
bool ReadImageLE32(BadBlockMgr& mgr, u64 offset, u32 count, std::vector<u32>& out);

/// Sum modulo 2^32 of `words` little-endian 32-bit words from `at`.
u32 SumLE32(const u8* at, u32 words);

/// The partition settings "MTK Partition N <what>" with N written in decimal.
std::string PartitionSetting(u32 n, const char* what);

}  // namespace mtk
