// "Monahans with BCH ECC": the relocation table and settings of "Monahans BBM"
// whose table page carries, with "Spare area" set, the boot ROM's 30-byte BCH
// code reversed into spare bytes 32 to 61, computed over the page in device
// byte order (a pair-swapped copy on 16-bit devices). Its debug lines are
// those of "Monahans BBM".
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans_with_BCH_ECC : public rba::RelocationScheme {
public:
    /// BadBlockMgr's fourteen construction values; the engine takes them with this scheme's record.
    template <class... Args>
    explicit BBMgr_Monahans_with_BCH_ECC(Args... args) : RelocationScheme(kVariant, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans_with_BCH_ECC() override;

    static const rba::RelocationVariant kVariant;
};
