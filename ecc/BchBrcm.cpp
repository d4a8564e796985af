#include "BchBrcm.h"

#include "BchEngine.h"

namespace brcm_bch {
namespace {

const bch::Engine& Code() {
    static const bch::Engine e(0x5803, 4);
    return e;
}

}  // namespace

void CalculateECC(const std::uint8_t* data, std::uint8_t* out, int /*m*/, int n, int k, int /*t*/, int data_bytes,
                  int parity_bytes) {
    const bch::Engine& e = Code();
    if (!out || parity_bytes <= 0 || k < 0 || n - k != e.Degree()) return;
    bch::Division d(e);
    d.MsbBits(data, data && data_bytes > 0 ? static_cast<std::size_t>(data_bytes) : 0, static_cast<std::size_t>(k));
    d.PackMsbFirst(out, static_cast<std::size_t>(parity_bytes));
}

void ChunkSpareCode(const std::uint8_t* page, std::uint8_t* spare, int main_bytes, const std::uint8_t* tail) {
    if (!page || !spare) return;
    std::uint8_t msg[521];
    for (int s = 0; s < bch::SectorCount(main_bytes); ++s) {
        bch::SectorMessage(page, main_bytes, s, tail != nullptr ? tail : spare + 16 * s, msg);
        CalculateECC(msg, spare + 16 * s + 9, 14, 4224, 4168, 4, 521, 7);
    }
}

}  // namespace brcm_bch
