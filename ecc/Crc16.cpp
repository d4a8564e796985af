#include "Crc16.h"

namespace crc16 {

constexpr Crc16 kMsb8005Value(0x8005, false);
constexpr Crc16 kLsb1021Value(0x1021, true);
const Crc16 kMsb8005 = kMsb8005Value;
const Crc16 kLsb1021 = kLsb1021Value;

std::uint16_t Crc16::Update(std::uint16_t crc, const std::uint8_t* data, std::size_t len) const noexcept {
    if (data == nullptr) return crc;
    if (m_reflected) {
        for (std::size_t i = 0; i < len; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ m_table[(crc ^ data[i]) & 0xFFu]);
    } else {
        for (std::size_t i = 0; i < len; ++i)
            crc = static_cast<std::uint16_t>((crc << 8) ^ m_table[((crc >> 8) ^ data[i]) & 0xFFu]);
    }
    return crc;
}

}  // namespace crc16
