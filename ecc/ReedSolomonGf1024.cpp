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
    for (int i = 0; i <= kCheckSymbols; ++i)
        m_gLog[i] = m_g[i] == 0 ? std::int16_t(-1) : static_cast<std::int16_t>(m_field.m_logs[m_g[i]]);
}

const Code& Code::Instance() {
    static const Code code;
    return code;
}

void Code::Checks(const std::uint8_t* data, std::uint16_t* p) const {
    // The division register holds the running remainder, r[i] = coefficient of x^i.
    std::uint16_t r[kCheckSymbols] = {};
    const int n = m_field.m_q - 1;
    for (int j = 0; j < kDataSymbols; ++j) {
        const std::uint16_t lead = static_cast<std::uint16_t>(data[j] ^ r[kCheckSymbols - 1]);
        for (int i = kCheckSymbols - 1; i > 0; --i) r[i] = r[i - 1];
        r[0] = 0;
        if (lead == 0) continue;
        const int logLead = m_field.m_logs[lead];
        for (int i = 0; i < kCheckSymbols; ++i) {
            if (m_gLog[i] < 0) continue;
            r[i] = static_cast<std::uint16_t>(r[i] ^ m_field.m_powers[(logLead + m_gLog[i]) % n]);
        }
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
