#include "BBMgr_Skip_DPS.h"

#include <cstring>

#include "BBMgrHelpers.h"
#include "DpsWorkspace.h"
#include "mpf/TablePlacement.h"
#include "Hamming512.h"
#include "SpecialMarkTable.h"

namespace {
constexpr const char* kFile = kBBMgr_Skip_DPSClass.file;
/// The workspace blocks: the last four logical blocks.
constexpr BadBlockMgr::u32 kWorkspaceBlocks = 4;
/// Block number fields 0 to 14 are translated bottom-up (as far as they
/// ascend), field 15 top-down.
constexpr BadBlockMgr::u32 kBottomUpFields = 15;
constexpr BadBlockMgr::u32 kTopDownField = 15;
/// Spare bytes 6 to 8 of each unit hold its code.
constexpr BadBlockMgr::u32 kCodeAt = 518;
/// The mark pattern's end code.
constexpr BadBlockMgr::u32 kMarkEnd = 54;
}  // namespace

BBMGR_REGISTER_SCHEME(SkipDPS, 84, "Skip with DPS", kFile, &BBMgr_Skip_DPS::Construct)

// --- initialisation -------------------------------------------------------------------

void BBMgr_Skip_DPS::Initialize() {
    BadBlockMgr::Initialize();
    if (m_special_bbmark == nullptr) {
        if (m_dev_width != 8) {
            // No pattern for other widths: rather than a table that finds no bad
            // block at all, the engine keeps its default mark scan.
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        } else {
            m_special_bbmark = bbm_mark::NewMarkTable(*this, kMarkCodes, __LINE__, kFile);
            // Bad only when spare bytes 0 and 53 both show a mark; the pattern ends at byte 54.
            bbm_mark::WriteMarkCodes(*this, m_special_bbmark, kMarkCodes, {SPBBMARK_LOW_AND, {0, 53}},
                                     {SPBBMARK_LOW_AND, {}}, __LINE__, kFile);
            if (m_special_bbmark != nullptr) m_special_bbmark[kMarkEnd] = SPBBMARK_END;
        }
    }
    m_dps_page.Take(m_prog_api_p, m_full_page_bytes, kFile, "workspace page", "Allocation of DPS Failed.");
}

// --- placement ----------------------------------------------------------------------------

BadBlockMgr::u32 BBMgr_Skip_DPS::NumBlocksReadGet() {
    const u32 n = NumBlocksProgGet();
    return n > kWorkspaceBlocks ? n - kWorkspaceBlocks : 0;
}

void BBMgr_Skip_DPS::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    const u32 n = NumBlocksProgGet();
    if (log >= n) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = 0xFFFFFFFFu;
        return;
    }
    if (n - log > kWorkspaceBlocks) {
        PlainSkip::BlockNumTranslate(log, phys, start);
        return;
    }
    // N - 1 on the highest good block, N - 2 on the next one below, ...
    const u32 d = n - log;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = m_dev_blocks >= d ? mpf::TopDownBlock(*this, s, m_dev_blocks - d) : 0xFFFFFFFFu;
    }
}

// --- page data ----------------------------------------------------------------------------

void BBMgr_Skip_DPS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const u32 n = NumBlocksProgGet();
    if (page != 0 || blk >= n || n - blk > kWorkspaceBlocks) return;
    const u8* image = data[0];
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        // No image page (the window check failed) or no buffer: the socket's page is left out.
        if (image == nullptr || m_dps_page[s] == nullptr) {
            data[s] = nullptr;
            continue;
        }
        std::memcpy(m_dps_page[s], image, m_page_sz_bytes);
        PatchWorkspacePage(s, m_dps_page[s]);
        data[s] = m_dps_page[s];
    }
}

void BBMgr_Skip_DPS::PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_GANG;
    u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    dst = data[0];
}

void BBMgr_Skip_DPS::PatchWorkspacePage(u32 s, u8* page) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 listed = list != nullptr ? BadBlockNum[s] : 0;
    dps::DpsWorkspace ws(page, m_page_sz_bytes, kUnitBytes);

    ws.Set(dps::kBlockAt, dps::SkipUp(list, listed, ws.Get(dps::kBlockAt)));
    ws.Set(dps::kBadCountAt, listed);

    // Fields 0 to n - 1 are the ascending run of block numbers at the start.
    u32 field[dps::kEntries];
    for (u32 j = 0; j < dps::kEntries; ++j) field[j] = ws.Get(dps::EntryBlockAt(j));
    u32 run = kBottomUpFields - 1;
    for (u32 j = 1; j < kBottomUpFields - 1; ++j) {
        if (field[j] <= field[j - 1]) {
            run = j;
            break;
        }
    }
    for (u32 j = 0; j < run; ++j) ws.Set(dps::EntryBlockAt(j), dps::SkipUp(list, listed, field[j]));
    ws.Set(dps::EntryBlockAt(kTopDownField), mpf::TopDownBlock(*this, s, field[kTopDownField]));

    for (u32 u = 0; u < ws.Units(); ++u) {
        u8* unit = ws.Unit(u);
        std::uint16_t words[dps::kUnitDataBytes / 2];
        std::memcpy(words, unit, sizeof words);  // the words as the page holds them
        StoreLE24(unit + kCodeAt, make_ecc_256word(words));
    }
}

// --- destruction ----------------------------------------------------------------------------

// The pages go back with their member; the class's line follows.
BBMgr_Skip_DPS::~BBMgr_Skip_DPS() { bbm_mark::FreeMarkTable(*this, m_special_bbmark); }
