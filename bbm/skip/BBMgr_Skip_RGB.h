// "Skip with Required Good Blocks": the image placed with the plain skip from
// block 0 on devices whose blocks in the range that the operator names
// ("Required good block area: Start block" and "...: Number of blocks") are all
// good; a device with a bad block in the range is refused. Large pages only.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip_RGB : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The base initialisation, the large-page check, the required range and the
    /// mark pattern (built once).
    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// Refuses a socket with a bad block in the required range; lists the others.
    int ReportBadBlock(u16 sktMask, u32 blk) override;
    /// False: the engine's scans keep the default mark check, the pattern is only held.
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return m_special_bbmark; }
    ~BBMgr_Skip_RGB() override;

    /// Skip translation from `start`, errors naming this scheme's file.
    virtual void BlockNumTranslate(u32 log, u32* phys, u32 start);

    u32 m_req_good_start = 0;  ///< first block of the required range
    u32 m_req_good_size = 0;   ///< blocks in the range [start, start + size)

private:
    u16* m_special_bbmark = nullptr;  ///< host memory, owned by the scheme
};
