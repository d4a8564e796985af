// References of the XSR control pages' sector codes, written from their
// definitions bit by bit (shared by the code tests and the scheme tests).
#pragma once

#include "test_hamming_reference.h"

namespace ecctest {

/// ECC_GenM by its definition: the byte at offset j has line index j XOR 3.
inline Bytes RefGenM(const std::uint8_t* d) {
    Bytes seen(512);
    for (int j = 0; j < 512; ++j) seen[j ^ 3] = d[j];
    const RefParities p = ReferenceParities(seen.data(), 512);
    return {static_cast<std::uint8_t>(~PackNamed(p, "LP9 LP8 LP7 LP6 LP5 LP4 LP3 LP2")),
            static_cast<std::uint8_t>(~PackNamed(p, "LP17 LP16 LP15 LP14 LP13 LP12 LP11 LP10")),
            static_cast<std::uint8_t>(~PackNamed(p, "LP1 LP0 CP5 CP4 CP3 CP2 CP1 CP0"))};
}

inline Bytes RefPia(const std::uint8_t* d) {
    const RefParities p = ReferenceParities(d, 512);
    unsigned ones = 0;
    for (int i = 0; i < 512; ++i) ones += static_cast<unsigned>(__builtin_popcount(d[i]));
    return {static_cast<std::uint8_t>(~PackNamed(p, "LP7 LP6 LP5 LP4 LP3 LP2 LP1 LP0")),
            static_cast<std::uint8_t>(~PackNamed(p, "LP15 LP14 LP13 LP12 LP11 LP10 LP9 LP8")),
            static_cast<std::uint8_t>(~PackNamed(p, "CP5 CP4 CP3 CP2 CP1 CP0 LP17 LP16")),
            static_cast<std::uint8_t>(ones % 2 == 0 ? 0xF0 : 0xA0)};
}

/// The ADI code bit by bit: for every 1 bit at address a and every address bit
/// k, toggle code bit pos[k] (bit k of a is 0) or pos[k] + 1 (it is 1); complement.
inline Bytes RefAdi(const std::uint8_t* d, bool wordWide) {
    static constexpr unsigned kPos16[12] = {12, 14, 0, 2, 4, 6, 16, 18, 20, 22, 8, 10};
    static constexpr unsigned kPos8[12] = {14, 0, 2, 4, 6, 16, 18, 20, 22, 8, 10, 12};
    const unsigned* pos = wordWide ? kPos16 : kPos8;
    std::uint32_t code = 0;
    for (unsigned a = 0; a < 4096; ++a) {
        if (((d[a / 8] >> (a % 8)) & 1u) == 0) continue;
        for (unsigned k = 0; k < 12; ++k) code ^= 1u << (pos[k] + ((a >> k) & 1u));
    }
    return Be24(~code & 0xFFFFFFu);
}

}  // namespace ecctest
