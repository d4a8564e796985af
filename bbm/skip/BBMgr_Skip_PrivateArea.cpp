#include "BBMgr_Skip_PrivateArea.h"

#include "BBMgrPlatform.h"
#include "LargePageOnly.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_PrivateArea";
}

BBMGR_REGISTER_SCHEME(SkipPrivateArea, 107, "Skip Bad Blocks within PrivateArea", kFile, &BBMgr_Skip_PRA::Construct)

BadBlockMgr* BBMgr_Skip_PRA::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_PRA>(params); }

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

void BBMgr_Skip_PRA::BlockNumTranslate(u32 log, u32* phys) { BlockNumTranslate(log, phys, 0); }

BadBlockMgr::u32 BBMgr_Skip_PRA::NumBlocksProgGet() {
    return m_img_blocks < m_private_area_blocks ? m_img_blocks : m_private_area_blocks;
}

BadBlockMgr::u32 BBMgr_Skip_PRA::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_PRA::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, kFile);
}

BBMgr_Skip_PRA::~BBMgr_Skip_PRA() { bbmgr_platform::DebugText("BBMgr_Skip_PRA: dtor\n"); }
