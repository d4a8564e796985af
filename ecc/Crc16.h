// One CRC-16 routine for every 16-bit CRC the schemes use: the polynomial (in
// its usual, most-significant-bit-first notation) and whether bits are taken
// least significant first (reflected) are parameters; the register's initial
// value and the final XOR are the caller's.
//
//   CRC-16/UMTS     poly 0x8005, not reflected, init 0x0000: "123456789" -> 0xFEE8
//   CRC-16/MCRF4XX  poly 0x1021, reflected,     init 0xFFFF: "123456789" -> 0x6F91
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc16 {

class Crc16 {
public:
    constexpr Crc16(std::uint16_t poly, bool reflected) : m_reflected(reflected), m_table(MakeTable(poly, reflected)) {}

    /// The register after `len` bytes from `crc` (data may be null when len is 0).
    std::uint16_t Update(std::uint16_t crc, const std::uint8_t* data, std::size_t len) const noexcept;
    /// From `init`, with `xorOut` applied at the end.
    std::uint16_t Compute(const std::uint8_t* data, std::size_t len, std::uint16_t init,
                          std::uint16_t xorOut = 0) const noexcept {
        return static_cast<std::uint16_t>(Update(init, data, len) ^ xorOut);
    }
    /// The 256-entry table (reflected tables are indexed by the low byte).
    const std::array<std::uint16_t, 256>& table() const noexcept { return m_table; }

private:
    static constexpr std::uint16_t Reflect(std::uint16_t v) {
        std::uint16_t r = 0;
        for (int i = 0; i < 16; ++i) r = static_cast<std::uint16_t>(r | (((v >> i) & 1u) << (15 - i)));
        return r;
    }
    static constexpr std::array<std::uint16_t, 256> MakeTable(std::uint16_t poly, bool reflected) {
        std::array<std::uint16_t, 256> t{};
        const std::uint16_t rpoly = Reflect(poly);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = reflected ? i : i << 8;
            for (int k = 0; k < 8; ++k) {
                if (reflected)
                    c = (c & 1u) ? ((c >> 1) ^ rpoly) : (c >> 1);
                else
                    c = (c & 0x8000u) ? ((c << 1) ^ poly) : (c << 1);
            }
            t[i] = static_cast<std::uint16_t>(c);
        }
        return t;
    }

    bool m_reflected;
    std::array<std::uint16_t, 256> m_table;
};

/// Polynomial 0x8005 most significant bit first.
extern const Crc16 kMsb8005;
/// Polynomial 0x1021 least significant bit first (the reflected form 0x8408).
extern const Crc16 kLsb1021;

/// CRC-16/MCRF4XX: kLsb1021 from 0xFFFF, no final XOR.
inline std::uint16_t Crc16Mcrf4xx(const std::uint8_t* data, std::size_t len) noexcept {
    return kLsb1021.Compute(data, len, 0xFFFF);
}

}  // namespace crc16
