#include "ReedSolomonGf1024.h"

namespace rs1024 {

Code::Code() : m_encoder(rs::CodeParams{kFieldPolynomial, 10, 1, kCheckSymbols, kCodeLength}) {}

const Code& Code::Instance() {
    static const Code code;
    return code;
}

void Code::Checks(const std::uint8_t* data, std::uint16_t* p) const { m_encoder.EncodeBytes(data, kDataSymbols, p); }

void Code::Pack(const std::uint16_t* p, std::uint8_t* out) {
    for (int k = 0; k < kCheckBytes; ++k) out[k] = 0;
    for (int bit = 0; bit < kCheckSymbols * 10; ++bit)
        if ((p[bit / 10] >> (bit % 10)) & 1u) out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (1u << (bit % 8)));
}

void Code::CheckBytes(const std::uint8_t* data, std::uint8_t* out) const {
    std::uint16_t p[kCheckSymbols];
    Checks(data, p);
    Pack(p, out);
}

}  // namespace rs1024
