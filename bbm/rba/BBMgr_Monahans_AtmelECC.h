// "Monahans with AtmelECC": the relocation table of "Monahans BBM" whose table
// page carries, with "Spare area" set, the two 3-byte Atmel codes of each
// 512-byte sector at spare 40 + 6k; on 16-bit devices the bytes of each code
// word are swapped unless "ECC Byte Swap Enable" is set.
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans_AtmelECC : public rba::RelocationScheme {
public:
    /// BadBlockMgr's fourteen construction values; the engine takes them with this scheme's record.
    template <class... Args>
    explicit BBMgr_Monahans_AtmelECC(Args... args) : RelocationScheme(kVariant, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans_AtmelECC() override;

    static const rba::RelocationVariant kVariant;
};
