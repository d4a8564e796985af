// "Monahans BBM": the relocation table of PXA3xx-class boot ROMs in the last
// page of block 0, every bad block sent to a block of the reserved pool at the
// device end (counted down from its top), and with "Spare area" set the 6-byte
// Hamming code of each 512-byte sector of the table page in spare bytes 40 to
// 63. Settings "MON: Number of Reserved blocks" (mandatory), "MON: Next Block
// of Reserved Area", "MON: Force filling FF to reserved bad block tables".
// The layout is in rba/RelocationTable.h.
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans : public rba::RelocationScheme {
public:
    /// BadBlockMgr's fourteen construction values; the engine takes them with this scheme's record.
    template <class... Args>
    explicit BBMgr_Monahans(Args... args) : RelocationScheme(kVariant, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans() override;

    static const rba::RelocationVariant kVariant;
};
