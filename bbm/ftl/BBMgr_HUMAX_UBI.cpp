#include "BBMgr_HUMAX_UBI.h"

#include <algorithm>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BchHumax.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_HUMAX_UBI";
}

BBMGR_REGISTER_SCHEME(HUMAXUBI, 250, "HUMAX UBI Style", kFile, &BBMgr_HUMAXUBI::Construct)

BadBlockMgr* BBMgr_HUMAXUBI::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_HUMAXUBI>(params); }

const char* BBMgr_HUMAXUBI::File() const { return kFile; }

void BBMgr_HUMAXUBI::CalculateSpareData(const u8* main, u8* spare) const {
    humax_bch::CalculateSpareData(main, spare, static_cast<int>(m_page_sz_bytes - m_spare_sz_bytes));
}

bool BBMgr_HUMAXUBI::FillTemplate(const mpf::UbiLayout& layout, u32 k, u8* page) {
    const u32 mainBytes = m_page_sz_bytes - m_spare_sz_bytes;
    const u32 blockBytes = m_pages_per_blk * m_page_sz_bytes;
    const u32 at = layout.rec[k].firstData() * blockBytes + mpf::kUbiImageSeqOffset;
    u8 seq[4];
    if (!ReadImage(at, seq, sizeof seq)) return false;
    bbmgr_platform::DebugText("UBI[%d]'s PartitionStart = %0X\n", static_cast<int>(k), static_cast<unsigned>(at));
    bbmgr_platform::DebugText("UBI[%d]'s img_seq = %02X%02X%02X%02X\n", static_cast<int>(k), seq[0], seq[1], seq[2],
                              seq[3]);
    std::memset(page, 0xFF, m_page_sz_bytes);
    mpf::BuildUbiEcHeader(seq, page);
    CalculateSpareData(page, page + mainBytes);
    if (m_dev_word_size == 2) SwapBuff(page, m_page_sz_bytes);
    return true;
}

void BBMgr_HUMAXUBI::Initialize() {
    m_blank_block = 0xFFFFFFFFu;
    m_blank = false;
    BBMgr_UBIFSMPF::Initialize();
}

bool BBMgr_HUMAXUBI::AllErased(const u8* page) const {
    return page != nullptr && std::all_of(page, page + m_page_sz_bytes, [](u8 v) { return v == 0xFF; });
}

bool BBMgr_HUMAXUBI::BlockEmpty(u32 blk, u32 page, const u8* imagePage) {
    if (page == 0) {
        m_blank_block = blk;
        m_blank = AllErased(imagePage);
    } else if (blk != m_blank_block) {
        // Page 0 of this block was not the last one asked for: read it from the image.
        m_blank_block = blk;
        m_blank = false;
        if (m_probe.allocate(m_prog_api_p, m_page_sz_bytes)) {
            u8* to = m_probe.data();
            const u32 at = blk * m_pages_per_blk * m_page_sz_bytes;
            m_blank = m_prog_api_p->ImageBufGet(at, &to, m_page_sz_bytes) == m_page_sz_bytes && AllErased(to);
        }
    }
    return m_blank;
}

void BBMgr_HUMAXUBI::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if (data[0] == nullptr) return;  // the page was refused
    const mpf::UbiLayout& l = layout();
    for (u32 k = 0; k < l.count; ++k) {
        const mpf::UbiRecord& r = l.rec[k];
        if (!r.ubi) continue;
        const bool reserve = blk >= l.reserveFirst[k] && blk < l.reserveEnd[k];
        const bool dataBlock = blk >= r.firstData() && blk < r.firstData() + r.lsize;
        if (!reserve && !dataBlock) continue;
        const bool empty = reserve ? page == 0 && AllErased(data[0]) : BlockEmpty(blk, page, data[0]);
        if (!empty) {
            if (reserve) {  // a blank block takes only its header page
                mode = DATA_MODE_SET;
                for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
            }
            return;
        }
        u32 phys[MAX_SOCKET_NUM];
        maps().translate(blk, phys);
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            const bool has = page == 0 && phys[s] != mpf::kNoBlock && Template(k) != nullptr;
            if (page == 0 && phys[s] == mpf::kNoBlock)
                bbmgr_platform::DebugText("Skip to program on skt %d: block_num == %d && page_num == %d\n",
                                          static_cast<int>(s), static_cast<int>(blk), static_cast<int>(page));
            data[s] = has ? const_cast<u8*>(Template(k)) : nullptr;
        }
        return;
    }
}

BBMgr_HUMAXUBI::~BBMgr_HUMAXUBI() {
    m_probe.reset();
    bbmgr_platform::DebugText("BBMgr_HUMAXUBI: dtor\n");
}
