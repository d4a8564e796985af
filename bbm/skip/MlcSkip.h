// The skip schemes for multi-level-cell targets: the plain skip, with some pages
// of the image left unprogrammed (erased). Which pages is each scheme's rule:
// fixed pages of logical block 0, which the targets' boot code keeps for its own
// data and expects erased, or every all-0xFF page while the host programs. A
// read still reads every page (the base PageDataGetRead).
#pragma once

#include <cstdint>
#include <span>

#include "AllFFPageSkip.h"
#include "PlainSkip.h"

namespace bbm_skip {

/// "Skip Bad Blocks for MLC": pages past a device's block never occur.
inline constexpr std::uint32_t kMlcBlock0Pages[] = {2, 3, 4, 5, 126, 127};
/// "Skip bad blocks MLC2", "MLC4" and "MLC5".
inline constexpr std::uint32_t kMlc2Block0Pages[] = {4, 5, 6, 7, 8, 9, 126, 127};

/// Clears all four data pointers when `blk` is logical block 0 and `page` one of `pages`.
inline void LeaveOutBlock0Pages(std::uint32_t blk, std::uint32_t page, std::span<const std::uint32_t> pages,
                                std::uint8_t** data) {
    if (blk != 0) return;
    for (std::uint32_t p : pages) {
        if (p != page) continue;
        for (std::uint32_t s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        return;
    }
}

/// The rules, in the form MlcSkip takes them.
using PageRule = void (*)(BadBlockMgr& mgr, std::uint32_t blk, std::uint32_t page, std::uint8_t** data);
inline void LeaveOutMlcPages(BadBlockMgr&, std::uint32_t blk, std::uint32_t page, std::uint8_t** data) {
    LeaveOutBlock0Pages(blk, page, kMlcBlock0Pages, data);
}
inline void LeaveOutMlc2Pages(BadBlockMgr&, std::uint32_t blk, std::uint32_t page, std::uint8_t** data) {
    LeaveOutBlock0Pages(blk, page, kMlc2Block0Pages, data);
}
inline void LeaveOutAllFFPages(BadBlockMgr& mgr, std::uint32_t blk, std::uint32_t page, std::uint8_t** data) {
    SkipAllFFPage(*mgr.m_prog_api_p, blk, page, mgr.m_page_sz_bytes, data);
}

template <class Derived, const SkipClass& Class, PageRule Rule>
class MlcSkip : public PlainSkip<Derived, Class> {
public:
    using PlainSkip<Derived, Class>::PlainSkip;
    using DATA_MODE_E = BadBlockMgr::DATA_MODE_E;

    /// The image page (DATA_MODE_GANG), or none for a page the rule leaves out.
    void PageDataGet(BadBlockMgr::u32 blk, BadBlockMgr::u32 page, DATA_MODE_E& mode, BadBlockMgr::u8** data,
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        mode = BadBlockMgr::DATA_MODE_GANG;
        Rule(*this, blk, page, data);
    }
};

}  // namespace bbm_skip
