#include "BBMgr_L5000_MPF_BBT.h"

#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BchEngine.h"
#include "mpf/QmpVariant.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_L5000_MPF_BBT";
constexpr BadBlockMgr::u32 kTableArea = 4;  ///< the last blocks the table may take
constexpr BadBlockMgr::u8 kExtraSignature[4] = {0xBB, 0xBB, 0xAC, 0xAC};
constexpr BadBlockMgr::u8 kMarker = 0x3F;

using u8 = BadBlockMgr::u8;
using u32 = BadBlockMgr::u32;

/// The partition template: the SMP triples (blocks) with the family's checks,
/// no partition on the last four blocks, the pads out of the selection, the
/// table on the highest good block of the last four.
mpf::QmpTemplateForm TemplateForm() {
    mpf::QmpTemplateForm f;
    f.file = kFile;
    f.partitions = mpf::SmpTemplatePartitions();
    f.reservedTop = kTableArea;
    f.selection = mpf::QmpTemplateForm::Selection::Pads;
    f.shortageText = "Not enough blocks in partition %d on SKT %d \n";
    f.topTables = 1;
    f.topArea = kTableArea;
    f.topShortage.text = "There is no block for the bad block table on SKT %d. \n";
    f.marks = false;  // one code per spare byte, built below
    return f;
}
}  // namespace

BBMGR_REGISTER_SCHEME(L5000_MPF_BBT, 117, "L5000 Multiple Partition style", kFile, &BBMgr_L5000_MPF_BBT::Construct)

BBMgr_L5000_MPF_BBT::BBMgr_L5000_MPF_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                         u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                         u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                         u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : QmpTemplateScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                        die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    bbmgr_platform::DebugText("BBMgr_L5000_MPF_BBT: ctor\n");
}

BadBlockMgr* BBMgr_L5000_MPF_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_L5000_MPF_BBT>(params);
}

BBMgr_L5000_MPF_BBT::~BBMgr_L5000_MPF_BBT() { bbmgr_platform::DebugText("BBMgr_L5000_MPF_BBT: dtor\n"); }

void BBMgr_L5000_MPF_BBT::MakeSpare(u8* page) {
    for (u32 u = 0; u < kUnits; ++u) {
        u8* unit = page + u * (kUnitData + kParity);
        bch::T4().Encode(unit, kUnitData, unit + kUnitData);
    }
    bch::T4().Encode(page + kExtraAt, kExtraBytes, page + kExtraAt + kExtraBytes);
}

void BBMgr_L5000_MPF_BBT::Finish(std::vector<u8>& page) const {
    std::memcpy(&page[kExtraAt + 8], kExtraSignature, sizeof kExtraSignature);
    MakeSpare(page.data());
    if (m_dev_word_size == 2) SwapBuff(page.data(), kPageBytes);
}

void BBMgr_L5000_MPF_BBT::BuildBadBlockPage(unsigned s) {
    std::vector<u8>& page = m_bbPage[s];
    page.assign(m_page_sz_bytes, 0xFF);
    for (u32 k = 0; k < BadBlockNum[s]; ++k) {
        const u32 g = m_bad_blk_list[s][k].bad_blk;
        if (g < kMarkedBlocks) page[2 * g + 1 + kParity * (g / (kUnitData / 2))] = kMarker;
    }
    Finish(page);
}

void BBMgr_L5000_MPF_BBT::Initialize() {
    BadBlockMgr::Initialize();
    m_file = kFile;
    m_usable = false;
    bbmgr_platform::DebugText("BBMgr_L5000_MPF_BBT: Initialize\n");
    if (m_page_sz_bytes != kPageBytes) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                         "L5000 Multiple Partition style needs pages of 2048 + 64 bytes (this device: %u bytes)",
                         static_cast<unsigned>(m_page_sz_bytes));
        return;
    }
    if (m_sigPage.empty()) {
        bbmgr_platform::DebugText("Write the signature in the 1st page of the last block.\n");
        m_sigPage.assign(m_page_sz_bytes, 0xFF);
        m_sigPage[3] = 0x00;
        std::memcpy(&m_sigPage[28], kExtraSignature, sizeof kExtraSignature);
        // Its extra bytes stay 0xFF: the signature of the second page is not here.
        MakeSpare(m_sigPage.data());
        if (m_dev_word_size == 2) SwapBuff(m_sigPage.data(), kPageBytes);
    }
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_bbPage[s].empty()) BuildBadBlockPage(s);
    bbmgr_platform::DebugText("Write the signature in the 2nd page of the last block.\n");

    if (!SetUpTemplate(TemplateForm(), false) || !m_maps.allocated()) return;
    if (!m_mark.built()) {
        mpf::SpareByteMarks(*this, m_mark, kFile);
        if (!m_mark.built()) {
            // Without its mark table the engine would scan the wrong marks.
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "The bad block mark table could not be built");
            return;
        }
    }
    m_usable = true;
}

int BBMgr_L5000_MPF_BBT::BadBlocksReadNotify() {
    bbmgr_platform::DebugText("BBMgr_L5000_MPF_BBT: BadBlocksReadNotify\n");
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    if (!m_usable) return 0;
    char text[100];
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32 run = 1;
        for (u32 k = 1; k < BadBlockNum[s]; ++k) {
            run = m_bad_blk_list[s][k].bad_blk == m_bad_blk_list[s][k - 1].bad_blk + 1 ? run + 1 : 1;
            if (run < 4) continue;
            std::snprintf(text, sizeof text, "There are 4 bad blocks straight on SKT %d \n",
                          static_cast<int>(SocketNumChange(s + 1)));
            m_prog_api_p->EvtLogPost(text);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) return 1;
            break;
        }
    }
    bbmgr_platform::DebugText("BBMgr_L5000_MPF_BBT: MapBlocks\n");
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) BuildBadBlockPage(s);
    MapTemplate();
    return 0;
}

void BBMgr_L5000_MPF_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (!m_usable || blk != m_dev_blocks - 1 || page > 1) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        mode = DATA_MODE_GANG;
        return;
    }
    // The table block's two pages need nothing of the image.
    if (page == 0) {
        bbmgr_platform::DebugText("BBMgr_L5000_MPF_BBT: PageDataGet : 1st page\n");
        mode = DATA_MODE_GANG;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_sigPage.data();
        return;
    }
    bbmgr_platform::DebugText("BBMgr_L5000_MPF_BBT: PageDataGet : 2nd page\n");
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_bbPage[s].data();
}
