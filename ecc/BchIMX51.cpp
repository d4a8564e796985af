#include "BchIMX51.h"

#include "BchEngine.h"

namespace imx51_bch {

const char kGeneratorT8Text[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
const char kGeneratorT4Text[] = "11010101011000011101010111000010000011000100101000101";

namespace {

// Remainder of the sector's controller bit stream: groups of four bytes taken
// second, first, fourth, third, each bit 7 first, every bit complemented.
bch::Division Encode(const bch::Engine& e, const std::uint8_t* data, int groups) {
    bch::Division d(e);
    std::uint8_t buf[528];
    for (int g = 0; g < groups; ++g) {
        const std::uint8_t* p = data + 4 * g;
        buf[4 * g + 0] = static_cast<std::uint8_t>(~p[1]);
        buf[4 * g + 1] = static_cast<std::uint8_t>(~p[0]);
        buf[4 * g + 2] = static_cast<std::uint8_t>(~p[3]);
        buf[4 * g + 3] = static_cast<std::uint8_t>(~p[2]);
    }
    d.Bytes(buf, static_cast<std::size_t>(4 * groups));
    return d;
}

// Emits the bit string o[0..bits-1] (bit i of the words = o[i]) in 32-bit words
// from the top, each with its 16-bit halves exchanged, least significant byte first.
void Emit(const std::uint64_t* o, int bits, std::uint8_t* out) {
    for (int j = 0; j < bits / 32; ++j) {
        const int lo = bits - 32 * (j + 1);
        std::uint32_t w = static_cast<std::uint32_t>(o[lo / 64] >> (lo % 64));
        w = (w >> 16) | (w << 16);
        for (int b = 0; b < 4; ++b) out[4 * j + b] = static_cast<std::uint8_t>(w >> (8 * b));
    }
}

}  // namespace

void ECC_Skip_MX51_14BYTE(const std::uint8_t* data, std::uint8_t* out) {
    if (!data || !out) return;
    const bch::Division d = Encode(bch::T8(), data, 131);
    const auto reg = d.Value();  // bit i = reg[i]
    // o[0..15] = 0, o[16..23] = 1, o[24 + i] = NOT reg[i] for i = 0..103.
    const std::uint64_t lo = ~reg[0];
    const std::uint64_t hi = ~reg[1] & ((std::uint64_t{1} << 40) - 1);
    const std::uint64_t o[2] = {0xFF0000ull | (lo << 24), (lo >> 40) | (hi << 24)};
    Emit(o, 128, out);
}

void ECC_Skip_iMX51_8BYTE(const std::uint8_t* data, std::uint8_t* out) {
    if (!data || !out) return;
    const bch::Division d = Encode(bch::T4(), data, 130);
    const auto reg = d.Value();
    // o[0..11] = 1, o[12 + i] = NOT reg[i] for i = 0..51.
    const std::uint64_t o[1] = {0xFFFull | ((~reg[0] & ((std::uint64_t{1} << 52) - 1)) << 12)};
    Emit(o, 64, out);
}

}  // namespace imx51_bch
