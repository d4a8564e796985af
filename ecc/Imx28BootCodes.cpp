#include "Imx28BootCodes.h"

#include "BchEngine.h"

namespace imx28 {

void Bch8Parity(const u8* msg, std::size_t n, u8* parity) {
    bch::Division d(bch::T8());
    d.Bytes(msg, n, bch::BitOrder::LsbFirst);
    for (u32 k = 0; k < kParityBytes; ++k) {
        u32 v = 0;
        for (u32 i = 0; i < 8; ++i)
            if (d.Coeff(static_cast<int>(103 - 8 * k - i))) v |= 1u << i;
        parity[k] = static_cast<u8>(v);
    }
}

void ChunkParity(const u8* page, u32 j, u8* parity) {
    if (j == 0)
        Bch8Parity(page, kMetaBytes + kChunkBytes, parity);
    else
        Bch8Parity(page + ChunkAt(j), kChunkBytes, parity);
}

void EncodeChunks(u8* page, u32 chunks) {
    for (u32 j = 0; j < chunks; ++j) ChunkParity(page, j, page + ParityAt(j));
}

u32 Checksum(const u8* data, std::size_t n) {
    u32 sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += data[i];
    return ~sum;
}

u8 FcbByteCode(u8 c) {
    const auto bit = [c](unsigned i) { return (c >> i) & 1u; };
    const unsigned p0 = bit(6) ^ bit(5) ^ bit(3) ^ bit(2);
    const unsigned p1 = bit(7) ^ bit(5) ^ bit(4) ^ bit(2) ^ bit(1);
    const unsigned p2 = bit(7) ^ bit(6) ^ bit(5) ^ bit(1) ^ bit(0);
    const unsigned p3 = bit(7) ^ bit(4) ^ bit(3) ^ bit(0);
    const unsigned p4 = bit(6) ^ bit(4) ^ bit(3) ^ bit(2) ^ bit(1) ^ bit(0);
    return static_cast<u8>(p0 | p1 << 1 | p2 << 2 | p3 << 3 | p4 << 4);
}

}  // namespace imx28
