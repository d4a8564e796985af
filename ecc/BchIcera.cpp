#include "BchIcera.h"

#include <cstdint>

#include "BchEngine.h"

namespace icera_bch {
namespace {

constexpr int kMaxBits = 8139;  // the code's full data length
constexpr int kSector = 528;

const bch::Engine& I4() {
    static const bch::Engine e(0x25AF, 4);
    return e;
}

std::uint32_t Reverse32(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i, v >>= 1) r = (r << 1) | (v & 1u);
    return r;
}

}  // namespace

void CalculateParity(const std::uint32_t* data, int bytes, std::uint32_t* out) {
    if (!out) return;
    // In 64 bits: the bit count of a long buffer does not fit an int.
    const std::int64_t bits = bytes > 0 ? std::int64_t{bytes} * 8 : 0;
    const bool full = bits < kMaxBits;
    const int whole = full ? static_cast<int>((bits / 8 + 3) / 4) : kMaxBits / 32;  // 254
    bch::Division d(I4());
    // A word taken bit 0 first is its four bytes, least significant first,
    // each bit 0 first.
    std::uint8_t buf[256];
    int filled = 0;
    for (int w = 0; w < whole && data; ++w) {
        const std::uint32_t v = data[w];
        for (int k = 0; k < 4; ++k) buf[filled++] = static_cast<std::uint8_t>(v >> (8 * k));
        if (filled == sizeof buf) {
            d.Bytes(buf, sizeof buf, bch::BitOrder::LsbFirst);
            filled = 0;
        }
    }
    d.Bytes(buf, static_cast<std::size_t>(filled), bch::BitOrder::LsbFirst);
    if (!full && data) {
        const int rest = kMaxBits % 32;  // 11
        d.Bits(Reverse32(data[whole]) >> (32 - rest), rest);
    }
    std::uint64_t r = 0;
    for (int j = 0; j < 52; ++j)
        if (d.Coeff(51 - j)) r |= std::uint64_t{1} << j;
    out[0] = static_cast<std::uint32_t>(r);
    out[1] = static_cast<std::uint32_t>(r >> 32);
}

int Calculate4bitECC(std::uint8_t* page, int page_bytes, int main_bytes) {
    if (!page || page_bytes <= 0 || main_bytes < 0) return 0;
    const int sectors = page_bytes / kSector;
    for (int s = 0; s < sectors; ++s) {
        const int at = main_bytes + 16 * s + 8;
        if (at + 8 > page_bytes) continue;
        // The last sector stops before its own parity. With 2112-byte pages and 2048 main bytes it
        // covers 1584..2103, including the parity of sectors 0 to 2, so those must be written
        // first.
        const int len = s == sectors - 1 ? kSector - 8 : kSector;
        std::uint32_t words[kSector / 4];
        const std::uint8_t* p = page + kSector * s;
        for (int w = 0; w < len / 4; ++w)
            words[w] = static_cast<std::uint32_t>(p[4 * w]) | static_cast<std::uint32_t>(p[4 * w + 1]) << 8 |
                       static_cast<std::uint32_t>(p[4 * w + 2]) << 16 | static_cast<std::uint32_t>(p[4 * w + 3]) << 24;
        std::uint32_t r[2];
        CalculateParity(words, len, r);
        for (int j = 0; j < 8; ++j) page[at + j] = static_cast<std::uint8_t>(r[j / 4] >> (8 * (j % 4)));
    }
    return 0;
}

}  // namespace icera_bch
