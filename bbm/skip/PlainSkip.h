// The plain skip for the scheme classes that stand straight on BadBlockMgr (not
// on BBMgr_Skip) but place the image as "Skip Bad Blocks" does: logical block n
// on a socket's (n+1)-th good block from block 0, the top m_blk_bad_max blocks
// kept free, the errors naming the scheme's own file. What such a class adds
// (pages it leaves out, a mark pattern, a refusal) it overrides on top.
//
// The class gets its Construct, the engine's translation, both block counts, its
// destructor line and, as its first virtual operation after the destructor, the
// three-argument translation, exactly as if it declared them itself; it writes
// no destructor line of its own, so BadBlockMgr's line follows the scheme's.
#pragma once

#include "BBMgrPlatform.h"
#include "BadBlockMgr.h"
#include "SkipTranslate.h"

namespace bbm_skip {

/// What a scheme class names: the file its errors name, the line its destructor writes.
struct SkipClass {
    const char* file;      ///< e.g. "..\\BBMgr_Skip_MLC"
    const char* dtorLine;  ///< e.g. "BBMgr_Skip_MLC: dtor\n"
};

template <class Derived, const SkipClass& Class>
class PlainSkip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<Derived>(params); }

    /// The three-argument form from block 0 (through the table of virtual operations).
    void BlockNumTranslate(u32 log, u32* phys) override { BlockNumTranslate(log, phys, 0); }
    /// min(m_img_blocks, m_dev_blocks - m_blk_bad_max).
    u32 NumBlocksProgGet() override { return SkipLogicalBlocks(*this); }
    /// The object's own program bound.
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    ~PlainSkip() override { bbmgr_platform::DebugText("%s", Class.dtorLine); }

    /// Skip translation from `start`; error 40 names the scheme's file.
    virtual void BlockNumTranslate(u32 log, u32* phys, u32 start) {
        SkipTranslate(*this, log, phys, start, Class.file);
    }
};

}  // namespace bbm_skip
