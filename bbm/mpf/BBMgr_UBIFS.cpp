#include "BBMgr_UBIFS.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "BBMgrPlatform.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_UBIFS";
}

BBMGR_REGISTER_SCHEME(UBIFS, 282, "UBIFS Multiple Partition Style", kFile, &BBMgr_UBIFSMPF::Construct)

BadBlockMgr* BBMgr_UBIFSMPF::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_UBIFSMPF>(params); }

const char* BBMgr_UBIFSMPF::File() const { return kFile; }

void BBMgr_UBIFSMPF::Refuse(u16 line, const std::string& text) {
    m_layout = mpf::UbiLayout{};
    for (auto& t : m_template) t.reset();
    mpf::RefuseTable(*this, nullptr, 553, line, File(), "%s", text.c_str());
}

bool BBMgr_UBIFSMPF::FillTemplate(const mpf::UbiLayout&, u32 k, u8* page) {
    // Page k + 1 of the header block.
    return ReadImage((k + 1) * m_page_sz_bytes, page, m_page_sz_bytes);
}

bool BBMgr_UBIFSMPF::ReadImage(u32 offset, u8* to, u32 bytes) {
    const u32 got = m_prog_api_p->ImageBufGet(offset, &to, bytes);
    if (got == bytes) return true;
    Refuse(__LINE__, "UBIFS header: the image holds " + std::to_string(got) + " of the " + std::to_string(bytes) +
                         " bytes at offset " + std::to_string(offset));
    return false;
}

void BBMgr_UBIFSMPF::Initialize() {
    bbmgr_platform::DebugText("%s::Initialize\n", ClassName());
    BadBlockMgr::Initialize();
    m_layout = mpf::UbiLayout{};
    m_maps.allocate(*this, m_img_blocks, File());

    mpf::UbiHeaderBytes raw{};
    if (!ReadImage(mpf::kUbiCountOffset, raw.count, sizeof raw.count) ||
        !ReadImage(mpf::kUbiRecordOffset, raw.records, sizeof raw.records) ||
        !ReadImage(mpf::kUbiFlagOffset, raw.flags, sizeof raw.flags))
        return;
    mpf::UbiLayout layout;
    const std::string fault = DecodeUbiHeader(raw, m_dev_word_size == 2, m_dev_blocks, m_img_blocks, layout);
    if (!fault.empty()) {
        Refuse(__LINE__, fault);
        return;
    }
    // The templates: part of the header, read or built before anything is selected.
    const u32 pageBytes = m_page_sz_bytes;
    for (u32 k = 0; k < layout.count; ++k) {
        if (!layout.rec[k].ubi) continue;
        if (!m_template[k].allocate(m_prog_api_p, pageBytes)) {
            Refuse(__LINE__, "Not enough host memory for the template page of UBIFS record " + std::to_string(k));
            return;
        }
        if (!FillTemplate(layout, k, m_template[k].data())) return;
    }
    m_layout = layout;
    bbmgr_platform::DebugText("m_num_partitions = %d\n", static_cast<int>(m_layout.count));
    for (u32 k = 0; k < m_layout.count; ++k) {
        const mpf::UbiRecord& r = m_layout.rec[k];
        bbmgr_platform::DebugText("ubi: %d, LStart = %d, LSize = %d, PStart = %d, PSize = %d\n", static_cast<int>(k),
                                  static_cast<int>(r.lstart), static_cast<int>(r.lsize), static_cast<int>(r.pstart),
                                  static_cast<int>(r.psize));
    }

    // Block 0 (the header) and everything after the reserves leave the selection;
    // the UBI records' data and reserves join it; other records' data keep the host's.
    const u32 last = std::min(m_img_blocks, m_dev_blocks);
    auto select = [&](u32 first, u32 end, bool on) {
        for (u32 b = first; b < end && b < last; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, on);
        m_prog_api_p->SectorSelectCommit();
    };
    select(0, 1, false);
    for (u32 k = 0; k < m_layout.count; ++k) {
        const mpf::UbiRecord& r = m_layout.rec[k];
        if (!r.ubi) continue;
        select(r.firstData(), r.firstData() + r.lsize, true);
        select(m_layout.reserveFirst[k], m_layout.reserveEnd[k], true);
    }
    select(m_layout.totalEnd, m_img_blocks, false);
    bbmgr_platform::DebugText("UBI Loading complete\n");
}

int BBMgr_UBIFSMPF::BadBlocksReadNotify() {
    bbmgr_platform::DebugText("%s::BadBlocksReadNotify\n", ClassName());
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) MapBlocks();
    return result;
}

void BBMgr_UBIFSMPF::MapBlocks() {
    if (!m_maps.allocated()) return;
    const u32 blocks = m_maps.blocks();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_maps.socket(s);
        for (u32 b = 0; b < blocks; ++b) map[b] = mpf::kNoBlock;
        m_maps.clearBadCounts(s, m_layout.count);
        for (u32 k = 0; k < m_layout.count; ++k) {
            const mpf::UbiRecord& r = m_layout.rec[k];
            const u32 physLast = r.pstart + r.psize - 1;
            const u32 bad = mpf::CountBad(*this, s, r.pstart, physLast);
            m_maps.setBadCount(s, k, bad);
            if (bad > r.reserve()) {
                char text[96];
                std::snprintf(text, sizeof text, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(k),
                              static_cast<int>(SocketNumChange(s + 1)));
                m_prog_api_p->EvtLogPost(text);
                m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
            }
            // Data, then (for a UBI record) its reserve on the good blocks after them; none past the range.
            const u32 lastData = r.firstData() + r.lsize - 1;
            mpf::MapSkipRun(*this, s, {r.firstData(), lastData, r.pstart, r.pstart, physLast}, map);
            if (!r.ubi || m_layout.reserveEnd[k] == m_layout.reserveFirst[k]) continue;
            const u32 after = map[lastData];
            if (after == mpf::kNoBlock || after == physLast) continue;  // the reserve has no block left
            mpf::MapSkipRun(*this, s,
                            {m_layout.reserveFirst[k], m_layout.reserveEnd[k] - 1, after + 1, r.pstart, physLast}, map);
        }
    }
}

void BBMgr_UBIFSMPF::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    for (u32 k = 0; k < m_layout.count; ++k) {
        if (blk < m_layout.reserveFirst[k] || blk >= m_layout.reserveEnd[k]) continue;
        mode = DATA_MODE_SET;
        u32 phys[MAX_SOCKET_NUM];
        m_maps.translate(blk, phys);
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            const bool has = page == 0 && phys[s] != mpf::kNoBlock && m_template[k];
            if (page == 0 && !has)
                bbmgr_platform::DebugText("Skip to program on skt %d: block_num == %d && page_num == %d\n",
                                          static_cast<int>(s), static_cast<int>(blk), static_cast<int>(page));
            data[s] = has ? m_template[k].data() : nullptr;
        }
        return;
    }
    BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
}

BBMgr_UBIFSMPF::~BBMgr_UBIFSMPF() { bbmgr_platform::DebugText("BBMgr_UBIFSMPF: dtor\n"); }
