#include "RequiredGoodBlocks.h"

#include "AlgorithmTypes.h"
#include "BBMgrPlatform.h"
#include "LargePageOnly.h"
#include "SpecialMarkTable.h"

namespace bbm_skip {

namespace {
/// A range setting; missing: the error, and 0.
void RangeSetting(BadBlockMgr& mgr, const char* file, const char* name, const char* missing, std::uint32_t& value) {
    value = 0;
    if (mgr.m_prog_api_p->SFValueGet(name, &value)) return;
    value = 0;
    mgr.m_prog_api_p->ErrorThrow(553, __LINE__, file, missing);
}
}  // namespace

void InitializeRequiredGood(BadBlockMgr& mgr, const RequiredGoodForm& form, const char* file, std::uint32_t& start,
                            std::uint32_t& size, std::uint16_t*& table) {
    RequireLargePage(mgr, __LINE__, file);
    if (form.rangeFromSettings) {
        RangeSetting(mgr, file, "Required good block area: Start block",
                     "Missed Special Feature 'Required good block area: Start block'", start);
        RangeSetting(mgr, file, "Required good block area: Number of blocks",
                     "Missed Special Feature 'Required good block area: Number of blocks'", size);
        bbmgr_platform::DebugText("RequiredGood Block start=#%d, Number of Required good block=#%d\n",
                                  static_cast<int>(start), static_cast<int>(size));
    } else {
        start = form.fixedStart;
        size = form.fixedSize;
    }
    if (table != nullptr) return;
    table = bbm_mark::NewMarkTable(mgr, mgr.m_spare_sz, __LINE__, file);
    if (table == nullptr) return;
    // The table is the scheme's before a code is written: an error that ends
    // the call leaves nothing unowned.
    static constexpr std::uint32_t kWord0[] = {0};
    bbm_mark::WriteMarkCodes(mgr, table, mgr.m_spare_sz, {form.code8, {form.words8, form.words8Count}},
                             {SPBBMARK_WORD_AND, kWord0}, __LINE__, file);
}

int ReportRequiredGood(BadBlockMgr& mgr, const RequiredGoodForm& form, const char* file, std::uint32_t start,
                       std::uint32_t size, std::uint16_t sktMask, std::uint32_t blk) {
    const bool listing = mgr.m_bbm_initialized != 0;
    if (!listing) mgr.m_prog_api_p->ErrorThrow(32, __LINE__, file, "not intialized");
    // In 64 bits: a range that ends past the number range still ends where it says.
    const std::uint64_t end = static_cast<std::uint64_t>(start) + size;
    const bool required = blk >= start && blk < end;
    int result = 0;
    for (std::uint32_t s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        if ((sktMask & (1u << s)) == 0) continue;
        if (required) {
            bbmgr_platform::DebugText(
                "%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n",
                form.className, static_cast<int>(blk), static_cast<int>(start), static_cast<int>(end - 1));
            if (!mgr.m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<std::uint8_t>(1u << s),
                                                    (blk << 12) + 0x800, 0)) {
                result = 1;
            }
            continue;
        }
        // Listed as the base lists (at most m_blk_bad_max + 1 entries), but, unlike
        // the base, not counted in m_bad_blk_found: the report shows "< 0>".
        if (listing && mgr.m_bad_blk_list[s] != nullptr && mgr.BadBlockNum[s] <= mgr.m_blk_bad_max) {
            mgr.m_bad_blk_list[s][mgr.BadBlockNum[s]].bad_blk = blk;
            ++mgr.BadBlockNum[s];
        }
    }
    return result;
}

}  // namespace bbm_skip
