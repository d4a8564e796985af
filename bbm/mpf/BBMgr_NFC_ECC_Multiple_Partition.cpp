#include "BBMgr_NFC_ECC_Multiple_Partition.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_NFC_ECC_Multiple_Partition";
}

BBMGR_REGISTER_SCHEME(NFCMPF, 129, "NFC MPF", kFile, &BBMgr_NFC_ECC_Multiple_Parition::Construct)

BadBlockMgr* BBMgr_NFC_ECC_Multiple_Parition::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(params);
}

void BBMgr_NFC_ECC_Multiple_Parition::BuildPattern() {
    // The controller keeps its second mark in spare byte 53 of 8-bit devices.
    const u32 second = m_dev_word_size == 1 ? 53 : 5;
    const u16 code = mpf::WordMarkCode(*this, kFile);
    if (code == SPBBMARK_SKIP) {
        m_pattern.back() = SPBBMARK_END;  // another width: no mark, but still an ended pattern
        return;
    }
    m_pattern[0] = code;
    m_pattern[second] = code;
    m_pattern[second + 1] = SPBBMARK_END;
}

bool BBMgr_NFC_ECC_Multiple_Parition::FillBadBlocksWithZeros() { return true; }

bool BBMgr_NFC_ECC_Multiple_Parition::HasSpecialBBmark() { return true; }

BadBlockMgr::u16* BBMgr_NFC_ECC_Multiple_Parition::GetSpecialBBmark() { return m_pattern.data(); }
