#include "UnitTablePage.h"

#include <cstdio>
#include <cstring>

#include "BBMgrPlatform.h"

namespace mpf {

ReadBackForm UnitTableReadBack(const char* file, bool levels, int (*check)(const BadBlockMgr&, u8*, u32)) {
    ReadBackForm f{};
    f.check = check;
    f.mirror = true;
    f.file = file;
    f.map = unit_table::kMap;
    f.signatureAt = unit_table::kSigAt;
    f.levels = levels;
    f.enableOwnBlock = true;
    f.exchangedOn16 = true;  // BuildUnitTables exchanges the whole page on 16-bit devices
    f.allocText = "Malloc is not successful.";
    return f;
}

u32 MapUnits(const BadBlockMgr& mgr, CodedUnit (&units)[2]) {
    units[0] = CodedUnit{0, unit_table::kCodeAt};
    units[1] = CodedUnit{unit_table::kUnitBytes, unit_table::kUnitBytes + unit_table::kCodeAt};
    return flash_bbt::MapBytes(mgr.m_dev_blocks) > unit_table::kMap.gapAt ? 2u : 1u;
}

void HandOutBlankPages(const TableReadBack& readBack, u8** data, u32 bytes) {
    for (unsigned s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        data[s] = readBack.page(s);
        if (data[s] != nullptr) std::memset(data[s], 0xFF, bytes);
    }
}

bool BuildUnitTables(BadBlockMgr& mgr, const char* file, bool main, u8** data, u32 bytes,
                     const UnitTableSteps& steps) {
    // The signed page as the scheme signs it, kept as it is (nothing blanked,
    // no signature of the builder's); the builder enters the bad blocks,
    // exchanges the bytes on 16-bit devices and writes the scheme's code.
    TablePageForm form;
    form.parts = flash_bbt::PageForm{unit_table::kMap, unit_table::kSigAt, 2};
    form.blankBytes = 0;
    form.swap16 = TablePageForm::Swap16::Page;
    form.code = [&steps](u8* page, u32) { steps.code(page); };
    form.entered = steps.added;
    const u16 active = bbmgr_platform::ActiveDUTMask();
    for (unsigned s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        u8* page = data[s];
        if (page == nullptr) continue;
        if (!(active & (1u << s))) {
            if (!steps.inactiveBlank) data[s] = nullptr;
            continue;
        }
        steps.sign(page, main);
        u8 stored[16];
        u8 computed[16];
        const u32 n = steps.selfTest(page, stored, computed);
        bool differs = false;
        for (u32 k = 0; k < n && k < sizeof stored; ++k) {
            if (stored[k] == computed[k]) continue;
            char text[100];
            std::snprintf(text, sizeof text, "BB-TABLE ECC Calculation Error! %X %X %X ", static_cast<unsigned>(k),
                          static_cast<unsigned>(stored[k]), static_cast<unsigned>(computed[k]));
            mgr.m_prog_api_p->EvtLogPost(text);
            differs = true;
        }
        if (differs) {
            for (unsigned t = 0; t < BadBlockMgr::MAX_SOCKET_NUM; ++t) data[t] = nullptr;
            mgr.m_prog_api_p->ErrorThrow(552, __LINE__, file, "Bbt0 Signature has wrong ECC value.");
            return false;
        }
        BuildTablePage(mgr, s, page, bytes, form, nullptr);
    }
    return true;
}

}  // namespace mpf
