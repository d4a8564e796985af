// "Monahans with InternalECC V2": the relocation table of "Monahans BBM" for
// targets that read their first "OMAP ECC Block Cnt" blocks (1 when absent)
// without the device's on-chip ECC and every later block with it. The table
// page carries the 6-byte codes while block 0 is one of the first, else the
// erased bytes of "Monahans with InternalECC".
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans_InternalECC_V2 : public rba::RelocationScheme {
public:
    /// BadBlockMgr's fourteen construction values; the engine takes them with this scheme's record.
    template <class... Args>
    explicit BBMgr_Monahans_InternalECC_V2(Args... args) : RelocationScheme(kVariant, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans_InternalECC_V2() override;

    static const rba::RelocationVariant kVariant;
};
