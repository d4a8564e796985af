// "Techsonic Mode4 style": the Techsonic table scheme (see TechsonicTable.h)
// with the signature "NAND128MMODE4"; the count is one byte (bytes 16-18:
// count 00 00, entries from byte 19) and the job selection is the host's.
#pragma once

#include "TechsonicTable.h"

inline constexpr TechsonicTableFormat kMode4Format{"NAND128MMODE4", 1, 19, false, "..\\BBMgr_MODE4"};

class BBMgr_MODE4 : public BBMgr_TechsonicTableOf<kMode4Format> {
public:
    using BBMgr_TechsonicTableOf::BBMgr_TechsonicTableOf;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MODE4() override;
};
