// The assembled simulated programmer: bus, controller board, host firmware and
// the kernel stand-in, with the FPGA window and the four sockets. Tests and the
// host simulator build one of these; it installs its bus as the process-wide one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "AddressMap.h"
#include "Board.h"
#include "Fpga.h"
#include "NandDevice.h"
#include "NandPort.h"
#include "SimBus.h"
#include "SimHost.h"

namespace sim {

/// A plain register file (big-endian, no side effects): a stand-in for a part
/// in tests.
class RegisterFile : public BusDevice {
public:
    explicit RegisterFile(std::uint32_t size) : m_bytes(size, 0) {}
    std::uint32_t busRead(hw::BusAddr off, unsigned width) override;
    void busWrite(hw::BusAddr off, unsigned width, std::uint32_t value) override;

private:
    std::vector<std::uint8_t> m_bytes;  // big-endian, as the target's bus
};

class SimProgrammer {
public:
    struct Options {
        int boardType = 1;
        std::uint32_t fpgaWaitStates = 3;
        std::uint8_t activeSockets = 0xF;  ///< bit i = socket index i
        /// The FPGA's version, revision and adapter wiring.
        FpgaConfig fpga{};
        /// Sockets fitted with a NAND device at construction (bit i = socket i),
        /// each built from `nand`.
        std::uint8_t fittedSockets = 0xF;
        NandConfig nand{};
    };
    SimProgrammer();
    explicit SimProgrammer(const Options& opt);
    ~SimProgrammer();
    SimProgrammer(const SimProgrammer&) = delete;
    SimProgrammer& operator=(const SimProgrammer&) = delete;

    SimBus& bus() { return m_bus; }
    Board& board() { return m_board; }
    SimHost& host() { return m_host; }

    /// The FPGA: its registers, ports, page memories and the sockets it drives.
    Fpga& fpga() { return *m_fpga; }

    /// The four sockets (index 0-3). Change them with insert, which the FPGA sees.
    const std::array<std::unique_ptr<NandPort>, 4>& sockets() const { return m_sockets; }
    /// Fit `dev` into socket i (null empties it); the FPGA drives it from now on.
    void insert(unsigned socket, std::unique_ptr<NandPort> dev);
    /// Socket i's device when it is a NandDevice, else null.
    NandDevice* nand(unsigned socket) { return dynamic_cast<NandDevice*>(m_sockets.at(socket).get()); }

private:
    void wireHost();

    SimBus m_bus;
    Board m_board;
    SimHost m_host;
    std::unique_ptr<Fpga> m_fpga;
    std::array<std::unique_ptr<NandPort>, 4> m_sockets;
    std::array<std::uint16_t, 3> m_supplyPending{};
};

}  // namespace sim
