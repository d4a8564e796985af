// Hamming codes over 256-byte units (see Hamming256.h).
#include "Hamming256.h"

#include "HammingParity.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kUnitBytes = 256;

// Sources of the bit pairs of the two-stream code, bits 7,6 first: LPn as n,
// CPn as kCp + n, a zero pair as kZero.
constexpr std::uint8_t kCp = 16;
constexpr std::uint8_t kZero = 0xFF;
constexpr std::uint8_t kTwoStreamPairs[6][4] = {
    {8, 6, 4, 2},                        // out[8]
    {0, kCp + 4, kCp + 2, kCp + 0},      // out[9]
    {3, 1, kCp + 5, kCp + 3},            // out[10]
    {kCp + 1, 14, 12, 10},               // out[11]
    {kZero, kZero, 15, 13},              // out[12]
    {11, 9, 7, 5},                       // out[13]
};

unsigned Bit(const hamming::Parities& p, std::uint8_t source)
{
    if (source == kZero)
        return 0;
    return source >= kCp ? p.Cp(source - kCp) : p.Lp(source);
}

/// The SmartMedia packing of a unit's parities (see SmartMediaEcc21).
void PackSmartMedia(const hamming::Parities& p, std::uint8_t* ecc1, std::uint8_t* ecc2, std::uint8_t* ecc3)
{
    *ecc1 = static_cast<std::uint8_t>(~(p.lp >> 8));
    *ecc2 = static_cast<std::uint8_t>(~p.lp);
    *ecc3 = static_cast<std::uint8_t>(~(p.cp << 2));
}

} // namespace

void SmartMediaEcc21(const std::uint8_t* data, std::uint8_t* ecc1, std::uint8_t* ecc2, std::uint8_t* ecc3)
{
    PackSmartMedia(hamming::Compute(data, kUnitBytes), ecc1, ecc2, ecc3);
}

void trans_result(std::uint8_t reg2, std::uint8_t reg3, std::uint8_t* ecc1, std::uint8_t* ecc2)
{
    unsigned e1 = 0;
    unsigned e2 = 0;
    for (unsigned i = 0; i < 4; ++i) {
        e1 |= ((reg3 >> (7 - i)) & 1u) << (7 - 2 * i);
        e1 |= ((reg2 >> (7 - i)) & 1u) << (6 - 2 * i);
        e2 |= ((reg3 >> (3 - i)) & 1u) << (7 - 2 * i);
        e2 |= ((reg2 >> (3 - i)) & 1u) << (6 - 2 * i);
    }
    *ecc1 = static_cast<std::uint8_t>(e1);
    *ecc2 = static_cast<std::uint8_t>(e2);
}

void yaffs_ECCCalculate(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out)
{
    const hamming::Parities pa = hamming::Compute(a, kUnitBytes);
    const hamming::Parities pb = hamming::Compute(b, kUnitBytes);
    std::memset(out, 0xFF, 16);
    for (unsigned byte = 0; byte < 6; ++byte) {
        unsigned v = 0;
        for (unsigned pair = 0; pair < 4; ++pair) {
            const std::uint8_t src = kTwoStreamPairs[byte][pair];
            v |= Bit(pa, src) << (7 - 2 * pair);
            v |= Bit(pb, src) << (6 - 2 * pair);
        }
        out[8 + byte] = static_cast<std::uint8_t>(v);
    }
}

std::uint16_t hamming::BitAddressCode(const std::uint8_t* unit, std::size_t length)
{
    // Bits 0..2 of the XOR of the bit addresses are the odd column parities,
    // bits 3..10 the odd line parities; bits 12 and 13 count the 1 bits at
    // even address bit 0 and 1; bit 15 the 1 bits whose address bits 2..10
    // have even parity: the low nibbles of the bytes with an even-parity
    // index and the high nibbles of the others.
    const std::size_t n = std::min<std::size_t>(length, kUnitBytes);
    Parities p;
    if (n == kUnitBytes) {
        p = ComputeWithEvenIndex(unit, n);
    } else {
        std::uint8_t padded[kUnitBytes] = {};
        if (n != 0) // no bytes, no buffer to read (the unit may be null)
            std::memcpy(padded, unit, n);
        p = ComputeWithEvenIndex(padded, kUnitBytes);
    }
    const std::uint8_t oddIndexXor = p.xorAll ^ p.xorEvenIndex;
    const unsigned bit15 = kColumnParityTable[(p.xorEvenIndex & 0x0Fu) | (oddIndexXor & 0xF0u)] & 1u;
    const unsigned code = p.Cp(1) | (p.Cp(3) << 1) | (p.Cp(5) << 2) | (LineHalf(p.lp, true, 8) << 3) |
                          (p.Cp(0) << 12) | (p.Cp(2) << 13) | (bit15 << 15);
    return static_cast<std::uint16_t>(code);
}

void NAND_m_Ecc1Calculate(const std::uint32_t* data, std::uint32_t* out, std::uint32_t length)
{
    const std::uint16_t code = hamming::BitAddressCode(reinterpret_cast<const std::uint8_t*>(data), length);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out);
    bytes[0] = static_cast<std::uint8_t>(code >> 8);
    bytes[1] = static_cast<std::uint8_t>(code);
}

void Compute256(const unsigned char* data, unsigned char* ecc)
{
    SmartMediaEcc21(data, &ecc[0], &ecc[1], &ecc[2]);
}

void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc)
{
    for (unsigned h = 0; h < 2; ++h) {
        // Exchanging the bytes of every pair reads byte index i as i XOR 1:
        // only the line parities of index bit 0 change places.
        hamming::Parities p = hamming::Compute(data + kUnitBytes * h, kUnitBytes);
        p.lp = hamming::SwapLinePairs(p.lp, 0x1u);
        PackSmartMedia(p, &ecc[3 * h], &ecc[3 * h + 1], &ecc[3 * h + 2]);
    }
}
