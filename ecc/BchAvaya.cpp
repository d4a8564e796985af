/*
 * Checks that the lengths fit together, then encodes with the generator chosen by t.
 */
#include "BchAvaya.h"

#include "BchEngine.h"

namespace avaya_bch {

int bch_ecc(std::uint8_t* data, int data_bytes, std::uint8_t* out, int parity_bytes, int t) {
    if (!data || !out || parity_bytes <= 0 || parity_bytes > 1024 || t <= 0 || t > 64) return -1;
    const int n = 4096 + 8 * parity_bytes;
    // For 7 parity bytes and t = 4, n is 4152 and k is 4100, so data_bytes must be 512.
    const int k = n - 13 * t;
    if (k < 0 || data_bytes != k / 8) return -1;
    const bch::Engine& e = t == 8 ? bch::T8() : t == 12 ? bch::T12() : bch::T4();
    const int width = 8 * parity_bytes;
    if (13 * t > width || e.Degree() > width) return -1;
    bch::Division d(e);
    d.MsbBits(data, static_cast<std::size_t>(data_bytes), static_cast<std::size_t>(k));
    // The difference is the number of zero bits in front.
    d.PackMsbFirst(out, static_cast<std::size_t>(parity_bytes), width - e.Degree());
    return 0;
}

}  // namespace avaya_bch
