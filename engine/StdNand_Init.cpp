// Initialisation: the engine's working memory, the NAND bus driver, the bad
// block scheme that the operator selected, every operator setting the engine
// uses, and whether the Quick-Lance streaming path may be used.
#include "StdNand.h"

#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "dbgprintf.h"

#if __has_include("BuildDate.h")
#include "BuildDate.h"
#endif
#ifndef NAND_BUILD_DATE
// Fallback for builds that don't define the macro; Initialize prints whichever text is in force.
#define NAND_BUILD_DATE "unknown"
#endif

// Without a host this returns false and doesn't touch value. Callers that ignore the result load
// their variable with the default first, so the default stands for a setting that isn't there.
bool StdNand::SettingGet(const char* name, std::uint32_t* value) {
    return m_FlashProgAPI_p != nullptr && m_FlashProgAPI_p->SFValueGet(name, value);
}

void StdNand::Post(const char* text) {
    if (m_FlashProgAPI_p != nullptr) m_FlashProgAPI_p->EvtLogPost(text);
}

// Allocates and fills a table once. A table that already exists keeps its contents as well as its
// memory. On failure the pointer stays null and error 553 is raised with failText, which tells the
// tables apart because the reported line is the one in here.
void StdNand::HostTableAlloc(std::uint8_t*& table, std::uint32_t bytes, std::uint8_t fill, const char* failText) {
    if (table != nullptr) return;  // kept from an earlier Initialize
    table = static_cast<std::uint8_t*>(m_FlashProgAPI_p->MemAlloc(bytes));
    if (table == nullptr)
        RaiseError(553, __LINE__, failText);
    else
        std::memset(table, fill, bytes);
}

void StdNand::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", NAND_BUILD_DATE);
    FlashProgAPI* api = m_FlashProgAPI_p;
    if (api == nullptr) return;  // no host linked: nothing can be set up or reported
    // Complete only at the end: an error that ends Initialize early (a refused
    // setting with a host that ends the operation) leaves parts of the set-up
    // missing, such as the die table, and the engine refuses every operation.
    m_bInitComplete = false;

    // 1. The bad block maps, one byte per block.
    HostTableAlloc(m_PrimaryBadBlockInfo_p, m_DevBlocks, 0, "No enough memory m_PrimaryBadBlockInfo_p");
    HostTableAlloc(m_SecondaryBadBlockInfo_p, m_DevBlocks, 0, "No enough memory m_SecondaryBadBlockInfo_p");

    KTAlgorithm::Initialize();

    // 2. The bus driver. Without one nothing below can work: end here, and every
    // later operation reports "Initialization failed".
    if (m_NandAPI_p == nullptr) m_NandAPI_p = NANDHardwareAPI::CreateObj();
    if (m_NandAPI_p == nullptr) {
        RaiseError(553, __LINE__, "Initialization failed");
        return;
    }
    if (m_NandAPI_p->Initialize(api, m_bLegacyAdapter) != 0) {
        RaiseError(552, __LINE__, "NandAPI initialize failed");
        return;
    }

    // 3. Mark settings.
    std::uint32_t v = 0;
    if (SettingGet("BB: max allowed", &v) && v < m_DevBlocks) m_BlkBadMax = v;
    const bool smallPage16 = m_DataWidth == 16 && m_MainWords < 1024;
    if (SettingGet("BB: mark position", &v) && v < m_SpareWords) {
        m_BadBlkmarkOffset = v;
        if (smallPage16 && v < 32) {
            for (int k = 0; k < 32; ++k) default_BBmark_16bitsmallpage[k] = 0;
            default_BBmark_16bitsmallpage[32] = 0x000F;
            default_BBmark_16bitsmallpage[v] = 2;
        }
    }
    m_BBMarkCompMask = m_DataCompMask;
    if (SettingGet("BB: mark mask", &v) && v != 0xFFFF && m_DataWidth == 16 && !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = static_cast<std::uint16_t>(v);
        if (smallPage16) {
            std::uint16_t orCode = 0, andCode = 0;
            if (m_BBMarkCompMask == 0) { orCode = 2; andCode = 1; }
            else if (m_BBMarkCompMask == 0xFF00) { orCode = 4; andCode = 3; }
            else if (m_BBMarkCompMask == 0x00FF) { orCode = 6; andCode = 5; }
            if (orCode != 0) {
                for (auto& e : default_BBmark_16bitsmallpage) {
                    if (e == 2 || e == 4 || e == 6) e = orCode;
                    else if (e == 1 || e == 3 || e == 5) e = andCode;
                }
            }
        }
    }
    dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n",
              static_cast<int>(m_BlkBadMax), static_cast<int>(m_BadBlkmarkOffset),
              static_cast<unsigned>(m_BBMarkCompMask));

    // 4. The sequencer's wait before it polls the status.
    const std::uint32_t n = (m_DevParms_p->ResetFlags >> 8) & 0xF;
    m_uSdelayBusyPoll = n == 0 ? 0 : 50u * ((1u << n) - 1u);
    dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", static_cast<int>(m_uSdelayBusyPoll));

    DriverSetUp();

    // 5. The scheme.
    BadBlockMgr::GetAllBBSchemes();
    if (m_bb_mgr_p == nullptr) {
        BadBlockMgr::BB_SCHEME_PARAMS params{};
        params.dev_blocks = m_DevBlocks;
        params.img_blocks = m_ImgBlocks;
        params.pages_per_blk = m_PagesPerBlock;
        params.blk_bad_max = m_BlkBadMax;
        params.page_size = m_MainWords;
        params.spare_sz = m_SpareWords;
        params.prog_api_p = api;
        params.dev_width = m_DataWidth;
        params.die_area_start = static_cast<std::uint32_t>(m_DieAreaStart);
        params.die_image_start = static_cast<std::uint32_t>(m_DieImageStart);
        params.die_area_end = static_cast<std::uint32_t>(m_DieAreaEnd);
        params.die_image_end = static_cast<std::uint32_t>(m_DieImageEnd);
        params.dev_area_size = static_cast<std::uint32_t>(m_DevAreaSize);
        m_bb_mgr_p = BadBlockMgr::Construct(&params, m_BBTypeSettingName);
        if (m_bb_mgr_p != nullptr) {
            const std::uint32_t off = m_bb_mgr_p->GetBadBlockMarkOffset();
            if (off != 0) m_BadBlkmarkOffset = off & 0xFF;
            m_bb_mgr_p->Initialize();
            m_bb_mgr_p->NewImageDataNotify();
            m_bBBMConstructed = true;
        }
    }
    if (!m_bBBMConstructed || m_bb_mgr_p == nullptr) {
        RaiseError(553, __LINE__, "Initialization failed");
        return;
    }

    api->JobInfoStrGet(19);

    // 6. Settings that need the scheme or the driver.
    v = 1;
    SettingGet("Check BB Marker In DataFile", &v);
    m_bCheckBBMarkInDataFile = v != 0;

    v = 0;
    if (SettingGet("Error bits allowed in one page", &v)) {
        char text[64];
        std::snprintf(text, sizeof text, "Error bits allowed in one page=%d", static_cast<int>(v));
        Post(text);
    }
    m_PageErrorBitsAllowed = v;
    m_PageErrBitsLimit = v;
    if (v > 14 && m_NandAPI_p->m_FPGAVersion != 0xF116 && m_NandAPI_p->m_FPGAVersion != 0xF117)
        RaiseError(553, __LINE__, "Error bits allowed per page exceeds maximum of 14");
    if (v > 254) {
        if (m_NandAPI_p->m_ErrBitsAllowedPerSector == 0)
            RaiseError(553, __LINE__, "Error bits allowed per page exceeds maximum of 254");
        else
            Post("We don't check SF <Error bits allowed in one page>");
    }

    v = 0;
    SettingGet("Force OTP Blank Check", &v);
    m_bForceOTPBlankCheck = v != 0;
    if (m_bForceOTPBlankCheck) dbgprintf("Force OTP Blank Check Enabled \n");

    v = 1;
    SettingGet("Bad block handling type", &v);
    m_BBHandlingType = v;
    if (m_BBHandlingType == 0)
        dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");

    // Zeros written into the initial bad blocks only make sense while programming:
    // a read or verify job must never write to the devices.
    v = 0;
    SettingGet("Fill00 to Initial BB", &v);
    m_bFill00InitialBB = false;
    if (v != 0) {
        if (api->JobTypeGet() != 1)
            RaiseError(553, __LINE__, "\"Fill00 to Initial BB\" can only be used in Program Job");
        else
            m_bFill00InitialBB = true;
    }
    if (m_bFill00InitialBB)
        dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");

    for (int i = 0; i < 4; ++i) m_pSktDataReg[i] = hw::Reg16Ptr(api->FPGARegAddrGet(13 + static_cast<std::uint32_t>(i)));

    m_ReadyBitMask = 0x40;
    if (m_DevParms_p->CmdFlags & 0x800000) {
        m_ReadyBitMask = static_cast<std::uint16_t>(1u << ((m_DevParms_p->CmdFlags >> 20) & 0x7));
        dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_ReadyBitMask));
    }

    char text[160];
    if (SettingGet("Verify After Programming", &v)) {
        std::snprintf(text, sizeof text, "%s=%d", "Verify After Programming", static_cast<int>(v));
        Post(text);
        if (v == 0 || v == 1)
            m_bVerifyAfterProg = v == 1;
        else {
            std::snprintf(text, sizeof text, "Unexpected setting for %s", "Verify After Programming");
            RaiseError(553, __LINE__, text);
        }
    }
    if (SettingGet("Verify Level", &v)) {
        std::snprintf(text, sizeof text, "%s=%d", "Verify Level", static_cast<int>(v));
        Post(text);
        switch (v) {
        case 100: m_VerifyPageStep = 1; break;
        case 50: m_VerifyPageStep = 2; break;
        case 25: m_VerifyPageStep = 4; break;
        case 10: m_VerifyPageStep = 10; break;
        default:
            std::snprintf(text, sizeof text, "Unexpected setting for %s", "Verify Level");
            RaiseError(553, __LINE__, text);
            break;
        }
    }

    // The page image that the scheme may fill with its marks. A second Initialize
    // keeps the one it has.
    if (m_pMarkPage == nullptr) m_pMarkPage = static_cast<std::uint8_t*>(api->MemAlloc(m_PageBytes));
    if (m_pMarkPage == nullptr)
        RaiseError(553, __LINE__, "No enough memory for m_pMarkPage");
    else
        std::memset(m_pMarkPage, 0xFF, m_PageBytes);

    v = 0;
    SettingGet("Skip Free Pages", &v);
    m_bSkipFreePages = v != 0;
    v = 0;
    SettingGet("Skip Last Free Space", &v);
    m_bSkipLastFreeSpace = v != 0;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        if (m_bSkipFreePages)
            dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
        if (m_bSkipLastFreeSpace)
            dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                      "programming\n");
        HostTableAlloc(m_pPageFreeStatus, (m_ImgBlocks * m_PagesPerBlock + 7) / 8, 0,  // one bit per page, rounded up
                       "No enough space for m_pPageFreeStatus");
        HostTableAlloc(m_pBlockLastFreeSpaceBgnPage, m_ImgBlocks * 2, 0xFF,
                       "No enough space for m_pBlockLastFreeSpaceBgnPage");
    }

    v = 0;
    SettingGet("bad block detection", &v);
    m_BBDetection = v;
    if (m_BBDetection != 0) {
        m_BBMarkStyle = m_bb_mgr_p->BB_QueryStyle();
        Post("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
        Post("Please NOT put on programmed chips and blank chips together!\n");
        switch (m_BBMarkStyle) {
        case BBMARK_TABLE: Post("BBM Use BBMARK_TABLE BB mark style\n"); break;
        case BBMARK_PAGECHECK: Post("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
        case BBMARK_DEFAULT:
            Post("BBM Use BBMARK_DEFAULT BB mark style\n");
            if (m_DevParms_p->AlgOptions & 0x80) Post("value 0x00 of BB mark means bad block, otherwise good block\n");
            break;
        default:
            RaiseError(553, __LINE__, "Error: Unknown BB MARK STYLE");
            m_BBMarkStyle = BBMARK_DEFAULT;  // never run a scan style nobody knows
            break;
        }
    }

    // Without a die table the device is one die over all blocks.
    const std::uint32_t recordDies = ((m_DevParms_p->AlgOptions >> 8) & 0xF) + 1;
    if (m_pDieInfo == nullptr || m_pDieInfo == &m_OwnDieInfo) {
        if (recordDies > 1) RaiseError(553, __LINE__, "Error: No die info while die numbers > 1");
        m_OwnDieInfo = NandDieInfo{};
        m_OwnDieInfo.DeviceID = m_DevParms_p->DeviceID;
        m_OwnDieInfo.CEPin = m_pinCE;
        m_OwnDieInfo.FirstBlock = 0;
        m_OwnDieInfo.LastBlock = m_DevBlocks - 1;
        m_pDieInfo = &m_OwnDieInfo;
    }

    dbgprintf("bad block detection is #%d\n", static_cast<int>(m_BBDetection));
    dbgprintf("StdNand::Initialize DieNumber = #%d\n", static_cast<int>(NumDies()));
    if (m_DevParms_p->AlgOptions & SUBTRACT_STARTBLK) dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (m_DevParms_p->AlgOptions & 0x4) dbgprintf("Force XKII to use std mode\n");
    if (m_PageBytes % 4 != 0) dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", static_cast<int>(m_PageBytes));

    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
                  "supportted!\n");

    const int preProg = m_bb_mgr_p->GetNumBlocksPreProg();
    if (preProg > 0) {
        if (m_pPreProgDeselected != nullptr) {
            api->MemFree(m_pPreProgDeselected);
            m_pPreProgDeselected = nullptr;
        }
        const std::uint32_t bytes = static_cast<std::uint32_t>(preProg) + 5;
        m_pPreProgDeselected = static_cast<std::uint8_t*>(api->MemAlloc(bytes));
        m_PreProgDeselectedEntries = 0;
        if (m_pPreProgDeselected == nullptr) {
            RaiseError(553, __LINE__, "No enough memory for m_pPreProgDeselected");
        } else {
            std::memset(m_pPreProgDeselected, 0, bytes);
            m_PreProgDeselectedEntries = bytes;
        }
        dbgprintf("#%d blocks needs to be pre-programmed!\n", preProg);
    }

    Post("While an addressed error report, The address is formatted as:\n");
    Post("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

    v = 0;
    SettingGet("forcely close safety ID check", &v);
    if (v != 0) {
        m_bNoSafetyIDCheck = true;
        Post("safety ID check(what is designed to make sure the chip is properly working while detect BB) had been "
             "forcely closed, NOT recommend!\n");
    }

    v = 0;
    SettingGet("Hardware ECC", &v);
    m_bHardwareECC = v == 1;

    // 7. Whether the streaming path may be used.
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        Post("Disable QL as Skip Free Pages enabled.\n");
        bDisable_QL = true;
    }
    const std::uint32_t progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    for (std::uint32_t b = 0; b < progBlocks; ++b) {
        if (api->SectorSelectGet(1, b + static_cast<std::uint32_t>(m_SectorOffset)) &&
            QueryExpOnChipECCState(static_cast<int>(b)) != 0) {
            Post("Disable QL as On-Chip ECC enabled.\n");
            bDisable_QL = true;
            break;
        }
    }
    if (recordDies > 1) {
        Post("Disable QL as Multi-Dies not supported yet\n");
        bDisable_QL = true;
    }
    v = 0;
    if (SettingGet("Disable Quick-Lance", &v) && v != 0) {
        Post("Disable QL as special feature disabled it\n");
        bDisable_QL = true;
    }
    if (IsSupported(ALG_SUPPORT_QL, nullptr)) {
        Post("WARNNING: Quick-Lance can't fully support checking BB mark within data file\n");
        Post("Quick-Lance can be disabled via speical feature [Disable Quick-Lance]\n");
    }

    // 8. Extra identifier bytes.
    if (SettingGet("extra ID: check extra IDs", &v)) {
        m_NumExtraIDs = (v >= 1 && v <= 10) ? v : 0;
        char ids[200];
        int len = std::snprintf(ids, sizeof ids, "check #%d extra IDs: ", static_cast<int>(m_NumExtraIDs));
        for (std::uint32_t i = 1; i <= m_NumExtraIDs; ++i) {
            char name[48];
            std::snprintf(name, sizeof name, "extra ID: %dth ID value", static_cast<int>(i));
            std::uint32_t id = 0xFFFF;
            SettingGet(name, &id);
            m_ExtraID[i - 1] = static_cast<std::uint16_t>(id & 0xFFFF);
            if (len >= 0 && static_cast<std::size_t>(len) < sizeof ids)
                len += std::snprintf(ids + len, sizeof ids - static_cast<std::size_t>(len), "_0x%X",
                                     static_cast<unsigned>(m_ExtraID[i - 1]));
        }
        if (m_NumExtraIDs > 0) Post(ids);
    }
    m_bInitComplete = true;
}

void StdNand::SetChipECC(std::uint8_t state) {
    m_ChipECCState = state;
    const bool on = state != ONCHIP_ECC_UNSET && (state & ONCHIP_ECC_EXPECTED) != 0;
    if (on == m_DeviceEccOn || m_NandAPI_p == nullptr) return;
    // Only a change reaches the bus: a job that never expects on-chip ECC sends nothing.
    m_DeviceEccOn = on;
    // The previous block's last page may still be programming.
    const int polls = m_DevParms_p != nullptr ? static_cast<int>(m_DevParms_p->ProgTimeout) : 0;
    ReadyPoll(polls);
    CmdLatch(0xEF);
    const std::uint16_t feature[4] = {0x90, 0x90, 0x90, 0x90};
    m_NandAPI_p->AddrWriteSet(feature);
    GangWrite(on ? 0x08 : 0x00);
    for (int i = 0; i < 3; ++i) GangWrite(0x00);
    ReadyPoll(polls);
}

// Combines the scheme's expectation for the block with the operator's Hardware ECC setting.
// Without a scheme it starts from ONCHIP_ECC_NONE, so it can be called before one is constructed.
std::uint8_t StdNand::QueryExpOnChipECCState(int block) {
    std::uint8_t state = m_bb_mgr_p != nullptr ? m_bb_mgr_p->QueryExpOnChipECCState(block) : std::uint8_t{ONCHIP_ECC_NONE};
    if (m_bHardwareECC) state = static_cast<std::uint8_t>(state | ONCHIP_ECC_EXPECTED);
    return state;
}

// Rounds up, so a partly filled piece counts as a whole one: 512 bytes give 1, 513 give 2 and 2112
// give 5. Zero bytes give 0.
int StdNand::GetNum512bPages(int bytes) { return (bytes + 511) / 512; }
