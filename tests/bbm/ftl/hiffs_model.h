// Independent models of the HiFFS layouts for the tests: where a socket's map
// blocks and replacements go and the bytes of the map sectors and pages,
// written from the targets' rules (lists of good reserve blocks rather than
// the schemes' walks), and MakeECC bit by bit.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace hiffsmodel {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr u32 kPage = 2048 + 64;

inline u32 Le32(const std::vector<u8>& v, u32 at) {
    return v[at] | (u32{v[at + 1]} << 8) | (u32{v[at + 2]} << 16) | (u32{v[at + 3]} << 24);
}

/// One socket of the TD layout from its rule: the two lowest good reserve
/// blocks hold the map, each user-area bad block (ascending) takes the highest
/// good reserve block still free.
struct TdModel {
    u32 map1 = 0, map2 = 0;
    std::map<u32, u32> rep;
    std::vector<u32> entries;  // 120
};
inline TdModel Td(u32 D, u32 B, const std::set<u32>& bad) {
    TdModel m;
    const u32 F = D - B - 2;
    m.entries.assign(120, 0xFFFFFFFFu);
    for (u32 k = 0; k < B + 2; ++k) m.entries[k] = bad.count(F + k) ? 0x00FFFFF9u : 0x00FFFFFFu;
    std::vector<u32> good;
    for (u32 b = F; b < D; ++b)
        if (!bad.count(b)) good.push_back(b);
    m.map2 = good[0];
    m.map1 = good[1];
    m.entries[m.map1 - F] = m.entries[m.map2 - F] = 0x00FFFFFCu;
    std::size_t top = good.size();
    for (u32 b : bad) {
        if (b >= F) continue;
        const u32 r = good[--top];
        m.rep[b] = r;
        m.entries[r - F] = b;
    }
    return m;
}

inline std::vector<u8> Sector(const std::vector<u32>& entries, u32 sequence) {
    std::vector<u8> p(kPage, 0xFF);
    const auto le = [&](u32 at, u32 v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<u8>(v >> (8 * i));
    };
    le(0, 0x5DB3C70Eu);
    le(4, sequence);
    le(8, 0);
    for (u32 k = 0; k < 120; ++k) le(12 + 4 * k, entries[k]);
    for (u32 i = 492; i < 508; ++i) p[i] = 0;
    u32 sum = 0;
    for (u32 i = 0; i < 127; ++i) sum += Le32(p, 4 * i);
    le(508, sum);
    return p;
}

namespace adi {

/// MakeECC from its definition, bit by bit.
inline std::vector<u8> RefMakeEcc(const u8* d, unsigned width) {
    const unsigned pos8[12] = {14, 0, 2, 4, 6, 16, 18, 20, 22, 8, 10, 12};
    const unsigned pos16[12] = {12, 14, 0, 2, 4, 6, 16, 18, 20, 22, 8, 10};
    const unsigned* pos = width == 2 ? pos16 : pos8;
    u32 code = 0;
    for (u32 a = 0; a < 4096; ++a) {
        if (((d[a / 8] >> (a % 8)) & 1u) == 0) continue;
        for (unsigned k = 0; k < 12; ++k) code ^= 1u << (((a >> k) & 1u) ? pos[k] + 1 : pos[k]);
    }
    code = ~code & 0xFFFFFFu;
    return {static_cast<u8>(code >> 16), static_cast<u8>(code >> 8), static_cast<u8>(code)};
}

/// One socket of the ADI layout from its rule.
struct Model {
    std::vector<u32> mapBlocks;
    std::map<u32, u32> rep;
    std::vector<u32> entries;  // B + N
    std::vector<u32> boot;     // 8
};
inline Model Adi(u32 D, u32 B, u32 N, const std::set<u32>& bad) {
    Model m;
    const u32 RS = D - B - N;
    m.entries.assign(B + N, 0x00FFFFFFu);
    std::vector<u32> good;
    for (u32 b = RS; b < D; ++b) {
        if (bad.count(b))
            m.entries[b - RS] = 0x00FFFFF9u;
        else
            good.push_back(b);
    }
    for (u32 i = 0; i < N; ++i) {
        m.mapBlocks.push_back(good[i]);
        m.entries[good[i] - RS] = 0x00FFFFFCu;
    }
    std::size_t top = good.size();
    for (u32 b : bad) {
        if (b < 8 || b >= RS) continue;
        const u32 r = good[--top];
        m.rep[b] = r;
        m.entries[r - RS] = b;
    }
    for (u32 phys = 0, log = 0; log < 8; ++log, ++phys) {
        while (bad.count(phys)) ++phys;
        m.boot.push_back(phys);
    }
    return m;
}

/// Map page p of map block `copy`: the sector, then the spare fields (spare 2
/// to 7 FF, so the check is FF FF 00).
inline std::vector<u8> MapPage(const Model& m, u32 copy, u32 page, u32 N) {
    const u32 pages = (static_cast<u32>(m.entries.size()) + 119) / 120;
    std::vector<u32> e(120, 0xFFFFFFFFu);
    for (u32 i = 0; i < 120 && 120 * page + i < m.entries.size(); ++i) e[i] = m.entries[120 * page + i];
    std::vector<u8> p = Sector(e, page + copy * pages);
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<u8>(page >> (8 * i));
    u32 sum = 0;
    for (u32 i = 0; i < 127; ++i) sum += Le32(p, 4 * i);
    for (int i = 0; i < 4; ++i) p[508 + i] = static_cast<u8>(sum >> (8 * i));
    const std::vector<u8> code = RefMakeEcc(p.data(), 1);
    std::copy(code.begin(), code.end(), p.begin() + 2048 + 8);
    p[2048 + 11] = 0xFF;
    p[2048 + 12] = 0xFF;
    p[2048 + 14] = 0x00;
    (void)N;
    return p;
}

}  // namespace adi

}  // namespace hiffsmodel
