// "NFC MPF": "Generic Multiple Partition" for devices that a NAND flash
// controller wrote: the engine's bad block scan compares a fixed pattern on every
// page size (8-bit devices: spare bytes 0 and 53; 16-bit devices: spare words 0
// and 5), and every initial bad block is filled with zeros at the first program
// after power-up. No code is computed.
#pragma once

#include <array>
#include <utility>

#include "BBMgr_GenericMPF.h"

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    template <class... Args>
    explicit BBMgr_NFC_ECC_Multiple_Parition(Args&&... args) : BBMgr_GenericMPF(std::forward<Args>(args)...) {
        BuildPattern();
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Always: the engine zero-fills the initial bad blocks.
    bool FillBadBlocksWithZeros() override;
    /// Always true, whatever the page size.
    bool HasSpecialBBmark() override;
    /// The scheme's own pattern (the generic base's is never handed out).
    u16* GetSpecialBBmark() override;

    static constexpr u32 kPatternCodes = 64;

private:
    void BuildPattern();
    std::array<u16, kPatternCodes> m_pattern{};  ///< all SPBBMARK_SKIP until built
};
