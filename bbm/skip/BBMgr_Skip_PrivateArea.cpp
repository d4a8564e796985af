#include "BBMgr_Skip_PrivateArea.h"

#include "BBMgrPlatform.h"
#include "LargePageOnly.h"

namespace {
constexpr const char* kFile = kBBMgr_Skip_PRAClass.file;
}

BBMGR_REGISTER_SCHEME(SkipPrivateArea, 107, "Skip Bad Blocks within PrivateArea", kFile, &BBMgr_Skip_PRA::Construct)

void BBMgr_Skip_PRA::Initialize() {
    bbmgr_platform::DebugText("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    bbm_skip::RequireLargePage(*this, __LINE__, kFile);

    m_private_area_blocks = kDefaultPrivateAreaBlocks;
    if (!m_prog_api_p->SFValueGet("Blocks of Private Area", &m_private_area_blocks)) {
        m_private_area_blocks = kDefaultPrivateAreaBlocks;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Missed Special Feature 'Blocks of Private Area'");
    }
    // The most the device holds with the bad block reserve kept free.
    const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0u;
    if (m_private_area_blocks > room) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "the value of 'Blocks of Private Area' is over range!");
        // A host that lets the job go on gets the largest area the device can
        // hold on every socket, never one whose last blocks run off a device.
        m_private_area_blocks = room;
    }
    bbmgr_platform::DebugText("Blocks of Private Area=#%d\n", static_cast<int>(m_private_area_blocks));
}

BadBlockMgr::u32 BBMgr_Skip_PRA::NumBlocksProgGet() {
    return m_img_blocks < m_private_area_blocks ? m_img_blocks : m_private_area_blocks;
}
