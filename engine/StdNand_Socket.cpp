// Socket, die and address control: the building blocks of every device
// operation. All sockets are driven at once through the FPGA's gang data port;
// each address cycle carries each socket's own byte through the per-socket
// override registers, and a read of the gang port answers, per socket, whether
// its data differs from the compare value under the compare mask.
#include "StdNand.h"

#include <cstdio>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "hw/Bus.h"

namespace {
constexpr const char* kFile = "..\\stdnand";

/// Host socket number of a socket index (the host counts the other way).
inline std::uint32_t SocketNum(int i) { return static_cast<std::uint32_t>(4 - i); }
}  // namespace

// --- small bus helpers -----------------------------------------------------------

void StdNand::CmdLatch(std::uint8_t cmd) {
    m_NandAPI_p->SetCLE(true);
    m_NandAPI_p->m_GangSkt_p[0] = cmd;
    m_NandAPI_p->SetCLE(false);
}

void StdNand::CEHigh() { m_NandAPI_p->PinSet(m_pinCE, HIGH); }

void StdNand::CELow() { m_NandAPI_p->PinSet(m_pinCE, LOW); }

void StdNand::CEPulse() {
    CEHigh();
    CELow();
}

std::uint16_t StdNand::GangRead() { return m_NandAPI_p->m_GangSkt_p[0]; }

void StdNand::GangWrite(std::uint16_t value) { m_NandAPI_p->m_GangSkt_p[0] = value; }

void StdNand::CompareSet(std::uint16_t value, std::uint16_t mask) {
    m_CompValue_p[0] = value;
    m_CompMask_p[0] = mask;
}

void StdNand::CompareMaskSet(std::uint16_t mask) { m_CompMask_p[0] = mask; }

void StdNand::CompareValueSet(std::uint16_t value) { m_CompValue_p[0] = value; }

std::uint32_t StdNand::NumDies() const {
    // Without a die table of the device's own (before Initialize, or when the
    // engine made its one-entry table) there is exactly one die to walk.
    if (m_pDieInfo == nullptr || m_pDieInfo == &m_OwnDieInfo) return 1;
    return ((m_DevParms_p->AlgOptions >> 8) & 0xF) + 1;
}

std::uint32_t StdNand::NumAddrCycles() const {
    switch (m_AleStyle) {
    case 0: return 3;
    case 1: case 2: case 4: return 4;
    case 3: case 5: case 6: case 7: return 5;
    default: return 0;
    }
}

bool StdNand::EngineReady(int line) {
    if (m_NandAPI_p != nullptr && m_bb_mgr_p != nullptr && m_bBBMConstructed && m_bInitComplete) return true;
    if (m_FlashProgAPI_p != nullptr)
        m_FlashProgAPI_p->ErrorThrow(553, static_cast<std::uint16_t>(line), kFile, "Initialization failed");
    return false;
}

void StdNand::RaiseError(std::uint32_t code, int line, const char* text) {
    if (m_FlashProgAPI_p != nullptr)
        m_FlashProgAPI_p->ErrorThrow(code, static_cast<std::uint16_t>(line), kFile, text);
    else
        ::ExcErrorMsg(code, static_cast<std::uint16_t>(line), kFile, text);
}

// --- address cycles ----------------------------------------------------------------

void StdNand::AddrCyclesSend(const std::uint32_t blocks[4], std::uint32_t page, std::uint32_t column,
                             bool rowOnly) {
    const std::uint32_t count = NumAddrCycles();
    if (count == 0) return;
    const bool shortCol = m_AleStyle == 0 || m_AleStyle == 1;
    const std::uint32_t colBytes = shortCol ? 1 : 2;
    std::uint8_t seq[4][6] = {};
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t row = blocks[i] * m_PagesPerBlock + (page & 0xFFFF);
        seq[i][0] = static_cast<std::uint8_t>(column & 0xFF);
        if (!shortCol) seq[i][1] = static_cast<std::uint8_t>((column >> 8) & 0xFF);
        for (std::uint32_t k = 0; k < 4; ++k) seq[i][colBytes + k] = static_cast<std::uint8_t>(row >> (8 * k));
    }
    const bool irqOff = (m_DevParms_p->CmdFlags & 0x100) != 0;
    for (std::uint32_t c = rowOnly ? colBytes : 0; c < count; ++c) {
        std::uint16_t values[4];
        for (int i = 0; i < 4; ++i) values[i] = seq[i][c];
        if (irqOff) {
            hw::IrqOffGuard guard;
            m_NandAPI_p->AddrWriteSet(values);
        } else {
            m_NandAPI_p->AddrWriteSet(values);
        }
    }
}

// --- blocks and dies ------------------------------------------------------------------

int StdNand::BlockNumTranslate(std::uint32_t block, std::uint32_t* phys, std::uint32_t* dieBlock,
                               std::uint32_t* die) {
    return TranslateToDies(block, phys, dieBlock, die, true);
}

int StdNand::TranslateToDies(std::uint32_t block, std::uint32_t* phys, std::uint32_t* dieBlock, std::uint32_t* die,
                             bool reportUnaddressable) {
    const bool inRange = m_bb_mgr_p != nullptr &&
                         (block < m_bb_mgr_p->NumBlocksProgGet() || block < m_bb_mgr_p->NumBlocksReadGet());
    std::uint32_t values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = (phys != nullptr && !inRange) ? phys[i] : block;
        dieBlock[i] = values[i];
        if (phys != nullptr) phys[i] = values[i];
        if (die != nullptr) die[i] = 0;
    }
    if (phys != nullptr && inRange) m_bb_mgr_p->BlockNumTranslate(block, values);

    const std::uint32_t dies = NumDies();
    const bool subtract = (m_DevParms_p->AlgOptions & SUBTRACT_STARTBLK) != 0;
    const std::uint16_t active = ::ActiveDUTMaskGet();
    for (int i = 0; i < 4; ++i) {
        if (phys != nullptr) phys[i] = values[i];
        bool found = false;
        for (std::uint32_t d = 0; d < dies && m_pDieInfo != nullptr; ++d) {
            if (values[i] >= m_pDieInfo[d].FirstBlock && values[i] <= m_pDieInfo[d].LastBlock) {
                if (die != nullptr) die[i] = d;
                dieBlock[i] = values[i] - (subtract ? m_pDieInfo[d].FirstBlock : 0);
                found = true;
                break;
            }
        }
        if (found) continue;
        // A block that lies in no die (a scheme's unmapped 0xFFFFFFFF, or one past
        // the device) must never be addressed: the row address would wrap onto a
        // real block. Mark it so that the address phase leaves the socket out.
        dieBlock[i] = kNoBlock;
        if (die != nullptr) die[i] = kNoBlock;
        if (reportUnaddressable && phys != nullptr && (active & (1u << i)) != 0) {
            char text[120];
            std::snprintf(text, sizeof text,
                          "Block %u of logical block %u on DUT%d is unmapped or beyond the device; not addressed",
                          static_cast<unsigned>(values[i]), static_cast<unsigned>(block), i + 1);
            RaiseError(40, __LINE__, text);
        }
    }
    return 1;
}

bool StdNand::SwitchToDie(std::uint32_t die, const std::uint32_t* dies) {
    if (NumDies() < 2) return true;
    if (die >= NumDies()) return false;
    CEHigh();
    std::uint32_t mask = 0xFF;
    if (dies != nullptr) {
        mask = 0;
        for (int i = 0; i < 4; ++i)
            if (dies[i] == die) mask |= 1u << i;
    }
    if (!SetDutsState(mask)) return false;
    m_pinCE = static_cast<PIN_NAME_E>(m_pDieInfo[die].CEPin);
    CELow();
    m_DevParms_p->DeviceID = m_pDieInfo[die].DeviceID;
    return true;
}

bool StdNand::CheckDieExist(std::uint32_t die, const std::uint32_t* dies) {
    if (NumDies() < 2 || dies == nullptr) return true;
    for (int i = 0; i < 4; ++i)
        if (dies[i] == die) return true;
    return false;
}

bool StdNand::SetDutsState(std::uint32_t wanted) {
    if (m_DevParms_p->ResetFlags & 0x20) GangWrite(0xFF);
    const std::uint16_t active = ::ActiveDUTMaskGet();
    std::uint32_t after = active & 0xF;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t bit = 1u << i;
        if ((active & bit) && !(wanted & bit)) {
            m_FlashProgAPI_p->SocketStateSet(4, SocketNum(i));
            m_DisabledDuts |= bit;
            after &= ~bit;
            if (m_bLegacyAdapter) CEPulse();
        } else if ((wanted & bit) && !(active & bit) && (m_DisabledDuts & bit)) {
            // Only sockets that the engine switched off itself come back; a socket
            // that the host disabled stays off.
            m_FlashProgAPI_p->SocketStateSet(1, SocketNum(i));
            m_DisabledDuts &= ~bit;
            after |= bit;
            if (m_bLegacyAdapter) CELow();
        }
    }
    return after != 0;
}

StdNand::SocketRestriction::SocketRestriction(StdNand& nand, u8 mask)
    : m_nand(nand), m_before(static_cast<u8>(::ActiveDUTMaskGet() & 0x0F)) {
    const u8 keep = static_cast<u8>(m_before & mask);
    if (keep == m_before) return;
    if (keep == 0) {
        m_ok = false;
        return;
    }
    m_restricted = true;
    m_nand.SetDutsState(keep);
}

StdNand::SocketRestriction::~SocketRestriction() {
    // Only the sockets this restriction switched off come back: those off before
    // it (another die's, or a block's that a socket sits out) stay off.
    if (m_restricted) m_nand.SetDutsState(m_before);
}

// --- blocks that must not be addressed ------------------------------------------------------

std::uint8_t StdNand::UnaddressableBlocks(const std::uint32_t blocks[4]) const {
    std::uint8_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (blocks[i] >= m_DevBlocks) mask |= static_cast<std::uint8_t>(1u << i);
    return mask;
}

std::uint8_t StdNand::UnaddressableSockets(const std::uint32_t blocks[4]) {
    return static_cast<std::uint8_t>(UnaddressableBlocks(blocks) & ::ActiveDUTMaskGet() & 0x0F);
}

bool StdNand::FailForTheJob(AlgorithmTypes::DEV_OP_E op, std::uint8_t mask, std::uint32_t address) {
    // The socket fails, and it is switched off through the host for the rest of
    // the job, so that the cycles that follow (command, address, data) cannot
    // reach a block the scheme did not give. It is not one of the engine's own
    // temporary switch-offs (as sitting a block out is): nothing switches it on
    // again, and the host's later answers keep their meaning.
    m_DisabledDuts &= ~static_cast<std::uint32_t>(mask);
    const bool goOn = MisCompare(op, mask, address, 0);
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) m_FlashProgAPI_p->SocketStateSet(4, SocketNum(i));
    return goOn;
}

bool StdNand::ExcludeUnaddressable(AlgorithmTypes::DEV_OP_E op, const std::uint32_t blocks[4],
                                   std::uint32_t address) {
    const std::uint8_t bad = UnaddressableSockets(blocks);
    return bad == 0 || (FailForTheJob(op, bad, address) && (::ActiveDUTMaskGet() & 0xF) != 0);
}

bool StdNand::RefuseUnaddressableData(AlgorithmTypes::DEV_OP_E op, std::uint32_t b, std::uint32_t p,
                                      const std::uint32_t dieBlk[4], std::uint32_t mode,
                                      std::uint8_t* const data[4]) {
    const bool gang = mode == BadBlockMgr::DATA_MODE_GANG;
    std::uint8_t given = 0;
    for (int i = 0; i < 4; ++i)
        if ((gang ? data[0] : data[i]) != nullptr) given |= static_cast<std::uint8_t>(1u << i);
    // The job's sockets: active, or off for the moment (sitting the block out).
    const std::uint32_t inJob = (::ActiveDUTMaskGet() | m_DisabledDuts) & 0xF;
    const auto refused = static_cast<std::uint8_t>(given & inJob & UnaddressableBlocks(dieBlk));
    if (refused == 0) return true;
    for (int i = 0; i < 4; ++i) {
        if (!(refused & (1u << i))) continue;
        char text[140];
        std::snprintf(text, sizeof text,
                      "Page %u of logical block %u has data for DUT%d, where the block is unmapped or beyond the "
                      "device; not addressed",
                      static_cast<unsigned>(p), static_cast<unsigned>(b), i + 1);
        RaiseError(40, __LINE__, text);
    }
    if (!FailForTheJob(op, refused, DeviceAddrCompute(b, p))) return false;
    // Sockets the engine has off for the moment come back after the block.
    return ((::ActiveDUTMaskGet() | m_DisabledDuts) & 0xF) != 0;
}

// --- command with address -----------------------------------------------------------------

int StdNand::BlkAddSet(std::uint8_t cmd, bool second, std::uint32_t block, std::uint32_t* phys,
                       std::uint32_t page, std::uint32_t polls, bool rowOnly) {
    const std::uint32_t address = DeviceAddrCompute(block, page);
    if (BusyWait(static_cast<int>(polls), READ, address, true) != 0) return 1;

    const DEV_OP_E op = cmd == 0x80 ? PROGRAM : (cmd == 0x60 ? ERASE : READ);
    if (!ExcludeUnaddressable(op, phys, address)) return 1;

    if ((m_bResetBeforeProgram && cmd == 0x80) || (m_bResetBeforeRead && (cmd == 0x00 || cmd == 0x30))) {
        CEPulse();
        CmdLatch(0xFF);
        if (BusyWait(static_cast<int>(m_reset_timeout), READ, 0, true) != 0) return 1;
    }
    if (m_AleStyle > 7) return 0;
    CmdLatch(cmd);
    if (m_DevParms_p->CmdFlags & 0x10000) CEPulse();
    AddrCyclesSend(phys, page, 0, rowOnly);
    if (second) {
        if (BusyWait(static_cast<int>(polls), READ, address, true) != 0) return 1;
        CmdLatch(cmd);
    }
    return 0;
}

int StdNand::BlkAddSet(std::uint8_t cmd, bool second, std::uint32_t block, std::uint32_t page,
                       std::uint32_t polls, bool rowOnly) {
    std::uint32_t phys[4] = {block, block, block, block};
    std::uint32_t dieBlock[4];
    BlockNumTranslate(block, phys, dieBlock, nullptr);
    return BlkAddSet(cmd, second, block, dieBlock, page, polls, rowOnly);
}

std::uint16_t StdNand::ReadyPoll(int polls) {
    CompareSet(m_ReadyBitMask, static_cast<std::uint16_t>(~m_ReadyBitMask));
    CmdLatch(0x70);
    if (polls <= 0) return 0;
    std::uint16_t busy = 0;
    if (!(m_DevParms_p->AlgOptions & 0x2)) {
        // The same polls as one run: a gang read, 10 loop passes after each that is not 0.
        std::uint32_t last = 0;
        hw::bus().pollRunUntilZero(m_NandAPI_p->m_GangSkt_p.addr(), 2, static_cast<std::size_t>(polls), 10, &last);
        return static_cast<std::uint16_t>(last);
    }
    for (int n = 0; n < polls; ++n) {
        busy = GangRead();
        if (busy == 0) return 0;
        CmdLatch(0x70);
        hw::SpinWait(10);
    }
    return busy;
}

int StdNand::BusyWait(int polls, AlgorithmTypes::DEV_OP_E op, std::uint32_t address, bool report) {
    const std::uint16_t busy = ReadyPoll(polls);
    if (busy == 0 || !report) return 0;
    return MisCompare(op, static_cast<std::uint8_t>(busy & 0xFF), address, 0) ? 0 : 1;
}

// --- resets ----------------------------------------------------------------------------------

int StdNand::ResetDie() {
    CEPulse();
    CmdLatch(0xFF);
    if (BusyWait(static_cast<int>(m_reset_timeout), READ, 0, true) != 0) return 1;
    std::uint32_t zero[4] = {0, 0, 0, 0};
    if (BlkAddSet(0x00, true, 0, zero, 0, m_read_timeout, false) != 0) return 1;
    CEHigh();
    return 0;
}

int StdNand::ResetDevice() {
    int result = 0;
    for (std::uint32_t d = 0; d < NumDies() && result == 0; ++d) {
        SwitchToDie(d, nullptr);
        result |= ResetDie();
    }
    SwitchToDie(0, nullptr);
    CEHigh();
    return result;
}

// --- single-socket work -------------------------------------------------------------------------

void StdNand::DisableAllDutsExcept(int keep, bool disabled[4]) {
    for (int i = 0; i < 4; ++i) {
        disabled[i] = false;
        if (i != keep && m_FlashProgAPI_p->SocketStateGet(SocketNum(i)) == 1) {
            m_FlashProgAPI_p->SocketStateSet(4, SocketNum(i));
            disabled[i] = true;
        }
    }
}

void StdNand::EnableDutsExcept(int keep, bool disabled[4]) {
    for (int i = 0; i < 4; ++i)
        if (i != keep && disabled[i]) m_FlashProgAPI_p->SocketStateSet(1, SocketNum(i));
}

// --- per-socket failures ---------------------------------------------------------------------------

bool StdNand::MisCompare(AlgorithmTypes::DEV_OP_E op, std::uint8_t mask, std::uint32_t address,
                         std::uint16_t expected) {
    if (mask == 0) return m_DisabledDuts != 0;
    theLM_Phapi.SocketFailStatusSet(op, mask, address);
    const bool goOn = m_FlashProgAPI_p->SocketFailReport(op, mask, address, expected);
    return m_DisabledDuts != 0 ? true : goOn;
}

std::uint32_t StdNand::GetSocketEnumFromWord(std::uint32_t s) { return s <= 4 ? s : 0; }
