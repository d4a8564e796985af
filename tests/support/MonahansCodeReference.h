// Bit-level references of the relocation-table codes, written from their
// definitions: the 6-byte two-stream Hamming code of a 512-byte sector and the
// Atmel 3-byte code of 256 bytes with its two-half sector form. Shared by the
// code tests and the scheme tests (which check the codes on table pages).
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace monahansref {

using Bytes = std::vector<std::uint8_t>;

inline unsigned Par(unsigned v) { return std::popcount(v) & 1u; }

/// The 6-byte code by its definition: words as the target reads them, the even
/// and odd bit streams, column parities over the masks and line parities over
/// the word indexes, packed in the order of the code's table.
inline Bytes RefMonahans6(const std::uint8_t* d, unsigned width)
{
    unsigned e[256], o[256];
    for (int i = 0; i < 256; ++i) {
        const unsigned w = width == 1 ? d[2 * i] + 256u * d[2 * i + 1] : 256u * d[2 * i] + d[2 * i + 1];
        e[i] = o[i] = 0;
        for (int k = 0; k < 8; ++k) {
            e[i] |= ((w >> (2 * k)) & 1u) << k;
            o[i] |= ((w >> (2 * k + 1)) & 1u) << k;
        }
    }
    // "CP<mask>" or "LP<k><'>" of one stream.
    auto field = [](const unsigned* s, const std::string& name) {
        unsigned v = 0;
        if (name[0] == 'C') {
            const unsigned masks[] = {0xAA, 0xCC, 0xF0};
            const unsigned m = masks[name[2] == '1' ? 0 : name[2] == '2' ? 1 : 2];
            const unsigned mask = name.size() == 4 ? (~m & 0xFFu) : m;
            for (int i = 0; i < 256; ++i)
                v ^= Par(s[i] & mask);
        } else {
            const unsigned k = static_cast<unsigned>(name[2] - '0');
            const bool primed = name.size() == 4;
            for (unsigned i = 0; i < 256; ++i)
                if (((i >> k) & 1u) != (primed ? 1u : 0u))
                    v ^= Par(s[i]);
        }
        return v;
    };
    const char* order[22] = {"CP1'", "CP2'", "CP4'", "LP0'", "LP1'", "LP2'", "LP3'", "LP4'",
                             "LP5'", "LP6'", "LP7'", "CP1",  "CP2",  "CP4",  "LP0",  "LP1",
                             "LP2",  "LP3",  "LP4",  "LP5",  "LP6",  "LP7"};
    Bytes out(6, 0);
    for (unsigned m = 0; m < 22; ++m) {
        const unsigned be = field(e, order[m]), bo = field(o, order[m]);
        out[(2 * m) / 8] |= static_cast<std::uint8_t>(be << ((2 * m) % 8));
        out[(2 * m + 1) / 8] |= static_cast<std::uint8_t>(bo << ((2 * m + 1) % 8));
    }
    return out;
}

/// The Atmel 256-byte code by its definition.
inline Bytes RefCompute256(const std::uint8_t* d)
{
    unsigned lp[8] = {}, lpPrimed[8] = {}, x = 0;
    for (unsigned i = 0; i < 256; ++i) {
        x ^= d[i];
        for (unsigned k = 0; k < 8; ++k)
            (((i >> k) & 1u) ? lp[k] : lpPrimed[k]) ^= Par(d[i]);
    }
    unsigned cp[3] = {}, cpPrimed[3] = {};
    for (unsigned b = 0; b < 8; ++b)
        for (unsigned m = 0; m < 3; ++m)
            (((b >> m) & 1u) ? cp[m] : cpPrimed[m]) ^= (x >> b) & 1u;
    unsigned e0 = 0, e1 = 0, e2 = 0;
    for (int k = 7; k >= 4; --k)
        e0 = (e0 << 2) | (lp[k] << 1) | lpPrimed[k];
    for (int k = 3; k >= 0; --k)
        e1 = (e1 << 2) | (lp[k] << 1) | lpPrimed[k];
    for (int m = 2; m >= 0; --m)
        e2 = (e2 << 2) | (cp[m] << 1) | cpPrimed[m];
    e2 <<= 2;
    return {static_cast<std::uint8_t>(~e0), static_cast<std::uint8_t>(~e1), static_cast<std::uint8_t>(~e2)};
}

inline Bytes RefTwoHalves(const std::uint8_t* d)
{
    Bytes out;
    for (int h = 0; h < 2; ++h) {
        Bytes half(256);
        for (int i = 0; i < 256; ++i)
            half[i ^ 1] = d[256 * h + i];
        const Bytes c = RefCompute256(half.data());
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

} // namespace monahansref
