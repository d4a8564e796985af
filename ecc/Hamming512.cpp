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

/// The two bit streams of 256 16-bit words given as 512 bytes: w = lo + 256 x hi
/// of each word (lo the first byte, or the second when highFirst), odd bits of
/// w to odd[i], even bits to even[i].
void SplitWords(const std::uint8_t* bytes, bool highFirst, std::uint8_t* odd, std::uint8_t* even)
{
    for (std::size_t i = 0; i < 256; ++i) {
        // The high byte of w gives the high nibbles.
        const unsigned lo = kBitHalves[bytes[2 * i + (highFirst ? 1 : 0)]];
        const unsigned hi = kBitHalves[bytes[2 * i + (highFirst ? 0 : 1)]];
        odd[i] = static_cast<std::uint8_t>((lo & 0x0Fu) | ((hi & 0x0Fu) << 4));
        even[i] = static_cast<std::uint8_t>((lo >> 4) | (hi & 0xF0u));
    }
}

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
    SplitWords(Bytes(data), false, a, b);
    return 0;
}

void EccGen_IMI6B(const std::uint16_t* data, std::uint8_t* out)
{
    std::uint8_t a[256];
    std::uint8_t b[256];
    stream_split(data, a, b);
    yaffs_ECCCalculate(a, b, out);
}

namespace {

/// One 2-bit field of the Monahans 6-byte code per entry, from bit 0 of e0 on:
/// the parity of the even-bit stream, then of the odd-bit stream. LPn and CPn
/// as in HammingParity.h over each 256-byte stream: the complemented members
/// (index or position bit 0) come first, CP1', CP2', CP4', LP0' .. LP7', then
/// CP1, CP2, CP4, LP0 .. LP7.
struct MonahansField {
    bool column;
    std::uint8_t n;
};
constexpr MonahansField kMonahansFields[22] = {
    {true, 0},   {true, 2},   {true, 4},   {false, 0},  {false, 2},  {false, 4},  {false, 6},  {false, 8},
    {false, 10}, {false, 12}, {false, 14}, {true, 1},   {true, 3},   {true, 5},   {false, 1},  {false, 3},
    {false, 5},  {false, 7},  {false, 9},  {false, 11}, {false, 13}, {false, 15},
};

unsigned FieldBit(const hamming::Parities& p, const MonahansField& f) { return f.column ? p.Cp(f.n) : p.Lp(f.n); }

} // namespace

void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char width)
{
    std::uint8_t odd[256];
    std::uint8_t even[256];
    SplitWords(data, width == 2, odd, even);
    const hamming::Parities pe = hamming::Compute(even, 256);
    const hamming::Parities po = hamming::Compute(odd, 256);
    std::uint64_t code = 0;
    for (unsigned m = 0; m < 22; ++m) {
        code |= std::uint64_t{FieldBit(pe, kMonahansFields[m])} << (2 * m);
        code |= std::uint64_t{FieldBit(po, kMonahansFields[m])} << (2 * m + 1);
    }
    for (unsigned i = 0; i < 6; ++i)
        ecc[i] = static_cast<std::uint8_t>(code >> (8 * i));
}

std::uint32_t DclEccGenerate(const std::uint8_t* data, std::uint32_t count)
{
    // The column table holds the byte's parity in bit 0 and CP0..CP5 in bits 2..7.
    unsigned col = 0xFFu;
    std::uint32_t lpOdd = 0xFFFFFFFFu;
    std::uint32_t lpEven = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned t = hamming::kColumnParityTable[data[i]];
        col ^= t >> 2;
        if ((t & 1u) != 0) {
            lpOdd ^= i;
            lpEven ^= ~i;
        }
    }
    std::uint32_t w = 0;
    for (unsigned k = 0; k < 16; ++k) {
        w |= ((lpOdd >> k) & 1u) << (2 * k + 1);
        w |= ((lpEven >> k) & 1u) << (2 * k);
    }
    return (w << 6) | (col & 0x3Fu);
}

std::uint32_t NANDCalcSwEcc(const std::uint8_t* data, std::uint32_t count)
{
    // Bits 0..2 of the address are the bit position, bits 3..11 the byte index
    // within 512 bytes: the code of a longer block is that of its 512-byte
    // pieces XORed, and a piece's line parity over an index bit that its length
    // does not reach is 0 (bit set) or the piece's total parity (bit clear).
    std::uint32_t code = 0;
    for (std::uint32_t at = 0; at < count; at += kSectorBytes) {
        const std::uint32_t n = count - at < kSectorBytes ? count - at : static_cast<std::uint32_t>(kSectorBytes);
        const hamming::Parities p = hamming::Compute(data + at, n);
        for (unsigned k = 0; k < 3; ++k) {
            code ^= p.Cp(2 * k + 1) << k;
            code ^= p.Cp(2 * k) << (12 + k);
        }
        for (unsigned j = 0; j < 9; ++j) {
            const unsigned set = j < p.indexBits ? p.Lp(2 * j + 1) : 0u;
            const unsigned clear = j < p.indexBits ? p.Lp(2 * j) : p.Total();
            code ^= set << (3 + j);
            code ^= clear << (15 + j);
        }
    }
    return code;
}
