// The programmer's hardware services: board detection and FPGA wait states,
// the FPGA's socket and mode registers, the per-socket fail status, the event
// log in bounded lines, error raising (with a debug-text fallback while no host
// is registered) and the aligned buffer in which the module's long-lived
// objects live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "hw/Bus.h"

class BadBlockMgr;

class LM_Phapi {
public:
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    using u32 = std::uint32_t;
    using u64 = std::uint64_t;

    /// Size of the aligned object buffer and the most blocks live at once.
    static constexpr u32 kHeapBytes = 14336;
    static constexpr u32 kMaxElements = 14;
    /// Blocks start on multiples of this (the objects placed there need it).
    static constexpr u32 kBlockAlign = 8;
    static constexpr u32 kMaxInitCallbacks = 10;
    static constexpr int kMaxSocket = 4;
    /// Longest event-log line that Post2EvtLog posts.
    static constexpr std::size_t kEvtLineMax = 85;

    LM_Phapi();
    ~LM_Phapi();
    LM_Phapi(const LM_Phapi&) = delete;
    LM_Phapi& operator=(const LM_Phapi&) = delete;

    // --- initialisation and host link ---
    static void LMRegisterAPI(FlashProgAPI* api);
    /// Set up from the registered host; without a host it stays uninitialised.
    void Initialize();
    static void InitCallbackSet(void (*cb)());
    static bool IsInitialized() { return m_initialized != 0; }
    /// Initialise when a host is registered and this is not done yet.
    void EnsureInitialized();

    // --- wait states ---
    void SetFPGAAccessWS(int ws);
    u32 BoardTypeGet() const { return m_BoardType; }
    u32 OrigWaitStatesGet() const { return m_OrigWaitStates; }

    // --- sockets ---
    u16 ActiveDUTMaskGet();
    u16 ActiveSocketMaskGet();
    bool ActiveReadDUTGet(u16* dut);
    bool ActiveReadSocketGet(u16* socket);
    void SetGangSktMode(u16 mask);
    void SetSingleSktMode(u16 n);
    hw::BusAddr SingleSktBaseAddrGet() const { return m_SingleSktBase; }
    hw::BusAddr GangSktBaseAddrGet() const { return m_GangSktBase; }

    // --- other FPGA controls ---
    void SetNandLegacyMode(bool on);
    u16 FPGAVerGet();
    void EnableHWByteSwap(bool on);
    void EnableAddressShift(bool on);
    void Set32BitAddressShift(int m);
    void SetGNGWSBit(bool on);
    void ScopePinSet(bool on);
    void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E f);

    // --- socket fail status ---
    void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 mask, u64 value);
    void SocketFailStatusGet(int nDUT, AlgorithmTypes::DEV_OP_E* op, u64* value);
    void SocketFailStatusClear();

    // --- errors and text ---
    static void ExceptionThrow(u32 code, u16 line, const char* file, const char* text);
    void Post2EvtLog(const char* text);
    int xk_printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool DebugToEvtLog() const { return m_bDebugToEvtLog != 0; }

    // --- memory ---
    static void* AlignedBufGet(u32 size);
    static void AlignedBufFree(void* p);
    /// Blocks live in the aligned buffer, and the bytes they take.
    static u32 AlignedBufCount() { return pPSCurPtrNum; }
    static u32 AlignedBufUsed();
    static void AddMallocInfo(void* p, int line, const char* file);
    static void RemoveMallocInfo(void* p);
    static void DumpMallocInfo();

    // --- time ---
    static u32 ClockMS();

    /// The current bad block scheme, as the scheme registers itself (unread here).
    static void RegisterAPI(BadBlockMgr* mgr) { m_BBMgr_p = mgr; }
    static BadBlockMgr* BBMgrGet() { return m_BBMgr_p; }
    static FlashProgAPI* HostGet() { return m_flashapi_p; }

    /// Test isolation: back to the state after the static initialiser.
    static void TestReset();

private:
    struct FailStatus {
        AlgorithmTypes::DEV_OP_E op;
        u64 value;
    };
    struct MallocRecord {
        void* p;
        int line;
        std::string file;
    };
    void DetectBoard();
    hw::Reg32Ptr FpgaOptionReg() const;
    void ResetMembers();

    u32 m_OrigWaitStates = 8;
    u32 m_BoardType = 0;
    hw::Reg16Ptr m_pSktCtrlReg, m_pModeReg, m_pNandModeReg, m_pVersionReg, m_pScopeReg;
    hw::Reg32Ptr m_pOscEnableReg, m_pOscFreqReg;
    hw::BusAddr m_SingleSktBase = 0, m_GangSktBase = 0;
    hw::Reg16Ptr m_pCompareData, m_pCompareMask;
    u8 m_bDebugToEvtLog = 0;
    FailStatus m_SktFailStatus[kMaxSocket];

    static u8 m_initialized;
    static FlashProgAPI* m_flashapi_p;
    static BadBlockMgr* m_BBMgr_p;
    static void (*InitializeCallBacks[kMaxInitCallbacks])();
    static u32 nNumInitCB;
    alignas(16) static unsigned char PsHeapBuff[kHeapBytes];
    static unsigned char* pPsElements[kMaxElements + 1];
    static u32 pPSCurPtrNum;
    static std::vector<MallocRecord> MallocInfo;
    static u32 s_clockLast, s_clockOffset;
};

extern LM_Phapi theLM_Phapi;

// Plain-function wrappers: each makes sure the services are initialised first.
void ExcErrorMsg(std::uint32_t code, std::uint16_t line, const char* file, const char* text);
int SysEvtChk();
std::uint16_t ActiveDUTMaskGet();
std::uint16_t ActiveSocketMaskGet();
hw::BusAddr SingleSktBaseAddrGet();
hw::BusAddr GangSktBaseAddrGet();
void ScopePinSet(bool on);
void _FLUSH_CACHE(std::uint32_t start, std::uint32_t bytes);
