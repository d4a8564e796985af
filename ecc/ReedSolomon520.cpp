#include "ReedSolomon520.h"

#include <array>

#include "ReedSolomonEngine.h"

namespace rs520 {
namespace {

const rs::Encoder& Code() {
    static const rs::Encoder code(rs::CodeParams{0x409, 10, 0, kCheckSymbols, kDataBytes + kCheckSymbols});
    return code;
}

/// Byte b as a message symbol: its bit order reversed, shifted up by two.
constexpr std::array<std::uint16_t, 256> kSymbol = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned k = 0; k < 8; ++k)
            if ((b >> k) & 1u) r |= 0x80u >> k;
        t[b] = static_cast<std::uint16_t>(r << 2);
    }
    return t;
}();

}  // namespace

void Checks(const std::uint8_t* reversed, std::uint16_t* c) {
    rs::Division<rs::Encoder::WordsFor(kCheckSymbols)> d(Code());
    for (int i = 0; i < kDataBytes; ++i) d.Push(kSymbol[reversed[i]]);
    std::uint16_t low_first[kCheckSymbols];
    d.Checks(low_first);
    for (int i = 0; i < kCheckSymbols; ++i) c[i] = low_first[kCheckSymbols - 1 - i];
}

void Pack(const std::uint16_t* c, std::uint8_t* out) {
    for (int k = 0; k < kCheckBytes; ++k) out[k] = 0;
    // Stream bit j (c[j / 10] bit j % 10) is bit 4 + j of the 64 bits, counted
    // from the most significant bit of out[0].
    for (int j = 0; j < 10 * kCheckSymbols; ++j)
        if ((c[j / 10] >> (j % 10)) & 1u) {
            const int at = 4 + j;
            out[at / 8] = static_cast<std::uint8_t>(out[at / 8] | (0x80u >> (at % 8)));
        }
}

void EncodeUnit(const std::uint8_t* in, std::uint8_t* out) {
    for (int w = 0; w < kDataBytes; w += 4)
        for (int t = 0; t < 4; ++t) out[w + t] = in[w + 3 - t];
    std::uint16_t c[kCheckSymbols];
    Checks(out, c);
    Pack(c, out + kDataBytes);
}

}  // namespace rs520
