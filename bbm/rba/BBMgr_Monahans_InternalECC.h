// "Monahans with InternalECC": the relocation table of "Monahans BBM" for
// devices whose own on-chip ECC fills the spare area: every block is
// programmed with the device's on-chip ECC, and with "Spare area" set the
// table page leaves bytes 8 to 15 of each 16-byte spare group erased for it.
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans_InternalECC : public rba::RelocationScheme {
public:
    /// BadBlockMgr's fourteen construction values; the engine takes them with this scheme's record.
    template <class... Args>
    explicit BBMgr_Monahans_InternalECC(Args... args) : RelocationScheme(kVariant, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans_InternalECC() override;

    static const rba::RelocationVariant kVariant;
};
