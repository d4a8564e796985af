// Where the simulated programmer's parts sit on the bus. The engine never sees
// these constants: it gets FPGA addresses from the host services, and the fixed
// addresses (controller registers, streaming engine) are the target's own.
#pragma once

#include <cstdint>

#include "hw/Bus.h"

namespace sim::addr {

/// MPC850 internal memory map (IMMR base).
inline constexpr hw::BusAddr kImmrBase = 0xFA200000;
inline constexpr std::uint32_t kImmrSize = 0x4000;
/// Chip-select base/option register pairs: BRn at +0x100 + 8n, ORn at +0x104 + 8n.
inline constexpr hw::BusAddr kChipSelectRegs = kImmrBase + 0x100;
/// Timer 1 counter (16-bit, free running).
inline constexpr hw::BusAddr kTimer1Counter = 0xFA20099C;

/// FPGA window (chip-select 3 on board type 1). The sequencer block B is the
/// window base, which is FPGA register 4's address with its low 16 bits cleared.
inline constexpr hw::BusAddr kFpgaBase = 0xFA400000;
inline constexpr std::uint32_t kFpgaSize = 0x20000;
/// FPGA register by index: one 4-byte slot per index (16-bit registers use the
/// slot's first two bytes).
inline constexpr hw::BusAddr kFpgaRegs = kFpgaBase + 0x400;
inline constexpr std::uint32_t kFpgaRegCount = 32;
constexpr hw::BusAddr fpgaReg(std::uint32_t index) { return kFpgaRegs + 4 * index; }
/// Ports that the host hands out.
inline constexpr hw::BusAddr kGangPort = kFpgaBase + 0x800;       ///< 16-bit gang data port
inline constexpr hw::BusAddr kSingleSktBase = kFpgaBase + 0x810;  ///< 16-bit single-socket port
inline constexpr hw::BusAddr kCompareData = kFpgaBase + 0x820;    ///< 16-bit compare value
inline constexpr hw::BusAddr kCompareMask = kFpgaBase + 0x824;    ///< 16-bit compare mask
inline constexpr hw::BusAddr kAlgBase = kFpgaBase + 0x900;        ///< the host's algorithm base

/// Streaming engine (fixed addresses of the programmer).
inline constexpr hw::BusAddr kStreamRegs = 0xFA800000;
inline constexpr std::uint32_t kStreamRegsSize = 0x400;
inline constexpr hw::BusAddr kStreamPageRam = 0xFA824000;
inline constexpr std::uint32_t kStreamPageRamSize = 0x4800;

}  // namespace sim::addr
