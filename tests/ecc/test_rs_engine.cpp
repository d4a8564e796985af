// The shared Reed-Solomon engine against an independent long division for a
// table of codes (field, first root, check symbol count, length), and its
// refusals. The reference multiplies by shift and reduction and divides the
// whole message polynomial; nothing of the engine is used.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ReedSolomonEngine.h"
#include "bch_reference.h"

namespace {

using u16 = std::uint16_t;
using u32 = std::uint32_t;

u32 RefMul(u32 a, u32 b, u32 poly, int m) {
    u32 r = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1u) r ^= a;
        a <<= 1;
        if (a & (1u << m)) a ^= poly;
    }
    return r;
}

u32 RefPow(u32 e, u32 poly, int m) {
    u32 v = 1;
    for (u32 k = 0; k < e; ++k) v = RefMul(v, 2, poly, m);
    return v;
}

struct RefCode {
    u32 poly;
    int m;
    int b;
    int n;  // check symbols
    std::vector<u32> g;  // index = power of x

    RefCode(u32 p, int mm, int bb, int nn) : poly(p), m(mm), b(bb), n(nn), g{1} {
        for (int i = 0; i < n; ++i) {
            const u32 root = RefPow(static_cast<u32>(b + i), poly, m);
            std::vector<u32> next(g.size() + 1, 0);
            for (std::size_t k = 0; k < g.size(); ++k) {
                next[k + 1] ^= g[k];
                next[k] ^= RefMul(g[k], root, poly, m);
            }
            g = next;
        }
    }

    std::vector<u32> Checks(const std::vector<u16>& msg) const {
        const std::size_t len = msg.size() + static_cast<std::size_t>(n);
        std::vector<u32> c(len, 0);  // c[k] = coefficient of x^k
        for (std::size_t i = 0; i < msg.size(); ++i) c[len - 1 - i] = msg[i];
        for (std::size_t d = len - 1; d >= static_cast<std::size_t>(n) && d < len; --d) {
            const u32 lead = c[d];
            if (lead == 0) continue;
            for (int i = 0; i <= n; ++i) c[d - static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] ^=
                RefMul(lead, g[static_cast<std::size_t>(i)], poly, m);
        }
        return {c.begin(), c.begin() + n};
    }
};

struct Case {
    const char* name;
    rs::CodeParams p;
};

const Case kCases[] = {
    {"GF(2^9) roots 1..8, 470 symbols", {0x211, 9, 1, 8, 470}},
    {"GF(2^10) roots 1..8, 526 symbols", {0x409, 10, 1, 8, 526}},
    {"GF(2^10) roots 1..6, 526 symbols", {0x409, 10, 1, 6, 526}},
    {"GF(2^10) roots 0..5", {0x409, 10, 0, 6, 1023}},
    {"GF(2^8) roots 0..15", {0x11D, 8, 0, 16, 255}},
    {"GF(2^8) one check symbol", {0x11D, 8, 1, 1, 255}},
    {"GF(2^4) roots 1..3", {0x13, 4, 1, 3, 15}},
    {"GF(2^8) roots 120..130 (wrapping)", {0x11D, 8, 120, 11, 200}},
};

TEST(ReedSolomonEngine, ChecksMatchTheLongDivisionAndVanishAtTheRoots) {
    auto rng = bchref::SeededRng("rs-engine");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const rs::Encoder enc(c.p);
        const RefCode ref(c.p.field_poly, c.p.m, c.p.first_root, c.p.check_symbols);
        for (int i = 0; i <= c.p.check_symbols; ++i)
            EXPECT_EQ(enc.generator(i), ref.g[static_cast<std::size_t>(i)]) << "g" << i;
        const int k = enc.messageSymbols();
        std::vector<std::vector<u16>> msgs = {std::vector<u16>(static_cast<std::size_t>(k), 0),
                                              std::vector<u16>(static_cast<std::size_t>(k), 1),
                                              std::vector<u16>(1, 1), std::vector<u16>(3, 5)};
        for (int r = 0; r < 6; ++r) {
            std::vector<u16> m(static_cast<std::size_t>(r % 2 ? k : k / 3 + 1));
            for (auto& s : m) s = static_cast<u16>(rng() & ((1u << c.p.m) - 1));
            msgs.push_back(m);
        }
        for (const auto& m : msgs) {
            std::vector<u16> got(static_cast<std::size_t>(c.p.check_symbols));
            enc.Encode(m.data(), m.size(), got.data());
            const std::vector<u32> want = ref.Checks(m);
            for (int i = 0; i < c.p.check_symbols; ++i)
                ASSERT_EQ(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)])
                    << "check " << i << " of " << m.size() << " symbols";
            // The codeword vanishes at every root.
            for (int r = 0; r < c.p.check_symbols; ++r) {
                const u32 x = RefPow(static_cast<u32>(c.p.first_root + r), c.p.field_poly, c.p.m);
                u32 acc = 0;
                for (u16 s : m) acc = RefMul(acc, x, c.p.field_poly, c.p.m) ^ s;
                for (int i = c.p.check_symbols - 1; i >= 0; --i)
                    acc = RefMul(acc, x, c.p.field_poly, c.p.m) ^ got[static_cast<std::size_t>(i)];
                ASSERT_EQ(acc, 0u) << "root " << r;
            }
        }
    }
}

TEST(ReedSolomonEngine, BytesAndSymbolsAndTheIncrementalDivisionAgree) {
    const rs::Encoder enc({0x409, 10, 1, 8, 526});
    std::vector<std::uint8_t> bytes(518);
    std::vector<u16> syms(518);
    for (std::size_t i = 0; i < bytes.size(); ++i) syms[i] = bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    u16 a[8], b[8], c[8];
    enc.EncodeBytes(bytes.data(), bytes.size(), a);
    enc.Encode(syms.data(), syms.size(), b);
    rs::Division<2> d(enc);
    d.Push(0x3FF);  // a symbol pushed before a reset leaves no trace
    d.Reset();
    for (u16 s : syms) d.Push(s | 0xFC00u);  // bits above the field are not part of the symbol
    d.Checks(c);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i], b[i]);
        EXPECT_EQ(a[i], c[i]);
    }
}

TEST(ReedSolomonEngine, RefusesParametersThatAreNotACode) {
    const rs::CodeParams bad[] = {
        {0x409, 9, 1, 8, 500},    // polynomial of another degree than m
        {0x401, 10, 1, 8, 500},   // x^10 + 1 is not primitive
        {0x3, 1, 1, 1, 1},        // m below 2
        {0x805, 11, 1, 8, 500},   // m above the field tables
        {0x409, 10, 1, 0, 500},   // no check symbols
        {0x409, 10, 1, 17, 500},  // more check symbols than the register holds
        {0x409, 10, 1, 8, 8},     // no room for a message
        {0x409, 10, 1, 8, 1024},  // longer than the field allows
    };
    for (const auto& p : bad) EXPECT_THROW(rs::Encoder{p}, std::invalid_argument) << p.field_poly << " m " << p.m;
    const rs::Encoder six({0x409, 10, 1, 6, 526});
    EXPECT_THROW(rs::Division<1>{six}, std::invalid_argument);
    EXPECT_NO_THROW(rs::Division<2>{six});
}

}  // namespace
