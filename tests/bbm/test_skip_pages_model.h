// Independent models of the pages that the table-writing skip schemes put on
// each socket's device, built from the layouts as the targets read them, with
// their checks computed bit by bit (no table, no code of the schemes), so that
// the schemes' pages can be compared with them byte for byte.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace pagemodel {

using Bytes = std::vector<std::uint8_t>;

/// Seed of the randomised tests: NAND_TEST_SEED when set, else a fresh one;
/// printed so that a failure can be replayed.
inline unsigned Seed() {
    static const unsigned seed = [] {
        if (const char* s = std::getenv("NAND_TEST_SEED")) return static_cast<unsigned>(std::strtoul(s, nullptr, 0));
        return std::random_device{}();
    }();
    std::cout << "[ seed     ] NAND_TEST_SEED=" << seed << std::endl;
    return seed;
}

inline void PutLE(Bytes& p, std::size_t at, std::uint32_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// --- Techsonic table page -----------------------------------------------------------

/// The table page: signature, 00, FF FF, the count (listed + 1) in `countBytes`
/// bytes at 16, zeros up to `firstEntry`, the entries, 0xFF to the end.
inline Bytes TechsonicPage(const std::string& signature, unsigned countBytes, unsigned firstEntry,
                           const std::vector<std::uint32_t>& bad, std::size_t pageBytes) {
    Bytes p(pageBytes, 0xFF);
    for (std::size_t i = 0; i < signature.size(); ++i) p.at(i) = static_cast<std::uint8_t>(signature[i]);
    p.at(13) = 0x00;
    for (unsigned i = 16; i < firstEntry; ++i) p.at(i) = 0x00;
    PutLE(p, 16, static_cast<std::uint32_t>(bad.size() + 1), countBytes);
    for (std::size_t k = 0; k < bad.size(); ++k) PutLE(p, firstEntry + 2 * k, bad[k] & 0xFFFF, 2);
    return p;
}
inline Bytes Mode4Page(const std::vector<std::uint32_t>& bad, std::size_t pageBytes = 2112) {
    return TechsonicPage("NAND128MMODE4", 1, 19, bad, pageBytes);
}
inline Bytes Mode5Page(const std::vector<std::uint32_t>& bad, std::size_t pageBytes = 2112) {
    return TechsonicPage("NAND002GMODE5", 2, 20, bad, pageBytes);
}

// --- PalmOne bad block page ------------------------------------------------------------

/// CRC-32/BZIP2, one bit at a time: polynomial 0x04C11DB7, most significant bit
/// first, initial value 0xFFFFFFFF, final complement ("123456789" -> 0xFC891918).
inline std::uint32_t Bzip2Crc(const std::uint8_t* data, std::size_t len) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < len; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((data[i] >> bit) & 1u) != 0;
            const bool top = (crc & 0x80000000u) != 0;
            crc <<= 1;
            if (in != top) crc ^= 0x04C11DB7u;
        }
    }
    return ~crc;
}

/// What the PalmOne target checks the main area with: the CRC-32/BZIP2 of all but
/// the last four bytes, XORed with those four read most significant byte first.
inline std::uint32_t PalmOneCrc(const std::uint8_t* data, std::size_t len) {
    const std::uint8_t* t = data + len - 4;
    const std::uint32_t tail = (std::uint32_t(t[0]) << 24) | (std::uint32_t(t[1]) << 16) | (std::uint32_t(t[2]) << 8) | t[3];
    return Bzip2Crc(data, len - 4) ^ tail;
}

inline Bytes PalmOnePage(const std::vector<std::uint32_t>& bad, std::size_t mainBytes = 2048, std::size_t spareBytes = 64) {
    Bytes p(mainBytes + spareBytes, 0xFF);
    const std::uint8_t head[4] = {0xCE, 0xFA, 0xAD, 0xBA}, tail[4] = {0xAF, 0xDE, 0xFE, 0xCA};
    for (int i = 0; i < 4; ++i) p.at(i) = head[i];
    PutLE(p, 4, static_cast<std::uint32_t>(bad.size()), 4);
    for (std::size_t k = 0; k < bad.size(); ++k) PutLE(p, 8 + 4 * k, bad[k], 4);
    for (int i = 0; i < 4; ++i) p.at(8 + 4 * bad.size() + i) = tail[i];
    PutLE(p, mainBytes + (mainBytes == 2048 ? 1 : 0), PalmOneCrc(p.data(), mainBytes), 4);
    return p;
}

// --- HCC EFFS bad block page -------------------------------------------------------------

/// The list checksum, bit by bit as the target computes it.
inline std::uint32_t HccChecksum(const std::uint8_t* data, std::size_t len) {
    std::uint32_t r = 1;
    for (std::size_t i = 0; i < len; ++i)
        for (int bit = 0; bit < 8; ++bit) r = ((r ^ (data[i] >> bit)) & 1u) ? (r >> 1) ^ 0x84088000u : r >> 1;
    return r;
}

/// The page code from its definition: the XOR of (n << 16) | (0xFFFF - n) over
/// every set bit n of the area.
inline std::uint32_t HccCode(const std::uint8_t* data, std::size_t len) {
    std::uint32_t code = 0;
    for (std::uint32_t n = 0; n < 8 * len; ++n)
        if ((data[n / 8] >> (n % 8)) & 1u) code ^= (n << 16) | (0xFFFFu - n);
    return code;
}

inline Bytes HccPage(const std::vector<std::uint32_t>& bad, std::size_t pageBytes = 2112) {
    Bytes p(pageBytes, 0xFF);
    const std::uint8_t sig[4] = {0x42, 0x23, 0x1A, 0xBB}, trailer[4] = {0x53, 0x74, 0x98, 0x78};
    for (int i = 0; i < 4; ++i) p.at(i) = sig[i], p.at(2056 + i) = trailer[i];
    PutLE(p, 8, static_cast<std::uint32_t>(bad.size()), 2);
    for (std::size_t k = 0; k < bad.size(); ++k) PutLE(p, 10 + 2 * k, bad[k] & 0xFFFF, 2);
    PutLE(p, 4, HccChecksum(p.data() + 8, 2040), 4);
    PutLE(p, 2052, HccCode(p.data(), 2048), 4);
    return p;
}

}  // namespace pagemodel
