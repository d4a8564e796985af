// An independent model of the i.MX28 boot pages for the tests: the 8-error
// BCH parity by a bit-serial division with the generator as the boot ROM's
// documentation writes it, the complement checksum, the FCB byte code from its
// check matrix, and the FCB, DBBT and chip-ID pages built byte by byte from
// their layout (metadata 0..9, chunk j at 10 + 525 j, its parity at 522 + 525 j).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imx28ref {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using Bytes = std::vector<u8>;

/// The 105 generator coefficients, x^104 first.
inline std::vector<int> Generator() {
    const char* hex = "115F914E07B0C138741C5C4FB23";  // 27 digits = 108 bits, top three 0
    std::vector<int> bits;
    for (const char* p = hex; *p != 0; ++p) {
        const int v = *p <= '9' ? *p - '0' : *p - 'A' + 10;
        for (int i = 3; i >= 0; --i) bits.push_back((v >> i) & 1);
    }
    return std::vector<int>(bits.end() - 105, bits.end());
}

/// Parity of the message bytes: bits byte by byte, bit 0 first; parity byte k bit i = r(103 - 8k - i).
inline Bytes Bch(const u8* msg, std::size_t n) {
    static const std::vector<int> g = Generator();  // g[0] = x^104
    std::vector<int> r(104, 0);                      // r[0] = x^103 .. r[103] = x^0
    for (std::size_t m = 0; m < n; ++m)
        for (int b = 0; b < 8; ++b) {
            const int fb = r[0] ^ ((msg[m] >> b) & 1);
            for (int i = 0; i < 103; ++i) r[i] = r[i + 1] ^ (fb & g[i + 1]);
            r[103] = fb & g[104];
        }
    Bytes p(13, 0);
    for (int k = 0; k < 13; ++k)
        for (int i = 0; i < 8; ++i)
            if (r[8 * k + i]) p[k] = static_cast<u8>(p[k] | (1u << i));
    return p;
}
inline Bytes Bch(const Bytes& msg) { return Bch(msg.data(), msg.size()); }

/// Writes the parity of the four chunks of a 2112-byte boot page.
inline void EncodeChunks(Bytes& page) {
    for (u32 j = 0; j < 4; ++j) {
        const u32 from = j == 0 ? 0 : 10 + 525 * j;
        const u32 len = j == 0 ? 522 : 512;
        const Bytes p = Bch(page.data() + from, len);
        std::copy(p.begin(), p.end(), page.begin() + 522 + 525 * j);
    }
}

inline u32 Checksum(const u8* p, std::size_t n) {
    u32 sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return ~sum;
}

inline void Le32(Bytes& page, u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) page[at + i] = static_cast<u8>(v >> (8 * i));
}

/// The FCB byte code from the rows of its check matrix.
inline u8 FcbCode(u8 c) {
    const u32 rows[5] = {0x6C, 0xB6, 0xE3, 0x99, 0x5F};
    u32 v = 0;
    for (u32 k = 0; k < 5; ++k) v |= static_cast<u32>(__builtin_popcount(c & rows[k]) & 1) << k;
    return static_cast<u8>(v);
}

/// A page made a valid FCB: the checksum of bytes 16..523 at 12..15, the code of byte 12 + i at 524 + i.
inline void MakeFcb(Bytes& page) {
    Le32(page, 12, Checksum(page.data() + 16, 508));
    for (u32 i = 0; i < 512; ++i) page[524 + i] = FcbCode(page[12 + i]);
}

/// The DBBT header page a socket with `bad` gets from the image's page.
inline Bytes DbbtHeader(Bytes image, const std::vector<u32>& bad) {
    const u32 n = static_cast<u32>(bad.size());
    Le32(image, 22, n);
    Le32(image, 26, 4 * n / 2048 + 1);
    Le32(image, 10, Checksum(image.data() + 14, 508));
    EncodeChunks(image);
    return image;
}

/// The DBBT list page of `bad` (a 2112-byte page of an 8-bit device).
inline Bytes DbbtList(const std::vector<u32>& bad) {
    Bytes p(2112, 0x00);
    for (u32 i = 1; i < 10; ++i) p[i] = 0xFF;
    p[2048] = 0xFF;
    Le32(p, 14, static_cast<u32>(bad.size()));
    for (u32 k = 0; k < bad.size(); ++k) Le32(p, 18 + 4 * k, bad[k]);
    EncodeChunks(p);
    return p;
}

/// The chip-ID page from the image's page and the operator's text (its bytes,
/// at most 32, the rest 0xFF): moved to byte 10 behind ten bytes of 0xFF.
inline Bytes ChipId(Bytes page, const std::string& text) {
    u8 sig[32];
    std::memset(sig, 0xFF, sizeof sig);
    std::memcpy(sig, text.data(), std::min<std::size_t>(text.size(), 32));
    if (!(sig[0] == 0xFF && sig[1] == 0xFF)) std::memcpy(page.data(), sig, 32);
    if (std::all_of(page.begin(), page.begin() + 32, [](u8 b) { return b == 0xFF; })) return page;
    u8 moved[32];
    std::memcpy(moved, page.data(), 32);
    std::memcpy(page.data() + 10, moved, 32);
    std::memset(page.data(), 0xFF, 10);
    EncodeChunks(page);
    return page;
}

}  // namespace imx28ref
