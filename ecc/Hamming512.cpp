// Hamming codes over 512-byte sectors (see Hamming512.h).
#include "Hamming512.h"

#include "Hamming256.h"
#include "HammingParity.h"

#include <array>

std::uint8_t ecc_gen[3];

namespace {

constexpr std::size_t kSectorBytes = 512;

/// Memory bytes of a buffer of 16-bit words (character access is always allowed).
const std::uint8_t* Bytes(const std::uint16_t* words) { return reinterpret_cast<const std::uint8_t*>(words); }

/// Odd bits (bit 7, 5, 3, 1) of every byte value in the low nibble, its even
/// bits (6, 4, 2, 0) in the high nibble.
constexpr std::array<std::uint8_t, 256> kBitHalves = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned odd = 0, even = 0;
        for (unsigned k = 0; k < 4; ++k) {
            odd |= ((v >> (2 * k + 1)) & 1u) << k;
            even |= ((v >> (2 * k)) & 1u) << k;
        }
        t[v] = static_cast<std::uint8_t>(odd | (even << 4));
    }
    return t;
}();

} // namespace

void EccGen3(const std::uint8_t* data, bool invert)
{
    hamming::PackP1(hamming::Compute(data, kSectorBytes), invert, ecc_gen);
}

void EccGen_S(const std::uint8_t* data, std::uint8_t* out)
{
    hamming::PackP1(hamming::Compute(data, kSectorBytes), true, out);
}

void LLCalculateECC512(const std::uint8_t* data, std::uint8_t* out)
{
    hamming::PackP1(hamming::Compute(data, kSectorBytes), true, out);
}

void make_ecc_512(const std::uint8_t* data)
{
    hamming::Parities p = hamming::Compute(data, kSectorBytes);
    p.lp = hamming::SwapLinePairs(p.lp, 0x3u);
    hamming::PackP1(p, false, ecc_gen);
}

std::uint32_t make_ecc_256word(const std::uint16_t* data)
{
    const hamming::Parities p = hamming::Compute(Bytes(data), kSectorBytes);
    const std::uint32_t code = (p.Lp(0) << 23) | (p.Lp(1) << 22) | (std::uint32_t{p.cp} << 16) |
                               (((p.lp >> 10) & 0xFFu) << 8) | ((p.lp >> 2) & 0xFFu);
    return ~code & 0xFFFFFFu;
}

int stream_split(const std::uint16_t* data, std::uint8_t* a, std::uint8_t* b)
{
    const std::uint8_t* bytes = Bytes(data);
    for (std::size_t i = 0; i < 256; ++i) {
        // w = first byte + 256 x second byte: the second byte gives the high nibbles.
        const unsigned lo = kBitHalves[bytes[2 * i]];
        const unsigned hi = kBitHalves[bytes[2 * i + 1]];
        a[i] = static_cast<std::uint8_t>((lo & 0x0Fu) | ((hi & 0x0Fu) << 4));
        b[i] = static_cast<std::uint8_t>((lo >> 4) | (hi & 0xF0u));
    }
    return 0;
}

void EccGen_IMI6B(const std::uint16_t* data, std::uint8_t* out)
{
    std::uint8_t a[256];
    std::uint8_t b[256];
    stream_split(data, a, b);
    yaffs_ECCCalculate(a, b, out);
}
