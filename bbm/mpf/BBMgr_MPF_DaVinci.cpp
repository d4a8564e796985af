#include "BBMgr_MPF_DaVinci.h"

#include <cstdio>

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MPF_DaVinci";
/// Partitions 0 and 1 make the boot area.
constexpr std::uint32_t kBootPartitions = 2;
}  // namespace

BBMGR_REGISTER_SCHEME(MPF_DaVinci, 284, "MPF - Davinci", kFile, &BBMgr_MPF_DaVinci::Construct)

BBMgr_MPF_DaVinci::BBMgr_MPF_DaVinci(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                     u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                     u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                     u32 dev_area_size, u32 bbmark_offset)
    : BBMgr_MPF_IECC(Variant{kFile, "BBMgr_MPF_DaVinci", "Kernel Block #",
                             "BBMgr_MPF_DaVinci was built on %s %s    Bbt-P?:%d dbg:%d", false, 50},
                     dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                     die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgr_MPF_DaVinci::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_MPF_DaVinci>(params);
}

void BBMgr_MPF_DaVinci::Initialize() {
    BBMgr_MPF_IECC::Initialize();
    m_mapRules.testsShortage = [](u32 j, const mpf::Partition&) { return j >= kBootPartitions; };
    m_mapRules.walk = [this](unsigned s, u32 j, const mpf::Partition& p, u32* map) {
        if (j < kBootPartitions) {
            WalkBoot(s, j, p, map);
        } else {
            mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, p.end, p.start, p.start, p.end}, map);
        }
    };
}

void BBMgr_MPF_DaVinci::WalkBoot(unsigned s, u32 j, const mpf::Partition& p, u32* map) {
    char text[100];
    if (m_maps.badCount(s, j) >= p.size) {
        std::snprintf(text, sizeof text, "Not enough good blocks in partition %d on DUT%d \n", static_cast<int>(j),
                      static_cast<int>(SocketNumChange(s + 1)));
        m_prog_api_p->EvtLogPost(text);
        m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
    }
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = list != nullptr ? BadBlockNum[s] : 0;
    u32 k = 0;
    for (u32 b = p.start; b <= p.end; ++b) {
        map[b] = b;
        while (k < n && list[k].bad_blk < b) ++k;
        if (k < n && list[k].bad_blk == b) {
            ++k;
            // The block keeps its place but the engine never addresses it on this
            // socket (no erase, no program, left out of reads); PageDataGet leaves
            // its pages out too.
            map[b] = mpf::kNoBlock;
            if (m_level > 1) {
                std::snprintf(text, sizeof text, "BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d",
                              static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(j), static_cast<int>(k),
                              static_cast<int>(b), static_cast<int>(b), static_cast<int>(p.end));
                m_prog_api_p->EvtLogPost(text);
            }
        }
    }
}

bool BBMgr_MPF_DaVinci::SignatureOk(const u8* page) {
    const u8 b1 = page[1], b2 = page[2], b3 = page[3];
    return !(b1 != 0 && b2 != 0 && b3 != 0 && b1 != 0xED && b2 != 0xAC && b3 != 0xA1);
}

void BBMgr_MPF_DaVinci::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if (blk >= kernelBlock()) return;
    u8* image = data[0];
    if (blk == 1 && page == 0 && image != nullptr && !SignatureOk(image)) {
        char text[100];
        std::snprintf(text, sizeof text, "Image does not have proper Signature- %2X %2X %2X %2X!", image[1], image[2],
                      image[3], image[4]);
        m_prog_api_p->EvtLogPost(text);
        // Nothing of a loader without its signature is programmed.
        mode = DATA_MODE_SET;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        m_prog_api_p->ErrorThrow(552, __LINE__, kFile, "Signature missing in image.");
        return;
    }
    // Only the boot partitions keep their blocks in place: a logical block of a
    // later partition is skipped to a good block and keeps its data.
    bool inBoot = false;
    for (u32 j = 0; j < kBootPartitions && j < m_table.count(); ++j)
        inBoot = inBoot || (m_table[j].used() && blk >= m_table[j].start && blk <= m_table[j].end);
    if (!inBoot) return;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!mpf::IsListedBad(*this, s, blk)) continue;
        if (mode != DATA_MODE_SET) {
            mode = DATA_MODE_SET;
            for (u32 t = 0; t < MAX_SOCKET_NUM; ++t) data[t] = image;
        }
        data[s] = nullptr;  // the block stays in place: its pages are not programmed on this socket
        if (page == 0 && m_level != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "Device bad block igored DUT %x block#: %x",
                          static_cast<unsigned>(SocketNumChange(s + 1)), static_cast<unsigned>(blk));
            m_prog_api_p->EvtLogPost(text);
        }
    }
}

void BBMgr_MPF_DaVinci::PrintMappedBlocks(unsigned s) {
    mpf::PostMappedBlocks(*this, m_maps, s, "SKT:%d, Blocks mapped %d --> Not used", m_level > 1);
}

BBMgr_MPF_DaVinci::~BBMgr_MPF_DaVinci() = default;
