#include "BBMgr_GMPF_NFC_IMX27_BBT.h"

#include <cstdio>
#include <cstring>

#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"
#include "FlashBbt.h"
#include "mpf/ImxHammingTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX27_BBT";
}  // namespace

BBMGR_REGISTER_SCHEME(GMPF_NFC_IMX27_BBT, 270, "Generic MPF IMX27 BBT", kFile, &BBMgr_GMPF_NFC_IMX27_BBT::Construct)

BBMgr_GMPF_NFC_IMX27_BBT::BBMgr_GMPF_NFC_IMX27_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                   u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                                   u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                                   u32 dev_area_size, u32 bbmark_offset)
    : ReadBackScheme(mpf::imx_hamming_table::ReadBack(kFile, true), dev_blocks, img_blocks, pages_per_blk,
                     blk_bad_max, page_size, spare_sz, prog_api_p, dev_width, die_area_start, die_image_start,
                     die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BBMgr_GMPF_NFC_IMX27_BBT::~BBMgr_GMPF_NFC_IMX27_BBT() = default;

BadBlockMgr* BBMgr_GMPF_NFC_IMX27_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX27_BBT>(params);
}

mpf::QmpTemplateForm BBMgr_GMPF_NFC_IMX27_BBT::TemplateForm() {
    mpf::QmpTemplateForm f;
    f.file = kFile;
    f.partitions = mpf::QmpTemplatePartitions();
    f.reservedTop = kTableArea;
    f.reservedTopText = "There are no enough blocks for BBTs.";
    f.selection = mpf::QmpTemplateForm::Selection::DataOnly;
    f.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    f.topTables = 2;
    f.topArea = kTableArea;
    f.topShortage.action = mpf::ShortageRule::Action::FailSocket;
    f.topShortage.text = "Too many bad (%d) blocks in BBTs reserved blocks on DUT%d";
    f.topShortage.args = mpf::ShortageRule::Text::BadSocket;
    f.topShortage.addressIsBadCount = true;
    f.topShortage.data = 0x5555;
    return f;
}

void BBMgr_GMPF_NFC_IMX27_BBT::Initialize() {
    bbmgr::AnnounceBuild(*m_prog_api_p, "BBMgr_GMPF_NFC_IMX27_BBT was built on %s %s");
    BadBlockMgr::Initialize();
    m_readBack.allocate(*this);
    SetUpTemplate(TemplateForm(), false);
}

int BBMgr_GMPF_NFC_IMX27_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    m_readBack.readLevel(*this);
    MapTemplate();
    const u32 last = m_dev_blocks - 1;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 main = m_qmp.tableBlock(s, 0);
        const u32 mirror = m_qmp.tableBlock(s, 1);
        if (main == mpf::kNoBlock || mirror == mpf::kNoBlock) continue;
        char text[100];
        std::snprintf(text, sizeof text, "SKT:%d BBT[0] mapped %d --> %d, BBT[1] mapped %d --> %d\n",
                      static_cast<int>(4 - s), static_cast<int>(last), static_cast<int>(main),
                      static_cast<int>(last - 1), static_cast<int>(mirror));
        m_prog_api_p->EvtLogPost(text);
    }
    m_readBack.readLevel(*this);
    if (m_readBack.level() != 0) PostTemplateReport(true, false, false);
    return 0;
}

BadBlockMgr::u32 BBMgr_GMPF_NFC_IMX27_BBT::GetPreProgBlock(u32 index, u32* phys) {
    const u32 b = m_dev_blocks - 1 - (index == 0 ? 0u : 1u);
    if (phys != nullptr) m_maps.translate(b, phys);
    char text[100];
    std::snprintf(text, sizeof text, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", static_cast<int>(b));
    m_prog_api_p->EvtLogPost(text);
    return b;
}

void BBMgr_GMPF_NFC_IMX27_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if (blk + 2 < m_dev_blocks || blk >= m_dev_blocks) return;
    // The table blocks hold page 0 only.
    data[0] = nullptr;
    if (page != 0) return;
    if (!mpf::imx_hamming_table::Fits(*this)) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "The table page does not fit this device's page");
        return;
    }
    mode = DATA_MODE_SET;
    const mpf::TablePageForm form = mpf::imx_hamming_table::PageForm(*this);
    const char* signature = blk == m_dev_blocks - 1 ? flash_bbt::kMainSignature : flash_bbt::kMirrorSignature;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* buf = m_readBack.page(s);
        data[s] = buf;
        if (buf == nullptr) continue;
        std::memset(buf, 0xFF, m_page_sz_bytes);
        mpf::BuildTablePage(*this, s, buf, m_page_sz_bytes, form, signature);
    }
}
