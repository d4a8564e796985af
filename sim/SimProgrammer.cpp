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
    // The FPGA window; the FPGA model takes this place once it is wired in.
    m_fpga = std::make_unique<RegisterFile>(addr::kFpgaSize);
    m_bus.map(addr::kFpgaBase, addr::kFpgaSize, m_fpga.get(), "FPGA");
    m_bus.install();
    m_host.setActiveMask(opt.activeSockets);
    wireHost();
}

SimProgrammer::~SimProgrammer() {
    // Processes may still hold the bus; end them before the parts go away.
    ose::sim::shutdown();
    m_bus.unmap(m_fpga.get());
    m_board.detach(m_bus);
}

void SimProgrammer::wireHost() {
    // Supplies, chip enable and write protect reach the NAND devices here once
    // they are inserted.
    m_host.onSupply = [](int supply, std::uint16_t level, int apply) {
        (void)supply;
        (void)level;
        (void)apply;
    };
    m_host.onPinLevel = [](PIN_NAME_E pin, PIN_LEVEL_E level) {
        (void)pin;
        (void)level;
    };
}

}  // namespace sim
