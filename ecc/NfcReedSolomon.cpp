// Reed-Solomon code of the i.MX NAND flash controllers (see NfcReedSolomon.h).
//
// The encoder is the usual shift register, with the eight 9-bit register cells
// kept in 16-bit lanes of two 64-bit words and the eight products of a
// feedback symbol with the generator taken from one table: one lookup, one
// two-word shift and two XORs per message symbol.
#include "NfcReedSolomon.h"

#include <array>
#include <cstring>

namespace nfc_rs {
namespace {

constexpr unsigned kFieldPoly = 0x211; // x^9 + x^4 + 1
constexpr unsigned kFieldSize = 512;
constexpr unsigned kOrder = kFieldSize - 1;
constexpr int kSymbols = 462;

struct Field {
    std::array<std::uint16_t, 2 * kOrder> exp{}; // doubled, so exponent sums need no reduction
    std::array<std::uint16_t, kFieldSize> log{};
};

constexpr Field MakeField()
{
    Field f;
    unsigned v = 1;
    for (unsigned i = 0; i < kOrder; ++i) {
        f.exp[i] = static_cast<std::uint16_t>(v);
        f.exp[i + kOrder] = static_cast<std::uint16_t>(v);
        f.log[v] = static_cast<std::uint16_t>(i);
        v <<= 1;
        if (v & kFieldSize)
            v ^= kFieldPoly;
    }
    return f;
}

constexpr Field kField = MakeField();

constexpr unsigned Mul(unsigned a, unsigned b)
{
    return (a == 0 || b == 0) ? 0 : kField.exp[kField.log[a] + kField.log[b]];
}

/// Generator coefficients g0 .. g7 (g8 = 1): the product of (x + alpha^r), r = 1..8.
constexpr std::array<unsigned, 9> MakeGenerator()
{
    std::array<unsigned, 9> g{};
    g[0] = 1;
    for (unsigned r = 1; r <= kParitySymbols; ++r) {
        const unsigned root = kField.exp[r];
        for (unsigned i = r; i > 0; --i)
            g[i] = g[i - 1] ^ Mul(g[i], root);
        g[0] = Mul(g[0], root);
    }
    return g;
}

constexpr std::array<unsigned, 9> kGenerator = MakeGenerator();
static_assert(kGenerator[8] == 1 && kGenerator[7] == 510 && kGenerator[0] == 197, "generator of roots alpha^1..alpha^8");

/// For every feedback symbol f: f x g_i in lane i (16 bits each), cells 0..3 in
/// lo, 4..7 in hi.
struct FeedbackRow {
    std::uint64_t lo;
    std::uint64_t hi;
};

constexpr std::array<FeedbackRow, kFieldSize> MakeFeedbackTable()
{
    std::array<FeedbackRow, kFieldSize> t{};
    for (unsigned f = 0; f < kFieldSize; ++f) {
        for (unsigned i = 0; i < 4; ++i) {
            t[f].lo |= std::uint64_t{Mul(f, kGenerator[i])} << (16 * i);
            t[f].hi |= std::uint64_t{Mul(f, kGenerator[4 + i])} << (16 * i);
        }
    }
    return t;
}

constexpr std::array<FeedbackRow, kFieldSize> kFeedback = MakeFeedbackTable();

} // namespace

void Encode(const std::uint8_t* unit, std::uint32_t* symbols)
{
    std::uint64_t lo = 0; // s0..s3
    std::uint64_t hi = 0; // s4..s7
    const auto step = [&](unsigned m) {
        const unsigned f = m ^ static_cast<unsigned>(hi >> 48);
        hi = (hi << 16) | (lo >> 48);
        lo <<= 16;
        lo ^= kFeedback[f].lo;
        hi ^= kFeedback[f].hi;
    };
    // Symbols 0..460 lie within bytes 0..518; the last one has the top three
    // bits of byte 518 only (bytes 519 on are the parity's own place).
    for (int k = 0; k < kSymbols - 1; ++k) {
        const int bit = 9 * k;
        const unsigned pair = unit[bit >> 3] | (unsigned{unit[(bit >> 3) + 1]} << 8);
        step((~pair >> (bit & 7)) & 0x1FFu);
    }
    step((~unsigned{unit[kMessageBytes - 1]} >> 5) & 0x7u);
    for (unsigned i = 0; i < 4; ++i) {
        symbols[i] = static_cast<std::uint32_t>((lo >> (16 * i)) & 0x1FFu);
        symbols[4 + i] = static_cast<std::uint32_t>((hi >> (16 * i)) & 0x1FFu);
    }
}

void Pack(int t, const std::uint32_t* symbols, std::uint8_t* out)
{
    if (t <= 0)
        return;
    const int count = 2 * t;
    const int bytes = 9 * count / 8;
    std::uint32_t acc = 0;
    int bits = 0;
    int written = 0;
    for (int i = count - 1; i >= 0 && written < bytes; --i) {
        acc |= (symbols[i] & 0x1FFu) << bits;
        bits += 9;
        while (bits >= 8 && written < bytes) {
            out[written++] = static_cast<std::uint8_t>(~acc);
            acc >>= 8;
            bits -= 8;
        }
    }
}

void Parity(const std::uint8_t* unit, std::uint8_t* parity)
{
    std::uint32_t symbols[kParitySymbols];
    Encode(unit, symbols);
    Pack(4, symbols, parity);
}

} // namespace nfc_rs

int calc_spare(int t, const std::uint32_t* symbols, std::uint8_t* unit)
{
    if (t >= 1 && t <= 4)
        nfc_rs::Pack(t, symbols, unit + nfc_rs::kMessageBytes);
    return 0;
}

int calc_spare(char onlyCompute, int t, const std::uint32_t* symbols, std::uint8_t* unit)
{
    if (onlyCompute == 0)
        calc_spare(t, symbols, unit);
    return 0;
}

int calc_ecc(const std::uint8_t* unit, std::uint8_t* out)
{
    nfc_rs::Parity(unit, out + 7);
    return 0;
}

void ComputeNFC_ECC_IMX25(const std::uint8_t* unit, std::uint8_t* out, int length)
{
    (void)length;
    nfc_rs::Parity(unit, out);
}
