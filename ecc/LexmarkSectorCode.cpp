#include "LexmarkSectorCode.h"

#include "Crc16.h"
#include "HammingParity.h"

void GenerateECCandCRC_512(const std::uint8_t* data, std::uint32_t* ecc, std::uint8_t* crc) {
    std::uint8_t input[512];
    for (unsigned i = 0; i < 512; ++i) input[i] = data[i ^ 3u];
    *crc = static_cast<std::uint8_t>(crc16::Crc16Mcrf4xx(input, sizeof input));
    const hamming::Parities p = hamming::Compute(input, sizeof input);
    std::uint32_t e = 0, o = 0;
    for (unsigned k = 0; k < 9; ++k) {
        e |= p.Lp(2 * k) << (3 + k);
        o |= p.Lp(2 * k + 1) << (3 + k);
    }
    for (unsigned k = 0; k < 3; ++k) {
        e |= p.Cp(2 * k) << k;
        o |= p.Cp(2 * k + 1) << k;
    }
    *ecc = (e << 16) | o;
}
