// "Boot Rom": the relocation table of "Monahans BBM" with its pool from the
// framework's "RBA area: Number of blocks" (mandatory) and "RBA area: Start
// block", replacements counted down from the pool's top or, with "Reserved
// block direction" other than 1, up from its start, and the boot ROM's 30-byte
// BCH code of the table page (main area and spare bytes 0 to 31, the buffer as
// it stands) reversed into spare bytes 32 to 61.
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_BootRom : public rba::RelocationScheme {
public:
    /// BadBlockMgr's fourteen construction values; the engine takes them with this scheme's record.
    template <class... Args>
    explicit BBMgr_BootRom(Args... args) : RelocationScheme(kVariant, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_BootRom() override;

    static const rba::RelocationVariant kVariant;
};
