// NAND bus driver over the programmer's FPGA.
//
// The FPGA drives up to four sockets at once: a write of the gang data port is
// one bus cycle on every active socket, a read is one read cycle on every active
// socket and answers one mismatch bit per socket against the compare value, and
// four override registers let one cycle carry a different value to each socket.
// This driver identifies the FPGA, routes the NAND strobe pins, offers the bus
// cycles and buffer transfers that the device operations are built from, counts
// bit errors per socket where a compare allows some, runs the FPGA self tests
// and restores the FPGA's defaults when it is destroyed.
//
// Socket index i (0 to 3) is bit i of every socket mask.
#pragma once

#include <cstdint>

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "hw/Bus.h"

/// Sequencer set-up, filled by the device algorithm.
struct NAND_API_PARMS {
    std::uint32_t PageSize;      ///< bus words per page, main plus spare
    std::uint32_t NumAddrBytes;  ///< address cycles
    std::uint32_t DataWidth;     ///< 8 or 16
    std::uint32_t WaitStates;    ///< sequencer wait states (3 bits used)
    std::uint8_t TwoByteReadCmd; ///< the read needs a second command byte
    std::uint32_t uSdelayBusyPoll;  ///< microseconds before the first busy poll
};

/// The address bit of pins A0..A31 in the control latch; 0 for any other pin.
std::uint32_t GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
public:
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    using u32 = std::uint32_t;

    /// FPGA versions the driver tells apart.
    static constexpr u16 kVerX16Tsop = 0xF019;
    static constexpr u16 kVerAccelA = 0xF110;
    static constexpr u16 kVerAccelB = 0xF111;
    static constexpr u16 kVerQuickLance = 0xF112;
    static constexpr u16 kVerAccelBitErr = 0xF116;
    static constexpr u16 kVerQuickLanceBitErr = 0xF117;
    /// Size of the streaming page RAM.
    static constexpr u32 QL_PAGE_RAM_SIZE = 0x4800;

    /// Build the driver in the object buffer; null when the buffer is exhausted
    /// (the buffer has raised its error).
    static NANDHardwareAPI* CreateObj();
    /// Destroy the driver and return its block to the object buffer (null: nothing).
    static void DeleteObj(NANDHardwareAPI* p);

    NANDHardwareAPI();
    virtual ~NANDHardwareAPI();
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    /// 1 when `api` is null, else 0 (failures are raised as errors).
    int Initialize(FlashProgAPI* api, bool legacy);
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);

    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 sockets);
    void ExtPinEnable(bool on);
    void SetDataPins(u16 value, bool write = true);

    void SetCLE(bool on);
    void SetALE(bool on);
    /// One address cycle carrying values[i] to socket i.
    void AddrWriteSet(const u16 values[4]);

    void DataWriteBuff8(const u8* buf, u32 n);
    void DataWriteBuff16(const u16* buf, u32 n);
    /// Mismatch mask (bit i = socket i) over n units.
    u16 DataCompareBuff8(const u8* buf, u32 n);
    u16 DataCompareBuff16(const u16* buf, u32 n);
    /// Compare with an allowance of `allowed` differing bits per socket over the
    /// buffer: the sockets above it; fail[i] = unit index | (count << 24) where
    /// socket i first went above it (fail may be null).
    u16 DataCompareBuff8(const u8* buf, u32 n, int allowed, u32 fail[4]);
    u16 DataCompareBuff16(const u16* buf, u32 n, int allowed, u32 fail[4]);

    bool SpeedUpInstalled() const { return m_bSpeedUp; }
    bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_FPGARevision >= 5; }
    bool IsQLSupported() const { return m_QLRevision >= 2 || m_FPGAVersion == kVerQuickLanceBitErr; }

    void FPGARegisterTest();
    void FPGATest_BRAM();
    void SetFPGADefaults();
    void RestoreHWDefaults();

    void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg);

    // --- sequencer -------------------------------------------------------------------
    // One page operation is outstanding at a time: each start is followed by one
    // GetResult; the callers alternate between the two page buffers and the two
    // address records (`second`) so that the next page is prepared meanwhile.
    void SM_InitNandParameters(const NAND_API_PARMS* parms);
    void SM_Clear();
    /// Address record 0 (or 1 when `second`): word k = address cycle k, socket i's byte in bits 8i-8i+7.
    void SM_SetNandAddr(const u32 rec[5], bool second);
    void SM_SetInterleavedVerify(bool on);
    /// nBytes (rounded up to whole 32-bit words, padded with 0xFF) into the first
    /// page buffer or the second.
    void CopyData2BRAM(const u8* buf, bool second, u32 nBytes);
    void SM_DataWriteBuff8(u32 words, bool second);
    int SM_DataCompareBuff8(u32 words, bool second, bool firstForm);
    /// Wait for the program started before: 0, or the time-out mask (m | m << 4), 0xFF when the sequencer hung.
    u8 SM_ProgData_GetResult();
    /// Wait for the compare started before: low nibble the mismatching sockets, high nibble those timed out.
    u8 SM_VerData_GetResult();
    /// Bus reads a program's or a compare's result waits at most.
    static constexpr u32 kProgResultPolls = 1000000, kVerResultPolls = 100000;
    void SM_SetSwitchMask(int mux, int input);
    void SM_ResetSwitchMask();
    void QL_DataInputSel(int sel);
    void QL_SetBRAM_Mux(int mux);
    void QL_MassStorageSetAddrWrapMode(int on);
    void SD_MassStorageSetNumPages(int units);
    void QL_Reset();
    // --- streaming engine ------------------------------------------------------------
    /// Start a streamed page operation on the page RAM from `ramOffset` (bytes, taken modulo its size).
    void QL_StartOp(AlgorithmTypes::DEV_OP_E op, u32 words, u32 ramOffset, bool firstForm, bool setLength, bool second);
    /// nBytes from the page RAM window from `byteAddr` (modulo its size) into dst.
    void QL_CopyBRAMBuffer(u8* dst, u32 nBytes, u32 byteAddr, bool setLength);
    u8 QL_MassStorageGetCurrentBRAMBuffer();
    void QL_MassStorageSetBRAMAddr(u32 addr);
    void SD_MassStorageLoad(int units);
    void SD_MassStorageLoad(bool buffer);
    void SD_MassStorageWaitDone();
    /// The bit-error summary of the last compare, its records spread over the sectors
    /// of each active socket into counts[sector][socket] (when sector allowances are on).
    u32 GetBitErrStatus(u8 counts[][4], u16 mainBytes);

    // --- ports and registers ------------------------------------------------------
    hw::Reg16Ptr m_SingleSkt_p;
    hw::Reg16Ptr m_GangSkt_p;
    hw::Reg16Ptr m_CompValue_p;
    hw::Reg32Ptr m_CtrlReg_p;
    hw::Reg16Ptr m_SktReg_p[4];
    hw::Reg16Ptr m_SktData_p[4];
    hw::Reg16Ptr m_OverrideMask_p;
    hw::Reg16Ptr m_Reg26_p;
    hw::Reg16Ptr m_Reg21_p;
    hw::Reg32Ptr m_Reg8_p;
    hw::Reg16Ptr m_Reg9_p;
    hw::Reg16Ptr m_ExtPinEn_p;

    // Sequencer block (offsets from register 4's address with its low 16 bits cleared).
    hw::Reg32Ptr m_SMCtrl_p;
    hw::Reg32Ptr m_SMParam_p;
    hw::Reg32Ptr m_SMXfer_p;
    hw::Reg32Ptr SM_COMP_Q_REG;
    hw::Reg32Ptr m_SMDataMask_p;
    hw::Reg32Ptr m_SMPinSel_p;
    hw::Reg32Ptr m_SMHostStrobe_p;
    hw::Reg32Ptr m_SMPinFunc_p;
    hw::Reg32Ptr m_SMBitErr_p;
    hw::Reg32Ptr m_ExtPinLevel_p;
    hw::Reg32Ptr m_SM_BUSYWAIT_REG;
    hw::Reg32Ptr m_QLStart_p;
    hw::Reg32Ptr m_QLBramAddr_p;
    hw::Reg32Ptr m_FPGA_BRAM_p;
    hw::Reg32Ptr m_FPGA_BRAM2_p;
    hw::Reg32Ptr m_FPGA_BRAM3_p;
    hw::Reg32Ptr m_BitErrRec_p;  ///< null without bit-error records
    // Streaming engine (fixed addresses).
    hw::Reg32Ptr m_MSCtrl_p;
    hw::Reg32Ptr m_QLLenA_p;
    hw::Reg32Ptr m_QLLenB_p;
    hw::Reg32Ptr m_QLUnused_p[6];
    hw::Reg32Ptr m_QLPageRam_p;

    FlashProgAPI* m_FlashProgAPI_p;
    PIN_NAME_E m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE;
    u32 m_AleBit;
    u32 m_CleBit;
    u32 m_PinSelBits;
    u32 m_HostStrobeBits;
    u32 m_DataMask;
    u16 m_FPGAVersion;
    u8 m_FPGARevision;
    u8 m_QLRevision;
    u8 m_BusWidth;
    bool m_bLegacy;
    bool m_bSpeedUp;
    u8 m_ErrBitsAllowedPerSector;
    u8 m_ErrBitsSectorStruct;
    u32 m_QLHalfOffset;
    u32 m_SecondBufPos;

private:
    template <class T>
    u16 compareWithAllowance(const T* buf, u32 n, int allowed, u32 fail[4]);
    /// Start a page operation: the transfer word, the Quick-Lance start offset, the trigger.
    void smStart(u32 words, bool second, u32 trigger);
    /// Wait for the operation started before (`what` names it in the texts).
    u8 smResult(u32 polls, const char* what, bool compare);
    void raise(u32 code, u16 line, const char* text);
    void post(const char* text);
};
