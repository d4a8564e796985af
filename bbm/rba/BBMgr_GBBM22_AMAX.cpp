#include "rba/BBMgr_GBBM22_AMAX.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM22_AMAX";
}  // namespace

using namespace xsr;

const XsrRecord BBMgr_GBBM22_AMAX::kRecord =
    Renamed(BBMgr_GBBM22_SMDImageFormat::kRecord, kFile, "BBMgr_GBBM22_AMAX");

void BBMgr_GBBM22_AMAX::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    // The first page of a pass: the control pages again from the current lists
    // (the build's answer changes nothing here; its reports are its own).
    if (blk == 0 && page == 0 && blk < NumBlocksProgGet() && page < m_pages_per_blk) (void)PCBBufferGenerate();
    XsrScheme::PageDataGet(blk, page, mode, data, info);
}

BBMGR_REGISTER_SCHEME(GBBM22_AMAX, 112, "AMAX GBBM v2.2", kFile, &BBMgr_GBBM22_AMAX::Construct)

BadBlockMgr* BBMgr_GBBM22_AMAX::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GBBM22_AMAX>(params); }
