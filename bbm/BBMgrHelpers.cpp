#include "BBMgrHelpers.h"

#include "Crc16.h"

#include <array>
#include <utility>

std::uint32_t SwapEndian(std::uint32_t value) noexcept {
    return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
           ((value & 0xFF000000u) >> 24);
}

std::uint16_t SwapEndian(std::uint16_t value) noexcept {
    return static_cast<std::uint16_t>(((value & 0x00FFu) << 8) | ((value & 0xFF00u) >> 8));
}

void SwapBuff(std::uint8_t* buf, std::uint32_t bytes) noexcept {
    if (buf == nullptr) return;
    // Testing i + 1 < bytes stops before an odd last byte and makes 0 bytes a no-op; the bound
    // bytes - 1 would wrap round to 0xFFFFFFFF there.
    for (std::uint32_t i = 0; i + 1 < bytes; i += 2) std::swap(buf[i], buf[i + 1]);
}

void SwapEndianBuff_4BYTE(std::uint8_t* buf, std::uint32_t bytes) noexcept {
    if (buf == nullptr) return;
    for (std::uint32_t i = 0; i + 3 < bytes; i += 4) {
        std::swap(buf[i], buf[i + 3]);
        std::swap(buf[i + 1], buf[i + 2]);
    }
}

void StoreLE16(std::uint8_t* at, std::uint16_t value) noexcept {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void StoreLE32(std::uint8_t* at, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void StoreLE24(std::uint8_t* at, std::uint32_t value) noexcept {
    for (int i = 0; i < 3; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void StoreBE16(std::uint8_t* at, std::uint16_t value) noexcept {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void StoreBE32(std::uint8_t* at, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t LoadBE32(const std::uint8_t* at) noexcept {
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}

std::uint32_t LoadLE32(const std::uint8_t* at) noexcept {
    return (std::uint32_t(at[3]) << 24) | (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[1]) << 8) | at[0];
}

namespace {
constexpr std::array<std::uint32_t, 256> MakeCrc32MsbFirstTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? ((c << 1) ^ 0x04C11DB7u) : (c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kCrc32MsbFirstTable = MakeCrc32MsbFirstTable();

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

const std::uint32_t* Crc32Table() noexcept { return kCrc32Table.data(); }

const std::uint32_t* Crc32MsbFirstTable() noexcept { return kCrc32MsbFirstTable.data(); }

std::uint32_t Crc32Words(const std::uint8_t* data, std::size_t len) noexcept {
    if (data == nullptr || len == 0 || len % 4 != 0) return 0xFFFFFFFFu;
    std::uint32_t crc = ~LoadLE32(data);
    for (std::size_t at = 4; at < len; at += 4) {
        for (int k = 0; k < 4; ++k) crc = kCrc32MsbFirstTable[crc & 0xFFu] ^ (crc >> 8);
        crc ^= LoadLE32(data + at);
    }
    return ~crc;
}

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t len) noexcept {
    // Null data leaves the running value as it is, so Crc32 then gives 0 with the final complement
    // and 0xFFFFFFFF without it.
    if (data == nullptr) return crc;
    for (std::size_t i = 0; i < len; ++i) crc = kCrc32Table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t len, bool finalComplement) noexcept {
    const std::uint32_t crc = Crc32Update(0xFFFFFFFFu, data, len);
    return finalComplement ? ~crc : crc;
}

std::uint16_t Crc16Msb8005(const std::uint8_t* data, std::size_t len, std::uint16_t init) noexcept {
    return crc16::kMsb8005.Update(init, data, len);
}
