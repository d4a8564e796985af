// The simulated host firmware: every host service the algorithm calls, with
// what a test needs to set up a job and to look at what the algorithm did.
//
// One truth for the socket states: they live in the FPGA's socket register
// (register 6, bits 12-15), read and written through the bus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FlashProgAPI.h"

namespace sim {

class SimHost : public FlashProgAPI {
public:
    SimHost();
    ~SimHost() override;
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // === settings (by display name) ============================================
    void setValue(const std::string& name, u32 value);
    void setText(const std::string& name, const std::string& text);
    void removeSetting(const std::string& name);
    /// Names asked for through SFValueGet / SFStringGet, each once, in the
    /// order first asked (the host's record of the settings read). The record
    /// grows with the names asked, never with how often they are asked, and
    /// keeps at most kMaxQueryNames of them.
    std::vector<std::string> settingQueries() const;
    /// The names asked for as a number (SFValueGet) and as a text (SFStringGet).
    std::set<std::string> settingsAskedAsNumber() const;
    std::set<std::string> settingsAskedAsText() const;
    void clearSettingQueries();
    static constexpr std::size_t kMaxQueryNames = 4096;

    // === event log ==============================================================
    /// One entry per EvtLogPost call, as posted.
    std::vector<std::string> eventLog() const;
    bool eventLogContains(const std::string& fragment) const;
    void clearEventLog();

    // === errors =================================================================
    struct RaisedError {
        u32 code;
        u16 line;
        std::string file;
        std::optional<std::string> text;
        bool thrown;  ///< ended the operation with HostErrorAbort
        /// Raised inside the algorithm's own handler (HostErrorHandlerScope):
        /// the algorithm resumed there, and the error does not fail the job.
        bool handled = false;
    };
    enum class ErrorMode {
        Throw,   ///< end the operation (HostErrorAbort) where that is allowed
        Return,  ///< record and return, always
    };
    void setErrorMode(ErrorMode m);
    std::vector<RaisedError> errors() const;
    /// Codes of the recorded errors, in order.
    std::vector<u32> errorCodes() const;
    void clearErrors();

    // === host memory ===============================================================
    /// Answer null to the n-th MemAlloc from now (1 = the next one).
    void failAllocNth(unsigned n);
    /// Answer null to every MemAlloc of exactly `bytes` bytes.
    void failAllocSize(u32 bytes);
    /// Allocation calls so far (the null answers included).
    unsigned allocCalls() const;
    std::size_t liveBlocks() const;
    std::size_t liveBytes() const;
    /// A leak, a double free or a foreign free. Default: written to the
    /// standard error stream, then the process aborts (which fails the test).
    void setViolationHandler(std::function<void(const std::string&)> h);
    /// Whether the destructor treats blocks still live as a leak (default on).
    void setLeakCheck(bool on);
    /// Byte that fresh host memory is filled with (it is never zeroed).
    static constexpr u8 kPoison = 0xA5;

    // === the job's selections (kind 0 erase, 1 program), all selected by default ====
    void select(u32 kind, u32 block, bool on);
    bool selected(u32 kind, u32 block) const;
    unsigned commits() const;
    struct SelectChange {
        u32 kind, block;
        bool on;
    };
    std::vector<SelectChange> selectChanges() const;

    // === image and work space =======================================================
    void setImage(std::vector<u8> bytes);
    /// Hand over an image without a copy; it must not change while the host holds it.
    void shareImage(std::shared_ptr<const std::vector<u8>> image);
    const std::vector<u8>& image() const { return *m_image; }
    void setWorkSpaceSize(u32 bytes);
    void setJobInfo(u32 item, const std::string& text);
    /// JobInfoStrGet(item) answers null (a host without that item).
    void withholdJobInfo(u32 item);
    void setHostFlag(u32 id, bool on);
    void setJobType(int type);
    /// The operation the host is running, as CurOpPtrGet answers it (a
    /// HostOp code; HostOp::POWER until set). The host sets it before each call.
    void setCurOp(u32 op);

    // === mass storage: the stream the streaming engine loads from ===================
    /// The stream's bytes (position = byte offset); until set, the image's.
    void setStream(std::vector<u8> bytes);
    /// `n` bytes from position `pos` (0xFF past the end); false when there is no stream.
    bool streamRead(u64 pos, u8* out, std::size_t n);
    /// The position MassStorageCtrl's query answers (all ones: not positioned yet).
    u64 streamPosition() const;
    /// Seeks (MassStorageCtrl 3) and advances (2) so far.
    unsigned streamSeeks() const;
    unsigned streamAdvances() const;
    /// Seeks answer false from now on (or true again).
    void failSeeks(bool on);
    /// Position the stream as the host does before a job (the engine preloads).
    void positionStream(u64 pos);
    /// Told each time the stream is positioned (seek, advance, positionStream),
    /// outside the host's lock: the streaming engine preloads from there.
    std::function<void(u64 pos)> onStreamPositioned;

    // === sockets ==========================================================================
    /// What SocketFailReport answers.
    enum class ReportPolicy {
        AlwaysTrue,
        AlwaysFalse,
        DropFailing,  ///< switch the failing sockets off; true while one stays active
    };
    void setReportPolicy(ReportPolicy p);
    struct FailReport {
        AlgorithmTypes::DEV_OP_E op;
        u8 mask;
        u32 address;
        u16 data;
        bool answer;
        std::size_t eventLogAt;  ///< event-log lines posted before this report
    };
    std::vector<FailReport> failReports() const;
    /// The active socket mask (bit i = socket index i), from the FPGA register.
    u8 activeMask();
    /// Set the active sockets (bit i = socket index i) in the FPGA register.
    void setActiveMask(u8 mask);

    // === stop request =======================================================================
    /// SysEventCheck answers 0 for `n` calls, then asks to stop. Negative: never.
    void stopAfter(int n);
    unsigned sysEventChecks() const;

    // === supplies, pins and notifications, in call order ======================================
    struct Call {
        std::string op;
        std::vector<u32> args;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls() const;
    /// Only the calls of one operation.
    std::vector<Call> calls(const std::string& op) const;
    void clearCalls();
    void setPinAvailable(PIN_NAME_E pin, bool available);

    /// Forwarded to the simulated programmer (the NAND devices' power, chip
    /// enable and write-protect lines). Called outside the host's lock.
    std::function<void(int supply, u16 level, int apply)> onSupply;
    std::function<void(PIN_NAME_E, PIN_LEVEL_E)> onPinLevel;
    std::function<void(PIN_NAME_E, u32 mode, u32 level)> onPinMode;
    std::function<void(u32 mode, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle)> onNandCtrlPins;
    std::function<void(u32 state)> onPowerState;
    /// Called at every SysEventCheck (outside the host's lock): the host's chance
    /// to look at the job's progress.
    std::function<void()> onSysEventCheck;

    // === FlashProgAPI ======================================================================
    void Supply1Set(u16 level, int apply) override;
    void Supply2Set(u16 level, int apply) override;
    void Supply3Set(u16 level, int apply) override;
    void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int a, int b) override;
    int SysEventCheck() override;
    void PinModeSet(PIN_NAME_E pin, u32 mode, u32 level) override;
    void Delay1(u32 units) override;
    void Delay2(u32 units) override;
    hw::BusAddr AlgBaseAddrGet() override;
    hw::BusAddr GangSktAddrGet() override;
    hw::BusAddr CompareDataAddrGet() override;
    hw::BusAddr CompareMaskAddrGet() override;
    const char* JobInfoStrGet(u32 item) override;
    bool HostFlagGet(u32 id) override;
    hw::BusAddr SingleSktAddrGet() override;
    void NandCtrlPinsSet(u32 mode, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) override;
    bool SocketFailReport(AlgorithmTypes::DEV_OP_E op, u8 socketMask, u32 address, u16 data) override;
    bool SectorSelectGet(u32 kind, u32 block) override;
    void SectorSelectSet(u32 kind, u32 block, bool on) override;
    void TimingSet(u32 value) override;
    void* MemAlloc(u32 bytes) override;
    void MemFree(void* p) override;
    bool SFValueGet(const char* name, u32* value) override;
    bool SFStringGet(const char* name, char** text) override;
    void EvtLogPost(const char* text) override;
    bool PinAvailQuery(PIN_NAME_E pin) override;
    void ErrorThrow(u32 code, u16 line, const char* file, const char* text) override;
    void SocketStateSet(u32 state, u32 socket) override;
    u32* CurOpPtrGet() override;
    int SocketStateGet(u32 socket) override;
    u32 WorkSpaceGet(void** where) override;
    u32 ImageBufGet(u32 offset, u8** buffer, u32 length) override;
    void ReadPhaseSet(u32 phase) override;
    hw::BusAddr FPGARegAddrGet(u32 index) override;
    void ScanModeSet(u32 mode) override;
    void PowerStateSet(u32 state) override;
    void SectorSelectCommit() override;
    int JobTypeGet() override;
    bool MassStorageCtrl(u32 cmd, u64* state, u64* position, u64* extra) override;

    /// Delay1 counts microseconds, Delay2 milliseconds (virtual time).
    static constexpr u64 kDelay1Us = 1, kDelay2Us = 1000;

private:
    struct Setting {
        std::optional<u32> value;
        std::optional<std::string> text;
    };
    void record(std::string op, std::vector<u32> args);
    void violation(const std::string& what);
    void* allocLocked(u32 bytes, bool countCall);
    u16 sktRegRead();
    void sktRegWrite(u16 v);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Setting> m_settings;
    void recordQuery(const std::string& name, bool asText);
    std::vector<std::string> m_queries;               // first-asked order
    std::unordered_map<std::string, unsigned> m_queryKinds;     // bit 0 number, bit 1 text
    std::vector<std::string> m_eventLog;
    ErrorMode m_errorMode = ErrorMode::Throw;
    std::vector<RaisedError> m_errors;

    std::map<void*, u32> m_live;
    std::set<void*> m_freed;  // for telling a double free from a foreign one
    unsigned m_allocCalls = 0;
    unsigned m_failNth = 0;
    std::set<u32> m_failSizes;
    std::function<void(const std::string&)> m_onViolation;
    bool m_leakCheck = true;

    std::set<u32> m_deselected[2];
    unsigned m_commits = 0;
    std::vector<SelectChange> m_selectChanges;

    std::shared_ptr<const std::vector<u8>> m_image = std::make_shared<const std::vector<u8>>();
    std::optional<std::vector<u8>> m_stream;
    u64 m_streamPos = ~u64(0);
    unsigned m_seeks = 0, m_advances = 0;
    bool m_failSeeks = false;
    std::vector<u8> m_workSpace;
    /// The work space is filled on first use (most hosts never hand it out).
    u32 m_workSpaceSize = 1u << 20;
    bool m_workSpaceFilled = false;
    std::map<u32, std::string> m_jobInfo;
    std::set<u32> m_jobInfoWithheld;
    std::string m_jobInfoText;
    std::map<u32, bool> m_hostFlags;
    int m_jobType = 1;
    u32 m_curOp = HostOp::POWER;

    ReportPolicy m_policy = ReportPolicy::AlwaysTrue;
    std::vector<FailReport> m_reports;

    int m_stopAfter = -1;
    unsigned m_sysEventChecks = 0;

    std::vector<Call> m_calls;
    std::set<u32> m_unavailablePins;
};

}  // namespace sim
