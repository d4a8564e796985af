#include "BBMgr_SkipMPF_OMAP.h"

#include <cstring>

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SkipMPF_OMAP";
}

BBMGR_REGISTER_SCHEME(SkipMPF_OMAP, 120, "Skip with Partition style", kFile, &BBMgr_SkipMPF_OMAP::Construct)

BadBlockMgr* BBMgr_SkipMPF_OMAP::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_SkipMPF_OMAP>(params);
}

void BBMgr_SkipMPF_OMAP::Initialize() {
    BadBlockMgr::Initialize();
    m_file = kFile;
    m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    u32 count = 0;
    if (m_prog_api_p->SFValueGet("SMP Partition Number", &count) && count == 0) {
        // Partition 1 is the boot partition: without it there is nothing to place.
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                         "SMP Partition Number = 0: partition 1, the boot partition, is missing");
    } else if (LoadTable(mpf::SmpForm(kPartitions), kFile)) {
        mpf::Partition& boot = m_table[0];
        for (u32 b = boot.start; b < boot.end; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, boot.end, false);
        boot.length = boot.size - 1;  // the copies fill the partition but for one block
        mpf::DeselectReserves(*this, m_table, 1);
        m_prog_api_p->SectorSelectCommit();
    }
    AllocateMaps(kFile);

    const u32 blockBytes = m_page_sz_bytes * m_pages_per_blk;
    void* space = nullptr;
    const u32 room = m_prog_api_p->WorkSpaceGet(&space);
    if (space == nullptr || room < blockBytes) {
        // Without room for the copy the boot partition's pages are left out.
        mpf::Raise(*this, 553, __LINE__, kFile,
                   "Work Space not large enough for the boot block copy (%u bytes, %u needed)",
                   static_cast<unsigned>(room), static_cast<unsigned>(blockBytes));
        return;
    }
    m_boot_block = static_cast<u8*>(space);
    std::memset(m_boot_block, 0xFF, blockBytes);  // an image shorter than a block reads as erased
    m_prog_api_p->ImageBufGet(0, &m_boot_block, blockBytes);
}

void BBMgr_SkipMPF_OMAP::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (m_table.count() == 0 || blk > m_table[0].end) {
        BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_SET;
    u8* copy = (m_boot_block != nullptr && page < m_pages_per_blk) ? m_boot_block + page * m_page_sz_bytes : nullptr;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = copy;
}

BBMgr_SkipMPF_OMAP::~BBMgr_SkipMPF_OMAP() { bbmgr_platform::DebugText("BBMgr_SkipMPF_OMAP: dtor\n"); }
