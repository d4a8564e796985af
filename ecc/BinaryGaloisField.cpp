#include "BinaryGaloisField.h"

BinaryGaloisField::BinaryGaloisField(int m)
    : BinaryGaloisField(m, m >= 2 && m <= 10 ? kPrimitivePolynomials[m - 2] : 0u) {}

BinaryGaloisField::BinaryGaloisField(int m, std::uint32_t field_poly) {
    if (m < 2 || m > 10 || Order(field_poly) != m) return;
    m_field_poly = field_poly;
    m_generator = 2;
    m_q = 1 << m;
    std::uint32_t v = 1;
    for (int i = 0; i < m_q; ++i) {
        m_elements[i] = static_cast<std::uint16_t>(i);
        if (i < m_q - 1) {
            m_powers[i] = static_cast<std::uint16_t>(v);
            m_logs[v] = static_cast<std::uint16_t>(i);
            v = Multiply(v, m_generator);
        }
    }
    m_powers[m_q - 1] = 1;  // alpha^(q-1) = alpha^0
}

BinaryGaloisField::BinaryGaloisField(const BinaryGaloisField* other) {
    if (other) *this = *other;
}

int BinaryGaloisField::Order(std::uint32_t x) {
    int d = 0;
    for (int i = 0; i < 32; ++i)
        if ((x >> i) & 1u) d = i;
    return d;
}

std::uint32_t BinaryGaloisField::Multiply(std::uint32_t a, std::uint32_t b) const {
    std::uint64_t p = 0;
    const std::uint32_t a16 = a & 0xFFFFu;
    for (int i = 0; i < 32; ++i)
        if ((b >> i) & 1u) p ^= static_cast<std::uint64_t>(a16) << i;
    const int m = Order(m_field_poly);
    if (m_field_poly == 0) return static_cast<std::uint32_t>(p);
    // With polynomial 0xB, 4 times 2 gives 8, and XOR with 0xB leaves 3.
    for (int i = 63; i >= m; --i)
        if ((p >> i) & 1u) p ^= static_cast<std::uint64_t>(m_field_poly) << (i - m);
    return static_cast<std::uint32_t>(p);
}

std::uint16_t BinaryGaloisField::AlphaFromIndex(int i) const {
    if (m_q < 2) return 0;
    const int n = m_q - 1;
    int r = i % n;
    if (r < 0) r += n;
    return m_powers[r];
}
