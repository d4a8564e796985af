#include "SimHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "AddressMap.h"
#include "VirtualClock.h"
#include "ose/OseSim.h"

namespace sim {

namespace {
void defaultViolation(const std::string& what) {
    std::fprintf(stderr, "SimHost: %s\n", what.c_str());
    std::abort();
}
// The text of %p is up to the C library; 32 characters hold the common "0x" plus 16 digits of a
// 64-bit address.
std::string hexPtr(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}
}  // namespace

SimHost::SimHost() : m_onViolation(defaultViolation) {}

SimHost::~SimHost() {
    // The live blocks are copied out because violation() takes the mutex itself and would deadlock
    // if it were still held here.
    std::vector<std::pair<void*, u32>> leaked;
    {
        std::lock_guard lock(m_mutex);
        leaked.assign(m_live.begin(), m_live.end());
    }
    if (m_leakCheck && !leaked.empty()) {
        std::string what = "host memory leaked: " + std::to_string(leaked.size()) + " block(s):";
        for (auto& [p, n] : leaked) what += " " + std::to_string(n) + " bytes at " + hexPtr(p) + ";";
        violation(what);
    }
    // Reached after a leak only when the handler returns; the default one aborts first. With the
    // leak check off, the blocks are released without a report.
    for (auto& [p, n] : leaked) std::free(p);
}

// --- settings ----------------------------------------------------------------------

void SimHost::setValue(const std::string& name, u32 value) {
    std::lock_guard lock(m_mutex);
    m_settings[name] = Setting{value, std::nullopt};
}
void SimHost::setText(const std::string& name, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_settings[name] = Setting{std::nullopt, text};
}
void SimHost::removeSetting(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_settings.erase(name);
}
std::vector<std::string> SimHost::settingQueries() const {
    std::lock_guard lock(m_mutex);
    return m_queries;
}
std::set<std::string> SimHost::settingsAskedAsNumber() const {
    std::lock_guard lock(m_mutex);
    std::set<std::string> out;
    for (const auto& [name, kinds] : m_queryKinds)
        if (kinds & 1u) out.insert(name);
    return out;
}
std::set<std::string> SimHost::settingsAskedAsText() const {
    std::lock_guard lock(m_mutex);
    std::set<std::string> out;
    for (const auto& [name, kinds] : m_queryKinds)
        if (kinds & 2u) out.insert(name);
    return out;
}
void SimHost::clearSettingQueries() {
    std::lock_guard lock(m_mutex);
    m_queries.clear();
    m_queryKinds.clear();
}
// Called with the lock held.
void SimHost::recordQuery(const std::string& name, bool asText) {
    auto it = m_queryKinds.find(name);
    if (it == m_queryKinds.end()) {
        if (m_queries.size() >= kMaxQueryNames) return;
        it = m_queryKinds.emplace(name, 0u).first;
        m_queries.push_back(name);
    }
    it->second |= asText ? 2u : 1u;
}

bool SimHost::SFValueGet(const char* name, u32* value) {
    std::lock_guard lock(m_mutex);
    const std::string n = name ? name : "";
    recordQuery(n, false);
    auto it = m_settings.find(n);
    if (it == m_settings.end() || !it->second.value) return false;
    if (value) *value = *it->second.value;
    return true;
}

bool SimHost::SFStringGet(const char* name, char** text) {
    std::string t;
    {
        std::lock_guard lock(m_mutex);
        const std::string n = name ? name : "";
        recordQuery(n, true);
        auto it = m_settings.find(n);
        if (it == m_settings.end() || !it->second.text) return false;
        t = *it->second.text;
    }
    if (text == nullptr) return true;
    std::lock_guard lock(m_mutex);
    auto* p = static_cast<char*>(allocLocked(static_cast<u32>(t.size() + 1), false));
    std::memcpy(p, t.c_str(), t.size() + 1);
    *text = p;
    return true;
}

// --- event log -----------------------------------------------------------------------

void SimHost::EvtLogPost(const char* text) {
    std::lock_guard lock(m_mutex);
    m_eventLog.emplace_back(text ? text : "");
}
std::vector<std::string> SimHost::eventLog() const {
    std::lock_guard lock(m_mutex);
    return m_eventLog;
}
bool SimHost::eventLogContains(const std::string& fragment) const {
    std::lock_guard lock(m_mutex);
    for (const auto& l : m_eventLog)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}
void SimHost::clearEventLog() {
    std::lock_guard lock(m_mutex);
    m_eventLog.clear();
}

// --- errors ----------------------------------------------------------------------------

void SimHost::setErrorMode(ErrorMode m) {
    std::lock_guard lock(m_mutex);
    m_errorMode = m;
}
std::vector<SimHost::RaisedError> SimHost::errors() const {
    std::lock_guard lock(m_mutex);
    return m_errors;
}
std::vector<FlashProgAPI::u32> SimHost::errorCodes() const {
    std::lock_guard lock(m_mutex);
    std::vector<u32> out;
    for (const auto& e : m_errors) out.push_back(e.code);
    return out;
}
void SimHost::clearErrors() {
    std::lock_guard lock(m_mutex);
    m_errors.clear();
}

void SimHost::ErrorThrow(u32 code, u16 line, const char* file, const char* text) {
    // The operation ends here unless the host may not unwind: while the module
    // builds or destroys its objects (in its own process or in a marked
    // stretch), while an exception is already in flight, or in the test mode.
    // Inside the algorithm's own handler the throw resumes in that handler, and
    // the error is recorded as handled.
    bool doThrow;
    {
        std::lock_guard lock(m_mutex);
        doThrow = m_errorMode == ErrorMode::Throw && !HostNoThrowScope::active() &&
                  std::uncaught_exceptions() == 0 && !ose::sim::onKernelProcess();
        m_errors.push_back(RaisedError{code, line, file ? file : "",
                                       text ? std::optional<std::string>(text) : std::nullopt, doThrow,
                                       HostErrorHandlerScope::active()});
    }
    if (doThrow) {
        std::string what = "error " + std::to_string(code) + " at " + (file ? file : "?") + " line " +
                           std::to_string(line);
        if (text) what += ": " + std::string(text);
        throw HostErrorAbort(code, what);
    }
}

// --- memory ----------------------------------------------------------------------------

void SimHost::failAllocNth(unsigned n) {
    std::lock_guard lock(m_mutex);
    // Turned into an absolute call number: after 5 calls, n = 1 arms call 6. Zero disarms, which
    // works because allocLocked takes 0 as "nothing armed".
    m_failNth = n == 0 ? 0 : m_allocCalls + n;
}
void SimHost::failAllocSize(u32 bytes) {
    std::lock_guard lock(m_mutex);
    m_failSizes.insert(bytes);
}
unsigned SimHost::allocCalls() const {
    std::lock_guard lock(m_mutex);
    return m_allocCalls;
}
std::size_t SimHost::liveBlocks() const {
    std::lock_guard lock(m_mutex);
    return m_live.size();
}
std::size_t SimHost::liveBytes() const {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (auto& [p, s] : m_live) n += s;
    return n;
}
void SimHost::setViolationHandler(std::function<void(const std::string&)> h) {
    std::lock_guard lock(m_mutex);
    // An empty function brings the default back, so m_onViolation can be called without a check.
    m_onViolation = h ? std::move(h) : defaultViolation;
}
void SimHost::setLeakCheck(bool on) {
    std::lock_guard lock(m_mutex);
    m_leakCheck = on;
}

// The handler is copied under the lock and run without it, so it may call back into the host, for
// example liveBlocks(). Callers must not hold the mutex.
void SimHost::violation(const std::string& what) {
    std::function<void(const std::string&)> h;
    {
        std::lock_guard lock(m_mutex);
        h = m_onViolation;
    }
    h(what);
}

// The caller must hold the mutex. Only counted calls can be made to fail: the n-th-call failure
// fires once and disarms itself, while a size in m_failSizes keeps failing. Failed calls still
// count.
void* SimHost::allocLocked(u32 bytes, bool countCall) {
    if (countCall) {
        ++m_allocCalls;
        if (m_failNth != 0 && m_allocCalls == m_failNth) {
            m_failNth = 0;
            return nullptr;
        }
        if (m_failSizes.count(bytes)) return nullptr;
    }
    // A request for 0 bytes gets a real 1-byte block, so null keeps meaning failure. It is
    // recorded with size 0 and adds nothing to liveBytes().
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) return nullptr;
    std::memset(p, kPoison, bytes == 0 ? 1 : bytes);
    m_live[p] = bytes;
    // malloc may hand out an address that was freed before; removing it keeps an address from
    // being in both m_live and m_freed.
    m_freed.erase(p);
    return p;
}

void* SimHost::MemAlloc(u32 bytes) {
    std::lock_guard lock(m_mutex);
    return allocLocked(bytes, true);
}

// Null is ignored. For other pointers m_live decides; one not found there is not touched but
// reported, with m_freed telling which of the two mistakes it was.
void SimHost::MemFree(void* p) {
    if (p == nullptr) return;
    std::string problem;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_live.find(p);
        if (it != m_live.end()) {
            std::memset(p, 0xDD, it->second == 0 ? 1 : it->second);  // catch use after free
            // Freed while the mutex is held, so no other thread can be given this address by
            // MemAlloc and record it before the erase below removes the old entry.
            std::free(p);
            m_live.erase(it);
            m_freed.insert(p);
            return;
        }
        problem = (m_freed.count(p) ? "double free of host memory at " : "free of memory the host never gave: ") +
                  hexPtr(p);
    }
    violation(problem);
}

// --- selections ----------------------------------------------------------------------------

void SimHost::select(u32 kind, u32 block, bool on) {
    std::lock_guard lock(m_mutex);
    // Only kinds 0 and 1 have a set, so this guards the array index. The sets hold the deselected
    // blocks, which makes any block selected by default without knowing how many there are.
    if (kind > 1) return;
    if (on)
        m_deselected[kind].erase(block);
    else
        m_deselected[kind].insert(block);
}
bool SimHost::selected(u32 kind, u32 block) const {
    std::lock_guard lock(m_mutex);
    return kind <= 1 && !m_deselected[kind].count(block);
}
unsigned SimHost::commits() const {
    std::lock_guard lock(m_mutex);
    return m_commits;
}
std::vector<SimHost::SelectChange> SimHost::selectChanges() const {
    std::lock_guard lock(m_mutex);
    return m_selectChanges;
}
bool SimHost::SectorSelectGet(u32 kind, u32 block) { return selected(kind, block); }
// Logs the algorithm's own changes, which select() called from a test does not. A kind above 1 is
// logged but changes no selection.
void SimHost::SectorSelectSet(u32 kind, u32 block, bool on) {
    {
        std::lock_guard lock(m_mutex);
        m_selectChanges.push_back({kind, block, on});
    }
    select(kind, block, on);
}
void SimHost::SectorSelectCommit() {
    {
        std::lock_guard lock(m_mutex);
        // A commit is only counted and recorded; selections already took effect in
        // SectorSelectSet.
        ++m_commits;
    }
    record("SectorSelectCommit", {});
}

// --- image and work space ----------------------------------------------------------------------

void SimHost::setImage(std::vector<u8> bytes) { shareImage(std::make_shared<std::vector<u8>>(std::move(bytes))); }
void SimHost::shareImage(std::shared_ptr<const std::vector<u8>> image) {
    std::lock_guard lock(m_mutex);
    m_image = image ? std::move(image) : std::make_shared<const std::vector<u8>>();
}
void SimHost::setWorkSpaceSize(u32 bytes) {
    std::lock_guard lock(m_mutex);
    m_workSpace.assign(bytes, kPoison);
    m_workSpaceSize = bytes;
    m_workSpaceFilled = true;
}
void SimHost::setJobInfo(u32 item, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_jobInfo[item] = text;
}
void SimHost::withholdJobInfo(u32 item) {
    std::lock_guard lock(m_mutex);
    m_jobInfoWithheld.insert(item);
}
void SimHost::setHostFlag(u32 id, bool on) {
    std::lock_guard lock(m_mutex);
    m_hostFlags[id] = on;
}
void SimHost::setJobType(int type) {
    std::lock_guard lock(m_mutex);
    m_jobType = type;
}

const char* SimHost::JobInfoStrGet(u32 item) {
    std::lock_guard lock(m_mutex);
    if (m_jobInfoWithheld.count(item) != 0) return nullptr;
    if (auto it = m_jobInfo.find(item); it != m_jobInfo.end()) {
        m_jobInfoText = it->second;
        return m_jobInfoText.c_str();
    }
    if (item == 18) {
        m_jobInfoText = std::to_string(m_image->size());
        return m_jobInfoText.c_str();
    }
    return nullptr;
}

bool SimHost::HostFlagGet(u32 id) {
    std::lock_guard lock(m_mutex);
    auto it = m_hostFlags.find(id);
    return it != m_hostFlags.end() && it->second;
}

int SimHost::JobTypeGet() {
    std::lock_guard lock(m_mutex);
    return m_jobType;
}

FlashProgAPI::u32 SimHost::WorkSpaceGet(void** where) {
    std::lock_guard lock(m_mutex);
    if (!m_workSpaceFilled) {
        m_workSpace.assign(m_workSpaceSize, kPoison);
        m_workSpaceFilled = true;
    }
    if (where) *where = m_workSpace.empty() ? nullptr : m_workSpace.data();
    return static_cast<u32>(m_workSpace.size());
}

FlashProgAPI::u32 SimHost::ImageBufGet(u32 offset, u8** buffer, u32 length) {
    std::lock_guard lock(m_mutex);
    if (buffer == nullptr || *buffer == nullptr || offset >= m_image->size()) return 0;
    const u32 n = static_cast<u32>(std::min<std::size_t>(length, m_image->size() - offset));
    std::memcpy(*buffer, m_image->data() + offset, n);
    return n;
}

FlashProgAPI::u32* SimHost::CurOpPtrGet() { return &m_curOp; }

void SimHost::setCurOp(u32 op) { m_curOp = op; }

// The host's mass storage holds the stream (by default the image) and keeps a
// position: the stream position of the data that the streaming engine preloaded
// last. A seek moves it (and fails past the stream's end), an advance tells it
// how far the engine read; both make the engine preload from the new position.
bool SimHost::MassStorageCtrl(u32 cmd, u64* state, u64* position, u64* extra) {
    record("MassStorageCtrl", {cmd});
    u64 moved = 0;
    {
        std::lock_guard lock(m_mutex);
        const std::vector<u8>& bytes = m_stream ? *m_stream : *m_image;
        switch (cmd) {
            case 1:
                if (state) *state = bytes.empty() ? 0 : 1;
                if (position) *position = m_streamPos;
                if (extra) *extra = 0;
                return true;
            case 3:
                if (position == nullptr || m_failSeeks || *position > bytes.size()) return false;
                ++m_seeks;
                break;
            case 2:
                if (position == nullptr) return false;
                ++m_advances;
                break;
            default: return false;
        }
        m_streamPos = moved = *position;
    }
    if (onStreamPositioned) onStreamPositioned(moved);
    return true;
}

void SimHost::setStream(std::vector<u8> bytes) {
    std::lock_guard lock(m_mutex);
    m_stream = std::move(bytes);
}

bool SimHost::streamRead(u64 pos, u8* out, std::size_t n) {
    std::lock_guard lock(m_mutex);
    const std::vector<u8>& bytes = m_stream ? *m_stream : *m_image;
    if (bytes.empty()) return false;
    const std::size_t have = pos < bytes.size() ? std::min<std::size_t>(n, bytes.size() - pos) : 0;
    if (have != 0) std::memcpy(out, bytes.data() + pos, have);
    std::fill(out + have, out + n, u8(0xFF));
    return true;
}

FlashProgAPI::u64 SimHost::streamPosition() const {
    std::lock_guard lock(m_mutex);
    return m_streamPos;
}

unsigned SimHost::streamSeeks() const {
    std::lock_guard lock(m_mutex);
    return m_seeks;
}

unsigned SimHost::streamAdvances() const {
    std::lock_guard lock(m_mutex);
    return m_advances;
}

void SimHost::failSeeks(bool on) {
    std::lock_guard lock(m_mutex);
    m_failSeeks = on;
}

void SimHost::positionStream(u64 pos) {
    {
        std::lock_guard lock(m_mutex);
        m_streamPos = pos;
    }
    if (onStreamPositioned) onStreamPositioned(pos);
}

// --- sockets -------------------------------------------------------------------------------------

FlashProgAPI::u16 SimHost::sktRegRead() { return *hw::Reg16Ptr(addr::fpgaReg(6)); }
void SimHost::sktRegWrite(u16 v) { *hw::Reg16Ptr(addr::fpgaReg(6)) = v; }

FlashProgAPI::u8 SimHost::activeMask() { return static_cast<u8>((sktRegRead() >> 12) & 0xF); }

// Replaces bits 12-15 and keeps the rest: mask 0x5 turns a register value of 0xF123 into 0x5123.
void SimHost::setActiveMask(u8 mask) {
    const u16 r = sktRegRead();
    sktRegWrite(static_cast<u16>((r & 0x0FFF) | ((mask & 0xF) << 12)));
}

// Sockets are numbered 1-4 here but run backwards in the register: socket 1 is index 3 (bit 15),
// socket 4 is index 0 (bit 12). State 1 sets the bit and state 4 clears it; other states are
// recorded without effect.
void SimHost::SocketStateSet(u32 state, u32 socket) {
    record("SocketStateSet", {state, socket});
    if (socket < 1 || socket > 4) return;
    const unsigned index = 4 - socket;
    const u16 bit = static_cast<u16>(1u << (12 + index));
    const u16 r = sktRegRead();
    if (state == 1)
        sktRegWrite(static_cast<u16>(r | bit));
    else if (state == 4)
        sktRegWrite(static_cast<u16>(r & ~bit));
}

// Uses the same reversed numbering as SocketStateSet and answers 1 for active, 4 for inactive and
// 0 for a socket outside 1-4.
int SimHost::SocketStateGet(u32 socket) {
    if (socket < 1 || socket > 4) return 0;
    const unsigned index = 4 - socket;
    return (activeMask() >> index) & 1 ? 1 : 4;
}

void SimHost::setReportPolicy(ReportPolicy p) {
    std::lock_guard lock(m_mutex);
    m_policy = p;
}
std::vector<SimHost::FailReport> SimHost::failReports() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
}

bool SimHost::SocketFailReport(AlgorithmTypes::DEV_OP_E op, u8 socketMask, u32 address, u16 data) {
    ReportPolicy policy;
    {
        std::lock_guard lock(m_mutex);
        policy = m_policy;
    }
    bool answer = true;
    switch (policy) {
        case ReportPolicy::AlwaysTrue:
            break;
        case ReportPolicy::AlwaysFalse:
            answer = false;
            break;
        case ReportPolicy::DropFailing: {
            const u8 remaining = static_cast<u8>(activeMask() & ~socketMask & 0xF);
            setActiveMask(remaining);
            answer = remaining != 0;
            break;
        }
    }
    std::lock_guard lock(m_mutex);
    m_reports.push_back({op, socketMask, address, data, answer, m_eventLog.size()});
    return answer;
}

// --- stop request -----------------------------------------------------------------------------------

void SimHost::stopAfter(int n) {
    std::lock_guard lock(m_mutex);
    m_stopAfter = n;
    m_sysEventChecks = 0;
}
unsigned SimHost::sysEventChecks() const {
    std::lock_guard lock(m_mutex);
    return m_sysEventChecks;
}
int SimHost::SysEventCheck() {
    std::function<void()> hook;
    int answer;
    {
        std::lock_guard lock(m_mutex);
        ++m_sysEventChecks;
        answer = (m_stopAfter >= 0 && m_sysEventChecks > static_cast<unsigned>(m_stopAfter)) ? 1 : 0;
        hook = onSysEventCheck;
    }
    if (hook) hook();
    return answer;
}

// --- supplies, pins, notifications ---------------------------------------------------------------------

void SimHost::record(std::string op, std::vector<u32> args) {
    // Takes the mutex itself, so services call it without holding the lock, and before their
    // callback, which can then already see the call in calls().
    std::lock_guard lock(m_mutex);
    m_calls.push_back({std::move(op), std::move(args)});
}
std::vector<SimHost::Call> SimHost::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}
std::vector<SimHost::Call> SimHost::calls(const std::string& op) const {
    std::lock_guard lock(m_mutex);
    std::vector<Call> out;
    for (const auto& c : m_calls)
        if (c.op == op) out.push_back(c);
    return out;
}
void SimHost::clearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}
void SimHost::setPinAvailable(PIN_NAME_E pin, bool available) {
    std::lock_guard lock(m_mutex);
    if (available)
        m_unavailablePins.erase(pin);
    else
        m_unavailablePins.insert(pin);
}

void SimHost::Supply1Set(u16 level, int apply) {
    record("Supply1Set", {level, static_cast<u32>(apply)});
    if (onSupply) onSupply(1, level, apply);
}
void SimHost::Supply2Set(u16 level, int apply) {
    record("Supply2Set", {level, static_cast<u32>(apply)});
    if (onSupply) onSupply(2, level, apply);
}
void SimHost::Supply3Set(u16 level, int apply) {
    record("Supply3Set", {level, static_cast<u32>(apply)});
    if (onSupply) onSupply(3, level, apply);
}
// `a` and `b` are neither recorded nor forwarded, so a test comparing calls sees just the pin and
// the level.
void SimHost::PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int a, int b) {
    record("PinLevelSet", {pin, level});
    if (onPinLevel) onPinLevel(pin, level);
}
void SimHost::PinModeSet(PIN_NAME_E pin, u32 mode, u32 level) {
    record("PinModeSet", {pin, mode, level});
    if (onPinMode) onPinMode(pin, mode, level);
}
void SimHost::NandCtrlPinsSet(u32 mode, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    record("NandCtrlPinsSet", {mode, we, oe, ale, cle});
    if (onNandCtrlPins) onNandCtrlPins(mode, we, oe, ale, cle);
}
bool SimHost::PinAvailQuery(PIN_NAME_E pin) {
    std::lock_guard lock(m_mutex);
    return !m_unavailablePins.count(pin);
}
void SimHost::Delay1(u32 units) {
    record("Delay1", {units});
    VirtualClock::advanceUs(u64(units) * kDelay1Us);
}
// Delay2(3) advances the clock by 3 * 1000 = 3000 microseconds. The 64-bit product keeps large
// unit counts from wrapping.
void SimHost::Delay2(u32 units) {
    record("Delay2", {units});
    VirtualClock::advanceUs(u64(units) * kDelay2Us);
}
void SimHost::TimingSet(u32 value) { record("TimingSet", {value}); }
void SimHost::ReadPhaseSet(u32 phase) { record("ReadPhaseSet", {phase}); }
void SimHost::ScanModeSet(u32 mode) { record("ScanModeSet", {mode}); }
void SimHost::PowerStateSet(u32 state) {
    record("PowerStateSet", {state});
    if (onPowerState) onPowerState(state);
}

// --- addresses ------------------------------------------------------------------------------------------

hw::BusAddr SimHost::AlgBaseAddrGet() { return addr::kAlgBase; }
hw::BusAddr SimHost::GangSktAddrGet() { return addr::kGangPort; }
hw::BusAddr SimHost::CompareDataAddrGet() { return addr::kCompareData; }
hw::BusAddr SimHost::CompareMaskAddrGet() { return addr::kCompareMask; }
hw::BusAddr SimHost::SingleSktAddrGet() { return addr::kSingleSktBase; }
// An index past the last register gives address 0 instead of an address outside the register
// block.
hw::BusAddr SimHost::FPGARegAddrGet(u32 index) { return index < addr::kFpgaRegCount ? addr::fpgaReg(index) : 0; }

}  // namespace sim
