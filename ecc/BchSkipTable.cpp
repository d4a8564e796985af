#include "BchSkipTable.h"

#include "BchEngine.h"

namespace bch_skip_table {

void Ecc13B(const std::uint8_t* sector, const std::uint8_t* info, std::uint8_t* code) {
    std::uint8_t stream[kSectorBytes + kInfoBytes];
    for (unsigned i = 0; i < kSectorBytes; i += 2) {
        stream[i] = sector[i + 1];
        stream[i + 1] = sector[i];
    }
    stream[kSectorBytes] = info[2];
    stream[kSectorBytes + 1] = info[1];
    stream[kSectorBytes + 2] = info[0];
    bch::Division d(bch::T8());
    d.Bytes(stream, sizeof stream, bch::BitOrder::LsbFirst);
    for (unsigned k = 0; k < kCodeBytes; ++k) {
        std::uint8_t v = 0;
        for (unsigned j = 0; j < 8; ++j)
            if (d.Coeff(static_cast<int>(8 * k + j))) v = static_cast<std::uint8_t>(v | (1u << j));
        code[k] = v;
    }
}

}  // namespace bch_skip_table
