#include "BitErrorCorrector.h"

#include <cstring>

#include "CoverageQuiet.h"

namespace {
inline std::uint32_t SlotOf(std::uint64_t lo, std::uint64_t hi, std::uint32_t mask) {
    const std::uint64_t h = (lo ^ (hi * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>(h >> 32) & mask;
}
}  // namespace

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
    u32 slots = 16;
    while (slots < 4u * m_columns.size()) slots *= 2;
    m_slots.assign(slots, 0);
    m_slotMask = slots - 1;
    for (u32 bit = 0; bit < m_msgBytes * 8u; ++bit) {
        flip(msg.data(), bit);
        std::memset(check, 0, sizeof check);
        m_code(msg.data(), check);
        flip(msg.data(), bit);
        m_columns[bit] = keyOf(check) ^ m_zero;
        if (bitOf(m_columns[bit]) >= 0) continue;  // a column twice: the first bit answers, as before
        u32 at = SlotOf(m_columns[bit].lo, m_columns[bit].hi, m_slotMask);
        while (m_slots[at] != 0) at = (at + 1) & m_slotMask;
        m_slots[at] = bit + 1;
    }
    // The erased read, once: its answer and the bits flipped.
    m_erased.assign(std::size_t(m_msgBytes) + m_checkBytes, 0xFF);
    std::vector<u8> fixed = m_erased;
    m_erasedAnswer = Search(fixed.data(), fixed.data() + m_msgBytes);
    for (u32 bit = 0; bit < fixed.size() * 8u; ++bit)
        if (((fixed[bit / 8] ^ m_erased[bit / 8]) >> (bit % 8)) & 1u) m_erasedFlips.push_back(bit);
}

NAND_NO_COVERAGE int BitErrorCorrector::bitOf(const Key& k) const {
    for (u32 at = SlotOf(k.lo, k.hi, m_slotMask); m_slots[at] != 0; at = (at + 1) & m_slotMask)
        if (m_columns[m_slots[at] - 1] == k) return static_cast<int>(m_slots[at] - 1);
    return -1;
}

NAND_NO_COVERAGE BitErrorCorrector::Key BitErrorCorrector::keyOf(const u8* bytes) const {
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
    if (std::memcmp(msg, m_erased.data(), m_msgBytes) == 0 &&
        std::memcmp(check, m_erased.data() + m_msgBytes, m_checkBytes) == 0) {
        for (u32 bit : m_erasedFlips) {
            if (bit < m_msgBytes * 8u) flip(msg, bit); else flip(check, bit - m_msgBytes * 8u);
        }
        return m_erasedAnswer;
    }
    return Search(msg, check);
}

NAND_NO_COVERAGE int BitErrorCorrector::Search(u8* msg, u8* check) const {
    u8 computed[kMaxCheckBytes];
    std::memset(computed, 0, sizeof computed);
    m_code(msg, computed);
    const Key s = keyOf(computed) ^ keyOf(check);
    if (s.weight() == 0) return 0;
    if (s.weight() == 1) {
        flip(check, static_cast<u32>(s.lowestBit()));
        return 1;
    }
    if (const int bit = bitOf(s); bit >= 0) {
        flip(msg, static_cast<u32>(bit));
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
        if (const int bit = bitOf(t); bit > static_cast<int>(i)) {
            flip(msg, i);
            flip(msg, static_cast<u32>(bit));
            return 2;
        }
    }
    return -1;
}

}  // namespace ecc
