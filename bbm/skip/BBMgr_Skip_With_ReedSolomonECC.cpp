/*
 * Registers a skip scheme that hands translation to the shared skip helper and offers one block
 * more than the helper's count. Its notification hooks run the base class first and then add a
 * debug line.
 */
#include "BBMgr_Skip_With_ReedSolomonECC.h"

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_With_ReedSolomonECC";
}

BBMGR_REGISTER_SCHEME(SkipWithReedSolomonECC, 242, "Skip With ReedSolomonECC", kFile,
                      &BBMgr_Skip_With_ReedSolomonECC::Construct)

BadBlockMgr* BBMgr_Skip_With_ReedSolomonECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_With_ReedSolomonECC>(params);
}

void BBMgr_Skip_With_ReedSolomonECC::Initialize() {
    BadBlockMgr::Initialize();
    bbmgr_platform::DebugText("BBMgr_Skip_With_Hamming_ECC::Initialize\n");
}

BadBlockMgr::u32 BBMgr_Skip_With_ReedSolomonECC::NumBlocksProgGet() {
    // With 1024 device blocks, a bad block limit of 20 and a 1024-block image this is 1004 + 1 =
    // 1005, so the last logical block is 1004.
    return bbm_skip::SkipLogicalBlocks(*this) + 1;
}

int BBMgr_Skip_With_ReedSolomonECC::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    bbmgr_platform::DebugText("m_bSetBBTable = %d\n", 1);
    return result;
}

void BBMgr_Skip_With_ReedSolomonECC::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, kFile);
}

// The leading :: matters: the plain name would find this member, which would then call itself.
void BBMgr_Skip_With_ReedSolomonECC::SwapBuff(u8* buffer, u32 length) { ::SwapBuff(buffer, length); }

BBMgr_Skip_With_ReedSolomonECC::~BBMgr_Skip_With_ReedSolomonECC() {
    bbmgr_platform::DebugText("BBMgr_MTK6516: dtor\n");
}
