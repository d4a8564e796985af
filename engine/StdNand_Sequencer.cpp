// Program, verify and blank check on the FPGA sequencer.
//
// Given the page in page memory and an address record, the sequencer programs or
// compares one page on every socket by itself. The page loops alternate between
// the two page buffers and the two address records: while the sequencer works on
// one page, the engine copies the next page and its address into the other
// buffer, and takes the result of the page one step later. A result is taken
// only when an operation was started, and it is reported with the page that
// operation worked on. Pages with per-socket data (the scheme's tables and
// headers) go out through the processor's own cycles with the sequencer's pin
// routing switched off, and their program status is read as on the processor
// path.
//
// "Verify Level" shortens the sequencer verify and blank check to the first
// pages of each block.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "dbgprintf.h"
#include "hw/Bus.h"

StdNand::SmPageLoop::~SmPageLoop() {
    if (m_nand.m_bSmPending) {
        // The loop stopped with an operation under way: wait for its end, so that
        // no processor cycle meets a running sequencer; the host asked to stop.
        HostNoThrowScope noThrow;
        m_nand.m_bSmPending = false;
        (void)m_nand.m_NandAPI_p->SM_VerData_GetResult();
    }
    m_nand.m_bSmPageLoop = false;
}

bool StdNand::ProcessorPath() const {
    return (m_DevParms_p->AlgOptions & 0x4) != 0 || !m_NandAPI_p->SpeedUpInstalled();
}

void StdNand::SmPortDummyRead() {
    CEHigh();
    (void)GangRead();
    CELow();
}

bool StdNand::SmAddressSet(DEV_OP_E op, u32 b, u32 dieBlk[4], u32 p, bool second) {
    // A socket whose block cannot be addressed sits the block out before its pages
    // start; should one still be active here, it gets no row: it fails and sits the
    // rest of the job out, as on the processor path.
    if (!ExcludeUnaddressable(op, dieBlk, DeviceAddrCompute(b, p))) return false;
    u32 rec[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(dieBlk, p, rec);
    m_NandAPI_p->SM_SetNandAddr(rec, second);
    return true;
}

std::uint8_t StdNand::SmTakeResult(bool compare) {
    if (!m_bSmPending) return 0;
    m_bSmPending = false;
    return compare ? m_NandAPI_p->SM_VerData_GetResult() : m_NandAPI_p->SM_ProgData_GetResult();
}

bool StdNand::SmReport(u32 b, u32 page, u8 res, DEV_OP_E op, bool direct, const char* text) {
    if (res == 0) return true;
    u16 fail = res;
    if (op == VERIFY) fail = ProcessVerifyBitFail(b, page, res, nullptr);
    if (fail == 0) return true;
    dbgprintf(text, static_cast<int>(b), static_cast<int>(page));
    const u32 address = DeviceAddrCompute(b, page);
    const u8 mask = static_cast<u8>(fail & 0xFF);
    if (direct) return m_FlashProgAPI_p->SocketFailReport(op, mask, address, 0);
    const u16 expected = op == PROGRAM ? static_cast<u16>(m_ReadyBitMask | 0x80) : 0;
    return MisCompare(op, mask, address, expected);
}

int StdNand::SmProgramSetPage(u32 b, u32 dieBlk[4], u32 p, u8* data[4], u32 words, int input) {
    m_NandAPI_p->SM_ResetSwitchMask();
    const u32 polls = m_DevParms_p->ProgTimeout;
    int result = 0;
    // A failed address phase leaves the page unwritten.
    if (BlkAddSet(0x80, false, b, dieBlk, p, polls, false) == 0) {
        PageProgramSet(data, words);
        CmdLatch(0x10);
        hw::SpinWait(10);
        if (BusyWait(static_cast<int>(polls), PROGRAM, DeviceAddrCompute(b, p), true) != 0)
            result = 6;
        else
            result = ProcessorProgResult(b, p);  // ready is not passed: the page's status
    }
    m_NandAPI_p->SM_SetSwitchMask(2, input);
    return result;
}

int StdNand::SmVerifySetPage(u32 b, u32 dieBlk[4], u32 p, u8* data[4], u32 words, int input) {
    m_NandAPI_p->SM_ResetSwitchMask();
    const bool irqOff = (m_DevParms_p->AlgOptions & 0x40000000u) != 0;
    int result = PageReadSetup(b, dieBlk, p, irqOff);
    if (result == 0) result = PageVerifySet(b, p, data, words);
    m_NandAPI_p->SM_SetSwitchMask(2, input);
    return result;
}

// --- program ------------------------------------------------------------------------------------

int StdNand::Program_SM(ImagePageInfo& img) {
    const u32 firstBlk = img.beg_sector;
    const u64 end = std::min<u64>(u64(firstBlk) + img.num_sectors, m_bb_mgr_p->NumBlocksProgGet());
    dbgprintf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(firstBlk), static_cast<int>(end) - 1);
    if (end <= firstBlk) return 0;
    if (ResetDevice() != 0) return 6;
    CELow();
    if (m_FlashProgAPI_p->SysEventCheck() != 0) return 1;

    int result = 0;
    {
        SmPageLoop loop(*this);
        SmPortDummyRead();
        m_NandAPI_p->SM_Clear();
        m_NandAPI_p->SM_SetInterleavedVerify(m_bVerifyAfterProg);
        m_bSmInterleaved = m_bVerifyAfterProg;
        CompareMaskSet(m_DataCompMask);
        for (u64 blk = firstBlk; blk < end && result == 0; ++blk) {
            const u32 b = static_cast<u32>(blk);
            if (m_FlashProgAPI_p->SysEventCheck() != 0) {
                result = 1;
                break;
            }
            if (!m_FlashProgAPI_p->SectorSelectGet(1, static_cast<u32>(b + m_SectorOffset))) continue;
            BlockPlace at = PlaceBlock(b);
            m_NandAPI_p->SM_ResetSwitchMask();
            const u8 eccState = QueryExpOnChipECCState(static_cast<int>(b));
            const bool onChipEcc = eccState != 0;
            SetChipECC(eccState);
            // The device writes its own parity into the spare area of such a block,
            // so a read-back compare of the whole page cannot hold: the block goes
            // without the interleaved compare and the verify step compares its pages
            // without their spare area.
            const bool interleaved = m_bVerifyAfterProg && !onChipEcc;
            if (interleaved != m_bSmInterleaved) {
                m_NandAPI_p->SM_SetInterleavedVerify(interleaved);
                m_bSmInterleaved = interleaved;
            }
            result = OnEachDieOf(at, [&] { return ProgramBlock_SM(img, b, at.dieBlk) != 0 ? 6 : 0; });
        }
        m_NandAPI_p->SM_ResetSwitchMask();
    }
    if (result == 0) result = ProgStatusCheck();
    if (ResetDevice() != 0) result = 6;
    return result;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& img, u32 b, u32 dieBlk[4]) {
    CheckBlockFreePages(img, b);
    m_NandAPI_p->SM_SetSwitchMask(2, 1);
    const u32 unitBytes = m_DataWidth / 8u;
    bool second = false;
    int result = 0;
    for (u32 p = 0; p < m_PagesPerBlock && result == 0; ++p) {
        if (SkipPageAsFree(b, p)) continue;
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(b, p, mode, data, img);
        if (!RefuseUnaddressableData(PROGRAM, b, p, dieBlk, mode, data)) {
            result = 6;
            break;
        }
        const u8 mask = CheckDutlife(mode, data) & 0x0F;
        if (mask == 0) continue;
        SocketRestriction only(*this, mask);
        if (!only.ok()) continue;
        CheckPageImageMarks(b, p, words, data, mode);

        if (!SmAddressSet(PROGRAM, b, dieBlk, p, second)) {
            result = 6;
            break;
        }
        const bool gang = mode == BadBlockMgr::DATA_MODE_GANG;
        if (gang) m_NandAPI_p->CopyData2BRAM(data[0], second, words * unitBytes);
        // The previous page's program ends here; a stop takes effect once this page is started.
        result = GetProgResult(b, dieBlk, p);
        if (gang) {
            m_NandAPI_p->SM_DataWriteBuff8(words, second);
            m_bSmPending = true;
            m_SmPendingPage = p;
            m_SmPendingSockets = static_cast<u8>(::ActiveDUTMaskGet() & 0x0F);
        } else {
            const int r = SmProgramSetPage(b, dieBlk, p, data, words, 1);
            if (result == 0) result = r;
        }
        second = !second;
    }
    if (result == 0) result = GetProgResult(b, dieBlk, m_PagesPerBlock - 1);
    m_NandAPI_p->SM_ResetSwitchMask();
    return result;
}

// --- verify -------------------------------------------------------------------------------------------

int StdNand::Verify_SM(ImagePageInfo& img) {
    const u32 pages = m_PagesPerBlock / m_VerifyPageStep;
    const u32 firstBlk = img.beg_sector;
    const u32* curOp = m_FlashProgAPI_p->CurOpPtrGet();
    const u32 limit = (curOp != nullptr && *curOp == HostOp::READ) ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    const u64 end = std::min<u64>(u64(firstBlk) + img.num_sectors, limit);
    dbgprintf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(firstBlk), static_cast<int>(end) - 1);
    if (pages != m_PagesPerBlock)
        dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", static_cast<int>(pages));
    if (end <= firstBlk) return 0;
    // The verify step after a program that compared its pages as it wrote them
    // leaves out those pages, and only those: the scheme's per-socket pages, pages
    // written by the processor and every page when no program of this power cycle
    // compared it are read back here.
    const bool leaveOutCompared = m_bVerifyAfterProg && curOp != nullptr && *curOp == HostOp::VERIFY;
    if (leaveOutCompared) dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
    struct Note {
        StdNand& n;
        ~Note() {
            n.m_bSmLeaveOutCompared = false;
            if (n.m_VerifyPagesLeftOut == 0) return;
            if (n.m_VerifyPagesCompared == 0)
                std::snprintf(n.m_VerifyNote, sizeof n.m_VerifyNote,
                              "skipped: the program compared each of its %u pages as it wrote them",
                              static_cast<unsigned>(n.m_VerifyPagesLeftOut));
            else
                std::snprintf(n.m_VerifyNote, sizeof n.m_VerifyNote,
                              "compared %u page%s; the program compared the other %u as it wrote them",
                              static_cast<unsigned>(n.m_VerifyPagesCompared), n.m_VerifyPagesCompared == 1 ? "" : "s",
                              static_cast<unsigned>(n.m_VerifyPagesLeftOut));
        }
    } note{*this};
    m_bSmLeaveOutCompared = leaveOutCompared;
    if (ResetDevice() != 0) return 6;
    if (m_FlashProgAPI_p->SysEventCheck() != 0) return 1;

    int result = 0;
    {
        SmPageLoop loop(*this);
        SmPortDummyRead();
        CELow();
        m_NandAPI_p->SM_Clear();
        m_NandAPI_p->SM_SetSwitchMask(2, 1);
        CompareMaskSet(m_DataCompMask);
        for (u64 blk = firstBlk; blk < end && result == 0; ++blk) {
            const u32 b = static_cast<u32>(blk);
            if (!m_FlashProgAPI_p->SectorSelectGet(1, static_cast<u32>(b + m_SectorOffset))) continue;
            if (m_FlashProgAPI_p->SysEventCheck() != 0) {
                result = 1;
                break;
            }
            BlockPlace at = PlaceBlock(b);
            m_NandAPI_p->SM_ResetSwitchMask();
            SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
            m_NandAPI_p->SM_SetSwitchMask(2, 1);
            result = OnEachDieOf(at, [&] { return VerifyBlock_SM(img, b, at.dieBlk) != 0 ? 11 : 0; });
        }
        m_NandAPI_p->SM_ResetSwitchMask();
    }
    if (ResetDevice() != 0) result = 11;
    return result;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& img, u32 b, u32 dieBlk[4]) {
    m_PageErrBitsLimit = std::min(m_PageErrorBitsAllowed, m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b)));
    for (int i = 0; i < kSockets; ++i)
        m_BlockErrBitsLeft[i] = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
    const u32 skip = QueryExpOnChipECCState(static_cast<int>(b)) != 0 ? m_SpareWords : 0;
    const u32 pages = m_PagesPerBlock / m_VerifyPageStep;
    const u32 unitBytes = m_DataWidth / 8u;
    const char* const failText = "Verify fail, blk %d, page %d\n";
    bool second = false;
    int result = 0;
    for (u32 p = 0; p < pages && result == 0; ++p) {
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(b, p, mode, data, img);
        if (!RefuseUnaddressableData(VERIFY, b, p, dieBlk, mode, data)) {
            result = 11;
            break;
        }
        const u8 mask = CheckDutlife(mode, data) & 0x0F;
        if (mask == 0) continue;
        SocketRestriction only(*this, mask);
        if (!only.ok()) continue;
        const u32 n = words > skip ? words - skip : 0;
        if (m_bSmLeaveOutCompared && mode == BadBlockMgr::DATA_MODE_GANG && ProgComparedOnActive(b, p)) {
            ++m_VerifyPagesLeftOut;
            continue;
        }
        ++m_VerifyPagesCompared;

        if (!SmAddressSet(VERIFY, b, dieBlk, p, second)) {
            result = 11;
            break;
        }
        const bool gang = mode == BadBlockMgr::DATA_MODE_GANG;
        if (gang) m_NandAPI_p->CopyData2BRAM(data[0], second, words * unitBytes);
        // The previous compare's result, reported with the page it compared.
        const u32 prev = m_SmPendingPage;
        const u8 res = SmTakeResult(true);
        if (!SmReport(b, prev, res, VERIFY, false, failText)) result = 11;
        if (gang) {
            m_NandAPI_p->SM_DataCompareBuff8(n, second, true);
            m_bSmPending = true;
            m_SmPendingPage = p;
        } else {
            const int r = SmVerifySetPage(b, dieBlk, p, data, n, 1);
            if (result == 0) result = r;
        }
        second = !second;
    }
    if (result == 0) {
        const u32 prev = m_SmPendingPage;
        const u8 res = SmTakeResult(true);
        if (!SmReport(b, prev, res, VERIFY, false, failText)) result = 11;
    }
    return result;
}

// --- what the programs compared ---------------------------------------------------------------------

void StdNand::ProgComparedNote(u32 b, u32 p, u8 sockets) {
    if (b >= m_ImgBlocks || p >= m_PagesPerBlock || sockets == 0) return;
    const std::size_t entries = std::size_t(m_ImgBlocks) * m_PagesPerBlock;
    if (m_pProgCompared == nullptr) {
        // Without the memory nothing is noted, and the verify compares every page.
        m_pProgCompared = static_cast<u8*>(m_FlashProgAPI_p->MemAlloc(static_cast<u32>(entries)));
        if (m_pProgCompared == nullptr) return;
        std::memset(m_pProgCompared, 0, entries);
    }
    u8& e = m_pProgCompared[std::size_t(b) * m_PagesPerBlock + p];
    e = static_cast<u8>(e | (sockets & 0x0F));
}

bool StdNand::ProgComparedOnActive(u32 b, u32 p) const {
    if (m_pProgCompared == nullptr || b >= m_ImgBlocks || p >= m_PagesPerBlock) return false;
    const u8 active = static_cast<u8>(::ActiveDUTMaskGet() & 0x0F);
    const u8 compared = m_pProgCompared[std::size_t(b) * m_PagesPerBlock + p];
    return active != 0 && (active & ~compared) == 0;
}

void StdNand::ProgComparedForget() {
    if (m_pProgCompared != nullptr) std::memset(m_pProgCompared, 0, std::size_t(m_ImgBlocks) * m_PagesPerBlock);
}

// --- blank check ------------------------------------------------------------------------------------

int StdNand::BlankCheck_SM() {
    dbgprintf("StdNand::BlankCheck_SM()\n");
    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    const bool narrowed = m_bb_mgr_p->BBMDisturbBlankCheck();
    HostBlock window(m_FlashProgAPI_p, narrowed ? 2 * m_PageBytes : 0);
    ImagePageInfo win{};
    if (narrowed && !BlankCheckWindowOpen(window.get(), win)) return 3;
    const u32 pages = m_PagesPerBlock / m_VerifyPageStep;
    const u32 words = m_MainWords + m_SpareWords;
    const u32 bytes = words * (m_DataWidth / 8u);
    if (pages != m_PagesPerBlock)
        dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", static_cast<int>(pages));
    if (ResetDevice() != 0) return 3;
    if (m_FlashProgAPI_p->SysEventCheck() != 0) return 1;

    auto start = [&] {
        SmPortDummyRead();
        CELow();
        m_NandAPI_p->SM_Clear();
        m_NandAPI_p->SM_SetSwitchMask(2, 1);
        CompareMaskSet(m_DataCompMask);
    };
    start();
    {
        // The erased page the sequencer compares with, in the first page buffer.
        HostBlock ones(m_FlashProgAPI_p, bytes + 10);
        if (ones.get() == nullptr) {
            RaiseError(553, __LINE__, "No Enough Memory!");
            m_NandAPI_p->SM_ResetSwitchMask();
            return 3;
        }
        std::memset(ones.get(), 0xFF, bytes + 10);
        m_NandAPI_p->CopyData2BRAM(ones.get(), false, bytes);
    }
    start();

    int result = 0;
    {
        SmPageLoop loop(*this);
        for (u32 b = 0; b < n && result == 0; ++b) {
            if (!m_FlashProgAPI_p->SectorSelectGet(1, static_cast<u32>(b + m_SectorOffset))) continue;
            if (m_FlashProgAPI_p->SysEventCheck() != 0) {
                result = 1;
                break;
            }
            const u8 mask = BlankCheckSockets(narrowed, win, b);
            if (mask == 0) continue;
            // The scheme's sockets, less those that cannot address the block (nothing to check there).
            BlockPlace at = PlaceBlock(b);
            result = OnEachDieOf(at, [&] {
                for (u32 p = 0; p < pages; ++p) {
                    if (!SmAddressSet(BLANKCHECK, b, at.dieBlk, p, false)) return 3;
                    m_NandAPI_p->SM_DataCompareBuff8(words, false, true);
                    const u8 res = m_NandAPI_p->SM_VerData_GetResult();
                    if (res == 0) continue;
                    dbgprintf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(b), static_cast<int>(p));
                    if (!MisCompare(BLANKCHECK, res, DeviceAddrCompute(b, p), 0xFFFF)) return 3;
                }
                return 0;
            }, mask);
        }
        m_NandAPI_p->SM_ResetSwitchMask();
    }
    if (ResetDevice() != 0) result = 3;
    return result;
}
