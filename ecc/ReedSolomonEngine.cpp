#include "ReedSolomonEngine.h"

#include "CoverageQuiet.h"

#include <stdexcept>

namespace rs {

Encoder::Encoder(const CodeParams& params) : m_params(params), m_field(params.m, params.field_poly) {
    const int q = 1 << (params.m > 0 && params.m < 16 ? params.m : 0);
    if (m_field.m_q != q || q < 4) throw std::invalid_argument("rs::Encoder: field polynomial is not of degree m (2..10)");
    for (int i = 1; i < q - 1; ++i)
        if (m_field.m_powers[i] == 1) throw std::invalid_argument("rs::Encoder: field polynomial is not primitive");
    if (params.check_symbols < 1 || params.check_symbols > kMaxCheckSymbols)
        throw std::invalid_argument("rs::Encoder: check symbols outside 1..16");
    if (params.code_length <= params.check_symbols || params.code_length > q - 1)
        throw std::invalid_argument("rs::Encoder: code length outside check symbols + 1 .. 2^m - 1");

    const int n = params.check_symbols;
    // g(x) := 1, then g(x) := g(x) (x + alpha^(b + i)) for i = 0 .. 2t - 1.
    m_g.assign(static_cast<std::size_t>(n) + 1, 0);
    m_g[0] = 1;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t root = m_field.AlphaFromIndex(params.first_root + i);
        for (int k = i + 1; k >= 0; --k) {
            const std::uint32_t shifted = k > 0 ? m_g[static_cast<std::size_t>(k) - 1] : 0u;
            m_g[static_cast<std::size_t>(k)] =
                static_cast<std::uint16_t>(shifted ^ m_field.Multiply(m_g[static_cast<std::size_t>(k)], root));
        }
    }

    m_mask = static_cast<unsigned>(q - 1);
    m_words = WordsFor(n);
    m_offset = 4 * m_words - n;
    m_rows.assign(static_cast<std::size_t>(q) * 4u, 0);
    for (unsigned f = 0; f < static_cast<unsigned>(q); ++f)
        for (int i = 0; i < n; ++i) {
            const int lane = i + m_offset;
            m_rows[f * 4u + static_cast<unsigned>(lane / 4)] |=
                Word{m_field.Multiply(f, m_g[static_cast<std::size_t>(i)])} << (16 * (lane % 4));
        }
}

template <int W, class Symbol>
NAND_NO_COVERAGE void Encoder::Divide(const Symbol* symbols, std::size_t n, std::uint16_t* checks) const {
    Division<W> d(*this);
    for (std::size_t k = 0; k < n; ++k) d.Push(symbols[k]);
    d.Checks(checks);
}

template <class Symbol>
void Encoder::Dispatch(const Symbol* symbols, std::size_t n, std::uint16_t* checks) const {
    switch (m_words) {
        case 1: Divide<1>(symbols, n, checks); break;
        case 2: Divide<2>(symbols, n, checks); break;
        case 3: Divide<3>(symbols, n, checks); break;
        default: Divide<4>(symbols, n, checks); break;
    }
}

void Encoder::Encode(const std::uint16_t* symbols, std::size_t n, std::uint16_t* checks) const {
    Dispatch(symbols, n, checks);
}

void Encoder::EncodeBytes(const std::uint8_t* bytes, std::size_t n, std::uint16_t* checks) const {
    Dispatch(bytes, n, checks);
}

void Encoder::Unload(const Word* r, std::uint16_t* checks) const {
    for (int i = 0; i < m_params.check_symbols; ++i) {
        const int lane = i + m_offset;
        checks[i] = static_cast<std::uint16_t>((r[lane / 4] >> (16 * (lane % 4))) & 0xFFFFu);
    }
}

void Encoder::WrongWidth() {
    throw std::invalid_argument("rs::Division: register width does not fit the encoder's check symbols");
}

}  // namespace rs
