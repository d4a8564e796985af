// A bit-level reference of the Lexmark sector check field for the tests: the
// CRC-16/MCRF4XX register and the two parity halves, one input bit at a time
// (input byte i = sector byte i XOR 3).
#pragma once

#include <cstdint>
#include <vector>

namespace lexref {

inline void SectorCode(const std::uint8_t* sector, std::uint32_t& ecc, std::uint8_t& crc) {
    std::uint16_t reg = 0xFFFF;
    std::uint32_t e = 0, o = 0;
    for (unsigned i = 0; i < 512; ++i) {
        const std::uint8_t b = sector[i ^ 3u];
        for (int k = 0; k < 8; ++k) {
            const unsigned bit = (b >> k) & 1u;
            const unsigned out = (reg ^ bit) & 1u;
            reg = static_cast<std::uint16_t>(reg >> 1);
            if (out) reg ^= 0x8408;
            if (!bit) continue;
            for (unsigned m = 0; m < 9; ++m) ((i >> m) & 1u ? o : e) ^= 1u << (3 + m);
            for (unsigned m = 0; m < 3; ++m) ((k >> m) & 1 ? o : e) ^= 1u << m;
        }
    }
    crc = static_cast<std::uint8_t>(reg);
    ecc = (e << 16) | o;
}

/// The 16-byte group: 0x00, the CRC byte three times, the ECC word three times low byte first.
inline std::vector<std::uint8_t> CheckField(const std::uint8_t* sector) {
    std::uint32_t ecc = 0;
    std::uint8_t crc = 0;
    SectorCode(sector, ecc, crc);
    std::vector<std::uint8_t> g = {0x00, crc, crc, crc};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) g.push_back(static_cast<std::uint8_t>(ecc >> (8 * i)));
    return g;
}

}  // namespace lexref
