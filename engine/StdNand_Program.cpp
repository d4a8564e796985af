// Program: an image window into the devices of every active socket, on the
// processor path. Each logical block goes where the bad block scheme places it
// on each socket; each page's data comes from the scheme (the image itself, or
// one buffer per socket for the scheme's own tables and headers). The status of
// a page is collected when the next page starts, so that the devices program
// while the engine prepares the next page, and the last page's at the end; a
// failure is always reported with the address of the page whose program failed.
//
// Free pages: with "Skip Free Pages" or "Skip Last Free Space" the engine scans
// each block's page data once per job and leaves all-0xFF pages unprogrammed.
// The scan's memory belongs to one job: it starts afresh with the first program
// or verify after a power-up, so a later job with another image never skips
// pages that now hold data.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "dbgprintf.h"
#include "hw/Bus.h"

// --- the operation ----------------------------------------------------------------------

int StdNand::Program(ImagePageInfo& img) {
    if (!EngineReady(__LINE__)) return 6;
    SwitchToDie(0, nullptr);
    FreePageScanBegin();
    const bool first = (m_FirstOpFlags & 0x01) != 0;
    // A refused image touches nothing: the first-program work stays to be done.
    if (!ImageTailCheck(img, first)) return 6;
    // The first-program work (marks, zero fill, pre-programmed blocks) runs once
    // per power-up, however this program ends.
    ClosingSteps firstDone([this] { m_FirstOpFlags = static_cast<u8>(m_FirstOpFlags & ~0x01); });

    // New bad block marks that the scheme asked for go on at the first program.
    if (first && m_MarkBadMode == 0) WriteNewBadBlocks();

    if (ResetDevice() != 0) return 6;
    CELow();

    if (first) {
        u32 fill = 0;
        if (!m_FlashProgAPI_p->SFValueGet("Fill bad block with zero", &fill)) fill = 0;
        if (m_bb_mgr_p->FillBadBlocksWithZeros()) fill = 1;
        if (fill == 1) FillBadBlock();
        u32 type = 0;
        if (m_FlashProgAPI_p->SFValueGet("Bad block handling type", &type) && type == 88) MarkBadBlock();
        const int pre = PreProgVeriBlocks();
        if (pre != 0) return pre;
    }

    int result;
    if (ProcessorPath())
        result = Program_Std(img);
    else if (IsSupported(ALG_SUPPORT_QL, nullptr) && img.data_source == 4)
        result = PV_QL(img, PROGRAM);
    else
        result = Program_SM(img);
    if (result == 0 && m_pOtpInfo != nullptr) {
        result = ProgramOTP(img);
        if (result == 0 && ResetDevice() != 0) result = 6;
    }
    return result;
}

bool StdNand::ImageTailCheck(ImagePageInfo& img, bool first) {
    const u64 count = m_bb_mgr_p->NumBlocksProgGet();
    const u64 winEnd = u64(img.beg_sector) + img.num_sectors;
    if (winEnd <= count || img.beg_data_p == nullptr || img.end_data_p < img.beg_data_p) return true;
    // The blocks past the scheme's count as the window holds them (the page data's
    // own mapping: device byte address less the window's start). Blocks the scheme
    // programs itself before the main pass are not left out.
    const u64 blockBytes = u64(m_PageBytes) * m_PagesPerBlock;
    const u64 winBytes = u64(img.end_data_p - img.beg_data_p) + 1;
    const u64 start = img.begAddr();
    const u64 firstLeft = std::max<u64>(img.beg_sector, count);
    const int preProg = m_bb_mgr_p->GetNumBlocksPreProg();
    bool data = false;
    for (u64 blk = firstLeft; blk < winEnd && !data; ++blk) {
        bool programmed = false;
        for (int i = 0; i < preProg && !programmed; ++i) {
            u32 phys[kSockets] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
            programmed = m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys) == blk;
        }
        // The OTP pages' sectors (after the blocks in the sector table) hold the OTP
        // operation's data, not image data past the scheme's blocks.
        for (int k = 0; k < OtpCount() && !programmed; ++k) programmed = m_pOtpInfo->Entries[k].Sector == blk;
        const u64 from = blk * blockBytes, to = from + blockBytes;
        if (programmed || to <= start) continue;
        const u64 lo = std::max(from, start) - start, hi = std::min(to - start, winBytes);
        for (u64 k = lo; k < hi && !data; ++k) data = img.beg_data_p[k] != 0xFF;
    }
    if (data) {
        const char* sizeText = m_FlashProgAPI_p->JobInfoStrGet(18);
        const u64 given = sizeText != nullptr ? std::strtoull(sizeText, nullptr, 10) : 0;
        char text[160];
        std::snprintf(text, sizeof text,
                      "User data image size exceeds maximum available size (%llu bytes provided, %llu bytes max)",
                      static_cast<unsigned long long>(std::max(given, start + winBytes)),
                      static_cast<unsigned long long>(count * blockBytes));
        RaiseError(41, __LINE__, text);
        return false;
    }
    if (first) {
        char text[160];
        std::snprintf(text, sizeof text, "%llu erased image blocks beyond the %llu blocks the scheme places are left out",
                      static_cast<unsigned long long>(winEnd - firstLeft),
                      static_cast<unsigned long long>(count));
        Post(text);
    }
    return true;
}

int StdNand::Program_Std(ImagePageInfo& img) {
    const u32 firstBlk = img.beg_sector;
    dbgprintf("StdNand::Program() blk %d to %d\n", static_cast<int>(firstBlk),
              static_cast<int>(firstBlk + img.num_sectors - 1));
    const u64 end = std::min<u64>(u64(firstBlk) + img.num_sectors, m_bb_mgr_p->NumBlocksProgGet());

    int result = 0;
    if (ResetDevice() != 0) result = 6;
    CELow();
    m_bImageMarkPass = false;
    m_bProgPending = false;

    for (u64 blk = firstBlk; blk < end && result == 0; ++blk) {
        const u32 b = static_cast<u32>(blk);
        if (m_FlashProgAPI_p->SysEventCheck() != 0) {
            result = 1;
            break;
        }
        if (!m_FlashProgAPI_p->SectorSelectGet(1, static_cast<u32>(b + m_SectorOffset))) continue;
        BlockPlace at = PlaceBlock(b);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        result = OnEachDieOf(at, [&] { return ProgramBlock_Std(img, b, at.dieBlk) != 0 ? 6 : 0; });
    }
    if (result == 0) result = ProgStatusCheck();
    if (ResetDevice() != 0) result = 6;
    if (result == 0) m_bImageMarkPass = true;
    return result;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& img, u32 b, u32 dieBlk[4]) {
    CheckBlockFreePages(img, b);
    const u32 progPolls = m_DevParms_p->ProgTimeout;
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
        // Sockets without data sit this page out and come back after it, on every exit.
        SocketRestriction only(*this, mask);
        if (!only.ok()) continue;  // none of those sockets is active

        CheckPageImageMarks(b, p, words, data, mode);

        // The previous page's program ends here.
        result = CollectPendingProgram(dieBlk);
        if (result != 0) break;
        if (BlkAddSet(0x80, false, b, dieBlk, p, progPolls, false) != 0) {
            result = 2;
            break;
        }
        if (mode == BadBlockMgr::DATA_MODE_GANG)
            PageProgramGang(data[0], words);
        else
            PageProgramSet(data, words);
        CmdLatch(0x10);
        hw::SpinWait(10);
        m_bProgPending = true;
        m_ProgPendingBlk = b;
        m_ProgPendingPage = p;
        if (m_DevParms_p->CmdFlags & 0x1000) result = CollectPendingProgram(dieBlk);
    }
    return result;
}

int StdNand::CollectPendingProgram(u32 dieBlk[4]) {
    if (!m_bProgPending) return 0;  // nothing programmed since the reset
    m_bProgPending = false;
    return GetProgResult(m_ProgPendingBlk, dieBlk, m_ProgPendingPage);
}

void StdNand::CheckPageImageMarks(u32 b, u32 p, u32 words, u8* data[4], u32 mode) {
    if (!m_bCheckBBMarkInDataFile || m_bImageMarkPass) return;
    for (int j = 0; j < GetBBMarkPages(static_cast<int>(b)); ++j) {
        if (GetRealBBMarkPage(static_cast<int>(b), j) != static_cast<int>(p)) continue;
        u16* pattern = nullptr;
        if (m_bb_mgr_p->HasSpecialBBmark())
            pattern = m_bb_mgr_p->GetSpecialBBmark();
        else if (m_DataWidth == 16 && words < 0x400)
            pattern = default_BBmark_16bitsmallpage;
        CheckImageBadBlkmark(words, data, mode, b, p, pattern);
        break;
    }
}

// --- status -----------------------------------------------------------------------------

std::uint16_t StdNand::PollProgStatus(u32 polls) {
    if (!(m_DevParms_p->AlgOptions & 0x2)) {
        // One gang read per poll and 10 idle loop turns after each that is not 0.
        std::uint32_t last = 0;
        hw::bus().pollRunUntilZero(m_NandAPI_p->m_GangSkt_p.addr(), 2, polls, 10, &last);
        return static_cast<u16>(last);
    }
    u16 fail = 0;
    for (u32 n = 0; n < polls; ++n) {
        fail = GangRead();
        if (fail == 0) break;
        if (m_DevParms_p->AlgOptions & 0x2) CmdLatch(0x70);
        hw::SpinWait(10);
    }
    return fail;
}

int StdNand::GetProgResult(u32 logBlk, u32 dieBlk[4], u32 page) {
    if (!m_bSmPageLoop) return ProcessorProgResult(logBlk, page);
    // The sequencer's program of an earlier page: taken only when one was started,
    // and reported with the page it programmed.
    const u32 programmed = m_SmPendingPage;
    const bool started = m_bSmPending;
    const u8 fail = SmTakeResult(false);
    // With interleaved verify the program read the page back: compared on the
    // sockets that neither failed nor timed out.
    if (started && m_bSmInterleaved)
        ProgComparedNote(logBlk, programmed, static_cast<u8>(m_SmPendingSockets & ~(fail | (fail >> 4))));
    if (fail == 0) return 0;
    dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(logBlk), static_cast<int>(programmed));
    return SmReport(logBlk, programmed, fail, PROGRAM, false, "") ? 0 : 6;
}

int StdNand::ProcessorProgResult(u32 logBlk, u32 page) {
    // Ready, not write-protected and not failed: the ready bit, bit 7 and bit 0.
    const u16 value = static_cast<u16>(m_ReadyBitMask | 0x80);
    CompareSet(value, static_cast<u16>(~(m_ReadyBitMask | 0x81)));
    if (m_uSdelayBusyPoll != 0) hw::SpinWait(m_uSdelayBusyPoll * 10);
    CmdLatch(0x70);
    const u16 fail = PollProgStatus(m_DevParms_p->ProgTimeout);
    if ((fail & 0xFF) != 0) {
        dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(logBlk), static_cast<int>(page));
        if (!MisCompare(PROGRAM, static_cast<u8>(fail & 0xFF), DeviceAddrCompute(logBlk, page), value)) return 6;
    }
    return 0;
}

int StdNand::ProgStatusCheck() {
    const u16 value = static_cast<u16>(m_ReadyBitMask | 0x80);
    // The last page programmed on the processor path, reported with its own
    // address. Without a pending page the polls only wait: a status that still
    // shows a failure belongs to a page reported already.
    const bool pending = m_bProgPending;
    m_bProgPending = false;
    CmdLatch(0x70);
    CompareSet(value, static_cast<u16>(~(m_ReadyBitMask | 0x81)));
    const u16 fail = PollProgStatus(m_DevParms_p->ProgTimeout);
    if (!pending || (fail & 0xFF) == 0) return 0;
    const u32 address = DeviceAddrCompute(m_ProgPendingBlk, m_ProgPendingPage);
    return MisCompare(PROGRAM, static_cast<u8>(fail & 0xFF), address, value) ? 0 : 6;
}

// --- shared by the program, verify and blank check paths ----------------------------------

std::uint8_t StdNand::CheckDutlife(u32 mode, u8* data[4]) {
    if (mode == BadBlockMgr::DATA_MODE_GANG) return data[0] != nullptr ? 0xFF : 0;
    u8 missing = 0;
    for (int i = 0; i < kSockets; ++i)
        if (data[i] == nullptr) missing = static_cast<u8>(missing | (1u << i));
    if (missing == 0x0F) return 0;
    if (missing == 0) return 0xFF;
    const u8 active = static_cast<u8>(::ActiveDUTMaskGet() & 0x0F);
    const u8 left = static_cast<u8>(active & ~missing);
    return left == active ? 0xFF : left;
}

void StdNand::GenerateDevAddr(u32 dieBlk[4], u32 page, u32 rec[5]) {
    if (m_AleStyle > 7) return;
    const bool shortCol = m_AleStyle <= 1;
    for (int k = 0; k < 5; ++k) rec[k] = 0;
    for (int i = 0; i < kSockets; ++i) {
        const u32 row = dieBlk[i] * m_PagesPerBlock + page;
        const int first = shortCol ? 1 : 2;
        for (int k = 0; k < 3; ++k) rec[first + k] |= ((row >> (8 * k)) & 0xFF) << (8 * i);
    }
}

// --- free pages -----------------------------------------------------------------------------

void StdNand::FreePageScanBegin() {
    // The first program or verify since the power-up starts the job's own scan.
    if ((m_FirstOpFlags & 0x03) != 0x03) return;
    m_lastScannedBlock = 0;
    if (m_pPageFreeStatus != nullptr) std::memset(m_pPageFreeStatus, 0, (std::size_t(m_ImgBlocks) * m_PagesPerBlock + 7) / 8);
    if (m_pBlockLastFreeSpaceBgnPage != nullptr) std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, std::size_t(m_ImgBlocks) * 2);
}

bool StdNand::PageFreeBit(u32 b, u32 p) const {
    if (m_pPageFreeStatus == nullptr || b >= m_ImgBlocks || p >= m_PagesPerBlock) return false;
    const std::size_t bit = std::size_t(b) * m_PagesPerBlock + p;
    return (m_pPageFreeStatus[bit / 8] >> (bit % 8)) & 1;
}

std::uint16_t StdNand::LastFreeSpaceBgnPage(u32 b) const {
    if (m_pBlockLastFreeSpaceBgnPage == nullptr || b >= m_ImgBlocks) return 0xFFFF;
    u16 v;
    std::memcpy(&v, m_pBlockLastFreeSpaceBgnPage + 2 * std::size_t(b), 2);
    return v;
}

bool StdNand::SkipPageAsFree(u32 logBlk, u32 page) {
    if (m_bSkipFreePages) return PageFreeBit(logBlk, page);
    if (m_bSkipLastFreeSpace) return LastFreeSpaceBgnPage(logBlk) <= page;
    return false;
}

int StdNand::CheckPageFree(u8* data, u32 logBlk, u32 page, u16 words) {
    if (!(m_bSkipFreePages || m_bSkipLastFreeSpace) || data == nullptr) return 1;
    if (m_pPageFreeStatus == nullptr || logBlk >= m_ImgBlocks || page >= m_PagesPerBlock) return 1;
    const u32 bytes = (u32(words) * (m_DataWidth / 8u)) & 0xFFFF;
    for (u32 k = 0; k < bytes; ++k)
        if (data[k] != 0xFF) return 1;
    const std::size_t bit = std::size_t(logBlk) * m_PagesPerBlock + page;
    m_pPageFreeStatus[bit / 8] = static_cast<u8>(m_pPageFreeStatus[bit / 8] | (1u << (bit % 8)));
    return 1;
}

int StdNand::CheckBlockFreePages(ImagePageInfo& img, u32 b) {
    if (m_lastScannedBlock > b) {
        ++m_lastScannedBlock;
        return 1;
    }
    m_lastScannedBlock = b;
    if (!(m_bSkipFreePages || m_bSkipLastFreeSpace) || b >= m_ImgBlocks) return 1;
    for (u32 p = 0; p < m_PagesPerBlock; ++p) {
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(b, p, mode, data, img);
        if (mode == BadBlockMgr::DATA_MODE_GANG && data[0] != nullptr)
            CheckPageFree(data[0], b, p, static_cast<u16>(words));
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr) {
        for (u32 p = m_PagesPerBlock; p-- > 0 && PageFreeBit(b, p);) {
            const u16 v = static_cast<u16>(p);
            std::memcpy(m_pBlockLastFreeSpaceBgnPage + 2 * std::size_t(b), &v, 2);
        }
    }
    return 1;
}
