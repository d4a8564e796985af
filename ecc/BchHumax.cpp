#include "BchHumax.h"

#include <algorithm>
#include <cstring>

#include "BchEngine.h"

namespace humax_bch {
namespace {

const bch::Engine& H4() {
    static const bch::Engine e(0x5803, 4);
    return e;
}

}  // namespace

void CalculateECC(const std::uint8_t* data, std::uint8_t* out, int /*m*/, int n, int k, int /*t*/, int data_bytes,
                  int parity_bytes) {
    const bch::Engine& e = H4();
    if (!out || parity_bytes <= 0 || k < 0 || n - k != e.Degree()) return;
    bch::Division d(e);
    d.MsbBits(data, data && data_bytes > 0 ? static_cast<std::size_t>(data_bytes) : 0, static_cast<std::size_t>(k));
    d.PackMsbFirst(out, static_cast<std::size_t>(parity_bytes));
}

void CalculateSpareData(const std::uint8_t* page, std::uint8_t* spare, int main_bytes) {
    if (!page || !spare || main_bytes <= 0) return;
    const int sectors = main_bytes / 512 + (main_bytes % 512 != 0);
    std::uint8_t buf[521];
    for (int s = 0; s < sectors; ++s) {
        // A short last sector is coded as if the rest of it were erased: its
        // bytes past the main area are not the caller's to read.
        const int given = std::min(512, main_bytes - 512 * s);
        std::memcpy(buf, page + 512 * s, static_cast<std::size_t>(given));
        std::memset(buf + given, 0xFF, static_cast<std::size_t>(521 - given));
        CalculateECC(buf, spare + 16 * s + 9, 14, 4224, 4168, 4, 521, 7);
    }
}

}  // namespace humax_bch
