// The 4-bit BCH code of the MediaTek 528-byte sectors (see BchMtkSector.h).
#include "BchMtkSector.h"

#include "BchEngine.h"

void make_ecc_512_4bit_v31(std::uint8_t* sector) {
    bch::Division d(bch::T4());
    d.Bytes(sector, kMtkSectorMessageBytes, bch::BitOrder::LsbFirst);
    // The engine packs the remainder x^51 first from bit 7; the sector wants it from bit 0.
    std::uint8_t parity[7];
    d.PackMsbFirst(parity, sizeof parity);
    std::uint8_t* out = sector + kMtkSectorMessageBytes;
    for (unsigned i = 0; i < 6; ++i) out[i] = bch::ReverseBits8(parity[i]);
    out[6] = static_cast<std::uint8_t>((out[6] & 0xF0u) | (bch::ReverseBits8(parity[6]) & 0x0Fu));
}
