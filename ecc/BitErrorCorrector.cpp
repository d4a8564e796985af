#include "BitErrorCorrector.h"

#include <cstring>

namespace ecc {

BitErrorCorrector::BitErrorCorrector(u32 msgBytes, u32 checkBytes, int maxBits, CodeFn code)
    : m_msgBytes(msgBytes),
      m_checkBytes(checkBytes > kMaxCheckBytes ? kMaxCheckBytes : checkBytes),
      m_maxBits(maxBits < 1 ? 1 : (maxBits > 2 ? 2 : maxBits)),
      m_code(std::move(code)) {
    std::vector<u8> msg(m_msgBytes, 0);
    u8 check[kMaxCheckBytes];
    std::memset(check, 0, sizeof check);
    m_code(msg.data(), check);
    m_zero = keyOf(check);
    m_columns.resize(std::size_t(m_msgBytes) * 8u);
    m_bit.reserve(m_columns.size());
    for (u32 bit = 0; bit < m_msgBytes * 8u; ++bit) {
        flip(msg.data(), bit);
        std::memset(check, 0, sizeof check);
        m_code(msg.data(), check);
        flip(msg.data(), bit);
        m_columns[bit] = keyOf(check) ^ m_zero;
        m_bit.emplace(m_columns[bit], bit);
    }
}

BitErrorCorrector::Key BitErrorCorrector::keyOf(const u8* bytes) const {
    Key k;
    for (u32 i = 0; i < m_checkBytes; ++i) {
        const std::uint64_t v = bytes[i];
        if (i < 8)
            k.lo |= v << (8 * i);
        else
            k.hi |= v << (8 * (i - 8));
    }
    return k;
}

int BitErrorCorrector::Correct(u8* msg, u8* check) const {
    u8 computed[kMaxCheckBytes];
    std::memset(computed, 0, sizeof computed);
    m_code(msg, computed);
    const Key s = keyOf(computed) ^ keyOf(check);
    if (s.weight() == 0) return 0;
    if (s.weight() == 1) {
        flip(check, static_cast<u32>(s.lowestBit()));
        return 1;
    }
    if (auto it = m_bit.find(s); it != m_bit.end()) {
        flip(msg, it->second);
        return 1;
    }
    if (m_maxBits < 2) return -1;
    if (s.weight() == 2) {
        const int a = s.lowestBit();
        flip(check, static_cast<u32>(a));
        Key rest = s;
        if (a < 64) rest.lo &= ~(1ull << a); else rest.hi &= ~(1ull << (a - 64));
        flip(check, static_cast<u32>(rest.lowestBit()));
        return 2;
    }
    for (u32 i = 0; i < m_columns.size(); ++i) {
        const Key t = s ^ m_columns[i];
        if (t.weight() == 1) {
            flip(msg, i);
            flip(check, static_cast<u32>(t.lowestBit()));
            return 2;
        }
        if (auto it = m_bit.find(t); it != m_bit.end() && it->second > i) {
            flip(msg, i);
            flip(msg, it->second);
            return 2;
        }
    }
    return -1;
}

}  // namespace ecc
