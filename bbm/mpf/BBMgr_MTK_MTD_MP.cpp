#include "BBMgr_MTK_MTD_MP.h"

#include <cstdio>

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_MTD_MP";
}

BBMGR_REGISTER_SCHEME(MTK_MTD_MP, 213, "MTK_MTD_MP", kFile, &BBMgr_MTK_MTD_MP::Construct)

BBMgr_MTK_MTD_MP::BBMgr_MTK_MTD_MP(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                   u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                   u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                   u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    for (u32 i = 0; i < kPartitions; ++i) {
        m_phys_start[i] = kUnused;
        m_data_start[i] = 0;
        m_data_blocks[i] = 0;
    }
    bbmgr_platform::DebugText("BBMgr_MTK_MTD_MP: ctor\n");
}

BadBlockMgr* BBMgr_MTK_MTD_MP::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_MTD_MP>(params); }

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    bbmgr_platform::DebugText("BBMgr_MTK_MTD_MP::Initialize()\n");
    const u32 blockBytes = m_mainarea_sz_bytes * m_pages_per_blk;
    for (u32 i = 0; i < kPartitions; ++i) {
        char name[64];
        u32 value = 0;
        m_data_start[i] = 0;
        m_phys_start[i] = kUnused;
        std::snprintf(name, sizeof name, "Partition %d Physical Start", static_cast<int>(i));
        if (m_prog_api_p->SFValueGet(name, &value) && blockBytes != 0) m_phys_start[i] = value / blockBytes;
        m_data_blocks[i] = 0;
        std::snprintf(name, sizeof name, "Partition %d Data Size", static_cast<int>(i));
        if (m_prog_api_p->SFValueGet(name, &value) && blockBytes != 0) m_data_blocks[i] = value / blockBytes;
        if (i > 0) m_data_start[i] = m_data_start[i - 1] + m_data_blocks[i - 1];
        if (IsPartitionUsed(i)) {
            char text[128];
            std::snprintf(text, sizeof text, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n",
                          static_cast<int>(i), static_cast<int>(m_phys_start[i]), static_cast<int>(m_data_start[i]),
                          static_cast<int>(m_data_blocks[i]));
            m_prog_api_p->EvtLogPost(text);
        }
    }
    for (u32 b = 0; b < NumBlocksProgGet(); ++b) {
        if (m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, b) && PartitionOf(b) == kPartitions)
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    }
    m_prog_api_p->SectorSelectCommit();
    m_prog_api_p->EvtLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_prog_api_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
}

BadBlockMgr::u32 BBMgr_MTK_MTD_MP::PartitionOf(u32 blk) const {
    for (u32 i = 0; i < kPartitions; ++i) {
        // 64 bits: a data range near the top of the numbers cannot wrap.
        if (IsPartitionUsed(i) && blk >= m_data_start[i] &&
            static_cast<std::uint64_t>(blk) < static_cast<std::uint64_t>(m_data_start[i]) + m_data_blocks[i])
            return i;
    }
    return kPartitions;
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(u32 blk, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = blk;
    const u32 j = PartitionOf(blk);
    if (j == kPartitions) {
        // A read covers every block up to the read bound: a block outside the
        // partitions' data is left out there, on every socket, without a failure.
        const u32* op = m_prog_api_p->CurOpPtrGet();
        if (op != nullptr && *op == HostOp::READ) {
            for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = 0xFFFFFFFFu;
            return;
        }
        bbmgr_platform::DebugText("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(blk));
        // The engine never gets the block: every socket's entry is unmapped.
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = 0xFFFFFFFFu;
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }
    const std::uint64_t at = static_cast<std::uint64_t>(blk - m_data_start[j]) + m_phys_start[j];
    if (at >= m_dev_blocks) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = 0xFFFFFFFFu;
        bbmgr_platform::DebugText("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                                  static_cast<int>(blk), 0, static_cast<int>(at), static_cast<int>(m_dev_blocks));
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }
    // The skip raises 40 itself for an active socket whose block lands past the
    // device (and leaves that entry unmapped); a socket it leaves alone is checked here.
    BlockNumTranslate_Skip(static_cast<u32>(at), phys, 0);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (phys[s] < m_dev_blocks) continue;
        const bool raised = phys[s] == 0xFFFFFFFFu;
        bbmgr_platform::DebugText("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                                  static_cast<int>(blk), static_cast<int>(s), static_cast<int>(phys[s]),
                                  static_cast<int>(m_dev_blocks));
        for (u32 t = s; t < MAX_SOCKET_NUM; ++t)
            if (phys[t] >= m_dev_blocks) phys[t] = 0xFFFFFFFFu;
        if (!raised) m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        break;
    }
}

BBMgr_MTK_MTD_MP::~BBMgr_MTK_MTD_MP() { bbmgr_platform::DebugText("BBMgr_MTK_MTD_MP: dtor\n"); }
