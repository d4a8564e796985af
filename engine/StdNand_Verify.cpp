// Verify and read on the processor path.
//
// Verify compares every active socket's device with what Program wrote there:
// the same blocks and pages, the same page data taken again from the bad block
// scheme. One gang read compares all sockets at once against the expected word;
// with per-socket data each socket is compared with its own override value. A
// compare may forgive bit errors per page ("Error bits allowed in one page",
// capped by the scheme per block) and, over a block, the scheme's budget.
//
// Read copies one socket's device (the master) back into an image window
// through the scheme's read mapping.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "dbgprintf.h"
#include "hw/Bus.h"

namespace {

std::uint16_t unitAt(const std::uint8_t* buf, std::uint32_t k, bool wide) {
    if (!wide) return buf[k];
    std::uint16_t v;
    std::memcpy(&v, buf + 2 * std::size_t(k), 2);  // the word as the buffer holds it
    return v;
}

}  // namespace

// --- the page read phase shared by verify and read --------------------------------------------

int StdNand::PageReadSetup(u32 b, u32 dieBlk[4], u32 p, bool irqOffAddress, bool recordConfirm) {
    const u32 addr = DeviceAddrCompute(b, p);
    if ((m_DevParms_p->CmdFlags & 0x11) == 0) {
        // Small page: the read starts with the address.
        return BlkAddSet(0x00, true, b, dieBlk, p, m_read_timeout, false) != 0 ? 2 : 0;
    }
    {
        std::optional<hw::IrqOffGuard> irq;
        if (irqOffAddress) irq.emplace();
        if (BlkAddSet(0x00, false, b, dieBlk, p, m_read_timeout, false) != 0) return 2;
        CmdLatch(0x30);
    }
    if (BusyWait(static_cast<int>(m_read_timeout), READ, addr, true) != 0) return 2;
    CmdLatch(0x00);  // back from the status output to the page data
    if (recordConfirm && (m_DevParms_p->CmdFlags & 0x10)) CmdLatch(0x30);
    hw::SpinWait(10);
    return 0;
}

// --- verify -------------------------------------------------------------------------------------

int StdNand::Verify(ImagePageInfo& img) {
    if (!EngineReady(__LINE__)) return 11;
    SwitchToDie(0, nullptr);
    FreePageScanBegin();
    m_VerifyNote[0] = '\0';
    m_VerifyPagesCompared = m_VerifyPagesLeftOut = 0;
    // The first verify after a power-up is over however it ends.
    ClosingSteps firstDone([this] { m_FirstOpFlags = static_cast<u8>(m_FirstOpFlags & ~0x02); });
    int result;
    if (ProcessorPath())
        result = Verify_Std(img);
    else if (IsSupported(ALG_SUPPORT_QL, nullptr) && img.data_source == 4)
        result = PV_QL(img, VERIFY);
    else
        result = Verify_SM(img);
    if (result == 0 && m_pOtpInfo != nullptr) {
        result = VerifyOTP(img);
        if (result == 0 && ResetDevice() != 0) result = 11;
    }
    return result;
}

int StdNand::Verify_Std(ImagePageInfo& img) {
    const u32 firstBlk = img.beg_sector;
    dbgprintf("StdNand::Verify() blk %d to %d\n", static_cast<int>(firstBlk),
              static_cast<int>(firstBlk + img.num_sectors - 1));
    const u32* curOp = m_FlashProgAPI_p->CurOpPtrGet();
    const u32 limit = (curOp != nullptr && *curOp == HostOp::READ) ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    const u64 end = std::min<u64>(u64(firstBlk) + img.num_sectors, limit);
    CELow();
    int result = 0;
    for (u64 blk = firstBlk; blk < end && result == 0; ++blk) {
        const u32 b = static_cast<u32>(blk);
        if (!m_FlashProgAPI_p->SectorSelectGet(1, static_cast<u32>(b + m_SectorOffset))) continue;
        if (m_FlashProgAPI_p->SysEventCheck() != 0) {
            result = 1;
            break;
        }
        BlockPlace at = PlaceBlock(b);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        result = OnEachDieOf(at, [&] { return VerifyBlock_Std(img, b, at.dieBlk) != 0 ? 11 : 0; });
    }
    if (ResetDevice() != 0) result = 11;
    return result;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& img, u32 b, u32 dieBlk[4]) {
    m_PageErrBitsLimit = std::min(m_PageErrorBitsAllowed, m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b)));
    if (m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b)) < 0x0FFFFFFF) {
        dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        RaiseError(552, __LINE__, "TotallyErrorBitsAllowedInBlock not supported on XKI");
    }
    // A block with the device's own on-chip ECC carries it in the spare area: not compared.
    const u32 skip = QueryExpOnChipECCState(static_cast<int>(b)) != 0 ? m_SpareWords : 0;
    const bool irqOff = (m_DevParms_p->AlgOptions & 0x40000000u) != 0;
    int result = 0;
    for (u32 p = 0; p < m_PagesPerBlock && result == 0; ++p) {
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
        if (!only.ok()) continue;  // none of those sockets is active
        result = PageReadSetup(b, dieBlk, p, irqOff);
        if (result != 0) break;
        const u32 n = words > skip ? words - skip : 0;
        if (mode == BadBlockMgr::DATA_MODE_GANG)
            result = PageVerifyGang(b, p, data[0], n);
        else
            result = PageVerifySet(b, p, data, n);
    }
    // The die is reset after the block whether or not the block passed.
    if ((m_DevParms_p->ResetFlags & 0x10) && ResetDie() != 0) result = 11;
    return result;
}

int StdNand::PageVerifyGang(u32 b, u32 p, u8* data, u32 words) {
    CompareMaskSet(m_DataCompMask);
    // The driver writes the fail record of the failing sockets only.
    u32 fail[kSockets] = {0, 0, 0, 0};
    u16 mask;
    const bool wide = m_DataWidth == 16;
    if (m_PageErrBitsLimit == 0) {
        mask = wide ? m_NandAPI_p->DataCompareBuff16(reinterpret_cast<const u16*>(data), words)
                    : m_NandAPI_p->DataCompareBuff8(data, words);
    } else {
        const int allowed = static_cast<int>(m_PageErrBitsLimit);
        if (wide)
            m_NandAPI_p->DataCompareBuff16(reinterpret_cast<const u16*>(data), words, allowed, fail);
        else
            m_NandAPI_p->DataCompareBuff8(data, words, allowed, fail);
        int counts[kSockets];
        for (int i = 0; i < kSockets; ++i) counts[i] = static_cast<int>(fail[i] >> 24);
        mask = ProcessVerifyBitFail(b, p, 0, counts);
    }
    if ((mask & 0xFF) == 0) return 0;
    const u16 expected = m_CompValue_p[0];
    if (!MisCompare(VERIFY, static_cast<u8>(mask & 0xFF), DeviceAddrCompute(b, p), expected)) return 11;
    if (m_PageErrBitsLimit != 0) {
        for (int i = 0; i < kSockets; ++i) {
            if (!(mask & (1u << i))) continue;
            char text[160];
            std::snprintf(text, sizeof text,
                          "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", i,
                          static_cast<int>(fail[i] >> 24), static_cast<int>(fail[i] & 0xFFFFFF), static_cast<int>(b),
                          static_cast<int>(p));
            m_FlashProgAPI_p->EvtLogPost(text);
        }
    }
    return 0;
}

int StdNand::PageVerifySet(u32 b, u32 p, u8* data[4], u32 words) {
    int counts[kSockets] = {0, 0, 0, 0};
    u8 reported = 0;  // sockets already reported for this page
    CompareMaskSet(m_DataCompMask);
    const bool wide = m_DataWidth == 16;
    const u16 unitMask = wide ? 0xFFFF : 0x00FF;
    for (u32 k = 0; k < words; ++k) {
        u16 expected[kSockets] = {0, 0, 0, 0};
        for (int i = 0; i < kSockets; ++i) {
            if (data[i] != nullptr) expected[i] = unitAt(data[i], k, wide);
            m_NandAPI_p->m_SktReg_p[i][0] = expected[i];
        }
        // Register 26 bit 3: each socket compares with its own override value.
        const u16 r26 = m_NandAPI_p->m_Reg26_p[0];
        m_NandAPI_p->m_Reg26_p[0] = static_cast<u16>(r26 | 0x8);
        const u16 mismatch = GangRead();
        m_NandAPI_p->m_Reg26_p[0] = r26;
        for (int i = 0; i < kSockets; ++i) m_NandAPI_p->m_SktReg_p[i][0] = 0;
        if (mismatch == 0) continue;

        // Each bit error is charged once: `fresh` holds this unit's new ones.
        int fresh[kSockets] = {0, 0, 0, 0};
        for (int i = 0; i < kSockets; ++i) {
            if (!(mismatch & (1u << i)) || counts[i] > static_cast<int>(m_PageErrBitsLimit)) continue;
            const u16 got = m_pSktDataReg[i][0];
            fresh[i] = std::popcount(static_cast<unsigned>((got ^ expected[i]) & unitMask));
            counts[i] += fresh[i];
        }
        u16 mask = ProcessVerifyBitFail(b, p, 0, counts, fresh);
        // A socket is reported once per page, at the unit where it first fails.
        mask = static_cast<u16>(mask & ~reported & 0xFF);
        if (mask == 0) continue;
        reported = static_cast<u8>(reported | mask);
        if (m_PageErrBitsLimit != 0) {
            for (int i = 0; i < kSockets; ++i) {
                if (!(mask & (1u << i))) continue;
                char text[160];
                std::snprintf(text, sizeof text,
                              "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", i,
                              counts[i], static_cast<int>(k), static_cast<int>(b), static_cast<int>(p));
                m_FlashProgAPI_p->EvtLogPost(text);
            }
        }
        if (!MisCompare(VERIFY, static_cast<u8>(mask), DeviceAddrCompute(b, p) + k, 0)) return 11;
    }
    return 0;
}

std::uint16_t StdNand::ProcessVerifyBitFail(u32 b, u32 p, u16 failMask, int* counts, const int* charge) {
    // Without counts the compare ran in the FPGA: the bit-error summary says how
    // many bits each failing socket had, and its records spread them over sectors.
    const bool hardware = counts == nullptr;
    u8 sectors[16][kSockets] = {};
    u32 summary = 0;
    const bool records = static_cast<bool>(m_NandAPI_p->m_BitErrRec_p);
    if (hardware) {
        summary = m_NandAPI_p->GetBitErrStatus(sectors, static_cast<u16>(m_MainWords * (m_DataWidth / 8u)));
        if (summary == 0) return failMask;
    } else {
        failMask = 0;
    }
    char text[200];
    for (int s = 0; s < kSockets; ++s) {
        u32 n;
        if (hardware) {
            // A socket that timed out stays failed whatever its count.
            if (!(failMask & (1u << s)) || (failMask & (1u << (s + 4)))) continue;
            n = records ? (summary >> (8 * s)) & 0xFF : (summary >> (4 * s)) & 0xF;
        } else {
            if (counts[s] <= 0) continue;
            n = static_cast<u32>(counts[s]);
        }
        const u32 cost = (!hardware && charge != nullptr) ? static_cast<u32>(std::max(charge[s], 0)) : n;
        const int skt = 4 - s;
        if (n <= m_PageErrBitsLimit && cost <= m_BlockErrBitsLeft[s]) {
            failMask = static_cast<u16>(failMask & ~(1u << s));
            dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", static_cast<int>(b), static_cast<int>(p),
                      skt, static_cast<int>(n));
        } else {
            failMask = static_cast<u16>(failMask | (1u << s));
            std::snprintf(text, sizeof text,
                          "Verify blk %d page %d - fail Skt%d (%d bit-errors) - PageErrorBitsAllowed %d\n",
                          static_cast<int>(b), static_cast<int>(p), skt, static_cast<int>(n),
                          static_cast<int>(m_PageErrorBitsAllowed));
            m_FlashProgAPI_p->EvtLogPost(text);
        }
        if (m_BlockErrBitsLeft[s] >= cost) {
            m_BlockErrBitsLeft[s] -= cost;
        } else {
            std::snprintf(text, sizeof text,
                          "Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in "
                          "this block)\n",
                          static_cast<int>(b), static_cast<int>(p), skt, static_cast<int>(n),
                          static_cast<int>(m_BlockErrBitsLeft[s]));
            m_FlashProgAPI_p->EvtLogPost(text);
            m_BlockErrBitsLeft[s] = 0;
        }
    }
    // The per-sector allowance, where the FPGA keeps bit-error records.
    const u32 allowance = m_NandAPI_p->m_ErrBitsAllowedPerSector;
    if (hardware && records && allowance > 0) {
        const u32 mainSectors = std::min<u32>(16, m_MainWords * (m_DataWidth / 8u) / 512);
        for (int s = 0; s < kSockets; ++s) {
            for (u32 k = 0; k < mainSectors; ++k) {
                if (sectors[k][s] <= allowance) continue;
                failMask = static_cast<u16>(failMask | (1u << s));
                std::snprintf(text, sizeof text,
                              "Verify blk %d page %d sector %d - fail Skt%d (%d bit-errors)- ErrBitsAllowedPerSector "
                              "%d\n",
                              static_cast<int>(b), static_cast<int>(p), static_cast<int>(k), 4 - s,
                              static_cast<int>(sectors[k][s]), static_cast<int>(allowance));
                m_FlashProgAPI_p->EvtLogPost(text);
                break;
            }
        }
    }
    return failMask;
}

// --- read -----------------------------------------------------------------------------------------

int StdNand::Read(ImagePageInfo& img) {
    if (!EngineReady(__LINE__)) return 12;
    const u32 firstBlk = img.beg_sector;
    const u64 end = std::min<u64>(u64(firstBlk) + img.num_sectors, m_bb_mgr_p->NumBlocksReadGet());
    dbgprintf("StdNand::Read()  blk %d to %d\n", static_cast<int>(firstBlk), static_cast<int>(end) - 1);
    m_bReadDone = true;
    SwitchToDie(0, nullptr);
    CELow();
    const bool wide = m_DataWidth == 16;
    const u32 unitBytes = wide ? 2 : 1;
    int result = 0;
    for (u64 blk = firstBlk; blk < end && result == 0; ++blk) {
        const u32 b = static_cast<u32>(blk);
        if (m_FlashProgAPI_p->SysEventCheck() != 0) {
            result = 1;
            break;
        }
        // A block that a socket cannot address (the scheme left it unmapped, or it
        // lies past the device) is never addressed there, and fails no socket: on
        // the master socket, the one the single-socket port reads, the block is
        // left out and the window keeps what it holds; another socket sits it out.
        BlockPlace at = PlaceBlock(b);
        const u8 active = static_cast<u8>(::ActiveDUTMaskGet() & 0x0F);
        const u8 master = static_cast<u8>(active & (~active + 1u));
        if ((at.sitOut & master) != 0) continue;
        result = OnEachDieOf(at, [&] {
            int code = 0;
            for (u32 p = 0; p < m_PagesPerBlock && code == 0; ++p) {
                u8* dst = nullptr;
                const u32 words = m_bb_mgr_p->NumWordsReadPerPageGet(b, p);
                m_bb_mgr_p->PageDataGetRead(b, p, dst, img);
                if (dst == nullptr) continue;
                // A destination inside the window must hold the whole page.
                if (dst >= img.beg_data_p && dst <= img.end_data_p &&
                    u64(img.end_data_p - dst) + 1 < u64(words) * unitBytes) {
                    RaiseError(40, __LINE__, "read page past the image window");
                    code = 12;
                    break;
                }
                m_FlashProgAPI_p->ReadPhaseSet(1);
                const int setup = PageReadSetup(b, at.dieBlk, p, false);
                m_FlashProgAPI_p->ReadPhaseSet(2);
                if (setup != 0) {
                    code = 12;
                    break;
                }
                // One single-socket port read per unit, as a run.
                u16 units[512];
                for (u32 done = 0; done < words;) {
                    const u32 m = std::min<u32>(words - done, 512);
                    hw::bus().readRun(m_NandAPI_p->m_SingleSkt_p.addr(), 2, units, m);
                    for (u32 k = 0; k < m; ++k) {
                        if (wide)
                            std::memcpy(dst + 2 * std::size_t(done + k), &units[k], 2);
                        else
                            dst[done + k] = static_cast<u8>(units[k] & 0xFF);
                    }
                    done += m;
                }
            }
            return code;
        });
    }
    if (result == 0 && m_pOtpInfo != nullptr) result = ReadOTP(img);
    m_FlashProgAPI_p->ReadPhaseSet(1);
    if (ResetDevice() != 0) result = 12;
    m_FlashProgAPI_p->ReadPhaseSet(2);
    if (result == 0) m_bb_mgr_p->NewImageDataNotify();
    return result;
}
