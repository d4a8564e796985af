/*
 * Connects the algorithms to the controller board and the host. LMRegisterAPI stores the host
 * interface and starts Initialize, which fetches the register addresses, detects the board and
 * then runs the registered callbacks. The register methods call EnsureInitialized first, so they
 * can also trigger that step, and those that need a host back out while none is registered. Errors
 * go through ExceptionThrow to the host, or to the debug text without one. The file also keeps a
 * stack-like object buffer, a list of allocations and a millisecond clock; no lock guards this
 * shared static state.
 */
#include "LM_Phapi.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "TextFormat.h"
#include "dbgprintf.h"
#include "ose/ose.h"

namespace {
constexpr const char* kFile = "LM_Phapi.cpp";

// Memory controller of the controller board, from the internal memory map base.
constexpr std::uint32_t kBrOffset = 0x100;  // BRn at +0x100 + 8n, ORn at +0x104 + 8n
constexpr std::uint32_t kFpgaCsBase = 0xFA400000;

// For n = 3 the base register is at offset 0x118 and the option register at 0x11C.
hw::Reg32Ptr baseReg(std::uint32_t immr, int n) { return hw::Reg32Ptr(immr + kBrOffset + 8 * n); }
hw::Reg32Ptr optionReg(std::uint32_t immr, int n) { return hw::Reg32Ptr(immr + kBrOffset + 8 * n + 4); }
std::uint32_t immrBase() { return hw::CpuRegRead(hw::CpuReg::InternalMemBase) & 0xFFFF0000u; }
// Sets (`on`) or clears `bits` of a control register: one read, then one write.
void bitsSet(hw::Reg16Ptr reg, std::uint16_t bits, bool on) {
    if (on)
        *reg |= bits;
    else
        *reg &= static_cast<std::uint16_t>(~bits);
}
}  // namespace

// The constructor resets only the members of the object; the static members get their start values
// from the definitions below.
LM_Phapi theLM_Phapi;

std::uint8_t LM_Phapi::m_initialized = 0;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;
void (*LM_Phapi::InitializeCallBacks[kMaxInitCallbacks])() = {};
std::uint32_t LM_Phapi::nNumInitCB = 0;
alignas(16) unsigned char LM_Phapi::PsHeapBuff[kHeapBytes];
// Entry n is the start of block n, and the entry at pPSCurPtrNum is the next free address. That
// end mark needs the one extra element.
unsigned char* LM_Phapi::pPsElements[kMaxElements + 1] = {};
std::uint32_t LM_Phapi::pPSCurPtrNum = 0;
std::vector<LM_Phapi::MallocRecord> LM_Phapi::MallocInfo;
std::uint32_t LM_Phapi::s_clockLast = 0;
std::uint32_t LM_Phapi::s_clockOffset = 0;

LM_Phapi::LM_Phapi() { ResetMembers(); }

LM_Phapi::~LM_Phapi() = default;

void LM_Phapi::ResetMembers() {
    m_OrigWaitStates = 8;
    m_BoardType = 0;
    m_pSktCtrlReg = m_pModeReg = m_pNandModeReg = m_pVersionReg = m_pScopeReg = hw::Reg16Ptr();
    m_pOscEnableReg = m_pOscFreqReg = hw::Reg32Ptr();
    m_SingleSktBase = m_GangSktBase = 0;
    m_pCompareData = m_pCompareMask = hw::Reg16Ptr();
    m_bDebugToEvtLog = 0;
    for (auto& s : m_SktFailStatus) s = {AlgorithmTypes::NO_OP, 0};
}

// Returns both object and static state to the start. Blocks in the object buffer are merely
// forgotten: no destructor of an object living there is run.
void LM_Phapi::TestReset() {
    theLM_Phapi.ResetMembers();
    m_initialized = 0;
    m_flashapi_p = nullptr;
    m_BBMgr_p = nullptr;
    for (auto& cb : InitializeCallBacks) cb = nullptr;
    nNumInitCB = 0;
    pPSCurPtrNum = 0;
    for (auto& e : pPsElements) e = nullptr;
    MallocInfo.clear();
    s_clockLast = s_clockOffset = 0;
}

// --- initialisation and host link ------------------------------------------------------

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
    if (api == nullptr) return;
    // Stored before Initialize, which reads the host from this member. A later registration
    // replaces the pointer but does not fetch the register addresses again.
    m_flashapi_p = api;
    if (!m_initialized) theLM_Phapi.Initialize();
}

void LM_Phapi::EnsureInitialized() {
    if (!m_initialized && m_flashapi_p != nullptr) Initialize();
}

void LM_Phapi::Initialize() {
    // Without a host there are no register addresses to fetch: stay
    // uninitialised (errors go to the debug text) until the host registers.
    FlashProgAPI* api = m_flashapi_p;
    if (api == nullptr) return;

    m_pSktCtrlReg = hw::Reg16Ptr(api->FPGARegAddrGet(6));
    m_pModeReg = hw::Reg16Ptr(api->FPGARegAddrGet(5));
    m_pNandModeReg = hw::Reg16Ptr(api->FPGARegAddrGet(26));
    m_pVersionReg = hw::Reg16Ptr(api->FPGARegAddrGet(12));
    // Takes the 64 KB block of the socket control register and offset 0xC within it: an address of
    // 0xFA401234 would give 0xFA40000C.
    m_pScopeReg = hw::Reg16Ptr((m_pSktCtrlReg.addr() & 0xFFFF0000u) | 0xC);
    m_SingleSktBase = api->SingleSktAddrGet();
    m_GangSktBase = api->GangSktAddrGet();
    m_pCompareData = hw::Reg16Ptr(api->CompareDataAddrGet());
    m_pCompareMask = hw::Reg16Ptr(api->CompareMaskAddrGet());
    m_pOscEnableReg = hw::Reg32Ptr(api->FPGARegAddrGet(8));
    m_pOscFreqReg = hw::Reg32Ptr(api->FPGARegAddrGet(21));

    // If the host's error call leaves by an exception here, m_initialized is still 0 and the next
    // EnsureInitialized starts over.
    DetectBoard();

    std::uint32_t v = 0;
    // When the host does not supply the value, the flag keeps its previous setting.
    if (api->SFValueGet("Debug Messages in Eventlog", &v)) m_bDebugToEvtLog = v != 0 ? 1 : 0;

    SocketFailStatusClear();
    // Set before the callbacks run, so that a callback using the public methods does not enter
    // Initialize again through EnsureInitialized.
    m_initialized = 1;

    for (u32 i = 0; i < nNumInitCB; ++i) {
        dbgprintf("LM_Phapi: InitializeCallBack_%i\n", static_cast<int>(i));
        if (InitializeCallBacks[i] != nullptr) InitializeCallBacks[i]();
    }
}

// Callbacks run in the order they were added. One added after initialisation is only stored here
// and waits for the next Initialize. When the table is full the new one is dropped with a debug
// message.
void LM_Phapi::InitCallbackSet(void (*cb)()) {
    if (nNumInitCB >= kMaxInitCallbacks) {
        dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    InitializeCallBacks[nNumInitCB++] = cb;
}

// Looks for the FPGA's address in the top 12 bits of base register 3 and then of base register 0;
// the match fixes the board type. The wait states in force at that moment, bits 4 to 7 of the
// matching option register, are saved so that SetFPGAAccessWS(-1) can restore them.
void LM_Phapi::DetectBoard() {
    const std::uint32_t immr = immrBase();
    if ((static_cast<std::uint32_t>(*baseReg(immr, 3)) & 0xFFF00000u) == kFpgaCsBase) {
        m_BoardType = 1;
        m_OrigWaitStates = (static_cast<std::uint32_t>(*optionReg(immr, 3)) >> 4) & 0xF;
    } else if ((static_cast<std::uint32_t>(*baseReg(immr, 0)) & 0xFFF00000u) == kFpgaCsBase) {
        m_BoardType = 2;
        m_OrigWaitStates = (static_cast<std::uint32_t>(*optionReg(immr, 0)) >> 4) & 0xF;
    } else {
        m_BoardType = 0;
        ExceptionThrow(37, __LINE__, kFile, "unable to determine Controller Board type");
    }
}

// --- wait states -----------------------------------------------------------------------

hw::Reg32Ptr LM_Phapi::FpgaOptionReg() const { return optionReg(immrBase(), m_BoardType == 1 ? 3 : 0); }

void LM_Phapi::SetFPGAAccessWS(int ws) {
    EnsureInitialized();
    if (m_BoardType == 0) {
        ExceptionThrow(37, __LINE__, kFile, "unknown Controller Board type");
        return;
    }
    // The value -1 selects the saved wait states; anything else must fit the four-bit field, so 5
    // is written as 0x50.
    const int value = ws == -1 ? static_cast<int>(m_OrigWaitStates) : ws;
    if (value < 0 || value > 15) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    const hw::Reg32Ptr orReg = FpgaOptionReg();
    *orReg = (static_cast<std::uint32_t>(*orReg) & ~0xF0u) | (static_cast<std::uint32_t>(value) << 4);
    if (m_BoardType == 1) {
        // On board type 1 this is the same register as orReg; it is read afresh, so the wait
        // states just written are kept when bit 15 is cleared.
        const hw::Reg32Ptr or3 = optionReg(immrBase(), 3);
        if (static_cast<std::uint32_t>(*or3) & 0x8000u) {
            dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
            *or3 &= ~0x8000u;
        }
    }
}

// --- sockets -------------------------------------------------------------------------------

std::uint16_t LM_Phapi::ActiveDUTMaskGet() {
    EnsureInitialized();
    if (!m_initialized) return 0;  // no host yet: no socket is known to be active
    // The mask sits in bits 12 to 15: a register value of 0x5000 gives 0x5, DUTs 1 and 3.
    return static_cast<u16>((static_cast<u16>(*m_pSktCtrlReg) >> 12) & 0xF);
}

// Sockets are numbered opposite to DUTs, so the four bits are mirrored: DUT mask 0x3 becomes
// socket mask 0xC.
std::uint16_t LM_Phapi::ActiveSocketMaskGet() {
    const u16 duts = ActiveDUTMaskGet();
    u16 out = 0;
    for (int i = 0; i < 4; ++i)
        if (duts & (1u << i)) out |= static_cast<u16>(1u << (3 - i));
    return out;
}

bool LM_Phapi::ActiveReadDUTGet(u16* dut) {
    EnsureInitialized();
    if (!m_initialized) return false;
    // The register counts from 0 and callers count from 1. Without a host the method has already
    // returned false and left *dut unchanged.
    if (dut) *dut = static_cast<u16>(((static_cast<u16>(*m_pSktCtrlReg) >> 8) & 0x3) + 1);
    return (static_cast<u16>(*m_pModeReg) & 0x200) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(u16* socket) {
    u16 dut = 0;
    const bool single = ActiveReadDUTGet(&dut);
    // The same mirroring as in ActiveSocketMaskGet, for numbers from 1 to 4: DUT 1 is socket 4 and
    // DUT 4 is socket 1.
    if (socket) *socket = static_cast<u16>(5 - dut);
    return single;
}

void LM_Phapi::SetGangSktMode(u16 mask) {
    EnsureInitialized();
    if (mask > 15) ExceptionThrow(39, __LINE__, kFile, nullptr);
    if (!m_initialized) return;
    // Reached with a mask above 15 when the error report returns; only the low four bits are then
    // used, so the shift by 12 stays within the register.
    mask &= 0xF;
    *m_pModeReg &= static_cast<u16>(~0x200u);
    *m_pSktCtrlReg = static_cast<u16>((static_cast<u16>(*m_pSktCtrlReg) & 0x0FFF) | (mask << 12));
}

void LM_Phapi::SetSingleSktMode(u16 n) {
    EnsureInitialized();
    if (n > 4) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        // If the error report returns, the number wraps into 1 to 4: 5 becomes 1 and 6 becomes 2.
        n = static_cast<u16>(((n - 1) & 0x3) + 1);
    }
    if (!m_initialized) return;
    *m_pModeReg |= 0x200;
    // Clears the read select in bits 8 and 9 and the active mask in bits 12 to 15, and keeps the
    // rest, including the byte swap bit 0x800.
    u16 r = static_cast<u16>(static_cast<u16>(*m_pSktCtrlReg) & 0x0CFF);
    // For n = 3 this adds 0x200 for the read select and 0x4000 for the active mask. With n = 0
    // both fields stay zero and no socket is active.
    if (n >= 1) r = static_cast<u16>(r | ((n - 1) << 8) | (1u << (12 + n - 1)));
    *m_pSktCtrlReg = r;
}

// --- other FPGA controls ----------------------------------------------------------------------

void LM_Phapi::SetNandLegacyMode(bool on) {
    EnsureInitialized();
    if (!m_initialized) return;
    // bitsSet changes only the named bit, because this register also holds the address shift bits
    // 0x2 and 0x400.
    bitsSet(m_pNandModeReg, 0x10, on);
}

std::uint16_t LM_Phapi::FPGAVerGet() {
    EnsureInitialized();
    if (!m_initialized) return 0;
    return static_cast<u16>(*m_pVersionReg);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
    EnsureInitialized();
    if (!m_initialized) return;
    // EnableAddressShift derives its own bit from this one, so change the byte swap first and the
    // address shift afterwards.
    bitsSet(m_pSktCtrlReg, 0x800, on);
}

void LM_Phapi::EnableAddressShift(bool on) {
    EnsureInitialized();
    if (!m_initialized) return;
    const bool swapped = (static_cast<u16>(*m_pSktCtrlReg) & 0x800) != 0;
    // The meaning of bit 0x2 depends on the byte swap: with the swap on, a set bit enables the
    // shift; with it off, a cleared bit does. Switching the swap later does not adjust this bit.
    const bool set = swapped ? on : !on;
    bitsSet(m_pNandModeReg, 0x2, set);
}

void LM_Phapi::Set32BitAddressShift(int m) {
    EnsureInitialized();
    if (!m_initialized) return;
    // Both bits are cleared first so that at most one ends up set: 1 sets 0x400, 0 sets 0x2 and
    // other values set neither. Bit 0x2 is also written by EnableAddressShift, so the later call
    // wins.
    u16 r = static_cast<u16>(static_cast<u16>(*m_pNandModeReg) & ~0x402u);
    if (m == 1) r |= 0x400;
    if (m == 0) r |= 0x2;
    *m_pNandModeReg = r;
}

void LM_Phapi::SetGNGWSBit(bool on) {
    EnsureInitialized();
    if (!m_initialized) return;
    bitsSet(m_pModeReg, 0x80, on);
}

void LM_Phapi::ScopePinSet(bool on) {
    EnsureInitialized();
    if (!m_initialized) return;
    bitsSet(m_pScopeReg, 0x80, on);
}

void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E f) {
    EnsureInitialized();
    if (!m_initialized) return;
    // Bit 31 of the enable register is active low. Turning on clears it, writes the frequency to
    // bits 16 to 23 and sets mode bit 0x1000 last; turning off clears the mode bit first. The
    // frequency is shifted without a mask, so f must fit in eight bits.
    if (on) {
        *m_pOscEnableReg &= ~0x80000000u;
        *m_pOscFreqReg = (static_cast<std::uint32_t>(*m_pOscFreqReg) & ~0x00FF0000u) |
                         (static_cast<std::uint32_t>(f) << 16);
        *m_pModeReg |= 0x1000;
    } else {
        *m_pModeReg &= static_cast<u16>(~0x1000u);
        *m_pOscEnableReg |= 0x80000000u;
    }
}

// --- socket fail status -------------------------------------------------------------------------

void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 mask, u64 value) {
    // Sockets outside the mask keep their earlier record, and a new record replaces the old one.
    for (int i = 0; i < kMaxSocket; ++i)
        if (mask & (1u << i)) m_SktFailStatus[i] = {op, value};
}

void LM_Phapi::SocketFailStatusGet(int nDUT, AlgorithmTypes::DEV_OP_E* op, u64* value) {
    // An index out of range is reported and leaves both outputs unwritten. Either output pointer
    // may be null.
    if (nDUT < 0) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: nDUT>=0");
        return;
    }
    if (nDUT >= kMaxSocket) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    if (op) *op = m_SktFailStatus[nDUT].op;
    if (value) *value = m_SktFailStatus[nDUT].value;
}

void LM_Phapi::SocketFailStatusClear() {
    for (auto& s : m_SktFailStatus) s = {AlgorithmTypes::NO_OP, 0};
}

// --- errors and text ------------------------------------------------------------------------------

void LM_Phapi::ExceptionThrow(u32 code, u16 line, const char* file, const char* text) {
    // Only the host pointer is tested, not m_initialized, so errors during Initialize already
    // reach the host. Without a host the call returns after the debug text, so callers must handle
    // the failure themselves after it.
    if (m_flashapi_p != nullptr) {
        m_flashapi_p->ErrorThrow(code, line, file, text);
        return;
    }
    if (text != nullptr)
        dbgprintf("Error at %s line %d: %s\n", file ? file : "", static_cast<int>(line), text);
    else
        dbgprintf("Error at %s line %d\n", file ? file : "", static_cast<int>(line));
}

void LM_Phapi::Post2EvtLog(const char* text) {
    if (text == nullptr) return;
    EnsureInitialized();
    FlashProgAPI* api = m_flashapi_p;
    auto post = [api](const std::string& piece) {
        if (api != nullptr)
            api->EvtLogPost(piece.c_str());
        else
            dbgprintf("%s\n", piece.c_str());
    };
    // Works on a copy, cut at line ends and then into pieces of at most kEvtLineMax characters.
    const std::string copy(text);
    std::size_t pos = 0;
    while (pos <= copy.size()) {
        std::size_t end = copy.find('\n', pos);
        // A carriage return ends a line by itself only when no line feed remains in the text.
        if (end == std::string::npos) end = copy.find('\r', pos);
        const bool last = end == std::string::npos;
        std::size_t lineEnd = last ? copy.size() : end;
        // A carriage return directly before the line feed belongs to the line end.
        while (lineEnd > pos && copy[lineEnd - 1] == '\r') --lineEnd;
        const std::string line = copy.substr(pos, lineEnd - pos);
        // An empty line has no piece, so nothing is posted for it.
        for (std::size_t at = 0; at < line.size(); at += kEvtLineMax) post(line.substr(at, kEvtLineMax));
        if (last) break;
        // Skips the whole run of line ends, so blank lines disappear: "a\r\n\r\nb" posts "a" and
        // then "b".
        pos = end;
        while (pos < copy.size() && (copy[pos] == '\n' || copy[pos] == '\r')) ++pos;
    }
}

int LM_Phapi::xk_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string s = textfmt::FormatV(format, ap);
    va_end(ap);
    // The event log flag is set partway through Initialize. Testing m_initialized as well keeps
    // text printed before the end of that step away from Post2EvtLog, which would call Initialize
    // again.
    if (m_initialized && m_bDebugToEvtLog)
        Post2EvtLog(s.c_str());
    else
        dbgprintf("%s", s.c_str());
    return static_cast<int>(s.size());
}

// --- memory ------------------------------------------------------------------------------------------

void* LM_Phapi::AlignedBufGet(u32 size) {
    const auto base = reinterpret_cast<std::uintptr_t>(PsHeapBuff);
    const std::uintptr_t limit = base + kHeapBytes;
    // Rounding by mask requires kBlockAlign to be a power of two. With 16, for example, an end
    // address of 20 would move to 32.
    auto alignUp = [](std::uintptr_t a) { return (a + kBlockAlign - 1) & ~std::uintptr_t(kBlockAlign - 1); };
    // An empty buffer starts at the first aligned address, which may lie a little past the start
    // of the array.
    if (pPSCurPtrNum == 0) pPsElements[0] = PsHeapBuff + (alignUp(base) - base);
    // This limit also keeps the write of the new end mark below within pPsElements.
    if (pPSCurPtrNum >= kMaxElements) {
        ExceptionThrow(31, __LINE__, kFile, "too many elements allocated");
        return nullptr;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(pPsElements[pPSCurPtrNum]);
    // A request for 0 bytes still takes one aligned step, so each live block has an address of its
    // own.
    const std::uintptr_t want = size == 0 ? 1 : size;
    // The first test compares against the space left, so a huge size cannot overflow start + want;
    // the second makes sure that the rounded end still fits.
    if (want > limit - start || alignUp(start + want) > limit) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "unable to alloc %u bytes", static_cast<unsigned>(size));
        ExceptionThrow(31, __LINE__, kFile, msg);
        return nullptr;
    }
    const std::uintptr_t end = alignUp(start + want);
    pPsElements[pPSCurPtrNum + 1] = PsHeapBuff + (end - base);
    ++pPSCurPtrNum;
    return PsHeapBuff + (start - base);
}

void LM_Phapi::AlignedBufFree(void* p) {
    // Gives back storage only; the caller must already have ended the object's life, as
    // KTAlgorithm::AlgorithmDestruct does. A null pointer releases the newest block, and an empty
    // buffer ignores the call.
    if (pPSCurPtrNum == 0) return;
    // Last in, first out: releasing a block below the newest would leave the
    // newer objects live in storage that the next allocation hands out again.
    if (p != nullptr && p != pPsElements[pPSCurPtrNum - 1]) {
        ExceptionThrow(32, __LINE__, kFile, "assert failed: AlignedBufFree of a block that is not the newest");
        return;
    }
    --pPSCurPtrNum;
}

std::uint32_t LM_Phapi::AlignedBufUsed() {
    if (pPSCurPtrNum == 0) return 0;
    // Measured between the first block and the end mark, so the rounding of each block is
    // included.
    return static_cast<u32>(pPsElements[pPSCurPtrNum] - pPsElements[0]);
}

void LM_Phapi::AddMallocInfo(void* p, int line, const char* file) {
    std::string f = file ? file : "";
    // Limits each record to 100 characters of file name; a null name is kept as an empty one.
    if (f.size() > 100) f.resize(100);
    MallocInfo.push_back({p, line, std::move(f)});
}

void LM_Phapi::RemoveMallocInfo(void* p) {
    // Removes only the first record with this address, so an address recorded twice needs two
    // calls. An unknown address changes nothing.
    for (auto it = MallocInfo.begin(); it != MallocInfo.end(); ++it) {
        if (it->p == p) {
            MallocInfo.erase(it);
            return;
        }
    }
}

void LM_Phapi::DumpMallocInfo() {
    dbgprintf("DumpMallocInfo:\n");
    for (const auto& r : MallocInfo)
        dbgprintf("MALLOC: p=0x%X, %s line %d\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(r.p)),
                  r.file.c_str(), r.line);
}

// --- time -------------------------------------------------------------------------------------------------

std::uint32_t LM_Phapi::ClockMS() {
    const std::uint32_t now = ose::clock_us();
    // A smaller reading means that the 32-bit microsecond counter has wrapped, which is worth
    // 4294967 ms. After 4294967000 a reading of 5000 gives 5 + 4294967 = 4294972. A wrap is
    // noticed only if the clock is read at least once per period, about 71 minutes.
    if (now < s_clockLast) s_clockOffset += 4294967u;
    s_clockLast = now;
    return now / 1000 + s_clockOffset;
}

// --- plain-function wrappers ----------------------------------------------------------------------------

void ExcErrorMsg(std::uint32_t code, std::uint16_t line, const char* file, const char* text) {
    // Gives a host that is registered but not yet initialised its setup before the error is
    // raised, since ExceptionThrow does not do this.
    theLM_Phapi.EnsureInitialized();
    LM_Phapi::ExceptionThrow(code, line, file, text);
}

int SysEvtChk() {
    theLM_Phapi.EnsureInitialized();
    FlashProgAPI* api = LM_Phapi::HostGet();
    // Without a host there is no event to report, so the result is 0.
    return api != nullptr ? api->SysEventCheck() : 0;
}

std::uint16_t ActiveDUTMaskGet() { return theLM_Phapi.ActiveDUTMaskGet(); }
std::uint16_t ActiveSocketMaskGet() { return theLM_Phapi.ActiveSocketMaskGet(); }

hw::BusAddr SingleSktBaseAddrGet() {
    // The address is fetched from the host in Initialize, so that step has to come before the
    // read.
    theLM_Phapi.EnsureInitialized();
    return theLM_Phapi.SingleSktBaseAddrGet();
}

hw::BusAddr GangSktBaseAddrGet() {
    theLM_Phapi.EnsureInitialized();
    return theLM_Phapi.GangSktBaseAddrGet();
}

void ScopePinSet(bool on) { theLM_Phapi.ScopePinSet(on); }

void _FLUSH_CACHE(std::uint32_t start, std::uint32_t bytes) {
    // The line size follows the processor; the simulated board has no data
    // cache, so there is nothing to write back once the lines are counted.
    const std::uint32_t hi = hw::CpuRegRead(hw::CpuReg::ProcessorVersion) >> 16;
    const std::uint32_t line = (hi == 0x50 || hi == 0x20) ? 16 : 32;
    const std::uint32_t first = start & ~(line - 1);
    // The end is computed in 64 bits so that a range reaching the top of the address space does
    // not wrap to a small value.
    const std::uint64_t endAddr = std::uint64_t(start) + bytes;
    std::uint32_t lines = 0;
    // Starts at the line containing start: 32 bytes from 0x1008 with 16-byte lines touch 0x1000,
    // 0x1010 and 0x1020, three lines.
    for (std::uint64_t a = first; a < endAddr; a += line) ++lines;
    (void)lines;
}
