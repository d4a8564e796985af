// "Palm MultiPartition": three partitions whose physical starts are fixed by the
// operator: boot code from block 0, tokens from "PMP: Tokens Parition Physical
// Block starts" (TS), the OS image from "PMP: OS Image Parition Physical Block
// starts" (OS). Logical equals physical at each partition start; inside a
// partition the socket's bad blocks are skipped from the partition's start. The
// last BMB logical blocks of the boot code partition and the last TMB of the
// tokens partition are reserves: they carry no image data, leave the program
// selection, and translate to the highest block that is good on every socket.
#pragma once

#include <utility>

#include "BadBlockMgr.h"

class BBMgr_PalmMP : public BadBlockMgr {
public:
    template <class... Args>
    explicit BBMgr_PalmMP(Args&&... args) : BadBlockMgr(std::forward<Args>(args)...) {
        Announce("BBMgr_PalmMP: contruct\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// min(image blocks, device blocks - bad block allowance + TMB + BMB).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    /// The framework's checks, then each socket's bad blocks per partition.
    int BadBlocksReadNotify() override;
    ~BBMgr_PalmMP() override;

    u32 BootCodeMaxBB() const { return m_dwBootCodeMaxBB; }
    u32 TokensMaxBB() const { return m_dwTokensMaxBB; }
    u32 TokensStart() const { return m_dwTokensPhyStartBlock; }
    u32 OSImageStart() const { return m_dwOSImagePhyStartBlock; }

private:
    static void Announce(const char* line);
    bool IsReserve(u32 log) const;
    /// The highest block good on every socket, or 0xFFFFFFFF after error 553.
    u32 TopGoodBlock();

    u32 m_dwBootCodeMaxBB = 0;
    u32 m_dwTokensMaxBB = 0;
    u32 m_dwTokensPhyStartBlock = 0;
    u32 m_dwOSImagePhyStartBlock = 0;
    /// False after a refused setting: nothing is translated or selected.
    bool m_layoutValid = false;
};
