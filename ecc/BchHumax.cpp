#include "BchHumax.h"

#include "BchBrcm.h"

namespace humax_bch {

void CalculateECC(const std::uint8_t* data, std::uint8_t* out, int m, int n, int k, int t, int data_bytes,
                  int parity_bytes) {
    brcm_bch::CalculateECC(data, out, m, n, k, t, data_bytes, parity_bytes);
}

void CalculateSpareData(const std::uint8_t* page, std::uint8_t* spare, int main_bytes) {
    static constexpr std::uint8_t kErased[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    brcm_bch::ChunkSpareCode(page, spare, main_bytes, kErased);
}

}  // namespace humax_bch
