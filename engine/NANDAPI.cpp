#include "NANDAPI.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "LM_Phapi.h"
#include "dbgprintf.h"

namespace {

const char* const kSrcFile = "NANDAPI.cpp";

// Register indexes of the FPGA as the host hands them out.
constexpr std::uint32_t kIdxCtrl = 4, kIdxOverrideMask = 7, kIdxReg8 = 8, kIdxReg9 = 9, kIdxExtPinEn = 5,
                        kIdxVersion = 12, kIdxReadData0 = 13, kIdxReg21 = 21, kIdxReg26 = 26;

// Sequencer block offsets.
constexpr hw::BusAddr kSmCtrl = 0x80, kSmParam = 0x84, kSmXfer = 0x88, kSmCompQ = 0x8C, kSmDataMask = 0x90,
                      kSmPinSel = 0x94, kSmHostStrobe = 0x98, kSmPinFunc = 0xA0, kSmBitErr = 0xA4,
                      kSmExtPinLevel = 0xA8, kSmBusyWait = 0xAC, kSmQlStart = 0xB0, kSmQlBramAddr = 0x250,
                      kBram1 = 0x10000, kBram2 = 0x12000, kBram3 = 0x14000, kBitErrRec = 0x16000,
                      kQlBram1 = 0x18000, kQlBram3 = 0x1A400;

// Sequencer control bits.
constexpr std::uint32_t kCtrlBusy = 0x1, kCtrlTimeouts = 0xF0, kCtrlProgram = 0x100, kCtrlCompare = 0x200,
                        kCtrlCompare2 = 0x400, kCtrlClear = 0x10000, kCtrlStreamInput = 0x20000;
constexpr std::uint32_t kParamInterleavedVerify = 0x20;
constexpr std::uint32_t kXferSecond = 0x20000000;

// Streaming engine (fixed addresses of the programmer).
constexpr hw::BusAddr kMSCtrl = 0xFA800218, kQLLenA = 0xFA800228, kQLLenB = 0xFA800240,
                      kQLPageRamWindow = 0xFA824000;
constexpr hw::BusAddr kQLUnused[6] = {0xFA800224, 0xFA800230, 0xFA800234, 0xFA80023C, 0xFA800248, 0xFA80024C};
constexpr std::uint32_t kMsBusy = 0x400, kMsErrorBits[3] = {0x800, 0x1000, 0x2000}, kMsBuffer = 0x4000,
                        kMsLoad = 0x20000;
constexpr std::uint32_t kMsWaitPolls = 750000;
// The units field is six bits wide, bits 24 to 29, and the mux field is the top two bits of the
// same control word, so each setter must keep the bits of the other.
constexpr std::uint32_t kMsWrapMode = 0x800000, kMsMuxBits = 0xC0000000, kMsMuxPageRam = 0x80000000,
                        kMsUnitsShift = 24, kMsUnitsMask = 0x3F000000;

// The controller's free-running 16-bit timer 1 counter.
constexpr hw::BusAddr kTimer1Counter = 0xFA20099C;

// Page-memory test sizes in 32-bit words.
constexpr std::uint32_t kBramWords = 2048;
constexpr std::uint32_t kAddrRecWords = 16;
constexpr std::uint32_t kQlBramWords = 0x1200;
// Page-memory words that the copy loops carry in one block.
constexpr std::uint32_t kCopyChunkWords = 256;
constexpr std::uint32_t kBramPattern[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                                           0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};

// Register test values, kept (and moved on) for the life of the module.
std::uint16_t s_RegTestTable[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                                    0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

/// Host memory that goes back to the host on every exit.
class HostBuffer {
public:
    // The allocation may fail, in which case get() returns null and the destructor frees nothing.
    // The caller has to test get() before use.
    HostBuffer(FlashProgAPI* api, std::uint32_t bytes) : m_api(api), m_p(api->MemAlloc(bytes)) {}
    ~HostBuffer() {
        if (m_p != nullptr) m_api->MemFree(m_p);
    }
    // Copying is barred because two owners of the same block would both hand it back to the host.
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    void* get() const { return m_p; }

private:
    FlashProgAPI* m_api;
    void* m_p;
};

}  // namespace

// Gives the control-register bit of an address pin, for example A18 gives 1 << 18 = 0x00040000. It
// relies on A0 to A31 being consecutive in the enumeration. For other pins it returns 0, which
// InitPins takes to mean "unsupported".
std::uint32_t GetAdxRegValue(PIN_NAME_E pin) {
    if (pin >= A0 && pin <= A31) return 1u << (pin - A0);
    return 0;
}

// --- object life --------------------------------------------------------------------------

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    // The object is built in place in the shared aligned buffer, so it must be ended with
    // DeleteObj and not with delete. A null return means that the buffer gave no block. The new
    // object has no host until Initialize is called.
    void* block = theLM_Phapi.AlignedBufGet(sizeof(NANDHardwareAPI));
    if (block == nullptr) return nullptr;
    return ::new (block) NANDHardwareAPI();
}

// The destructor runs before the block is returned because it still needs the members to restore
// the hardware. Null is accepted and ignored.
void NANDHardwareAPI::DeleteObj(NANDHardwareAPI* p) {
    if (p == nullptr) return;
    p->~NANDHardwareAPI();
    theLM_Phapi.AlignedBufFree(p);
}

// The null host pointer marks an object that Initialize has not yet bound. ExceptionThrow and the
// destructor both test it.
NANDHardwareAPI::NANDHardwareAPI()
    : m_FlashProgAPI_p(nullptr),
      m_pinCE(PIN_NAME_E(0)),
      m_pinWE(PIN_NAME_E(0)),
      m_pinOE(PIN_NAME_E(0)),
      m_pinALE(PIN_NAME_E(0)),
      m_pinCLE(PIN_NAME_E(0)),
      m_AleBit(0),
      m_CleBit(0),
      m_PinSelBits(0),
      m_HostStrobeBits(0),
      m_DataMask(0),
      m_FPGAVersion(12),
      m_FPGARevision(0),
      m_QLRevision(0),
      m_BusWidth(8),
      m_bLegacy(false),
      m_bSpeedUp(false),
      m_ErrBitsAllowedPerSector(0),
      m_ErrBitsSectorStruct(0),
      m_QLHalfOffset(0),
      m_SecondBufPos(0) {}

NANDHardwareAPI::~NANDHardwareAPI() {
    // A driver that never got its host has no registers to restore.
    if (m_FlashProgAPI_p != nullptr && m_CtrlReg_p) {
        // RestoreHWDefaults can raise an error through SM_Clear, and an exception that escapes a
        // destructor ends the program, so host errors must not throw in this scope.
        HostNoThrowScope noThrow;
        RestoreHWDefaults();
    }
}

// --- errors and text ------------------------------------------------------------------------

void NANDHardwareAPI::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
    // Before Initialize has stored a host, the error takes the module's own route through
    // ExcErrorMsg instead.
    if (m_FlashProgAPI_p != nullptr)
        m_FlashProgAPI_p->ErrorThrow(code, line, file, msg);
    else
        ExcErrorMsg(code, line, file, msg);
}

void NANDHardwareAPI::raise(u32 code, u16 line, const char* text) { ExceptionThrow(code, line, kSrcFile, text); }

// There is no null test here, so this may be called only after Initialize has stored a host.
void NANDHardwareAPI::post(const char* text) { m_FlashProgAPI_p->EvtLogPost(text); }

// --- initialisation --------------------------------------------------------------------------

int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy) {
    // Returns 1 without touching hardware when there is no host, otherwise 0 at the end. The host
    // pointer is stored before anything else can fail, so that raise and post work for the rest of
    // the set-up.
    m_bLegacy = legacy;
    m_FlashProgAPI_p = api;
    if (api == nullptr) return 1;

    m_SingleSkt_p = hw::Reg16Ptr(api->SingleSktAddrGet());
    m_GangSkt_p = hw::Reg16Ptr(api->GangSktAddrGet());
    m_CompValue_p = hw::Reg16Ptr(api->CompareDataAddrGet());
    m_CtrlReg_p = hw::Reg32Ptr(api->FPGARegAddrGet(kIdxCtrl));
    for (u32 i = 0; i < 4; ++i) m_SktReg_p[i] = hw::Reg16Ptr(api->FPGARegAddrGet(i));
    // The read-data registers of the four sockets have the consecutive indexes 13 to 16.
    for (u32 i = 0; i < 4; ++i) m_SktData_p[i] = hw::Reg16Ptr(api->FPGARegAddrGet(kIdxReadData0 + i));
    m_OverrideMask_p = hw::Reg16Ptr(api->FPGARegAddrGet(kIdxOverrideMask));
    m_Reg26_p = hw::Reg16Ptr(api->FPGARegAddrGet(kIdxReg26));
    m_Reg21_p = hw::Reg16Ptr(api->FPGARegAddrGet(kIdxReg21));
    m_Reg8_p = hw::Reg32Ptr(api->FPGARegAddrGet(kIdxReg8));
    m_Reg9_p = hw::Reg16Ptr(api->FPGARegAddrGet(kIdxReg9));
    m_ExtPinEn_p = hw::Reg16Ptr(api->FPGARegAddrGet(kIdxExtPinEn));

    // The sequencer block sits at register 4's address with its low 16 bits cleared.
    const hw::BusAddr b = m_CtrlReg_p.addr() & 0xFFFF0000u;
    m_SMCtrl_p = hw::Reg32Ptr(b + kSmCtrl);
    m_SMParam_p = hw::Reg32Ptr(b + kSmParam);
    m_SMXfer_p = hw::Reg32Ptr(b + kSmXfer);
    SM_COMP_Q_REG = hw::Reg32Ptr(b + kSmCompQ);
    m_SMDataMask_p = hw::Reg32Ptr(b + kSmDataMask);
    m_SMPinSel_p = hw::Reg32Ptr(b + kSmPinSel);
    m_SMHostStrobe_p = hw::Reg32Ptr(b + kSmHostStrobe);
    m_SMPinFunc_p = hw::Reg32Ptr(b + kSmPinFunc);
    m_SMBitErr_p = hw::Reg32Ptr(b + kSmBitErr);
    m_ExtPinLevel_p = hw::Reg32Ptr(b + kSmExtPinLevel);
    m_SM_BUSYWAIT_REG = hw::Reg32Ptr(b + kSmBusyWait);
    m_QLStart_p = hw::Reg32Ptr(b + kSmQlStart);
    m_QLBramAddr_p = hw::Reg32Ptr(b + kSmQlBramAddr);
    m_FPGA_BRAM_p = hw::Reg32Ptr(b + kBram1);
    m_FPGA_BRAM2_p = hw::Reg32Ptr(b + kBram2);
    m_FPGA_BRAM3_p = hw::Reg32Ptr(b + kBram3);
    // An empty pointer here means that the FPGA has no bit-error records. Only the two bit-error
    // versions set it below, and the check of the allowed error bits relies on that.
    m_BitErrRec_p = hw::Reg32Ptr();
    // The streaming engine's registers have fixed addresses and do not move with the sequencer
    // base b.
    m_MSCtrl_p = hw::Reg32Ptr(kMSCtrl);
    m_QLLenA_p = hw::Reg32Ptr(kQLLenA);
    m_QLLenB_p = hw::Reg32Ptr(kQLLenB);
    for (int i = 0; i < 6; ++i) m_QLUnused_p[i] = hw::Reg32Ptr(kQLUnused[i]);
    m_QLPageRam_p = hw::Reg32Ptr(kQLPageRamWindow);

    const u32 ver = *hw::Reg32Ptr(api->FPGARegAddrGet(kIdxVersion));
    // The low 16 bits are the version and the top byte is the revision: 0x05001002 would read as
    // version 0x1002, revision 5. Bits 16 to 23 are ignored.
    m_FPGAVersion = u16(ver & 0xFFFF);
    m_FPGARevision = u8(ver >> 24);
    char text[160];
    std::snprintf(text, sizeof text, "FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
    dbgprintf("%s", text);
    post(text);

    auto reportObsolete = [&](u32 revision) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "obsolete FPGA revision 0x%X", unsigned(revision));
        dbgprintf("%s\n", msg);
        return std::string(msg);
    };

    // Versions below 0x1000 are the standard family, of which 8 is the lowest accepted. A version
    // of 0x1000 or above that matches none of the later branches passes without a message and
    // leaves m_bSpeedUp as it was.
    if (m_FPGAVersion < 0x1000) {
        if (m_FPGAVersion < 8) {
            std::snprintf(text, sizeof text,
                          "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                          m_FPGAVersion);
            post(text);
            raise(553, __LINE__, "wrong FPGA version");
        } else {
            std::snprintf(text, sizeof text, "Using standard FPGA (0x%X)\n", m_FPGAVersion);
            post(text);
        }
    } else if (m_FPGAVersion == kVerX16Tsop) {
        std::snprintf(text, sizeof text, "Using Nandx16 TSOP FPGA (0x%X)\n", m_FPGAVersion);
        post(text);
    } else if (m_FPGAVersion == kVerAccelA || m_FPGAVersion == kVerAccelB || m_FPGAVersion == kVerAccelBitErr) {
        std::snprintf(text, sizeof text, "Using Nand accelerated FPGA (0x%X; revision %d)\n", m_FPGAVersion,
                      m_FPGARevision);
        post(text);
        m_bSpeedUp = true;
        if (m_FPGAVersion == kVerAccelBitErr) m_BitErrRec_p = hw::Reg32Ptr(b + kBitErrRec);
        if (m_FPGARevision < 3 && m_FPGAVersion != kVerAccelBitErr) {
            const std::string msg = reportObsolete(m_FPGARevision);
            // Acceleration is switched off before the error is raised, so the object is already in
            // the slower mode if the error call returns.
            m_bSpeedUp = false;
            raise(32, __LINE__, msg.c_str());
        }
    } else if (m_FPGAVersion == kVerQuickLance || m_FPGAVersion == kVerQuickLanceBitErr) {
        // The revision moves to m_QLRevision and m_FPGARevision becomes 0, so later tests such as
        // m_FPGARevision >= 4 or >= 6 are false for this family. FPGATest_BRAM recognises the
        // family by m_QLRevision being above 0.
        m_QLRevision = m_FPGARevision;
        m_FPGARevision = 0;
        std::snprintf(text, sizeof text, "Using Nand-QL FPGA (0x%X; revision %d)\n", m_FPGAVersion, m_QLRevision);
        post(text);
        m_bSpeedUp = true;
        if (m_FPGAVersion == kVerQuickLanceBitErr) m_BitErrRec_p = hw::Reg32Ptr(b + kBitErrRec);
        // The page memories are the two halves of the streaming page RAM.
        m_FPGA_BRAM_p = hw::Reg32Ptr(b + kQlBram1);
        m_FPGA_BRAM3_p = hw::Reg32Ptr(b + kQlBram3);
        // The halves lie 0x1A400 - 0x18000 = 0x2400 bytes apart. If QL_PAGE_RAM_SIZE were changed
        // without these offsets, the second half would no longer start where the first ends.
        if (m_FPGA_BRAM3_p.addr() - m_FPGA_BRAM_p.addr() != QL_PAGE_RAM_SIZE / 2)
            raise(32, __LINE__, "assert failed: (DWORD)m_FPGA_BRAM3_p - (DWORD)m_FPGA_BRAM_p == QL_PAGE_RAM_SIZE/2");
        if (m_QLRevision < 2 && m_FPGAVersion != kVerQuickLanceBitErr) {
            const std::string msg = reportObsolete(m_QLRevision);
            raise(32, __LINE__, msg.c_str());
        }
    }

    theLM_Phapi.EnsureInitialized();
    theLM_Phapi.SetFPGAAccessWS(-1);

    // The self tests need the register and page memory pointers in their final form, so they come
    // after the version branches. They overwrite the page memories and leave them zeroed.
    if (m_bSpeedUp) FPGARegisterTest();

    u32 value = 0;
    if (api->SFValueGet("Error bits allowed per sector", &value)) m_ErrBitsAllowedPerSector = u8(value);
    // Error-bit checking needs the record memory, so a nonzero setting on an FPGA without it is
    // set back to 0 before the error is raised. Later code can therefore take a nonzero allowance
    // to mean that m_BitErrRec_p is set.
    if (m_ErrBitsAllowedPerSector != 0 && !m_BitErrRec_p) {
        m_ErrBitsAllowedPerSector = 0;
        raise(553, __LINE__,
              "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
    }
    if (m_ErrBitsAllowedPerSector != 0)
        dbgprintf("ErrBitsAllowedPerSector = #%d \n", m_ErrBitsAllowedPerSector);
    else
        dbgprintf("Error Bits Checking for Sector Disabled\n");

    value = 0;
    if (api->SFValueGet("sector structure for error bits", &value)) m_ErrBitsSectorStruct = u8(value);
    if (m_ErrBitsAllowedPerSector != 0) {
        if (m_ErrBitsSectorStruct == 0)
            dbgprintf("Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n");
        else if (m_ErrBitsSectorStruct == 1)
            dbgprintf("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n");
    }
    return 0;
}

// Turns the pin choice into the bit masks used later: m_AleBit and m_CleBit for SetALE and SetCLE,
// m_PinSelBits and m_HostStrobeBits for SM_SetSwitchMask. It reads the legacy and speed-up flags,
// so Initialize must come first. The masks start from 0 because the branches below only add bits.
void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    m_pinCE = ce;
    m_pinWE = we;
    m_pinOE = oe;
    m_pinALE = ale;
    m_pinCLE = cle;
    m_PinSelBits = 0;
    m_HostStrobeBits = 0;
    *m_SMPinFunc_p = 0;

    m_FlashProgAPI_p->NandCtrlPinsSet(16, we, oe, ale, cle);

    if (m_bLegacy) {
        theLM_Phapi.SetNandLegacyMode(true);
        *m_Reg8_p = (*m_Reg8_p | 0x3Fu) & ~0xC0u;
        *m_Reg9_p &= u16(~0x3u);
        m_CleBit = 0x10;
        m_AleBit = 0x20;
        *m_Reg26_p |= 0x100;
        m_PinSelBits = 0xF0;
        m_HostStrobeBits = 0;
        // The legacy route has fixed control bits, so it fits just one wiring: WE on A6, OE on A7,
        // ALE on A5 and CLE on A4. Any other choice is an error.
        if (we != A6 || oe != A7 || ale != A5 || cle != A4) raise(32, __LINE__, nullptr);
    } else {
        // OE and WE each come either from a dedicated strobe pin, noted in m_HostStrobeBits, or
        // from an address pin (A27 or A26), which needs a field in register 21 and its own bit in
        // m_PinSelBits.
        if (oe == OE1 || oe == OE2) {
            m_HostStrobeBits |= 0x1;
        } else if (oe == A27) {
            *m_Reg21_p = u16((*m_Reg21_p & 0xF000) | 0x0800);
            m_PinSelBits |= 0x08000000;
            *m_SMPinFunc_p |= 0x00400000;
        } else {
            raise(33, __LINE__, "unsupported setting for OE pin");
        }
        if (we == WE1 || we == WE2) {
            m_HostStrobeBits |= 0x2;
        } else if (we == A26) {
            *m_Reg21_p = u16((*m_Reg21_p & 0xFC00) | 0x0100);
            m_PinSelBits |= 0x04000000;
        } else {
            raise(33, __LINE__, "unsupported setting for WE pin");
        }

        // Without acceleration any address pin will do for ALE and CLE, as the latch bit is simply
        // the pin's address bit.
        if (!m_bSpeedUp) {
            m_AleBit = GetAdxRegValue(ale);
            if (m_AleBit == 0) raise(33, __LINE__, "unsupported setting for ALE pin");
            m_CleBit = GetAdxRegValue(cle);
            if (m_CleBit == 0) raise(33, __LINE__, "unsupported setting for CLE pin");
        } else {
            // The accelerated FPGA can drive ALE only on A18, A28 or A30 and CLE only on A17 or
            // A29. The bits are the same as GetAdxRegValue would give, but they also join
            // m_PinSelBits, and the higher pins need extra pin-function bits.
            switch (ale) {
                case A18: m_AleBit = 0x00040000; break;
                case A28: m_AleBit = 0x10000000; *m_SMPinFunc_p |= 0x02000000; break;
                case A30: m_AleBit = 0x40000000; *m_SMPinFunc_p |= 0x20000000; break;
                default: m_AleBit = 0; raise(33, __LINE__, "unsupported setting for ALE pin"); break;
            }
            m_PinSelBits |= m_AleBit;
            switch (cle) {
                case A17: m_CleBit = 0x00020000; break;
                case A29: m_CleBit = 0x20000000; *m_SMPinFunc_p |= 0x0C000000; break;
                default: m_CleBit = 0; raise(33, __LINE__, "unsupported setting for CLE pin"); break;
            }
            m_PinSelBits |= m_CleBit;
        }

        m_FlashProgAPI_p->PinModeSet(ale, 1, 0);
        m_FlashProgAPI_p->PinModeSet(cle, 1, 0);
        m_FlashProgAPI_p->PinModeSet(ce, 1, 1);
        m_FlashProgAPI_p->PinModeSet(we, 4, 1);
        m_FlashProgAPI_p->PinModeSet(oe, 4, 1);
    }
    *m_CtrlReg_p &= ~(m_CleBit | m_AleBit);
}

// --- pins --------------------------------------------------------------------------------------

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    // On the legacy adapter, LOW selects just the active sockets, while HIGH deselects all four.
    // With an active mask of 0x5, LOW clears bits 0 and 2 and leaves bits 1 and 3 as they were.
    // Every other pin goes to the host.
    if (m_bLegacy && pin == CE2) {
        // The FPGA drives the legacy adapter's chip enables, one per socket, active low.
        if (level == LOW)
            *m_CtrlReg_p &= ~(u32(ActiveDUTMaskGet()) & 0xFu);
        else if (level == HIGH)
            *m_CtrlReg_p |= 0xFu;
        else
            raise(553, __LINE__, nullptr);
        return;
    }
    m_FlashProgAPI_p->PinLevelSet(pin, level, 0, 0);
}

// Sets the level of one extra pin separately for each socket. Each pin owns four bits of the level
// register, one per socket: EXT3 with sockets 0x5 changes 0x5 << 8 = 0x500. Sockets not in the
// mask keep their level, and CE1 and CE2 share one group.
void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 sockets) {
    if (!IsDUTSpecificCESupported())
        raise(32, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
    unsigned shift;
    switch (pin) {
        case EXT1: shift = 0; break;
        case EXT2: shift = 4; break;
        case EXT3: shift = 8; break;
        case EXT4: shift = 12; break;
        case CE1:
        case CE2: shift = 16; break;
        case AUX1: shift = 20; break;
        default: raise(39, __LINE__, nullptr); return;
    }
    const u32 bits = (u32(sockets) & 0xF) << shift;
    if (level == LOW)
        *m_ExtPinLevel_p &= ~bits;
    else if (level == HIGH)
        *m_ExtPinLevel_p |= bits;
    else
        raise(39, __LINE__, nullptr);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported())
        raise(32, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
    // Each pin enabled in the register gets its four socket levels set high, with the same groups
    // as in ExtPinSet: an enable value of 0x000C gives 0x000F000F. The levels are written before
    // the 0x4000 bit, so the pins do not start from stale levels when the function is switched on.
    if (on) {
        const u16 en = *m_ExtPinEn_p;
        u32 levels = 0;
        if (en & 0x0004) levels |= 0xFu << 16;
        if (en & 0x0008) levels |= 0xFu << 0;
        if (en & 0x0010) levels |= 0xFu << 4;
        if (en & 0x0020) levels |= 0xFu << 8;
        if (en & 0x0040) levels |= 0xFu << 12;
        if (en & 0x8000) levels |= 0xFu << 20;
        *m_ExtPinLevel_p = levels;
        *m_ExtPinEn_p |= 0x4000;
    } else {
        *m_ExtPinEn_p &= u16(~0x4000);
    }
}

// Makes a single data cycle, and only on the legacy adapter. Bit 0x40 of register 8 is raised just
// around the access, whereas the same bit in the control register stays set. The read variant
// drops the value, since only the bus cycle matters.
void NANDHardwareAPI::SetDataPins(u16 value, bool write) {
    if (!m_bLegacy) return;
    *m_CtrlReg_p |= 0x40u;
    *m_Reg8_p |= 0x40u;
    if (write)
        *m_GangSkt_p = value;
    else
        (void)u16(*m_GangSkt_p);
    *m_Reg8_p &= ~0x40u;
}

// --- bus cycles ----------------------------------------------------------------------------------

void NANDHardwareAPI::SetCLE(bool on) {
    // Changes only the latch bit that InitPins chose, so the other control bits, such as the
    // legacy chip enables, keep their state.
    if (on)
        *m_CtrlReg_p |= m_CleBit;
    else
        *m_CtrlReg_p &= ~m_CleBit;
}

void NANDHardwareAPI::SetALE(bool on) {
    if (on)
        *m_CtrlReg_p |= m_AleBit;
    else
        *m_CtrlReg_p &= ~m_AleBit;
}

// Sends a different address value to each socket in one cycle. The values wait in the socket
// registers, the override mask is opened fully, and the gang write of 0 supplies the strobe while
// ALE is high. The old mask is then put back and the socket registers are zeroed, so later gang
// cycles are not affected.
void NANDHardwareAPI::AddrWriteSet(const u16 values[4]) {
    for (int i = 0; i < 4; ++i) *m_SktReg_p[i] = values[i];
    const u16 savedMask = *m_OverrideMask_p;
    *m_OverrideMask_p = 0xFFFF;
    SetALE(true);
    *m_GangSkt_p = 0;
    SetALE(false);
    *m_OverrideMask_p = savedMask;
    for (int i = 0; i < 4; ++i) *m_SktReg_p[i] = 0;
}

// The target reads the buffer a 32-bit word at a time when it can and sends the
// word's bytes most significant first, which on its big-endian processor is the
// buffer's memory order. Sending unit by unit in memory order is the same bus
// sequence on every processor: byte k of the buffer is the k-th cycle.
// The buffer loops are runs of cycles on the gang port (hw::Bus): one write per
// unit, or per unit a compare-value write and a gang-port read.

namespace {
// Byte buffers go to the bus as runs of 16-bit port words, a chunk at a time.
constexpr std::uint32_t kUnitChunk = 1024;

// Written in blocks of a fixed length over unaliased buffers, so that the
// compiler turns it into vector code.
void widen(std::uint16_t* __restrict out, const std::uint8_t* __restrict in, std::size_t n) {
    // Whole blocks of 32 go first and the rest one by one: for n = 70, two blocks cover 64 units
    // and the tail loop does 6. The two buffers must not overlap.
    constexpr std::size_t kBlock = 32;
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock)
        for (std::size_t j = 0; j < kBlock; ++j) out[k + j] = in[k + j];
    for (; k < n; ++k) out[k] = in[k];
}
}  // namespace

// Each byte becomes one 16-bit port word with a zero upper half. The data goes out in chunks that
// fit the stack array: 2500 bytes leave as 1024, 1024 and 452. With n = 0 there is no bus cycle.
void NANDHardwareAPI::DataWriteBuff8(const u8* buf, u32 n) {
    u16 units[kUnitChunk];
    for (u32 done = 0; done < n;) {
        const u32 m = std::min<u32>(n - done, kUnitChunk);
        widen(units, buf + done, m);
        hw::bus().writeRun(m_GangSkt_p.addr(), 2, units, m);
        done += m;
    }
}

// Here n counts 16-bit units, not bytes.
void NANDHardwareAPI::DataWriteBuff16(const u16* buf, u32 n) {
    if (n == 0) return;
    hw::bus().writeRun(m_GangSkt_p.addr(), 2, buf, n);
}

NANDHardwareAPI::u16 NANDHardwareAPI::DataCompareBuff8(const u8* buf, u32 n) {
    u16 units[kUnitChunk];
    u16 result = 0;
    for (u32 done = 0; done < n;) {
        const u32 m = std::min<u32>(n - done, kUnitChunk);
        widen(units, buf + done, m);
        // The mismatch bits of the chunks are ORed together, so a socket that failed in an early
        // chunk stays marked. All n bytes are read even after a mismatch, and 0 means that
        // everything matched.
        result |= static_cast<u16>(hw::bus().compareRun(m_CompValue_p.addr(), m_GangSkt_p.addr(), 2, units, m));
        done += m;
    }
    return result;
}

NANDHardwareAPI::u16 NANDHardwareAPI::DataCompareBuff16(const u16* buf, u32 n) {
    if (n == 0) return 0;
    return static_cast<u16>(hw::bus().compareRun(m_CompValue_p.addr(), m_GangSkt_p.addr(), 2, buf, n));
}

// Compares unit by unit and counts wrong bits per socket, returning a mask of the sockets that
// exceed the allowance. The fail array may be null. Otherwise only the entries of failing sockets
// are written, so the caller must set it up beforehand.
template <class T>
NANDHardwareAPI::u16 NANDHardwareAPI::compareWithAllowance(const T* buf, u32 n, int allowed, u32 fail[4]) {
    constexpr u32 unitMask = sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
    // A negative allowance would leave every socket "above" it before the
    // first unit, so that no mismatch would ever be counted or reported.
    if (allowed < 0) allowed = 0;
    long count[4] = {0, 0, 0, 0};
    u16 over = 0;
    for (u32 k = 0; k < n; ++k) {
        *m_CompValue_p = buf[k];
        const u16 mismatch = *m_GangSkt_p;
        if (mismatch == 0) continue;
        for (int i = 0; i < 4; ++i) {
            // A socket already above the allowance is skipped, which keeps its first fail record
            // and saves further register reads.
            if (!((mismatch >> i) & 1) || count[i] > allowed) continue;
            // The gang read gives only one mismatch bit per socket, so the socket's own data
            // register is read to find how many bits are wrong.
            const u32 diff = (u32(u16(*m_SktData_p[i])) ^ u32(buf[k])) & unitMask;
            count[i] += std::popcount(diff);
            if (count[i] > allowed) {
                over |= u16(1u << i);
                // The low 24 bits hold the unit index and the top byte the bit count. With an
                // allowance of 1, a socket with one wrong bit in unit 2 still passes. Two more in
                // unit 5 make the count 3 and record 0x03000005.
                if (fail != nullptr) fail[i] = k | (u32(count[i]) << 24);
            }
        }
    }
    return over;
}

NANDHardwareAPI::u16 NANDHardwareAPI::DataCompareBuff8(const u8* buf, u32 n, int allowed, u32 fail[4]) {
    return compareWithAllowance(buf, n, allowed, fail);
}

NANDHardwareAPI::u16 NANDHardwareAPI::DataCompareBuff16(const u16* buf, u32 n, int allowed, u32 fail[4]) {
    return compareWithAllowance(buf, n, allowed, fail);
}

// --- self tests ------------------------------------------------------------------------------------

void NANDHardwareAPI::FPGARegisterTest() {
    // Seven 16-bit registers are all written before any is read back, each with a different entry
    // of the table, so a write that lands in the wrong register shows up as well as a stuck bit.
    // The highest index used is 3 + 6 = 9. The code reported is the position of the last mismatch
    // plus 1.
    dbgprintf("FPGARegisterTest\n");
    const hw::Reg16Ptr regs[7] = {m_CompValue_p, m_SktReg_p[0], m_SktReg_p[1], m_SktReg_p[2],
                                  m_SktReg_p[3], m_OverrideMask_p, m_Reg9_p};
    u16 saved[7];
    for (int r = 0; r < 7; ++r) saved[r] = *regs[r];

    int code = 0;
    for (int round = 0; round < 1000; ++round) {
        for (int w = 0; w < 4; ++w) {
            for (int r = 0; r < 7; ++r) *regs[r] = s_RegTestTable[w + r];
            for (int r = 0; r < 7; ++r) {
                const u16 mask = r == 6 ? 0x00FF : 0xFFFF;  // register 9 is 8 bits wide
                if ((u16(*regs[r]) & mask) != (s_RegTestTable[w + r] & mask)) code = r + 1;
            }
        }
        // The values move on by one after each round and wrap at 16 bits. The table is static, so
        // a later run carries on from where this one stopped.
        for (u16& v : s_RegTestTable) ++v;
    }

    // The old contents go back before the error is raised, because raise may not return.
    for (int r = 0; r < 7; ++r) *regs[r] = saved[r];
    if (code != 0) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "FPGARegisterTest failed - code %d\n", code);
        raise(32, __LINE__, msg);
    }
    FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
    dbgprintf("FPGATest_BRAM\n");
    const bool ql = m_QLRevision > 0;
    const bool third = !ql && m_FPGARevision >= 4;
    // The buffer holds everything the data test copies: two page memories'
    // worth, or the whole streaming page RAM.
    const u32 bufWords = ql ? kQlBramWords : 2 * kBramWords;
    HostBuffer mem(m_FlashProgAPI_p, bufWords * 4);
    if (mem.get() == nullptr) {
        raise(553, __LINE__, "FPGATest_BRAM: not enough memory for the test buffer");
        return;
    }
    u32* buf = static_cast<u32*>(mem.get());
    for (u32 j = 0; j < bufWords; ++j) buf[j] = kBramPattern[j % 8];

    // The memories are written and read back as blocks of words, in the order
    // of the word loops: every write, then the reads up to the first that differs.
    u32 chunk[kCopyChunkWords];
    auto fill = [&](hw::Reg32Ptr at, u32 count, auto value) {
        for (u32 j0 = 0; j0 < count; j0 += kCopyChunkWords) {
            const u32 n = std::min(kCopyChunkWords, count - j0);
            for (u32 i = 0; i < n; ++i) chunk[i] = value(j0 + i);
            hw::bus().writeBlock32((at + j0).addr(), chunk, n);
        }
    };
    auto holds = [&](hw::Reg32Ptr at, u32 count, auto value) {
        for (u32 j0 = 0; j0 < count; j0 += kCopyChunkWords) {
            const u32 n = std::min(kCopyChunkWords, count - j0);
            for (u32 i = 0; i < n; ++i) chunk[i] = value(j0 + i);
            if (hw::bus().compareBlock32((at + j0).addr(), chunk, n) != n) return false;
        }
        return true;
    };
    auto fromBuf = [&](u32 base) { return [buf, base](u32 j) { return buf[base + j]; }; };
    auto zero = [](u32) { return u32(0); };

    int code = 0;
    // Address test: each word holds a value derived from its own index.
    for (u32 k = 0; k < 1000 && code == 0; ++k) {
        auto round = [k](u32 j) { return j * k; };
        auto next = [k](u32 j) { return j * (k + 1); };
        if (!ql) {
            fill(m_FPGA_BRAM_p, kBramWords, round);
            if (third) fill(m_FPGA_BRAM3_p, kBramWords, next);
            if (!holds(m_FPGA_BRAM_p, kBramWords, round)) code = 1;
            if (third && code == 0 && !holds(m_FPGA_BRAM3_p, kBramWords, next)) code = 2;
        } else {
            fill(m_FPGA_BRAM_p, kQlBramWords, round);
            if (!holds(m_FPGA_BRAM_p, kQlBramWords, round)) code = 2;
        }
    }

    // Data test: patterns that move on by a pseudo-random step each round.
    for (int round = 0; round < 100 && code == 0; ++round) {
        if (!ql) {
            fill(m_FPGA_BRAM_p, kBramWords, fromBuf(0));
            fill(m_FPGA_BRAM2_p, kAddrRecWords, fromBuf(0));
            if (third) fill(m_FPGA_BRAM3_p, kBramWords, fromBuf(kBramWords));
            if (!holds(m_FPGA_BRAM_p, kBramWords, fromBuf(0))) code = 50;
            if (code == 0 && !holds(m_FPGA_BRAM2_p, kAddrRecWords, fromBuf(0))) code = 51;
            if (third && code == 0 && !holds(m_FPGA_BRAM3_p, kBramWords, fromBuf(kBramWords))) code = 52;
        } else {
            fill(m_FPGA_BRAM_p, kQlBramWords, fromBuf(0));
            if (!holds(m_FPGA_BRAM_p, kQlBramWords, fromBuf(0))) code = 3;
        }
        for (u32 j = 0; j < bufWords; ++j) buf[j] += u32(std::rand());
    }

    fill(m_FPGA_BRAM_p, ql ? kQlBramWords : kBramWords, zero);
    if (!ql) {
        fill(m_FPGA_BRAM2_p, kAddrRecWords, zero);
        if (third) fill(m_FPGA_BRAM3_p, kBramWords, zero);
    }
    if (code != 0) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Reset to solve: BRAM failed - code %d", code);
        raise(32, __LINE__, msg);
    }
}

// --- defaults ----------------------------------------------------------------------------------------

void NANDHardwareAPI::SetFPGADefaults() {
    *m_SMParam_p = 0;
    *m_SMXfer_p = 0;
    *m_SMXfer_p = 0;
    *m_SMDataMask_p = 0;
    *m_SMPinSel_p = 0;
    *m_SMHostStrobe_p = 0;
    *m_SMPinFunc_p = 0;
    // SM_Clear also sets the control and transfer registers to 0 and checks its own results. The
    // read-back below then covers the registers written here.
    SM_Clear();
    if (IsDUTSpecificCESupported()) ExtPinEnable(false);
    if (u32(*m_SMParam_p) != 0 || u32(*m_SMXfer_p) != 0 || u32(*m_SMDataMask_p) != 0 ||
        u32(*m_SMPinSel_p) != 0 || u32(*m_SMHostStrobe_p) != 0 || u32(*m_SMPinFunc_p) != 0)
        raise(32, __LINE__, "SetFPGADefaults: Register reset fail");
}

// Undoes the legacy mode and register 26 bit that InitPins may have set. The sequencer is touched
// only on an accelerated FPGA. The destructor calls this, so it must work at any point after
// Initialize has bound the registers.
void NANDHardwareAPI::RestoreHWDefaults() {
    theLM_Phapi.SetNandLegacyMode(false);
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_FlashProgAPI_p->TimingSet(0);
    *m_Reg26_p &= u16(~0x100);
    if (m_bSpeedUp) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}

// --- sequencer set-up ------------------------------------------------------------------------------

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* parms) {
    // Packs the chip's parameters into one register word. Five address bytes, a two-byte read
    // command, an 8-bit bus and 2 wait states give 0x5 + 0x10 + 0x300 + 0x2000 = 0x2315. It also
    // sets m_DataMask, which SM_SetSwitchMask needs.
    m_DataMask = 0;
    u32 param = parms->NumAddrBytes & 7;
    if (parms->TwoByteReadCmd) param |= 0x10;
    m_BusWidth = u8(parms->DataWidth);
    if (parms->DataWidth == 8) {
        m_DataMask = 0xFF;
        m_SecondBufPos = m_FPGARevision >= 4 ? 0x4000 : 0x1000;
        // The distance between the halves is counted in bus units: 0x2400 bytes here, and 0x1200
        // words for the 16-bit bus.
        m_QLHalfOffset = 0x2400;
        param |= 0x300;
    } else if (parms->DataWidth == 16) {
        m_DataMask = 0xFFFF;
        m_SecondBufPos = m_FPGARevision >= 4 ? 0x1000 : 0x800;
        m_QLHalfOffset = 0x1200;
        param |= 0x400;
    } else {
        raise(32, __LINE__, "unsupported data width");
    }
    // Only three bits are kept, so the wait states must be 0 to 7 to arrive unchanged.
    param |= (parms->WaitStates << 12) & 0x7000;

    // A write to the page memory between the register write and its read-back
    // makes sure the value read comes from the register, not the bus.
    *m_SMParam_p = param;
    m_FPGA_BRAM_p[0] = 0;
    const u32 paramBack = *m_SMParam_p;
    if (paramBack != param) raise(32, __LINE__, "SM_COUNT_REG verify fail");

    const u32 xfer = parms->PageSize & 0xFFFF;
    *m_SMXfer_p = xfer;
    m_FPGA_BRAM_p[0] = 0;
    const u32 xferBack = *m_SMXfer_p;
    if (xferBack != xfer) raise(32, __LINE__, "m_SM_START_ADDR_REG verify fail");

    dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
              int(xferBack & 0xFFFF), int(paramBack & 7), int((paramBack >> 4) & 1), int((paramBack >> 12) & 7));

    // Only the bit-error accelerated version, or the two other accelerated versions from revision
    // 6, have a register for the delay before busy polling. It counts 48 MHz clocks, so 2
    // microseconds are written as 96. Elsewhere a nonzero delay is only logged and has no effect.
    const bool busyWaitReg = m_bSpeedUp && (((m_FPGAVersion == kVerAccelA || m_FPGAVersion == kVerAccelB) &&
                                             m_FPGARevision >= 6) ||
                                            m_FPGAVersion == kVerAccelBitErr);
    if (busyWaitReg) {
        *m_SM_BUSYWAIT_REG = parms->uSdelayBusyPoll * 48;
        dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", int(u32(*m_SM_BUSYWAIT_REG)));
    } else if (parms->uSdelayBusyPoll != 0) {
        dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  int(parms->uSdelayBusyPoll));
    }
}

void NANDHardwareAPI::SM_Clear() {
    *m_SMCtrl_p |= kCtrlClear;
    // Hold the clear pulse for at least one count of the controller's timer; a
    // timer that never moves must not hold the engine for ever.
    const hw::Reg16Ptr timer(kTimer1Counter);
    const u16 start = *timer;
    bool moved = false;
    for (u32 n = 0; n < 1000000 && !moved; ++n) moved = u16(*timer) != start;
    if (!moved) raise(32, __LINE__, "Clear: timer 1 does not count");
    *m_SMCtrl_p = 0;
    *m_SMXfer_p = 0;
    const u32 ctrl = *m_SMCtrl_p;
    if (ctrl & kCtrlBusy) raise(32, __LINE__, "Clear: SM busy fail");
    if (u32(*m_SMCtrl_p) != 0) raise(32, __LINE__, "Clear: SM reset failed");
    if (u32(*SM_COMP_Q_REG) != 0) raise(32, __LINE__, "Clear: Compare result reset failed");
    if (u32(*m_SMBitErr_p) != 0) raise(32, __LINE__, "Clear: BitError result reset failed");
}

// Hands the data and control pins to the sequencer, using the masks that InitPins and
// SM_InitNandParameters worked out, so both must have run. SM_Clear writes 0 to the control
// register and so drops the input selection made here; call this after a clear.
void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
    *m_SMDataMask_p = m_DataMask;
    *m_SMPinSel_p = m_PinSelBits;
    *m_SMHostStrobe_p = m_HostStrobeBits;
    QL_DataInputSel(input);
    QL_SetBRAM_Mux(mux);
}

// The counterpart of SM_SetSwitchMask: the registers go to 0, but the masks stay in the object, so
// the switch can be set again without repeating InitPins.
void NANDHardwareAPI::SM_ResetSwitchMask() {
    *m_SMDataMask_p = 0;
    *m_SMPinSel_p = 0;
    *m_SMHostStrobe_p = 0;
    QL_DataInputSel(0);
    QL_SetBRAM_Mux(0);
}

void NANDHardwareAPI::QL_DataInputSel(int sel) {
    if (sel == 0)
        *m_SMCtrl_p &= ~kCtrlStreamInput;
    else if (sel == 1)
        *m_SMCtrl_p |= kCtrlStreamInput;
    else
        raise(32, __LINE__, "assert failed: false");
}

void NANDHardwareAPI::QL_SetBRAM_Mux(int mux) {
    // Only settings 0 and 2 are accepted, and others are turned away before the register is
    // touched.
    if (mux != 0 && mux != 2) {
        raise(32, __LINE__, "assert failed: false");
        return;
    }
    // The new word is built in a variable and written once, so the mux never passes through an
    // intermediate setting.
    u32 v = *m_MSCtrl_p & ~kMsMuxBits;
    if (mux == 2) v |= kMsMuxPageRam;
    *m_MSCtrl_p = v;
}

void NANDHardwareAPI::QL_MassStorageSetAddrWrapMode(int on) {
    if (on)
        *m_MSCtrl_p |= kMsWrapMode;
    else
        *m_MSCtrl_p &= ~kMsWrapMode;
}

// The field holds the count minus one, so 16 units are stored as 0x0F000000. Six bits allow 1 to
// 64; 0 wraps round and is stored like 64.
void NANDHardwareAPI::SD_MassStorageSetNumPages(int units) {
    *m_MSCtrl_p = (*m_MSCtrl_p & ~kMsUnitsMask) | ((u32(units - 1) << kMsUnitsShift) & kMsUnitsMask);
}

// Returns the streaming engine to its resting state: no address wrap, page memory and input
// switches at 0, and 16 units. It does not clear the sequencer, which is left to SM_Clear.
void NANDHardwareAPI::QL_Reset() {
    QL_MassStorageSetAddrWrapMode(0);
    SM_ResetSwitchMask();
    SD_MassStorageSetNumPages(16);
}

// --- sequencer page operations ----------------------------------------------------------------------

void NANDHardwareAPI::SM_SetNandAddr(const u32 rec[5], bool second) {
    const hw::Reg32Ptr r = m_FPGA_BRAM2_p + (second ? 8 : 0);
    for (int k = 0; k < 5; ++k) r[k] = rec[k];
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    if (on)
        *m_SMParam_p |= kParamInterleavedVerify;
    else
        *m_SMParam_p &= ~kParamInterleavedVerify;
}

void NANDHardwareAPI::CopyData2BRAM(const u8* buf, bool second, u32 nBytes) {
    hw::Reg32Ptr dst = m_FPGA_BRAM_p;
    if (second) dst = (m_FPGARevision < 4 && m_QLRevision == 0) ? m_FPGA_BRAM_p + 0x400 : m_FPGA_BRAM3_p;
    // The page memory takes the buffer's bytes in memory order, the first in the
    // word's most significant lane; on a 16-bit bus each lane holds a bus word as
    // the buffer holds it. The last word is padded, never read past the buffer.
    // The words go out as blocks, in order, as the copy loop writes them.
    const bool wide = m_BusWidth == 16;
    auto word = [wide](const u8* b) {
        if (wide) {
            u16 hi, lo;
            std::memcpy(&hi, b, 2);
            std::memcpy(&lo, b + 2, 2);
            return (u32(hi) << 16) | lo;
        }
        return (u32(b[0]) << 24) | (u32(b[1]) << 16) | (u32(b[2]) << 8) | b[3];
    };
    u32 words[kCopyChunkWords];
    const u32 total = (nBytes + 3) / 4;
    for (u32 at = 0; at < total; at += kCopyChunkWords) {
        const u32 n = std::min(kCopyChunkWords, total - at);
        // Whole words straight from the buffer; a last partial word padded with 0xFF.
        const u32 whole = std::min(n, nBytes / 4 - std::min(nBytes / 4, at));
        const u8* src = buf + 4 * std::size_t(at);
        for (u32 i = 0; i < whole; ++i) words[i] = word(src + 4 * i);
        if (whole < n) {
            u8 b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(b, src + 4 * whole, nBytes % 4);
            words[whole] = word(b);
        }
        hw::bus().writeBlock32((dst + at).addr(), words, n);
    }
}

void NANDHardwareAPI::smStart(u32 words, bool second, u32 trigger) {
    u32 xfer = words & 0xFFFF;
    if (second) xfer |= kXferSecond | (m_SecondBufPos << 16);
    *m_SMXfer_p = xfer;
    if (m_QLRevision > 0) *m_QLStart_p = second ? m_QLHalfOffset : 0;
    // The triggers read 0: the read-modify-write starts this operation only.
    *m_SMCtrl_p |= trigger;
}

void NANDHardwareAPI::SM_DataWriteBuff8(u32 words, bool second) { smStart(words, second, kCtrlProgram); }

int NANDHardwareAPI::SM_DataCompareBuff8(u32 words, bool second, bool firstForm) {
    smStart(words, second, firstForm ? kCtrlCompare : kCtrlCompare2);
    return 0;
}

NANDHardwareAPI::u8 NANDHardwareAPI::smResult(u32 polls, const char* what, bool compare) {
    // The status byte (busy, socket time-outs) until it is 0, a bounded number of reads.
    std::uint32_t status = 0;
    const std::size_t reads = hw::bus().pollRunUntilZero(m_SMCtrl_p.addr() + 3, 1, polls, 0, &status);
    u32 answer = 0;
    if (status == 0 && reads <= polls) {
        if (compare) answer = *SM_COMP_Q_REG;
    } else {
        if (status & kCtrlBusy) {
            dbgprintf("%s: SM timeout\n", what);
            answer = 0xFF;
        } else if (status & kCtrlTimeouts) {
            const u32 m = (status & kCtrlTimeouts) >> 4;
            dbgprintf("%s: DUT timeout, mask 0x%X\n", what, unsigned(m));
            answer = m | (m << 4);
        } else {
            dbgprintf("%s: unexpected failure \n", what);
            answer = 0xFF;
        }
        if (compare) answer |= *SM_COMP_Q_REG;
        *m_SMCtrl_p |= kCtrlClear;
        *m_SMCtrl_p &= ~kCtrlClear;
    }
    if (compare) {
        answer |= *SM_COMP_Q_REG;
        if (answer > 0xFF) {
            dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", unsigned(answer));
            raise(32, __LINE__, "VerData_GetResult: invalid SM_COMP_Q_REG");
        }
    }
    return u8(answer & 0xFF);
}

NANDHardwareAPI::u8 NANDHardwareAPI::SM_ProgData_GetResult() {
    return smResult(kProgResultPolls, "ProgData_GetResult", false);
}

NANDHardwareAPI::u8 NANDHardwareAPI::SM_VerData_GetResult() {
    return smResult(kVerResultPolls, "VerData_GetResult", true);
}

// --- streaming engine --------------------------------------------------------------------------

void NANDHardwareAPI::QL_StartOp(AlgorithmTypes::DEV_OP_E op, u32 words, u32 ramOffset, bool firstForm,
                                 bool setLength, bool second) {
    if (u32(*m_SMCtrl_p) & kCtrlBusy) raise(32, __LINE__, "QL_StartOp: SM is busy!");
    const bool wide = m_BusWidth == 16;
    if (setLength) {
        const u32 len = wide ? words * 2 : words;
        *m_QLLenA_p = len;
        *m_QLLenB_p = len;
    }
    u32 xfer = words & 0xFFFF;
    if (second) xfer |= kXferSecond;
    *m_SMXfer_p = xfer;
    u32 start = ramOffset % QL_PAGE_RAM_SIZE;
    if (wide) start /= 2;
    *m_QLStart_p = start;
    switch (op) {
        case AlgorithmTypes::PROGRAM: *m_SMCtrl_p |= kCtrlProgram; break;
        case AlgorithmTypes::BLANKCHECK:
        case AlgorithmTypes::VERIFY: *m_SMCtrl_p |= firstForm ? kCtrlCompare : kCtrlCompare2; break;
        default: break;
    }
}

void NANDHardwareAPI::QL_CopyBRAMBuffer(u8* dst, u32 nBytes, u32 byteAddr, bool setLength) {
    if (nBytes % 4 != 0) {
        raise(32, __LINE__, "assert failed: (nBytes%4)==0");
        return;
    }
    if (byteAddr % 4 != 0) {
        raise(32, __LINE__, "assert failed: (byte_addr%4)==0");
        return;
    }
    if (setLength) {
        *m_QLLenA_p = nBytes;
        *m_QLLenB_p = nBytes;
    }
    for (u32 k = 0; k < nBytes / 4; ++k) {
        const u32 v = hw::Reg32Ptr(m_QLPageRam_p.addr() + (byteAddr + 4 * k) % QL_PAGE_RAM_SIZE)[0];
        // The window's word in memory order: its most significant lane first.
        dst[4 * k] = u8(v >> 24);
        dst[4 * k + 1] = u8(v >> 16);
        dst[4 * k + 2] = u8(v >> 8);
        dst[4 * k + 3] = u8(v);
    }
}

NANDHardwareAPI::u8 NANDHardwareAPI::QL_MassStorageGetCurrentBRAMBuffer() {
    return (u32(*m_MSCtrl_p) & kMsBuffer) ? 1 : 0;
}

void NANDHardwareAPI::QL_MassStorageSetBRAMAddr(u32 addr) {
    if (u32(*m_MSCtrl_p) & kMsBusy) raise(553, __LINE__, "SM_BUSY\n");
    *m_QLBramAddr_p = addr * 2;
    char text[32];
    for (int i = 0; i < 10; ++i) {
        if (u32(*m_MSCtrl_p) & kMsBusy) {
            std::snprintf(text, sizeof text, "SM_BUSY: i=%03d\n", i);
            raise(553, __LINE__, text);
        }
    }
    for (int i = 0; i < 10000; ++i) {
        if ((u32(*m_QLBramAddr_p) & ~7u) != addr * 2) {
            std::snprintf(text, sizeof text, "i=%03d\n", i);
            raise(553, __LINE__, text);
            break;
        }
    }
}

void NANDHardwareAPI::SD_MassStorageLoad(int units) {
    const u32 v = *m_MSCtrl_p;
    if (v & kMsBusy) raise(553, __LINE__, nullptr);
    *m_MSCtrl_p = (v & ~kMsUnitsMask) | ((u32(units - 1) << kMsUnitsShift) & kMsUnitsMask) | kMsLoad;
}

void NANDHardwareAPI::SD_MassStorageLoad(bool buffer) {
    u32 v = *m_MSCtrl_p;
    v = buffer ? (v | kMsBuffer) : (v & ~kMsBuffer);
    *m_MSCtrl_p = v | kMsLoad;
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    u32 v = *m_MSCtrl_p;
    for (u32 n = 1; n < kMsWaitPolls && (v & kMsBusy); ++n) v = *m_MSCtrl_p;
    // Still busy: the error, and no error bits read from a load under way.
    if (v & kMsBusy) {
        raise(553, __LINE__, nullptr);
        return;
    }
    for (u32 bit : kMsErrorBits)
        if (v & bit) raise(553, __LINE__, nullptr);
}

NANDHardwareAPI::u32 NANDHardwareAPI::GetBitErrStatus(u8 counts[][4], u16 mainBytes) {
    const u32 summary = *m_SMBitErr_p;
    if (!m_BitErrRec_p || summary == 0 || m_ErrBitsAllowedPerSector == 0 || counts == nullptr) return summary;
    const u8 active = u8(ActiveDUTMaskGet() & 0xF);
    u32 sum = 0;
    for (int i = 0; i < 4; ++i)
        if (active & (1u << i)) sum += (summary >> (8 * i)) & 0xFF;
    if (sum == 0) return summary;
    dbgprintf("dwErrBRegValue = 0x%X\n", unsigned(summary));
    const u32 w = m_BusWidth / 8;
    u32 found = 0;
    for (u32 r = 0; r < 255 && found < sum; ++r) {
        const u32 rec = m_BitErrRec_p[r];
        dbgprintf("ErrBRecord = 0x%X\n", unsigned(rec));
        const u32 b = (rec >> 16) * w;
        for (int i = 0; i < 4; ++i) {
            const u32 n = (rec >> (4 * i)) & 0xF;
            if (!(active & (1u << i)) || n == 0) continue;
            found += n;
            int sector = -1;
            if (m_ErrBitsSectorStruct == 0)
                sector = int(b / 528);
            else if (m_ErrBitsSectorStruct == 1)
                sector = b < mainBytes ? int(b / 512) : int((b - mainBytes) / 16);
            // The table has 16 sectors; a position past them counts nowhere.
            if (sector >= 0 && sector < 16) counts[sector][i] = u8(std::min<u32>(255, counts[sector][i] + n));
        }
    }
    return summary;
}
