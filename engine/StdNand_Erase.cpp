// Erase and blank check on the processor path.
//
// The erase walks every physical block of every die (full-device erase), or,
// when the device record or the scheme asks for it, the scheme's logical blocks
// through its translation. With any scheme other than "None" a socket's initial
// bad blocks are not erased: the socket sits such a block out. The blank check
// reads each page of the blocks a program job will use and reports every bus
// word that is not all ones; a scheme that keeps data of its own in blocks the
// job does not program narrows the check per block and socket.
#include <algorithm>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "dbgprintf.h"
#include "hw/Bus.h"

namespace {

/// Sockets switched off through the host for one block, switched on again on every exit.
class BadBlockSitOut {
public:
    explicit BadBlockSitOut(FlashProgAPI* api) : m_api(api) {}
    ~BadBlockSitOut() {
        for (std::uint32_t s = 0; s < 4; ++s)
            if (m_off & (1u << s)) m_api->SocketStateSet(1, StdNand::GetSocketEnumFromWord(4 - s));
    }
    BadBlockSitOut(const BadBlockSitOut&) = delete;
    BadBlockSitOut& operator=(const BadBlockSitOut&) = delete;
    void switchOff(std::uint32_t s) {
        m_api->SocketStateSet(4, StdNand::GetSocketEnumFromWord(4 - s));
        m_off |= 1u << s;
    }
    bool any() const { return m_off != 0; }

private:
    FlashProgAPI* m_api;
    std::uint32_t m_off = 0;
};

}  // namespace

// --- erase ------------------------------------------------------------------------------------------

int StdNand::Erase() {
    if (!EngineReady(__LINE__)) return 10;
    SwitchToDie(0, nullptr);
    // What a program compared is gone with the erase, whatever the erase reaches.
    ProgComparedForget();
    if ((m_DevParms_p->AlgOptions & 0x1) || m_bb_mgr_p->NeedBBMStyleErase()) return EraseUsingBBM();
    return EraseFullDevice();
}

int StdNand::EraseFullDevice() {
    dbgprintf("StdNand::EraseFullDevice()\n");
    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    CEHigh();
    int result = 0;
    for (u32 d = 0; d < NumDies() && result == 0; ++d) {
        SwitchToDie(d, nullptr);
        const NandDieInfo& die = m_pDieInfo[d];
        if (die.LastBlock < die.FirstBlock) continue;
        for (u64 blk = die.FirstBlock; blk <= die.LastBlock && result == 0; ++blk) {
            const u32 b = static_cast<u32>(blk);
            if (b >= m_DevBlocks) break;  // never past the device
            // Blocks from the scheme's count on are erased without asking the host.
            if (b < n && !m_FlashProgAPI_p->SectorSelectGet(0, static_cast<u32>(b + m_SectorOffset))) continue;
            if (m_FlashProgAPI_p->SysEventCheck() != 0) {
                result = 1;
                break;
            }
            BadBlockSitOut sitOut(m_FlashProgAPI_p);
            if (m_BBHandlingType != 0) {
                for (u32 s = 0; s < kSockets; ++s)
                    if (IsBlockBad(s, b) && m_FlashProgAPI_p->SocketStateGet(GetSocketEnumFromWord(4 - s)) == 1)
                        sitOut.switchOff(s);
            }
            u32 dieBlk[kSockets];
            BlockNumTranslate(b, nullptr, dieBlk, nullptr);
            u32 phys[kSockets] = {b, b, b, b};
            if (EraseBlock(b, dieBlk, phys) != 0 && !sitOut.any()) result = 10;
        }
    }
    if ((m_DevParms_p->ResetFlags & 0x8) && ResetDevice() != 0) result = 10;
    SwitchToDie(0, nullptr);
    return result;
}

int StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    CELow();
    int result = 0;
    for (u32 b = 0; b < n && result == 0; ++b) {
        if (!m_FlashProgAPI_p->SectorSelectGet(0, static_cast<u32>(b + m_SectorOffset))) continue;
        if (m_FlashProgAPI_p->SysEventCheck() != 0) {
            result = 1;
            break;
        }
        BlockPlace at = PlaceBlock(b);
        // A socket that cannot address the block sits it out: nothing to erase there.
        result = OnEachDieOf(at, [&] { return EraseBlock(b, at.dieBlk, at.phys) != 0 ? 10 : 0; });
    }
    if ((m_DevParms_p->ResetFlags & 0x8) && ResetDevice() != 0) result = 10;
    return result;
}

int StdNand::EraseBlock(u32 logBlk, u32 dieBlk[4], u32* /*phys*/) {
    CEPulse();
    if (BlkAddSet(0x60, false, logBlk, dieBlk, 0, m_read_timeout, true) != 0) return 10;
    CmdLatch(0xD0);
    hw::SpinWait(10);
    CmdLatch(0x70);
    const u16 value = static_cast<u16>(m_ReadyBitMask | 0x80);
    CompareSet(value, static_cast<u16>(~(m_ReadyBitMask | 0x81)));
    // Up to EraseTimeout gang reads, 100 idle loop turns after each that is not 0.
    std::uint32_t last = 0;
    hw::bus().pollRunUntilZero(m_NandAPI_p->m_GangSkt_p.addr(), 2, m_DevParms_p->EraseTimeout, 100, &last);
    const u16 fail = static_cast<u16>(last);
    if ((fail & 0xFF) != 0) {
        dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, DUT3=#%d, "
                  "DUT4=#%d\n",
                  static_cast<int>(logBlk), static_cast<int>(dieBlk[0]), static_cast<int>(dieBlk[1]),
                  static_cast<int>(dieBlk[2]), static_cast<int>(dieBlk[3]));
        if (!MisCompare(ERASE, static_cast<u8>(fail & 0xFF), logBlk << 12, value)) return 10;
    }
    if (!(m_DevParms_p->ResetFlags & 0x8) && ResetDie() != 0) return 10;
    return 0;
}

// --- blank check --------------------------------------------------------------------------------------

// A scheme that disturbs the blank check names, per block, the sockets to check
// through the data it would give for page 0 of a one-block window.
bool StdNand::BlankCheckWindowOpen(u8* buf, ImagePageInfo& win) {
    if (buf == nullptr) {
        RaiseError(553, __LINE__, "No Enough Memory!");
        return false;
    }
    win = ImagePageInfo{};
    win.beg_data_p = buf;
    // The window's last valid byte is the buffer's: the scheme is asked for page 0 only.
    win.end_data_p = buf + 2 * m_PageBytes - 1;
    win.num_sectors = 1;
    win.stream_pos = ~u64(0);
    return true;
}

std::uint8_t StdNand::BlankCheckSockets(bool narrowed, ImagePageInfo& win, u32 b) {
    if (!narrowed) return 0xFF;
    win.setBegAddr(u64(b) * m_PagesPerBlock * m_PageBytes);
    win.beg_sector = b;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
    u8* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(b, 0, mode, data, win);
    return CheckDutlife(mode, data) & 0x0F;
}

int StdNand::BlankCheck() {
    if (!EngineReady(__LINE__)) return 3;
    SwitchToDie(0, nullptr);
    int result = ProcessorPath() ? BlankCheck_Std() : BlankCheck_SM();
    if (result == 0 && m_pOtpInfo != nullptr) {
        result = BlankCheckOTP();
        if (result == 0 && ResetDevice() != 0) result = 3;
    }
    return result;
}

int StdNand::BlankCheck_Std() {
    dbgprintf("StdNand::BlankCheck_Std()\n");
    const bool narrowed = m_bb_mgr_p->BBMDisturbBlankCheck();
    HostBlock window(m_FlashProgAPI_p, narrowed ? 2 * m_PageBytes : 0);
    ImagePageInfo win{};
    if (narrowed && !BlankCheckWindowOpen(window.get(), win)) return 3;

    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    const u32 words = m_MainWords + m_SpareWords;
    SwitchToDie(0, nullptr);
    CELow();
    int result = 0;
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
            int code = 0;
            for (u32 p = 0; p < m_PagesPerBlock && code == 0; ++p) {
                // The blank check confirms each page read once, whatever the record asks of verify.
                if (PageReadSetup(b, at.dieBlk, p, false, false) != 0) {
                    code = 3;
                    break;
                }
                CompareSet(0xFFFF, m_DataCompMask);
                // One gang read per word, as a run up to the next mismatching word.
                for (u32 w = 0; w < words;) {
                    std::uint32_t mismatch = 0;
                    w += static_cast<u32>(hw::bus().readRunUntilNonZero(m_NandAPI_p->m_GangSkt_p.addr(), 2, words - w, &mismatch));
                    if (mismatch == 0) continue;
                    if (!MisCompare(BLANKCHECK, static_cast<u8>(mismatch & 0xFF), DeviceAddrCompute(b, p) + w - 1, 0xFFFF)) {
                        code = 3;
                        break;
                    }
                }
            }
            return code;
        }, mask);
    }
    if (ResetDevice() != 0) result = 12;
    return result;
}
