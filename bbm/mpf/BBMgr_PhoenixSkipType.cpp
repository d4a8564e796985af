#include "BBMgr_PhoenixSkipType.h"

#include <cstdio>

#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_PhoenixSkipType";
}

BBMGR_REGISTER_SCHEME(PhoenixSkipType, 203, "Mixed style Multiple Partition", kFile,
                      &BBMgr_PhoenixSkipType::Construct)

BBMgr_PhoenixSkipType::BBMgr_PhoenixSkipType(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                             u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                             u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                             u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    bbmgr_platform::DebugText("BBMgr_PhoenixSkipType: construct\n");
}

BadBlockMgr* BBMgr_PhoenixSkipType::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_PhoenixSkipType>(params);
}

void BBMgr_PhoenixSkipType::Initialize() {
    bbmgr::DebugBuildTime();
    BadBlockMgr::Initialize();
    m_refused = false;
    m_end[1] = m_dev_blocks - 1;
    m_length[1] = m_dev_blocks - m_blk_bad_max - kBootBlocks;
    m_badLimit[1] = m_blk_bad_max;
    m_prog_api_p->SFValueGet("Phoenix FileSystem Partition Length", &m_length[1]);
    const u32 room = m_end[1] - m_start[1] + 1 - m_length[1];  // unsigned: wraps for a length past the device
    if (room < 20) m_badLimit[1] = room;

    // Logical block 4 + k lands on physical block 8 + k or above: a length past
    // the blocks after the boot partition would select blocks that map beyond
    // the device. Such a length is refused and nothing is programmed.
    if (m_dev_blocks < kBootBlocks || m_length[1] > m_dev_blocks - kBootBlocks) {
        m_refused = true;
        mpf::RefuseTable(*this, nullptr, 553, __LINE__, kFile,
                         "Phoenix FileSystem Partition Length %u is above the %u blocks after the boot partition",
                         static_cast<unsigned>(m_length[1]),
                         static_cast<unsigned>(m_dev_blocks > kBootBlocks ? m_dev_blocks - kBootBlocks : 0));
    } else {
        const u32 selected = m_length[1] + kBootData;
        for (u32 b = 0; b < selected; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
        for (u32 b = selected; b < m_dev_blocks; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
        m_prog_api_p->SectorSelectCommit();
    }
    m_maps.allocate(*this, m_dev_blocks, kFile);
    if (m_dev_word_size == 2) {
        m_prog_api_p->EvtLogPost(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
            "under 16bit mode.\n");
    }
}

int BBMgr_PhoenixSkipType::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || !m_maps.allocated()) return result;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_maps.socket(s);
        for (u32 b = 0; b < m_maps.blocks(); ++b) map[b] = mpf::kNoBlock;
        m_maps.clearBadCounts(s, 2);
        if (m_refused) continue;
        for (u32 j = 0; j < 2; ++j) {
            const u32 bad = mpf::CountBad(*this, s, m_start[j], m_end[j]);
            m_maps.setBadCount(s, j, bad);
            if (bad > m_badLimit[j]) {
                char text[64];
                std::snprintf(text, sizeof text, "Not enough blocks in partition %d on skt %d \n", static_cast<int>(j),
                              static_cast<int>(SocketNumChange(s + 1)));
                m_prog_api_p->EvtLogPost(text);
                m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
            }
            // The file system's logical blocks begin at 4, its physical blocks at 8:
            // its run overwrites the boot partition's logical blocks 4 to 7.
            const u32 logFirst = j == 0 ? m_start[0] : m_start[1] - kBootData;
            mpf::MapSkipRun(*this, s, mpf::SkipRun{logFirst, m_end[j], m_start[j], m_start[j], m_end[j]}, map);
        }
    }
    return 0;
}

BBMgr_PhoenixSkipType::~BBMgr_PhoenixSkipType() { bbmgr_platform::DebugText("BBMgr_PhoenixSkipType: dtor\n"); }
