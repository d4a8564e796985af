#include "ReedSolomonGf1024.h"

namespace rs1024 {

Code::Code() : m_field(10) {
    // g(x) := 1, then g(x) := g(x) (x + alpha^i) for i = 1 .. 8.
    for (auto& g : m_g) g = 0;
    m_g[0] = 1;
    for (int i = 1; i <= kCheckSymbols; ++i) {
        const std::uint32_t root = m_field.AlphaFromIndex(i);
        for (int k = i; k >= 0; --k) {
            const std::uint32_t shifted = k > 0 ? m_g[k - 1] : 0u;
            m_g[k] = static_cast<std::uint16_t>(shifted ^ m_field.Multiply(m_g[k], root));
        }
    }
    for (std::uint32_t v = 0; v < 1024; ++v)
        for (int i = 0; i < kCheckSymbols; ++i) m_times[v][i] = static_cast<std::uint16_t>(m_field.Multiply(v, m_g[i]));
}

const Code& Code::Instance() {
    static const Code code;
    return code;
}

void Code::Checks(const std::uint8_t* data, std::uint16_t* p) const {
    // The division register holds the running remainder, r[i] = coefficient of x^i.
    std::uint16_t r[kCheckSymbols] = {};
    for (int j = 0; j < kDataSymbols; ++j) {
        // The leading coefficient, cleared by adding lead x g(x): the register shifts up one place.
        const std::uint16_t* times = m_times[(data[j] ^ r[kCheckSymbols - 1]) & 0x3FFu];
        for (int i = kCheckSymbols - 1; i > 0; --i) r[i] = static_cast<std::uint16_t>(r[i - 1] ^ times[i]);
        r[0] = times[0];
    }
    for (int i = 0; i < kCheckSymbols; ++i) p[i] = r[i];
}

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
