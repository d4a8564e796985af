#include "BBMgr_QMP_spBBM.h"

#include <cstring>
#include <new>

#include "BBMgrPlatform.h"
#include "mpf/PartitionTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QMPwithSpecialBBM";
}

BBMGR_REGISTER_SCHEME(QMPwithSpecialBBM, 219, "QMP with Special BB Mark", kFile, &BBMgr_QMP_spBBM::Construct)

BBMgr_QMP_spBBM::BBMgr_QMP_spBBM(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                 u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                 u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                 u32 bb_mark_offset)
    : BBMgr_QualcommMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                        die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bb_mark_offset) {
    bbmgr_platform::DebugText("BBMgr_QMP_spBBM construct\n");
}

BadBlockMgr* BBMgr_QMP_spBBM::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QMP_spBBM>(params); }

void BBMgr_QMP_spBBM::Initialize() {
    bbmgr_platform::DebugText("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (!m_BBTable) {
        m_BBTable.reset(new (std::nothrow) u8[m_dev_blocks]());
        if (!m_BBTable) mpf::Raise(*this, 553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
    }
    u32 v = 0;
    m_first_page = 0;
    if (m_prog_api_p->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_blk)
        m_first_page = static_cast<u16>(v);
    m_mark_pages = 2;
    if (m_prog_api_p->SFValueGet("BBM location Pages", &v) && m_pages_per_blk - m_first_page >= v)
        m_mark_pages = static_cast<u16>(v);
    // The default run is cut at the block's end too: a page past it is the next block's.
    if (m_mark_pages > m_pages_per_blk - m_first_page) m_mark_pages = static_cast<u16>(m_pages_per_blk - m_first_page);
    m_location = 0;
    if (m_prog_api_p->SFValueGet("BBM location in Main Area", &v) && v < m_mainarea_sz)
        m_location = static_cast<u16>(v);
    m_length = static_cast<u16>(m_dev_word_size);
    if (m_prog_api_p->SFValueGet("BBM bytes in Main Area", &v) &&
        (std::uint64_t{m_mainarea_sz} - m_location) * m_dev_word_size >= v)
        m_length = static_cast<u16>(v);

    char line[160];
    m_prog_api_p->EvtLogPost("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  static_cast<int>(m_location), static_cast<int>(m_length));
    m_prog_api_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", static_cast<int>(m_first_page),
                  static_cast<int>(m_first_page) + static_cast<int>(m_mark_pages) - 1);
    m_prog_api_p->EvtLogPost(line);
    m_prog_api_p->EvtLogPost("----------------------------------------------\n");
}

int BBMgr_QMP_spBBM::BB_InitialHandleBBMark() {
    if (m_BBTable) std::memset(m_BBTable.get(), 0, m_dev_blocks);
    return 1;
}

bool BBMgr_QMP_spBBM::WidthSupported() {
    if (m_dev_width == 8 || m_dev_width == 16) return true;
    mpf::Raise(*this, 553, __LINE__, kFile, "DEVICE WIDTH not supported!\n");
    return false;
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) {
    page = m_first_page + i;
    if (!WidthSupported()) return 1;
    // Every main-area word uncompared (expected 0xFFFF) but the mark's.
    for (u32 w = 0; w < m_page_size; ++w) expect[w] = mask[w] = 0xFFFF;
    if (m_dev_width == 8) {
        for (u32 k = 0; k < m_length; ++k) mask[m_location + k] = 0xFF00;
    } else {
        for (u32 k = 0; k < m_length; k += 2) mask[m_location + k / 2] = k + 1 == m_length ? 0xFF00 : 0x0000;
    }
    return 1;
}

BadBlockMgr::u32 BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int i, int blk, u16* result) {
    if (!WidthSupported()) return 0;
    u32 r = 0;
    const u32 step = m_dev_width == 8 ? 1 : 2;
    for (u32 k = 0; k < m_length; k += step) r |= result[m_location + k / step];
    r &= 0x0F;
    if (m_BBTable && blk >= 0 && static_cast<u32>(blk) < m_dev_blocks) m_BBTable[blk] |= static_cast<u8>(r);
    return r;
}

bool BBMgr_QMP_spBBM::BB_GetBadBlockInfo(u8* bbInfo) {
    if (!m_BBTable) return false;  // without its table the engine's own scan runs
    std::memcpy(bbInfo, m_BBTable.get(), m_dev_blocks);
    return true;
}

BBMgr_QMP_spBBM::~BBMgr_QMP_spBBM() { bbmgr_platform::DebugText("BBMgr_QMP_spBBM Destruct()\n"); }
