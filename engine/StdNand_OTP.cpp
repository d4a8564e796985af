// OTP area operations: a device whose record describes a one-time-programmable
// area gets its OTP pages read, programmed, verified and blank-checked at the end
// of the matching operation. Each page is reached the same way: a die reset, the
// record's entry commands (OTP mode), the read or program command, the page's
// address, then the data phase; the die reset of the next access leaves OTP mode.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "NANDAPI.h"
#include "StdNand.h"
#include "dbgprintf.h"

namespace {
constexpr std::uint8_t kCmdRead = 0x00;
constexpr std::uint8_t kCmdProgram = 0x80;
/// Words per run of the 16-bit data phase (the window need not be word aligned).
constexpr std::uint32_t kRunWords = 256;
}  // namespace

bool StdNand::OtpSector(u32 k, u64& start, u32& words) {
    const NAND_OTP_Entry& e = m_pOtpInfo->Entries[k];
    const u32 sectors = m_DevParms_p != nullptr ? m_DevParms_p->NumSectors : 0;
    const bool known = m_DevSectors_p != nullptr && e.Sector < sectors &&
                       m_DevSectors_p[e.Sector].EndAddr >= m_DevSectors_p[e.Sector].StartAddr;
    if (known) {
        start = m_DevSectors_p[e.Sector].StartAddr;
        words = m_DevSectors_p[e.Sector].EndAddr - m_DevSectors_p[e.Sector].StartAddr + 1;
    }
    // A page that runs past the device's page, or a place past its blocks, is a
    // record fault: nothing is sent to the device for it.
    if (!known || e.Page >= m_PagesPerBlock || e.Block >= m_DevBlocks || u64(e.Column) + words > m_PageWords) {
        char text[128];
        std::snprintf(text, sizeof text, "OTP entry %u (sector %u, block %u, page %u) does not fit the device",
                      static_cast<unsigned>(k), static_cast<unsigned>(e.Sector), static_cast<unsigned>(e.Block),
                      static_cast<unsigned>(e.Page));
        RaiseError(40, __LINE__, text);
        return false;
    }
    return true;
}

int StdNand::OtpWindowData(ImagePageInfo& img, u32 k, u8*& data, u32& words) {
    const NAND_OTP_Entry& e = m_pOtpInfo->Entries[k];
    data = nullptr;
    if (e.Sector < img.beg_sector || u64(e.Sector) >= u64(img.beg_sector) + img.num_sectors) return 0;
    if (!m_FlashProgAPI_p->SectorSelectGet(1, e.Sector)) return 0;
    u64 start = 0;
    if (!OtpSector(k, start, words)) return -1;
    // The sector's data at its natural place in the window.
    const u32 sectors = m_DevParms_p->NumSectors;
    const u64 first = img.beg_sector < sectors ? m_DevSectors_p[img.beg_sector].StartAddr : ~u64(0);
    const u64 unitBytes = m_DataWidth / 8u;
    const u64 bytes = u64(words) * unitBytes;
    const u64 size = img.beg_data_p != nullptr && img.end_data_p >= img.beg_data_p
                         ? u64(img.end_data_p - img.beg_data_p) + 1
                         : 0;
    if (start < first || (start - first) * unitBytes > size || size - (start - first) * unitBytes < bytes) {
        RaiseError(40, __LINE__, "OTP page data lies outside the image window");
        return -1;
    }
    data = img.beg_data_p + (start - first) * unitBytes;
    return 1;
}

template <class DataPhase>
int StdNand::OtpAccess(u32 k, bool program, bool readDelay, int failCode, DataPhase&& dataPhase) {
    const NAND_OTP_Info& otp = *m_pOtpInfo;
    const NAND_OTP_Entry& e = otp.Entries[k];
    u32 dieBlk[kSockets] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
    u32 die[kSockets] = {0, 0, 0, 0};
    BlockNumTranslate(e.Block, nullptr, dieBlk, die);
    const u32 address = ((dieBlk[0] << 12) | e.Page) + e.Column;
    const DEV_OP_E op = program ? PROGRAM : READ;
    if (!ExcludeUnaddressable(op, dieBlk, address)) return failCode;
    return OnEachDieOf(die, [&] {
        CELow();
        if (ResetDie() != 0) return failCode;
        if (readDelay) m_FlashProgAPI_p->Delay1(50000);
        CELow();
        const u32 entryCmds = std::min<u32>(otp.EntryCmdCount, NAND_OTP_Info::kMaxEntryCmds);
        for (u32 c = 0; c < entryCmds; ++c) CmdLatch(otp.EntryCmds[c]);
        CmdLatch(program ? kCmdProgram : kCmdRead);
        if (m_DevParms_p->CmdFlags & 0x10000) CEPulse();
        AddrCyclesSend(dieBlk, e.Page, e.Column, false);
        if (!program) {
            if (otp.Flags & 0x1) CmdLatch(otp.ReadConfirmCmd);
            CELow();
            // The page is loaded before its data is read: the device is busy meanwhile.
            if (BusyWait(static_cast<int>(m_read_timeout), READ, address, true) != 0) return failCode;
            CmdLatch(kCmdRead);  // back from the status output to the page data
            m_FlashProgAPI_p->Delay2(5);
            return dataPhase(address);
        }
        CELow();
        const int r = dataPhase(address);
        if (r != 0) return r;
        if (otp.Flags & 0x2) CmdLatch(otp.ProgConfirmCmd);
        CELow();
        m_FlashProgAPI_p->Delay2(5);
        // Wait for the program to end, so that the next reset cannot cut it short,
        // and report a device that refused it (an OTP page programs only once).
        return OtpProgramResult(address);
    });
}

int StdNand::OtpProgramResult(u32 address) {
    if (BusyWait(static_cast<int>(m_DevParms_p->ProgTimeout), PROGRAM, address, true) != 0) return 6;
    const u16 value = static_cast<u16>(m_ReadyBitMask | 0x80);
    CompareSet(value, static_cast<u16>(~(m_ReadyBitMask | 0x81)));
    CmdLatch(0x70);
    const u16 fail = GangRead();
    if ((fail & 0xFF) == 0) return 0;
    return MisCompare(PROGRAM, static_cast<u8>(fail & 0xFF), address, value) ? 0 : 6;
}

int StdNand::OtpCount() const {
    if (m_pOtpInfo == nullptr || m_pOtpInfo->Entries == nullptr) return 0;
    return static_cast<int>(std::min<u32>(m_pOtpInfo->EntryCount, 0x7FFFFFFF));
}

StdNand::u16 StdNand::OtpUnit(const u8* data, u32 w) const {
    if (m_DataWidth != 16) return data[w];
    u16 v;
    std::memcpy(&v, data + 2 * std::size_t(w), 2);
    return v;
}

template <class PerEntry>
int StdNand::OtpEachWindowEntry(ImagePageInfo& img, const char* name, int faultCode, PerEntry&& perEntry) {
    int result = 0;
    for (int k = 0; k < OtpCount() && result == 0; ++k) {
        u8* data = nullptr;
        u32 words = 0;
        const int at = OtpWindowData(img, static_cast<u32>(k), data, words);
        if (at < 0) return faultCode;
        if (at == 0) continue;
        dbgprintf("%s sector #%d\n", name, k);
        result = perEntry(static_cast<u32>(k), data, words);
    }
    return result;
}

int StdNand::ReadOTP(ImagePageInfo& img) {
    return OtpEachWindowEntry(img, "StdNand::ReadOTP()", 12, [&](u32 k, u8* data, u32 words) {
        return OtpAccess(k, false, k == 0, 12, [&](u32) {
            for (u32 w = 0; w < words; ++w) {
                const u16 v = m_NandAPI_p->m_SingleSkt_p[0];
                if (m_DataWidth == 16)
                    std::memcpy(data + 2 * std::size_t(w), &v, 2);
                else
                    data[w] = static_cast<u8>(v & 0xFF);
            }
            return 0;
        });
    });
}

int StdNand::ProgramOTP(ImagePageInfo& img) {
    return OtpEachWindowEntry(img, "StdNand::ProgramOTP()", 6, [&](u32 k, u8* data, u32 words) {
        return OtpAccess(k, true, false, 6, [&](u32) {
            if (m_DataWidth != 16) {
                m_NandAPI_p->DataWriteBuff8(data, words);
                return 0;
            }
            u16 run[kRunWords];
            for (u32 done = 0; done < words;) {
                const u32 n = std::min(words - done, kRunWords);
                std::memcpy(run, data + 2 * std::size_t(done), 2 * std::size_t(n));
                m_NandAPI_p->DataWriteBuff16(run, n);
                done += n;
            }
            return 0;
        });
    });
}

int StdNand::OtpCompare(DEV_OP_E op, const u8* data, u32 words, u32 address, int failCode) {
    CompareMaskSet(m_DataCompMask);
    for (u32 w = 0; w < words; ++w) {
        const u16 value = data != nullptr ? OtpUnit(data, w) : 0xFFFF;
        CompareValueSet(value);
        const u16 mismatch = GangRead();
        if ((mismatch & 0xFF) != 0 && !MisCompare(op, static_cast<u8>(mismatch & 0xFF), address + w, value))
            return failCode;
    }
    return 0;
}

int StdNand::VerifyOTP(ImagePageInfo& img) {
    return OtpEachWindowEntry(img, "StdNand_MT29FOTP::VerifyOTP()", 12, [&](u32 k, u8* data, u32 words) {
        return OtpAccess(k, false, false, 12,
                         [&](u32 address) { return OtpCompare(VERIFY, data, words, address, 11); });
    });
}

int StdNand::BlankCheckOTP() {
    dbgprintf("StdNand::BlankCheckOTP()\n");
    int result = 0;
    for (int k = 0; k < OtpCount() && result == 0; ++k) {
        const NAND_OTP_Entry& e = m_pOtpInfo->Entries[k];
        if (!m_bForceOTPBlankCheck && !m_FlashProgAPI_p->SectorSelectGet(1, e.Sector)) continue;
        u64 start = 0;
        u32 words = 0;
        if (!OtpSector(static_cast<u32>(k), start, words)) return 12;
        result = OtpAccess(static_cast<u32>(k), false, false, 12,
                           [&](u32 address) { return OtpCompare(BLANKCHECK, nullptr, words, address, 3); });
    }
    if (result == 0) dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}
