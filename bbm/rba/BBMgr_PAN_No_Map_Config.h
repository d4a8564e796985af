// "PAN No Map Config style": the boot area of "PAN No Map style" (the first N
// blocks of the device, its last R blocks a reserve; N and R from the page size
// and pages per block) with the number of bad blocks it may hold set by
// "# of Allowable Bad Blocks in Boot Area" (default R).
//
// What every socket's device holds: the image in the first N - R blocks, each
// block in its own place, a bad one replaced by the (m + 1)-th good block
// counted from the boot area's top down (m: its place in the socket's bad
// block list). No map is written: the target repeats the rule. Nothing above
// the data part is programmed.
#pragma once

#include <vector>

#include "BadBlockMgr.h"

class BBMgrPAN_No_Map_Config : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The boot area for this geometry (error 40 when the table lacks it; 553
    /// when it is larger than the device: nothing is programmed), the setting,
    /// and every block from the reserve up out of the program selection.
    void Initialize() override;
    /// The boot area's map; no block past it or for a bad block without a place.
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// min(image blocks, N - R); 0 without a boot area.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    /// The base checks (their answer kept), each socket's count of bad blocks
    /// in the boot area against the allowance, and its map. A socket whose
    /// reserve runs out fails on its own.
    int BadBlocksReadNotify() override;
    ~BBMgrPAN_No_Map_Config() override;

    u32 m_NumBootBlocks = 0;  ///< blocks of the boot storage area
    u32 m_BootReserve = 0;    ///< reserve blocks at its top
    u32 m_MaxBootBad = 0;     ///< bad blocks allowed in the boot area

private:
    bool BuildMap(unsigned s);
    bool FailSocket(unsigned s, int& result, const char* text);

    std::vector<u32> m_BootMap[MAX_SOCKET_NUM];
};
