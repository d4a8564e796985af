#include "BchRba4Bcm.h"

#include "BchEngine.h"

namespace bcm_bch {

void CalculateECC(const std::uint8_t* msg, std::uint8_t* parity, int n, int k, int t, int msg_bytes,
                  int parity_bytes) {
    const bch::Engine& e = bch::T4();
    const int lead = 8 * parity_bytes - e.Degree();
    if (!parity || lead < 0 || k < 0 || t != 4 || n - k != e.Degree()) return;
    bch::Division d(e);
    d.MsbBits(msg, msg && msg_bytes > 0 ? static_cast<std::size_t>(msg_bytes) : 0, static_cast<std::size_t>(k));
    d.PackMsbFirst(parity, static_cast<std::size_t>(parity_bytes), lead);
}

void SpareCode(const std::uint8_t* page, std::uint8_t* spare, int main_bytes) {
    static constexpr std::uint8_t kErased[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (!page || !spare) return;
    std::uint8_t msg[521];
    for (int s = 0; s < bch::SectorCount(main_bytes); ++s) {
        bch::SectorMessage(page, main_bytes, s, kErased, msg);
        CalculateECC(msg, spare + 16 * s + 9, 4224, 4172, 4, 521, 7);
    }
}

}  // namespace bcm_bch
