/*
 * Computes the parity of a binary BCH code in two independent ways that share only the field
 * polynomial. Class BCH builds its generator at run time from constant tables: MakeRoots lists the
 * exponents of its roots, MakeExp the powers of alpha, and the constructor multiplies one linear
 * factor per root. Its encode then divides coefficient arrays by that generator. CalBootRomEcc
 * works on packed bytes through a shared bch::Engine instead and does not touch the tables of BCH.
 */
#include "Monahans_BCH.h"

#include <algorithm>
#include <vector>

#include "BBMgrPlatform.h"
#include "BchEngine.h"

namespace {

constexpr std::uint32_t kFieldPoly = 0x8003;  // x^15 + x + 1
constexpr int kDataBytes = 2080;
constexpr int kParityBytes = 30;

// Doubles each odd i up to 31 fifteen times modulo 32767 and keeps every exponent once. The coset
// of 1 runs 1, 2, 4, ... 16384, and the next doubling gives 32768 mod 32767 = 1 again. Sixteen
// cosets of fifteen exponents fill the 240 entries exactly.
constexpr std::array<std::int32_t, BCH::kRoots> MakeRoots() {
    std::array<std::int32_t, BCH::kRoots> r{};
    int n = 0;
    for (int i = 1; i < 32; i += 2) {
        int c = i;
        for (int k = 0; k < 15; ++k) {
            bool seen = false;
            for (int j = 0; j < n; ++j) seen = seen || r[static_cast<std::size_t>(j)] == c;
            if (!seen && n < BCH::kRoots) r[static_cast<std::size_t>(n++)] = c;
            c = (2 * c) % BCH::kFieldMax;
        }
    }
    for (int i = 1; i < n; ++i)  // ascending
        for (int j = i; j > 0 && r[static_cast<std::size_t>(j - 1)] > r[static_cast<std::size_t>(j)]; --j) {
            const std::int32_t t = r[static_cast<std::size_t>(j)];
            r[static_cast<std::size_t>(j)] = r[static_cast<std::size_t>(j - 1)];
            r[static_cast<std::size_t>(j - 1)] = t;
        }
    return r;
}

constexpr std::array<std::int32_t, BCH::kFieldMax + 1> MakeExp() {
    std::array<std::int32_t, BCH::kFieldMax + 1> e{};
    std::uint32_t v = 1;
    for (int i = 0; i < BCH::kFieldMax; ++i) {
        e[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
        v <<= 1;
        // The shift can set only bit 15, and the XOR clears it while folding x^15 back to x + 1:
        // 0x4000 becomes 0x8000, then 0x0003, so entry 15 is 3.
        if (v & 0x8000u) v ^= kFieldPoly;
    }
    e[BCH::kFieldMax] = 0;
    return e;
}

const bch::Engine& BootRomEngine() {
    // Built on the first call and then reused; C++ makes the initialisation of a local static
    // happen once even with concurrent callers.
    static const bch::Engine e(kFieldPoly, 16);
    return e;
}

}  // namespace

constexpr std::array<std::int32_t, BCH::kRoots> BCH::root = MakeRoots();
constexpr std::array<std::int32_t, BCH::kFieldMax + 1> BCH::exp2IntConversionTable = MakeExp();
constexpr std::array<std::int32_t, 16> BCH::pp = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};

BCH::BCH() : m_log{}, m_generator{} {
    // The loop includes kFieldMax, whose table entry is 0, so m_log[0] becomes 32767 and zero
    // survives a round trip through both tables.
    for (int i = 0; i <= kFieldMax; ++i) m_log[exp2IntConversionTable[static_cast<std::size_t>(i)]] = i;

    std::vector<int> g(kRoots + 1, kFieldMax);
    std::vector<int> next(kRoots + 1, kFieldMax);
    g[0] = 0;  // the polynomial 1
    int degree = 0;
    for (int r : root) {
        const int factor[2] = {r, 0};  // x + alpha^r
        // polyMult clears its output before it reads the inputs, so the product needs the separate
        // buffer next and a swap.
        polyMult(g.data(), degree, factor, 1, next.data());
        ++degree;
        g.swap(next);
    }
    bool bad = false;
    for (int i = 0; i <= kRoots; ++i) {
        // In the log domain 0 means the coefficient 1 and 32767 means 0. Whole cosets of roots
        // give a generator with only these two values; another value shows that the tables
        // disagree.
        if (g[static_cast<std::size_t>(i)] == 0) m_generator[i] = 1;
        else if (g[static_cast<std::size_t>(i)] == kFieldMax) m_generator[i] = 0;
        else bad = true;
    }
    if (bad) bbmgr_platform::DebugText("BCH constructor error!\n");
}

int BCH::multiply(int a, int b) const {
    // Zero must be caught before the modulo, because 32767 mod 32767 is 0, the logarithm of one.
    // Otherwise exponents wrap: 32766 + 2 gives 1.
    if (a == kFieldMax || b == kFieldMax) return kFieldMax;
    return (a + b) % kFieldMax;
}

int BCH::add(int a, int b) const {
    return m_log[exp2IntConversionTable[static_cast<std::size_t>(a)] ^
                 exp2IntConversionTable[static_cast<std::size_t>(b)]];
}

void BCH::polyMult(const int* a, int degree_a, const int* b, int degree_b, int* product) const {
    for (int k = 0; k <= degree_a + degree_b; ++k) product[k] = kFieldMax;
    for (int i = 0; i <= degree_a; ++i)
        for (int j = 0; j <= degree_b; ++j) product[i + j] = add(product[i + j], multiply(a[i], b[j]));
}

void BCH::findRemainderGF2(const int* dividend, int dividend_degree, const int* divisor, int divisor_degree,
                           int* remainder) const {
    if (divisor_degree <= 0) return;
    // Sized for the longer of dividend and remainder, so a dividend shorter than the divisor comes
    // back padded with zeros.
    std::vector<int> work(static_cast<std::size_t>(std::max(dividend_degree, divisor_degree - 1) + 1), 0);
    for (int i = 0; i <= dividend_degree; ++i) work[static_cast<std::size_t>(i)] = dividend[i] & 1;
    // Long division from the top: each set coefficient is cancelled by the divisor shifted under
    // it, which requires divisor[divisor_degree] to be 1. Dividing x^2 by x + 1 leaves x after i =
    // 2 and the remainder 1 after i = 1.
    for (int i = dividend_degree; i >= divisor_degree; --i) {
        if (!work[static_cast<std::size_t>(i)]) continue;
        for (int j = 0; j <= divisor_degree; ++j) work[static_cast<std::size_t>(i - divisor_degree + j)] ^= divisor[j] & 1;
    }
    for (int j = 0; j < divisor_degree; ++j) remainder[j] = work[static_cast<std::size_t>(j)];
}

void BCH::encode(const int* data, int* parity) const {
    for (int i = 0; i < kRoots; ++i) parity[i] = 0;
    // No multiplication by x^240 happens here: the message must already sit at index 240 and up,
    // with zeros in the 240 parity places below.
    findRemainderGF2(data, kDataCoefficients - 1, m_generator, kRoots, parity);
}

void CalBootRomEcc(const std::uint8_t* data, std::uint8_t* out) {
    if (!data || !out) return;
    bch::Division d(BootRomEngine());
    d.Bytes(data, kDataBytes, bch::BitOrder::LsbFirst);
    const auto v = d.Value();  // bit i = x^i
    // Each element of v supplies eight bytes. For j = 9 this takes bits 8 to 15 of v[1], that is
    // x^72 to x^79, and the reversal moves x^72 to bit 7.
    for (int j = 0; j < kParityBytes; ++j)
        out[j] = bch::ReverseBits8(static_cast<std::uint8_t>(v[static_cast<std::size_t>(j / 8)] >> (8 * (j % 8))));
}
