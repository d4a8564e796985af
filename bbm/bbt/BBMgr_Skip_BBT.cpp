#include "BBMgr_Skip_BBT.h"

#include <algorithm>
#include <cstring>

#include "BBMgrPlatform.h"
#include "skip/SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_BBT";
}

BBMGR_REGISTER_SCHEME(Skip_BBT, 247, "Skip BBT", kFile, &BBMgr_Skip_BBT::Construct)

BadBlockMgr* BBMgr_Skip_BBT::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_BBT>(params); }

BBMgr_Skip_BBT::~BBMgr_Skip_BBT() {
    if (m_blank != nullptr && m_prog_api_p != nullptr) m_prog_api_p->MemFree(m_blank);
    m_blank = nullptr;
    bbmgr_platform::DebugText("BBMgr_Skip: dtor\n");
}

BadBlockMgr::u32 BBMgr_Skip_BBT::LastTablePage() const {
    const u32 h = EntriesPerPage();
    return h == 0 ? 0 : (m_map_entries + 1 + h - 1) / h - 1;
}

BadBlockMgr::u16 BBMgr_Skip_BBT::MapEntry(unsigned s, u32 i) const {
    if (!m_map_p.ready() || i >= m_map_entries) return 0xFFFF;
    const u8* p = m_map_p[s] + 2u * i;
    return static_cast<u16>(p[0] | (p[1] << 8));
}

void BBMgr_Skip_BBT::Initialize() {
    BadBlockMgr::Initialize();
    m_ready = false;
    m_map_entries = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;

    u32 end = m_dev_blocks;
    m_prog_api_p->SFValueGet("Special partition end block", &end);
    m_special_end = end & 0xFFFFu;
    for (u32 b = m_special_end; b < m_dev_blocks; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, 0, 1);
    m_prog_api_p->SectorSelectCommit();

    // The table must fit block 0: past it the target would miss entries.
    if (EntriesPerPage() == 0 || LastTablePage() >= m_pages_per_blk) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "The block map does not fit block 0.");
        return;
    }
    if (!m_map_p.Take(m_prog_api_p, 2u * m_map_entries + 2u, kFile, "the block maps")) return;
    if (!m_page_buf_p.Take(m_prog_api_p, m_full_page_bytes + 100u, kFile, "the table pages")) return;
    m_map_p.Fill(0xFF);
    m_page_buf_p.Fill(0xFF);
    if (m_blank == nullptr) {
        m_blank = static_cast<u8*>(m_prog_api_p->MemAlloc(m_full_page_bytes));
        if (m_blank == nullptr) {
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "No memory for the blank page.");
            return;
        }
    }
    std::memset(m_blank, 0xFF, m_full_page_bytes);
    m_ready = true;
}

void BBMgr_Skip_BBT::mapblock() {
    u32 phys[MAX_SOCKET_NUM];
    for (u32 i = 0; i < m_map_entries; ++i) {
        bbm_skip::SkipTranslate(*this, i, phys, 0, kFile);
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            u8* p = m_map_p[s] + 2u * i;  // kept low byte first
            p[0] = static_cast<u8>(phys[s]);
            p[1] = static_cast<u8>(phys[s] >> 8);
        }
    }
}

int BBMgr_Skip_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (m_ready) mapblock();
    return result;
}

void BBMgr_Skip_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
    if (blk != 0) return;
    mode = DATA_MODE_SET;
    if (!m_ready) {
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        return;
    }
    if (page > LastTablePage()) {
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_blank;
        return;
    }
    const u32 h = EntriesPerPage();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* buf = m_page_buf_p[s];
        std::memset(buf, 0xFF, m_full_page_bytes);
        const u32 c = std::min(BadBlockNum[s], m_blk_bad_max);
        const u32 below = m_map_entries > c ? m_map_entries - c : 0;
        for (u32 k = 0; k < h; ++k) {
            const u32 i = page * h + k;
            if (i >= below) break;
            const u16 v = MapEntry(s, i);
            buf[2 * k] = static_cast<u8>(v >> 8);
            buf[2 * k + 1] = static_cast<u8>(v);
        }
        data[s] = buf;
    }
}
