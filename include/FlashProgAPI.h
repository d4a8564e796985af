// The host services object that the programmer's firmware hands over with
// signal 3. One table of virtual operations, called in the host's thread (and,
// for the hardware-services wrappers, possibly from the module's own process).
//
// The engine relies only on what each line below says. Units of supplies and
// delays, and what the host does with timing, scan-mode and power-state calls,
// are the host's business.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "AlgorithmTypes.h"
#include "hw/Bus.h"

/// The host's operation codes, as CurOpPtrGet answers them: the host's job steps,
/// which are not the DEV_OP_E codes of a failure report (verify and read differ).
/// Program, verify and read are the codes the engine and schemes compare with;
/// the other steps keep their DEV_OP_E values, and power-up and power-down answer
/// NO_OP, so no two steps share a code.
namespace HostOp {
constexpr std::uint32_t IDCHECK = AlgorithmTypes::IDCHECK;        // 0
constexpr std::uint32_t BLANKCHECK = AlgorithmTypes::BLANKCHECK;  // 1
constexpr std::uint32_t ERASE = AlgorithmTypes::ERASE;            // 2
constexpr std::uint32_t PROGRAM = 3;
constexpr std::uint32_t VERIFY = 10;
constexpr std::uint32_t READ = 13;
constexpr std::uint32_t POWER = AlgorithmTypes::NO_OP;  // power-up, power-down, no step
}  // namespace HostOp

/// What a host's ErrorThrow may throw to end the running operation. The host
/// catches it where it called into the algorithm; engine and scheme code never
/// catch it (they hold resources in RAII so that unwinding leaks nothing).
class HostErrorAbort : public std::runtime_error {
public:
    HostErrorAbort(std::uint32_t code, std::string what)
        : std::runtime_error(std::move(what)), m_code(code) {}
    std::uint32_t code() const noexcept { return m_code; }

private:
    std::uint32_t m_code;
};

/// Marks a stretch in which the host must not end the running operation by
/// throwing: building or destroying the module's objects, destructors. Inside it
/// a host's ErrorThrow records the error and returns. Nests; per thread.
class HostNoThrowScope {
public:
    HostNoThrowScope() noexcept { ++depth(); }
    ~HostNoThrowScope() { --depth(); }
    HostNoThrowScope(const HostNoThrowScope&) = delete;
    HostNoThrowScope& operator=(const HostNoThrowScope&) = delete;
    /// Whether the calling thread is inside such a stretch.
    static bool active() noexcept { return depth() > 0; }

private:
    static int& depth() noexcept {
        static thread_local int d = 0;
        return d;
    }
};

/// Marks a stretch in which the algorithm handles the errors it raises itself:
/// it reads a numbered list of settings and ends the list at the first one whose
/// reading raises. The host resumes in the innermost such handler (a throwing
/// host throws HostErrorAbort, which the handler catches; a returning host
/// returns) and records an error raised inside it as handled: it does not end
/// the job. Nests; per thread. The algorithm's side is RunHandled (bbm/).
class HostErrorHandlerScope {
public:
    HostErrorHandlerScope() noexcept { ++depth(); }
    ~HostErrorHandlerScope() { --depth(); }
    HostErrorHandlerScope(const HostErrorHandlerScope&) = delete;
    HostErrorHandlerScope& operator=(const HostErrorHandlerScope&) = delete;
    /// Whether the calling thread is inside such a stretch.
    static bool active() noexcept { return depth() > 0; }

private:
    static int& depth() noexcept {
        static thread_local int d = 0;
        return d;
    }
};

/// Plain host services (PROG_API_TYPE_PROGAPI).
class ProgAPI {
public:
    virtual ~ProgAPI() = default;
};

/// The host services of a flash programmer (PROG_API_TYPE_FLASHPROGAPI).
class FlashProgAPI : public ProgAPI {
public:
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    using u32 = std::uint32_t;
    using u64 = std::uint64_t;

    // --- supplies and pins ---------------------------------------------------
    /// Set a supply level (0 = off); `apply` non-zero applies all pending levels.
    virtual void Supply1Set(u16 level, int apply) = 0;
    virtual void Supply2Set(u16 level, int apply) = 0;
    virtual void Supply3Set(u16 level, int apply) = 0;
    /// Drive a pin to a level (the two trailing arguments are passed as 0).
    virtual void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int a, int b) = 0;
    /// Non-zero: the operator asked to stop the running operation.
    virtual int SysEventCheck() = 0;
    /// Pin drive mode.
    virtual void PinModeSet(PIN_NAME_E pin, u32 mode, u32 level) = 0;
    /// Waits in host units.
    virtual void Delay1(u32 units) = 0;
    virtual void Delay2(u32 units) = 0;

    // --- addresses -------------------------------------------------------------
    virtual hw::BusAddr AlgBaseAddrGet() = 0;
    /// The FPGA's 16-bit gang data port.
    virtual hw::BusAddr GangSktAddrGet() = 0;
    /// The FPGA's 16-bit compare value / compare mask registers.
    virtual hw::BusAddr CompareDataAddrGet() = 0;
    virtual hw::BusAddr CompareMaskAddrGet() = 0;

    // --- job information -------------------------------------------------------
    /// A job text; item 18 is the image size in bytes as a decimal number.
    /// The text stays valid until the next call. Null when the host has none.
    virtual const char* JobInfoStrGet(u32 item) = 0;
    /// A host flag; id 8 = byte order of 16-bit data.
    virtual bool HostFlagGet(u32 id) = 0;
    /// Base of the FPGA's single-socket ports.
    virtual hw::BusAddr SingleSktAddrGet() = 0;
    /// Route the NAND control pins (first argument 16).
    virtual void NandCtrlPinsSet(u32 mode, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) = 0;

    // --- per-socket results and the job's selection ----------------------------
    /// Report failing sockets (bit i = socket index i). True: go on with the
    /// other sockets; false: end the operation with its failure code.
    virtual bool SocketFailReport(AlgorithmTypes::DEV_OP_E op, u8 socketMask, u32 address, u16 data) = 0;
    /// Whether `block` is selected in the job (kind 0 erase, 1 program).
    virtual bool SectorSelectGet(u32 kind, u32 block) = 0;
    /// Change the job's selection of `block` (takes effect at once).
    virtual void SectorSelectSet(u32 kind, u32 block, bool on) = 0;
    virtual void TimingSet(u32 value) = 0;

    // --- memory ------------------------------------------------------------------
    /// Host memory; null when exhausted. Contents are undefined (not zeroed).
    virtual void* MemAlloc(u32 bytes) = 0;
    /// Return memory from MemAlloc or SFStringGet.
    virtual void MemFree(void* p) = 0;

    // --- settings, log, errors ---------------------------------------------------
    /// Setting by display name: true and *value set when found; else *value kept.
    virtual bool SFValueGet(const char* name, u32* value) = 0;
    /// Text setting by display name: true and *text set (host memory, freed with
    /// MemFree) when found.
    virtual bool SFStringGet(const char* name, char** text) = 0;
    /// One event-log line.
    virtual void EvtLogPost(const char* text) = 0;
    /// Whether the programmer has this pin.
    virtual bool PinAvailQuery(PIN_NAME_E pin) = 0;
    /// Raise an error (code, source line, source file name, text or null).
    /// The host may end the running operation here: callers must be correct
    /// whether or not this returns.
    virtual void ErrorThrow(u32 code, u16 line, const char* file, const char* text) = 0;

    // --- sockets --------------------------------------------------------------------
    /// Socket state: 1 on, 4 off; socket number 1..4 (number = 5 - (index + 1)).
    virtual void SocketStateSet(u32 state, u32 socket) = 0;
    /// The host's current operation code.
    virtual u32* CurOpPtrGet() = 0;
    /// 1 when socket number 1..4 is active.
    virtual int SocketStateGet(u32 socket) = 0;

    // --- image ------------------------------------------------------------------------
    /// The host work space: *where set, answers its size in bytes.
    virtual u32 WorkSpaceGet(void** where) = 0;
    /// Copy up to `length` image bytes from `offset` into *buffer; answers the
    /// number copied (short at the image end).
    virtual u32 ImageBufGet(u32 offset, u8** buffer, u32 length) = 0;
    /// 1 address phase / 2 data phase.
    virtual void ReadPhaseSet(u32 phase) = 0;
    /// Bus address of FPGA register `index`.
    virtual hw::BusAddr FPGARegAddrGet(u32 index) = 0;
    /// 0 a scan starts / 1 a scan ends.
    virtual void ScanModeSet(u32 mode) = 0;
    /// 1 powered / 0 powering off.
    virtual void PowerStateSet(u32 state) = 0;
    /// End a batch of SectorSelectSet.
    virtual void SectorSelectCommit() = 0;
    /// 1 = program job.
    virtual int JobTypeGet() = 0;
    /// Image streaming from mass storage: cmd 1 query / 2 advance / 3 seek.
    virtual bool MassStorageCtrl(u32 cmd, u64* state, u64* position, u64* extra) = 0;
};
