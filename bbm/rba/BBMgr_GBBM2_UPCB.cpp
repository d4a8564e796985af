#include "rba/BBMgr_GBBM2_UPCB.h"

#include <new>

#include "ImagePageInfo.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM2_UPCB";
constexpr BadBlockMgr::u32 kLpcb = 2;  ///< the LPCB's index among the control blocks
}  // namespace

using namespace xsr;

const XsrRecord BBMgr_GBBM2_UPCB::kRecord{
    .file = kFile,
    .className = "BBMgr_GBBM2_UPCB",
    .ctorLine = false,
    .layout = Layout::ThreeBlock,
    .partitions = PartitionList::None,
    .partitionPage = PartitionPage::None,
    .convertStartSize = false,
    .osSettings = true,
    .readsControlBlocks = true,
    .upcb2Page = true,
    .spare16 = Spare16::SmallLayout,
    .plans = {&kPlanThreeSmall, &kPlanThreeSmall, &kPlanThreeUpcbLarge, &kPlanThreeUpcbLarge},
};

bool BBMgr_GBBM2_UPCB::ReadSchemeSettings() {
    u32 value = 0;
    if (!Setting("LPCB location in image file", &value)) return false;
    m_LPCB_Location = value == 1 ? 1u : 0u;
    switch (value) {
        case 0: Post("m_LPCB_Location=0, Next block after UPCB#2"); break;
        case 1: Post("m_LPCB_Location=1, Last block of device image"); break;
        case 2: Post("m_LPCB_Location=2, Last block of device image (DLL handle)"); break;
        default: Post("Error: m_LPCB_Location = %d is larger than 2", static_cast<int>(value)); break;
    }
    if (m_ExtraPage.size() != m_full_page_bytes) {
        try {
            m_ExtraPage.assign(m_full_page_bytes, 0xFF);
        } catch (const std::bad_alloc&) {
            Raise(553, __LINE__, "Not enough memory for the image page buffer");
            return false;
        }
    }
    return true;
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    const u64 bytes = m_full_page_bytes;
    const u64 pos = (static_cast<u64>(blk) * m_pages_per_blk + page) * bytes;
    if (pos >= static_cast<u64>(m_img_blocks) * m_pages_per_blk * bytes || page >= m_pages_per_blk ||
        m_ExtraPage.size() != bytes) {
        Raise(40, __LINE__, nullptr);
        return;
    }
    u8* answer = WindowPage(blk, page, info);
    if (answer == nullptr) {
        // A page the host delivers in part would leave stale bytes in the buffer:
        // only a whole page is taken.
        u8* buf = m_ExtraPage.data();
        if (pos > 0xFFFFFFFFull ||
            m_prog_api_p->ImageBufGet(static_cast<u32>(pos), &buf, static_cast<u32>(bytes)) != bytes) {
            Raise(40, __LINE__, nullptr);
            return;
        }
        answer = m_ExtraPage.data();
    }
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = answer;
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_GANG;
    u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    if (m_LPCB_Location == 1 && Ready() && blk == m_usDataBlkAmount + kLpcb)
        PageDataGetExtra(m_dev_blocks - 1, page, mode, data, info);
    else
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    dst = data[0];
}

const BadBlockMgr::u8* BBMgr_GBBM2_UPCB::BasePage(u32 k, u32 blk, u32 page, ImagePageInfo& info) {
    // On large pages the LPCB's first page may stand in the image's last block.
    if (k == kLpcb && page == 0 && m_LPCB_Location == 1 && m_page_size != 512) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        PageDataGetExtra(m_dev_blocks - 1, 0, mode, data, info);
        return data[0];
    }
    return XsrScheme::BasePage(k, blk, page, info);
}

BBMGR_REGISTER_SCHEME(GBBM2_UPCB, 28, "Samsung GBBM2_UPCB", kFile, &BBMgr_GBBM2_UPCB::Construct)

BadBlockMgr* BBMgr_GBBM2_UPCB::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GBBM2_UPCB>(params); }
