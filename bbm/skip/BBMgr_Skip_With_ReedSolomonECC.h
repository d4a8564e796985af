// "Skip With ReedSolomonECC": the plain skip from block 0, offering the engine
// one logical block more than "Skip Bad Blocks". It computes no code and writes
// nothing of its own.
//
// The extra block is m_dev_blocks - m_blk_bad_max: on a socket with exactly the
// allowed number of bad blocks below it, its translation runs off the device
// and raises error 40 during the job. Targets of this scheme rely on the extra
// block, so the bound stays as it is.
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    /// min(m_img_blocks, m_dev_blocks - m_blk_bad_max) + 1.
    u32 NumBlocksProgGet() override;
    int BadBlocksReadNotify() override;
    ~BBMgr_Skip_With_ReedSolomonECC() override;
    /// Skip translation from `start`, errors naming this scheme's file.
    void BlockNumTranslate(u32 log, u32* phys, u32 start) override;

    /// Exchanges the two bytes of every 16-bit word of `buffer`.
    virtual void SwapBuff(u8* buffer, u32 length);
};
