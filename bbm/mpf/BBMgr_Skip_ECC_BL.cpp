#include "BBMgr_Skip_ECC_BL.h"

#include <cstring>

#include "BBMgrPlatform.h"
#include "Hamming256.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_ECC_BL";
constexpr unsigned kSockets = BadBlockMgr::MAX_SOCKET_NUM;
constexpr std::uint32_t kUnit = 256;  ///< main bytes per code unit
}  // namespace

BBMGR_REGISTER_SCHEME(Skip_ECC_BL, 261, "Skip ECC BL", kFile, &BBMgr_Skip_ECC_BL::Construct)

BadBlockMgr* BBMgr_Skip_ECC_BL::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_ECC_BL>(params); }

void BBMgr_Skip_ECC_BL::Initialize() {
    BadBlockMgr::Initialize();
    m_deselected = SetUpQmp(kFile);
    if (!m_blockTable.ready() && m_blockTable.Take(m_prog_api_p, kTableBytes, kFile, "boot-loader block table"))
        m_blockTable.Fill(0xFF);
    if (!m_pages.ready() && m_pages.Take(m_prog_api_p, m_full_page_bytes + 100, kFile, "boot-loader page"))
        m_pages.Fill(0xFF);
    BuildPageMark();
}

BadBlockMgr::u32 BBMgr_Skip_ECC_BL::CodeUnits() const {
    const u32 spare = m_full_page_bytes - m_mainarea_sz_bytes;
    const u32 units = m_mainarea_sz_bytes / kUnit;
    return units < spare / 4 ? units : spare / 4;
}

void BBMgr_Skip_ECC_BL::BuildPageMark() {
    if (m_pageMark.built() || m_dev_word_size == 0) return;
    // The word after the codes must lie before the table's end entry.
    const u32 after = (4 * CodeUnits() + m_dev_word_size - 1) / m_dev_word_size;
    if (after + 1 >= m_spare_sz) return;  // no room: the engine's own check stays
    const u16 code = mpf::WordMarkCode(*this, kFile);
    if (code == SPBBMARK_SKIP || !m_pageMark.create(*this, m_spare_sz, kFile)) return;
    m_pageMark.set(0, code);
    m_pageMark.set(after, code);
}

int BBMgr_Skip_ECC_BL::BadBlocksReadNotify() {
    const int result = PartitionScheme::BadBlocksReadNotify();
    FillBlockTables();
    return result;
}

void BBMgr_Skip_ECC_BL::FillBlockTables() {
    for (u32 i = 0; i + 1 < kTableBytes; ++i) {
        u32 phys[kSockets];
        m_maps.translate(i + 1, phys);
        for (unsigned s = 0; s < kSockets; ++s)
            if (u8* table = m_blockTable[s]) table[i] = phys[s] == mpf::kNoBlock ? 0xFF : static_cast<u8>(phys[s]);
    }
}

void BBMgr_Skip_ECC_BL::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    m_pageAsked = false;
    if (blk != 0 || page != 0) return;
    const u8* image = data[0];
    if (image == nullptr || !m_pages.ready() || !m_blockTable.ready()) return;  // nothing to build the page from
    const u32 main = m_mainarea_sz_bytes;
    const u32 units = CodeUnits();
    for (unsigned s = 0; s < kSockets; ++s) {
        u8* buf = m_pages[s];
        std::memset(buf, 0xFF, m_full_page_bytes);
        std::memcpy(buf, image, main);
        if (main >= kTableAt + kTableOnPage) std::memcpy(buf + kTableAt, m_blockTable[s], kTableOnPage);
        // The codes cover the table: they are computed after it is in place.
        for (u32 j = 0; j < units; ++j) {
            u8 ecc1 = 0, ecc2 = 0, ecc3 = 0;
            SmartMediaEcc21(buf + kUnit * j, &ecc1, &ecc2, &ecc3);
            u8* code = buf + main + 4 * j;
            code[0] = ecc2;
            code[1] = ecc1;
            code[2] = ecc3;
        }
    }
    m_pages.Hand(mode, data);
    m_pageAsked = true;
}

bool BBMgr_Skip_ECC_BL::HasSpecialBBmark() {
    // The image's mark check of the page just handed out.
    if (m_pageAsked) return m_pageMark.built();
    // A scan's first question is block 0's. The device guarantees block 0 good,
    // and a device programmed before carries the page's code byte at the mark
    // position: block 0 is marked only by the page's own pattern, at power-up too.
    const bool blockZero = m_scanStart;
    m_scanStart = false;
    return blockZero && m_pageMark.built();
}

int BBMgr_Skip_ECC_BL::BB_InitialHandleBBMark() {
    m_pageAsked = false;
    m_scanStart = true;
    return 1;
}

void BBMgr_Skip_ECC_BL::CleanUpGetBlocksToMarkBad(int*, u32**) {
    m_scanStart = false;
}

BBMgr_Skip_ECC_BL::~BBMgr_Skip_ECC_BL() { bbmgr_platform::DebugText("BBMgr_Skip_ECC_BL: dtor\n"); }
