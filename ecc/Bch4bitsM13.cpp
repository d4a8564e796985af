/*
 * Divides the message by a 4-error BCH generator and packs the remainder into a cleared field.
 */
#include "Bch4bitsM13.h"

#include <algorithm>
#include <cstring>

#include "BchEngine.h"

namespace {

const bch::Engine& B4() {
    static const bch::Engine e(0x2E91, 4);
    return e;
}

}  // namespace

void BCH_4bits_m13(const std::uint8_t* data, std::uint8_t* out, int data_bytes, int out_bytes) {
    if (!out || out_bytes <= 0) return;
    std::memset(out, 0, static_cast<std::size_t>(out_bytes));
    bch::Division d(B4());
    if (data && data_bytes > 0) d.Bytes(data, static_cast<std::size_t>(data_bytes));
    // The 52 parity bits fit in 7 bytes; further bytes keep the zeros set above.
    d.PackMsbFirst(out, static_cast<std::size_t>(std::min(out_bytes, 7)));
}
