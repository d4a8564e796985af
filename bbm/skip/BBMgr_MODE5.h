// "Techsonic Mode5 style": the Techsonic table scheme (see TechsonicTable.h)
// with the signature "NAND002GMODE5"; the count is two bytes (bytes 16-19:
// count low, count high, 00 00; entries from byte 20), and Initialize puts
// logical block N - 1 (the table block) into the job's program and erase
// selections, so that the table goes out whatever the host selected.
#pragma once

#include "TechsonicTable.h"

inline constexpr TechsonicTableFormat kMode5Format{"NAND002GMODE5", 2, 20, true, "..\\BBMgr_MODE5"};

class BBMgr_MODE5 : public BBMgr_TechsonicTableOf<kMode5Format> {
public:
    using BBMgr_TechsonicTableOf::BBMgr_TechsonicTableOf;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MODE5() override;
};
