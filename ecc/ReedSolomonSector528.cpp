#include "ReedSolomonSector528.h"

#include "ReedSolomonEngine.h"

namespace rs528 {
namespace {

constexpr int kMessageSymbols = kDataBytes + 6;

const rs::Encoder& Code() {
    static const rs::Encoder code(rs::CodeParams{0x409, 10, 1, kCheckSymbols, kMessageSymbols + kCheckSymbols});
    return code;
}

}  // namespace

void Checks(const std::uint8_t* data, const std::uint8_t* spare, std::uint16_t* checks) {
    rs::Division<rs::Encoder::WordsFor(kCheckSymbols)> d(Code());
    for (int i = 0; i < kDataBytes; i += 2) {
        d.Push(data[i + 1]);
        d.Push(data[i]);
    }
    for (int i = 0; i < 6; i += 2) {
        d.Push(spare[i + 1]);
        d.Push(spare[i]);
    }
    std::uint16_t low_first[kCheckSymbols];
    d.Checks(low_first);
    for (int i = 0; i < kCheckSymbols; ++i) checks[i] = low_first[kCheckSymbols - 1 - i];
}

void CalculateECC(const std::uint8_t* data, std::uint8_t* spare) {
    std::uint16_t p[kCheckSymbols];
    Checks(data, spare, p);
    // 80 bits, P0's most significant bit first, cut into five 16-bit words.
    std::uint16_t w[5] = {};
    for (int bit = 0; bit < 10 * kCheckSymbols; ++bit)
        if ((p[bit / 10] >> (9 - bit % 10)) & 1u) w[bit / 16] = static_cast<std::uint16_t>(w[bit / 16] | (0x8000u >> (bit % 16)));
    for (int j = 0; j < 5; ++j) {
        spare[6 + 2 * j] = static_cast<std::uint8_t>(w[j] & 0xFFu);
        spare[7 + 2 * j] = static_cast<std::uint8_t>(w[j] >> 8);
    }
}

}  // namespace rs528
