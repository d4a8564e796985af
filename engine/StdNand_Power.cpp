// Power up, identification and power down. Every job begins with PowerUp
// (supplies, pins, resets, the safety identifier loop, the bad block scan and
// the hand-over of its result to the scheme) and ends with PowerDown (a second
// scan that fails the sockets whose bad blocks changed during the job).
#include "StdNand.h"

#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "dbgprintf.h"
#include "hw/Bus.h"
#include "ose/ose.h"

namespace {
/// Socket adapters that use pin A19 themselves: power up leaves it alone there.
constexpr std::uint32_t kA19Adapters[] = {317, 318};

/// Appends the host's socket numbers ("1, " for index 3 ... "4, " for index 0)
/// of the sockets in `mask` to `text`.
void AppendSocketList(char* text, std::size_t size, std::uint32_t mask) {
    // The list runs from index 3 down to 0 so that host numbers rise: mask 0x9 appends "1, " and
    // then "4, ".
    for (int i = 3; i >= 0; --i) {
        if (mask & (1u << i)) {
            const std::size_t len = std::strlen(text);
            // The length is measured anew for each socket, and the bound is the room left, so a
            // full buffer cuts the list short instead of overrunning.
            if (len < size) std::snprintf(text + len, size - len, "%d, ", 4 - i);
        }
    }
}
}  // namespace

bool StdNand::AdapterKeepsA19() const {
    for (std::uint32_t a : kA19Adapters)
        if (m_DevParms_p->AdapterNum == a) return true;
    return false;
}

// --- power up ----------------------------------------------------------------------------

void StdNand::PowerUp() {
    dbgprintf("StdNand::PowerUp\n");
    if (!EngineReady(__LINE__)) return;
    SetUpPrePowerUp();
    FlashProgAPI* api = m_FlashProgAPI_p;
    // Bit 31 of the options puts supply 3 ahead of supply 1; supply 2 follows both in either
    // order.
    if (m_DevParms_p->AlgOptions & 0x80000000u) {
        api->Supply3Set(m_DevParms_p->Supply3, 0);
        api->Supply1Set(m_DevParms_p->Supply1, 0);
    } else {
        api->Supply1Set(m_DevParms_p->Supply1, 0);
        api->Supply3Set(m_DevParms_p->Supply3, 0);
    }
    api->Supply2Set(m_DevParms_p->Supply2, 1);
    SetUpPostPowerUp();
    m_QLStreamPos = ~static_cast<std::uint64_t>(0);
}

void StdNand::SetUpPrePowerUp() {
    dbgprintf("StdNand::SetUpPrePowerUp\n");
    if (!EngineReady(__LINE__)) return;
    FlashProgAPI* api = m_FlashProgAPI_p;
    m_DisabledDuts = 0;
    m_FirstOpFlags = 0xFF;
    m_bNewBadBlocksWritten = false;
    m_ChipECCState = 0xF0;
    m_DeviceEccOn = false;  // the devices power up with their on-chip ECC off
    ProgComparedForget();   // another power cycle: nothing is compared yet
    for (auto& left : m_BlockErrBitsLeft) left = 0xFFFFFFFFu;
    if (m_PrimaryBadBlockInfo_p != nullptr) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_SecondaryBadBlockInfo_p != nullptr) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);

    DriverSetUp();
    if (api->PinAvailQuery(m_pinSE)) api->PinLevelSet(m_pinSE, LOW, 0, 0);
    api->PinLevelSet(WP, LOW, 0, 0);
    if (!AdapterKeepsA19()) api->PinLevelSet(A19, LOW, 0, 0);
    CEHigh();
}

// The order matters: protection is lifted and the devices reset before they are identified, the
// scan fills the map, requested marks are merged into it, and only then does the scheme see it.
void StdNand::SetUpPostPowerUp() {
    dbgprintf("StdNand::SetUpPostPowerUp\n");
    if (!EngineReady(__LINE__)) return;
    FlashProgAPI* api = m_FlashProgAPI_p;
    hw::SpinWait(10000);
    SwitchToDie(0, nullptr);
    api->PinLevelSet(WP, HIGH, 0, 0);
    if (!AdapterKeepsA19()) api->PinLevelSet(A19, LOW, 0, 0);
    CEHigh();
    api->PowerStateSet(1);
    ose::delay(10);

    if (ResetDevice() != 0) RaiseError(553, __LINE__, "Unknown error calling ResetDie");
    // The result is not used here; mismatches have already gone through MisCompare inside the
    // loop.
    if (!m_bNoSafetyIDCheck) IDCheckLoop(256);
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0)
        RaiseError(553, __LINE__, "Unknown error calling BadBlockMemUpdate");

    // The scheme may ask for blocks to be turned bad. The map as scanned is kept
    // so that the marking writes only blocks that are not bad already.
    m_MarkBadMode = static_cast<std::uint32_t>(
        m_bb_mgr_p->GetBlocksToMarkBad(m_pMarkCnt, m_pMarkLists, m_pMarkPage, &m_MarkPageCnt));
    // Mode 2 leaves the map as scanned. In mode 0 the first Program also writes the marks onto the
    // devices; in mode 1 it does not, and they exist only in the table.
    if (m_MarkBadMode != 2 && m_PrimaryBadBlockInfo_p != nullptr) {
        if (m_pPowerUpBadBlockInfo != nullptr) {
            // Kept from a power-up without power-down: report it, and reuse the copy.
            RaiseError(553, __LINE__, "Memory Leak Detected");
        } else {
            // The engine owns this copy until PowerDown frees it.
            m_pPowerUpBadBlockInfo = static_cast<std::uint8_t*>(api->MemAlloc(m_DevBlocks));
            if (m_pPowerUpBadBlockInfo == nullptr)
                RaiseError(553, __LINE__, "No enough memory m_pPowerUpBadBlockInfo");
        }
        // WriteNewBadBlocks consults this copy: a byte of 0x02 makes it skip that block on socket
        // index 1 only.
        if (m_pPowerUpBadBlockInfo != nullptr)
            std::memcpy(m_pPowerUpBadBlockInfo, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        // Must follow the copy. Merged first, the requested blocks would look bad from the start
        // and WriteNewBadBlocks would skip them.
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    // The hand-over, in its fixed order.
    m_bb_mgr_p->NewDevicesNotify();
    ReportBadBlocksToScheme();
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify() != 0)
        RaiseError(553, __LINE__, "unexpected number or position of bad blocks see eventlog");

    if (ResetDevice() != 0) RaiseError(553, __LINE__, "Unknown error calling ResetDie");
    // Sectors still flagged as deselected by pre-programming are selected again before this job's
    // operations start.
    PreProgVeriBlocksFlagRestore();
}

void StdNand::DriverSetUp() {
    if (m_NandAPI_p->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_NandAPI_p->SetFPGADefaults();
        m_NandAPI_p->SM_InitNandParameters(&parms);
    }
    m_NandAPI_p->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
}

// Passes on each block that is bad on at least one socket, in ascending order with its socket
// mask, and stops at the first one the scheme refuses. After a merge this includes the requested
// blocks.
void StdNand::ReportBadBlocksToScheme() {
    if (m_PrimaryBadBlockInfo_p == nullptr) return;
    for (std::uint32_t b = 0; b < m_DevBlocks; ++b) {
        if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
        if (m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b) != 0) {
            RaiseError(553, __LINE__, "Unknown error calling ReportBadBlock");
            break;
        }
    }
}

void StdNand::InitAPIParams(NAND_API_PARMS* parms) {
    std::memset(parms, 0, sizeof *parms);
    // Counted in bus words, not bytes: 2048 main and 64 spare words give 2112 on either bus width.
    parms->PageSize = m_MainWords + m_SpareWords;
    // GenerateDevAddr uses one column byte for styles 0 and 1 and two for the others. Row bytes
    // make up the rest: 2 for style 0, 3 for style 1, 2 for styles 2 and 4, and 3 for styles 3, 5,
    // 6 and 7.
    switch (m_AleStyle) {
    case 0: parms->NumAddrBytes = 3; break;
    case 1: case 2: case 4: parms->NumAddrBytes = 4; break;
    case 3: case 5: case 6: case 7: parms->NumAddrBytes = 5; break;
    // The count stays 0 from the memset after this error.
    default: RaiseError(552, __LINE__, "m_AleStyle invalid"); break;
    }
    parms->TwoByteReadCmd = (m_DevParms_p->CmdFlags & 0x11) != 0 ? 1 : 0;
    parms->DataWidth = m_DataWidth;
    parms->WaitStates = m_WaitStates;
    parms->uSdelayBusyPoll = m_uSdelayBusyPoll;
}

// --- identification ----------------------------------------------------------------------

void StdNand::IdReadStart() {
    // Interrupts are held off for the address cycle alone; the guard ends with each cycle, so the
    // command latches run outside it.
    const bool irqOff = (m_DevParms_p->CmdFlags & 0x100) != 0;
    std::uint16_t zero[4] = {0, 0, 0, 0};
    auto cycle = [&] {
        if (irqOff) {
            hw::IrqOffGuard guard;
            m_NandAPI_p->AddrWriteSet(zero);
        } else {
            m_NandAPI_p->AddrWriteSet(zero);
        }
    };
    if (m_DevParms_p->AlgOptions & 0x2) {  // dummy identifier read first
        CmdLatch(0x90);
        cycle();
    }
    CmdLatch(0x90);
    cycle();
}

// Returns one bit per socket that differs, 0 when all agree: 0x05 means indexes 0 and 2. Each call
// reads the next identifier byte, so callers must ask in device order: manufacturer, device, then
// extras.
std::uint8_t StdNand::IdByteCompare(std::uint16_t expected) {
    CompareSet(expected, m_DataCompMask);
    return static_cast<std::uint8_t>(GangRead() & 0xFF);
}

bool StdNand::IDCheck() {
    dbgprintf("StdNand::IDCheck()\n");
    if (!EngineReady(__LINE__)) return false;
    SwitchToDie(0, nullptr);
    bool result = true;
    for (std::uint32_t d = 0; d < NumDies() && result; ++d) {
        SwitchToDie(d, nullptr);
        CELow();
        IdReadStart();
        const std::uint16_t mfr = m_DevParms_p->ManufacturerID;
        std::uint8_t fail = IdByteCompare(mfr);
        // MisCompare decides whether the run goes on: a true answer lets the check continue
        // despite the mismatch.
        if (fail != 0 && !MisCompare(IDCHECK, fail, 0, mfr)) result = false;
        if (result) {
            const std::uint16_t dev = m_DevParms_p->DeviceID;
            fail = IdByteCompare(dev);
            if (fail != 0 && !MisCompare(IDCHECK, fail, 0, dev)) return false;
        }
        for (std::uint32_t n = 0; n < m_NumExtraIDs && n < 10 && result; ++n) {
            fail = IdByteCompare(m_ExtraID[n]);
            // The reported address tells which extra byte failed; the third one shows as 0xED02.
            if (fail != 0 && !MisCompare(IDCHECK, fail, 0xED00 + n, m_ExtraID[n])) return false;
        }
    }
    if (ResetDevice() != 0) result = false;
    return result;
}

// Repeats the identifier read on each die, comparing only the manufacturer and device bytes, and
// stops at the first mismatch that MisCompare does not let pass.
bool StdNand::IDCheckLoop(int count) {
    char text[120];
    std::snprintf(text, sizeof text, "StdNand::IDCheckLoop: count = %d", count);
    Post(text);
    SwitchToDie(0, nullptr);
    CompareMaskSet(m_DataCompMask);
    bool result = true;
    for (std::uint32_t d = 0; d < NumDies() && result; ++d) {
        SwitchToDie(d, nullptr);
        for (int k = 0; k < count; ++k) {
            CELow();
            IdReadStart();
            // The level alternates between passes, so a value merely lingering on the data lines
            // does not stay the same from one pass to the next.
            m_NandAPI_p->SetDataPins((k % 2 == 0) ? 0xFFFF : 0x0000, true);
            std::uint16_t expected = m_DevParms_p->ManufacturerID;
            std::uint8_t fail = IdByteCompare(expected);
            if (fail == 0) {
                // The device byte is read only after the manufacturer byte matched, so `expected`
                // holds the value that failed when it is reported below.
                expected = m_DevParms_p->DeviceID;
                fail = IdByteCompare(expected);
            }
            if (fail != 0) {
                if (!MisCompare(IDCHECK, fail, 0, expected)) result = false;
                std::snprintf(text, sizeof text, "StdNand::IDCheckLoop(): failed on socket(s): ");
                AppendSocketList(text, sizeof text, fail);
                Post(text);
            }
            if ((m_DevParms_p->ResetFlags & 0x2) && ResetDie() != 0) result = false;
            // Leaves the pass loop with the chip still enabled; the CEHigh after both loops covers
            // this exit.
            if (!result) break;
            CEHigh();
        }
    }
    CEHigh();
    if (ResetDevice() != 0) result = false;
    return result;
}

// --- power down ------------------------------------------------------------------------------

void StdNand::PowerDown() {
    dbgprintf("StdNand::PowerDown()\n");
    if (!EngineReady(__LINE__)) return;
    FlashProgAPI* api = m_FlashProgAPI_p;
    // However the re-scan ends, an error in it included, the devices go off.
    ClosingSteps off([this] { PowerDownClose(); });
    SwitchToDie(0, nullptr);
    ResetDevice();

    std::uint32_t changed = 0;
    if (m_bCheckBBMarkInDataFile && api->SysEventCheck() == 0 && m_PrimaryBadBlockInfo_p != nullptr &&
        m_SecondaryBadBlockInfo_p != nullptr && BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
        // The re-scan is compared with what the devices should now hold: blocks the
        // scheme asked to turn bad count as bad unless their marks were to be
        // written at the first program and no program wrote them.
        if (m_MarkBadMode == 1 || (m_MarkBadMode == 0 && (m_bReadDone || !m_bNewBadBlocksWritten)))
            AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
        m_bReadDone = false;
        const std::uint32_t active = ::ActiveDUTMaskGet() & 0xF;
        for (std::uint32_t b = 0; b < m_DevBlocks; ++b) {
            const std::uint32_t diff = (m_PrimaryBadBlockInfo_p[b] ^ m_SecondaryBadBlockInfo_p[b]) & active;
            if (diff == 0) continue;
            char text[120];
            std::snprintf(text, sizeof text, "Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n",
                          static_cast<int>(b), static_cast<unsigned>(m_PrimaryBadBlockInfo_p[b]),
                          static_cast<unsigned>(m_SecondaryBadBlockInfo_p[b]));
            Post(text);
            changed |= diff;
        }
    }
    if (changed != 0) MisCompare(READ, static_cast<std::uint8_t>(changed), 0, 0);
}

void StdNand::PowerDownClose() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    m_bReadDone = false;
    m_bNewBadBlocksWritten = false;
    if (m_PrimaryBadBlockInfo_p != nullptr) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_SecondaryBadBlockInfo_p != nullptr) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_pPowerUpBadBlockInfo != nullptr) {
        api->MemFree(m_pPowerUpBadBlockInfo);
        m_pPowerUpBadBlockInfo = nullptr;
    }
    if (m_pMarkPage != nullptr) std::memset(m_pMarkPage, 0xFF, m_PageBytes);
    m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_pMarkCnt, m_pMarkLists);
    // The blocks pre-programmed in this power-up go back into the host's selection
    // as the job ends (the next power-up does it again for a job that never powered down).
    PreProgVeriBlocksFlagRestore();

    CEHigh();
    api->PinLevelSet(WP, LOW, 0, 0);
    hw::SpinWait(1000);
    api->PowerStateSet(0);
    api->Supply1Set(0, 0);
    api->Supply2Set(0, 0);
    api->Supply3Set(0, 1);
    if (m_NandAPI_p->SpeedUpInstalled()) m_NandAPI_p->QL_Reset();
}

// --- operations that only select die 0 ----------------------------------------------------------

int StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    // A missing driver is passed over here, and the answer is 0 either way.
    if (m_NandAPI_p != nullptr) SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::VerifySecProt() {
    if (m_NandAPI_p != nullptr) SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::ReadSecProt() {
    if (m_NandAPI_p != nullptr) SwitchToDie(0, nullptr);
    return 0;
}
