// Reed-Solomon code of the i.MX NAND flash controllers (see NfcReedSolomon.h):
// a thin packer over the shared Reed-Solomon engine that cuts the unit's
// complemented bit stream into 9-bit symbols and packs the check symbols.
#include "NfcReedSolomon.h"

#include "ReedSolomonEngine.h"

namespace nfc_rs {
namespace {

constexpr int kSymbols = 462;

const rs::Encoder& Code()
{
    // x^9 + x^4 + 1, roots alpha^1 .. alpha^8, 462 + 8 symbols.
    static const rs::Encoder code(rs::CodeParams{0x211, 9, 1, kParitySymbols, kSymbols + kParitySymbols});
    return code;
}

} // namespace

void Encode(const std::uint8_t* unit, std::uint32_t* symbols)
{
    rs::Division<rs::Encoder::WordsFor(kParitySymbols)> d(Code());
    // Symbols 0..460 lie within bytes 0..518; the last one has the top three
    // bits of byte 518 only (bytes 519 on are the parity's own place).
    for (int k = 0; k < kSymbols - 1; ++k) {
        const int bit = 9 * k;
        const unsigned pair = unit[bit >> 3] | (unsigned{unit[(bit >> 3) + 1]} << 8);
        d.Push((~pair >> (bit & 7)) & 0x1FFu);
    }
    d.Push((~unsigned{unit[kMessageBytes - 1]} >> 5) & 0x7u);
    std::uint16_t checks[kParitySymbols];
    d.Checks(checks);
    for (int i = 0; i < kParitySymbols; ++i)
        symbols[i] = checks[i];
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
