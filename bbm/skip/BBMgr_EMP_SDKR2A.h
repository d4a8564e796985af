// "EMP File System for SDKR2A": the image is skipped over each socket's bad
// blocks from block 0. The target's file system keeps its two root structures
// in blocks 0 (MBBS) and 1 (IFBS), so a device with either of them bad is
// refused. The engine's bad block scan reads the marks through the scheme's own
// table: the low bytes of spare words 0, 1 and 5, all of them 0xFF for a good
// block. Nothing of the scheme's own is written to the device.
//
// The event-log texts keep the tab characters the target's tools expect, and
// name the socket by its index plus one.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_EMP_SDKR2A : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The base initialisation, then the mark table (once; a second call keeps it).
    void Initialize() override;
    /// Skip from block 0, errors naming this scheme's file.
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// The image itself.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The base checks; when they pass, a socket with block 0 or 1 bad fails (one
    /// report per bad root block).
    int BadBlocksReadNotify() override;
    /// True once the table is built (without it the engine scans the default mark).
    bool HasSpecialBBmark() override { return m_special_bbmark != nullptr; }
    u16* GetSpecialBBmark() override { return m_special_bbmark; }
    ~BBMgr_EMP_SDKR2A() override;

    /// Codes in the table (18 bytes); the first seven are the pattern.
    static constexpr u32 kMarkCodes = 9;
    static constexpr u32 kPatternEnd = 6;

private:
    u16* m_special_bbmark = nullptr;  ///< host memory, owned by the scheme
};
