#include "SimProgrammer.h"

#include "ose/OseSim.h"

namespace sim {

std::uint32_t RegisterFile::busRead(hw::BusAddr off, unsigned width) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | m_bytes.at(off + i);
    return v;
}

void RegisterFile::busWrite(hw::BusAddr off, unsigned width, std::uint32_t value) {
    for (unsigned i = 0; i < width; ++i) m_bytes.at(off + width - 1 - i) = static_cast<std::uint8_t>(value >> (8 * i));
}

SimProgrammer::SimProgrammer() : SimProgrammer(Options{}) {}

SimProgrammer::SimProgrammer(const Options& opt) : m_board(opt.boardType, opt.fpgaWaitStates) {
    m_board.attach(m_bus);
    FpgaConfig fc = opt.fpga;
    fc.initialSockets = opt.activeSockets;
    m_fpga = std::make_unique<Fpga>(fc);
    m_fpga->mapOnto(m_bus);
    m_fpga->interruptsOff = [this] { return !m_board.interruptsEnabled(); };
    m_bus.install();
    m_host.setActiveMask(opt.activeSockets);
    wireHost();
    for (unsigned i = 0; i < 4; ++i)
        if ((opt.fittedSockets >> i) & 1) insert(i, std::make_unique<NandDevice>(opt.nand));
}

SimProgrammer::~SimProgrammer() {
    // Processes may still hold the bus; end them before the parts go away.
    ose::sim::shutdown();
    for (unsigned i = 0; i < 4; ++i) m_fpga->attach(i, nullptr);
    m_fpga.reset();
    m_board.detach(m_bus);
}

void SimProgrammer::insert(unsigned socket, std::unique_ptr<NandPort> dev) {
    m_fpga->attach(socket, dev.get());
    m_sockets.at(socket) = std::move(dev);
}

void SimProgrammer::wireHost() {
    // The supplies reach the sockets when applied: powered while any is set.
    m_host.onSupply = [this](int supply, std::uint16_t level, int apply) {
        if (supply >= 1 && supply <= 3) m_supplyPending[supply - 1] = level;
        if (apply != 0)
            m_fpga->supply(m_supplyPending[0] != 0 || m_supplyPending[1] != 0 || m_supplyPending[2] != 0);
    };
    // Chip enable (when the FPGA does not drive it) and write protect.
    m_host.onPinLevel = [this](PIN_NAME_E pin, PIN_LEVEL_E level) { m_fpga->hostPinLevel(pin, level); };
    // The strobe routing tells the FPGA which address pins carry ALE and CLE.
    m_host.onNandCtrlPins = [this](std::uint32_t, PIN_NAME_E, PIN_NAME_E, PIN_NAME_E ale, PIN_NAME_E cle) {
        m_fpga->setCtrlPins(ale, cle);
    };
    // The streaming engine loads from the host's mass storage.
    m_fpga->streamSource = [this](std::uint64_t pos, std::uint8_t* out, std::size_t n) {
        return m_host.streamRead(pos, out, n);
    };
    m_host.onStreamPositioned = [this](std::uint64_t pos) { m_fpga->streamPositioned(pos); };
}

}  // namespace sim
