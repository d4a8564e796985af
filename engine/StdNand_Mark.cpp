// Bad block marking: at the first Program after power-up the engine may write
// onto the devices to make blocks unusable (the marks a scheme asked for) or to
// neutralise the initial bad blocks (zeros in their first pages, or a fixed
// mark pattern in every page). Each page goes to one socket at a time, with the
// other sockets switched off through the host for that page.
#include "StdNand.h"

#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "dbgprintf.h"
#include "hw/Bus.h"

namespace {
/// Every socket but one switched off through the host for the lifetime of the
/// guard; the sockets it switched off come back on every exit.
class SoloSocket {
public:
    SoloSocket(StdNand& nand, int keep) : m_nand(nand), m_keep(keep) { m_nand.DisableAllDutsExcept(keep, m_disabled); }
    ~SoloSocket() { m_nand.EnableDutsExcept(m_keep, m_disabled); }
    SoloSocket(const SoloSocket&) = delete;
    SoloSocket& operator=(const SoloSocket&) = delete;

private:
    StdNand& m_nand;
    int m_keep;
    bool m_disabled[4] = {};
};

}  // namespace

// --- page data writes ---------------------------------------------------------------------

void StdNand::PageProgramGang(std::uint8_t* data, std::uint32_t words) {
    if (m_DataWidth == 16) {
        m_NandAPI_p->DataWriteBuff16(reinterpret_cast<std::uint16_t*>(data), words);
    } else if (m_DevParms_p->CmdFlags & 0x10) {
        hw::IrqOffGuard guard;
        m_NandAPI_p->DataWriteBuff8(data, words);
    } else {
        m_NandAPI_p->DataWriteBuff8(data, words);
    }
}

void StdNand::PageProgramSet(std::uint8_t** data, std::uint32_t words) {
    const bool wide = m_DataWidth == 16;
    for (std::uint32_t k = 0; k < words; ++k) {
        for (int i = 0; i < 4; ++i) {
            std::uint16_t value = 0;
            if (data[i] != nullptr) {
                if (wide)
                    std::memcpy(&value, data[i] + 2 * k, 2);  // the word as the buffer holds it
                else
                    value = data[i][k];
            }
            m_NandAPI_p->m_SktReg_p[i][0] = value;
        }
        const std::uint16_t mask = m_NandAPI_p->m_OverrideMask_p[0];
        m_NandAPI_p->m_OverrideMask_p[0] = 0xFFFF;
        GangWrite(0);
        m_NandAPI_p->m_OverrideMask_p[0] = mask;
        for (int i = 0; i < 4; ++i) m_NandAPI_p->m_SktReg_p[i][0] = 0;
    }
}

// --- one page on one socket -------------------------------------------------------------------

int StdNand::PageProgramDut(int socket, std::uint32_t block, std::uint32_t* blocks, int page, std::uint8_t* data,
                            std::uint32_t words) {
    int result = 0;
    CEHigh();
    {
        SoloSocket solo(*this, socket);
        CEPulse();
        const std::uint32_t prog = m_DevParms_p->ProgTimeout;
        // Programming into a bad block is never judged: a device that stays busy
        // from its last page is passed over unreported (the address phase's own
        // wait would report it).
        if (ReadyPoll(static_cast<int>(prog)) != 0 ||
            BlkAddSet(0x80, false, block, blocks, static_cast<std::uint32_t>(page), prog, false) != 0) {
            result = 2;
        } else if (m_FlashProgAPI_p->SysEventCheck() != 0) {
            result = 1;
        } else {
            PageProgramGang(data, words);
            CmdLatch(0x10);
            hw::SpinWait(10);
            // Programming into a block being marked is not judged.
            BusyWait(static_cast<int>(prog), PROGRAM, DeviceAddrCompute(block, static_cast<std::uint32_t>(page)),
                     false);
        }
    }
    CEPulse();
    return result;
}

// --- the marks a scheme asked for ---------------------------------------------------------------

void StdNand::WriteNewBadBlocks() {
    dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (!EngineReady(__LINE__)) return;
    m_bNewBadBlocksWritten = true;
    // A failing reset does not stop the marking: it is raised once the marks are
    // written, so that a host that ends the operation at the error still gets them.
    const bool resetBeforeFailed = ResetDevice() != 0;

    // A count above the block would let the row run into the next block.
    int pages = m_MarkPageCnt;
    if (pages > static_cast<int>(m_PagesPerBlock)) pages = static_cast<int>(m_PagesPerBlock);
    const std::uint32_t prog = m_DevParms_p->ProgTimeout;
    const std::uint16_t active = ::ActiveDUTMaskGet();

    if (m_pMarkPage != nullptr) {
        OnEachNewBadBlock(active, "; not written", [&](int i, std::uint32_t b) {
            if (m_pPowerUpBadBlockInfo != nullptr && (m_pPowerUpBadBlockInfo[b] & (1u << i))) return;
            dbgprintf("DUT%d-%d, ", i, static_cast<int>(b));
            std::uint32_t blocks[4], dies[4];
            BlockNumTranslate(b, nullptr, blocks, dies);
            OnEachDieOf(dies, [&] {
                for (int p = 0; p < pages; ++p) {
                    CEHigh();
                    {
                        SoloSocket solo(*this, i);
                        CELow();
                        if (BlkAddSet(0x80, false, b, blocks, static_cast<std::uint32_t>(p), prog, false) == 0) {
                            PageProgramGang(m_pMarkPage, m_PageWords);
                            CmdLatch(0x10);
                            hw::SpinWait(10);
                            // A socket that stays busy is reported; the answer is not used.
                            BusyWait(static_cast<int>(prog), PROGRAM, b << 12 | static_cast<std::uint32_t>(p), true);
                        }
                        CEHigh();
                    }
                    CELow();
                }
                return 0;
            });
        });
    }
    dbgprintf("\n");
    const bool resetAfterFailed = ResetDevice() != 0;
    if (resetBeforeFailed) RaiseError(553, __LINE__, "Unknown error calling ResetDie");
    if (resetAfterFailed) RaiseError(553, __LINE__, "Unknown error calling ResetDie");
}

// --- the initial bad blocks, die by die --------------------------------------------------------------

template <class PerBlock>
void StdNand::OnEachInitialBadBlock(PerBlock&& perBlock) {
    for (std::uint32_t d = 0; d < NumDies(); ++d) {
        SwitchToDie(d, nullptr);
        for (std::uint32_t b = m_pDieInfo[d].FirstBlock; b <= m_pDieInfo[d].LastBlock && b < m_DevBlocks; ++b) {
            if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
            std::uint32_t blocks[4];
            BlockNumTranslate(b, nullptr, blocks, nullptr);
            perBlock(b, blocks);
        }
    }
}

// --- zeros into the initial bad blocks ----------------------------------------------------------------

void StdNand::FillBadBlock() {
    if (!EngineReady(__LINE__) || m_PrimaryBadBlockInfo_p == nullptr) return;
    HostBlock zeros(m_FlashProgAPI_p, m_PageBytes);
    if (zeros.get() == nullptr) {
        RaiseError(553, __LINE__, "No enough memory for the zero page of the bad block fill");
        return;
    }
    std::memset(zeros.get(), 0, m_PageBytes);
    const bool erase = m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros();
    OnEachInitialBadBlock([&](std::uint32_t b, std::uint32_t* blocks) {
        if (erase) {
            if (ReadyPoll(static_cast<int>(m_read_timeout)) == 0 &&
                BlkAddSet(0x60, false, b, blocks, 0, m_read_timeout, true) == 0)
                CmdLatch(0xD0);
            hw::SpinWait(100);
            // An erase outlasts the program time-out of the next address phase,
            // which would report a sound socket and then reset the erase away:
            // wait for it with the erase time-out, unreported.
            BusyWait(static_cast<int>(m_DevParms_p->EraseTimeout), ERASE, DeviceAddrCompute(b, 0), false);
        }
        for (int i = 0; i < 4; ++i) {
            if (!IsBlockBad(static_cast<std::uint32_t>(i), b)) continue;
            for (int page = 0; page < 2; ++page) {
                PageProgramDut(i, b, blocks, page, zeros.get(), m_PageWords);
                CEPulse();
            }
        }
    });
}

// --- the fixed mark pattern in every page of the initial bad blocks ---------------------------------------

void StdNand::MarkBadBlock() {
    if (!EngineReady(__LINE__) || m_PrimaryBadBlockInfo_p == nullptr) return;
    if (m_MainWords != 2048) {
        RaiseError(552, __LINE__, "MarkBadBlock() can only run with large page device!");
        return;
    }
    HostBlock pattern(m_FlashProgAPI_p, m_PageBytes);
    if (pattern.get() == nullptr) {
        RaiseError(553, __LINE__, "No enough memory for the bad block mark pattern");
        return;
    }
    // Byte 5 of each 16-byte quarter of the spare area after the 2048-byte main area.
    std::memset(pattern.get(), 0xFF, m_PageBytes);
    for (std::uint32_t at : {0x805u, 0x815u, 0x825u, 0x835u})
        if (at < m_PageBytes) pattern.get()[at] = 0x00;

    OnEachInitialBadBlock([&](std::uint32_t b, std::uint32_t* blocks) {
        for (int i = 0; i < 4; ++i) {
            if (!IsBlockBad(static_cast<std::uint32_t>(i), b)) continue;
            for (std::uint32_t p = 0; p < m_PagesPerBlock; ++p)
                PageProgramDut(i, b, blocks, static_cast<int>(p), pattern.get(), m_PageWords);
            CELow();
        }
    });
    ResetDevice();
    CELow();
}

// --- re-scan, re-report and erase ---------------------------------------------------------------------------

void StdNand::SetBadBlockMarks() {
    if (!EngineReady(__LINE__)) return;
    m_bb_mgr_p->NewDevicesNotify();
    BadBlockMemUpdate(m_PrimaryBadBlockInfo_p);
    ReportBadBlocksToScheme();
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify() != 0)
        RaiseError(553, __LINE__, "unexpected number or position of bad blocks see eventlog");
    Erase();
    CELow();
    if (ResetDevice() != 0) RaiseError(553, __LINE__, "Unknown error calling ResetDie");
}
