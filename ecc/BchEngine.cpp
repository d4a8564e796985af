#include "BchEngine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace bch {

// ---------------------------------------------------------------------------
// Gf2Poly

Gf2Poly Gf2Poly::FromWord(std::uint64_t bits) {
    Gf2Poly p;
    // A zero word is trimmed to an empty vector, the single form of zero that Degree and
    // operator== depend on.
    p.w_.push_back(bits);
    p.Trim();
    return p;
}

Gf2Poly Gf2Poly::FromHex(std::string_view hex) {
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
    Gf2Poly p;
    int bit = 0;
    // Walks from the last digit so that bit is the weight of the current one: in "1B" the B sets
    // bits 0, 1 and 3, then the 1 sets bit 4. Empty text gives the zero polynomial.
    for (auto it = hex.rbegin(); it != hex.rend(); ++it, bit += 4) {
        const char c = *it;
        unsigned v = 0;
        if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
        else throw std::invalid_argument("Gf2Poly::FromHex: not a hexadecimal digit");
        for (int k = 0; k < 4; ++k)
            if (v & (1u << k)) p.SetCoeff(bit + k, true);
    }
    return p;
}

int Gf2Poly::Degree() const {
    if (w_.empty()) return -1;
    // The top word is nonzero because Trim runs after each change, and the downward search ends
    // only because of that. Words {0, 1} give 64.
    const std::uint64_t top = w_.back();
    int d = 63;
    while (!((top >> d) & 1u)) --d;
    return static_cast<int>(w_.size() - 1) * 64 + d;
}

bool Gf2Poly::Coeff(int i) const {
    if (i < 0) return false;
    const auto w = static_cast<std::size_t>(i) / 64;
    return w < w_.size() && ((w_[w] >> (i % 64)) & 1u) != 0;
}

void Gf2Poly::SetCoeff(int i, bool on) {
    if (i < 0) return;
    const auto w = static_cast<std::size_t>(i) / 64;
    // Setting a bit past the end grows the vector with zero words; clearing one there is already
    // done.
    if (w >= w_.size()) {
        if (!on) return;
        w_.resize(w + 1, 0);
    }
    const std::uint64_t m = std::uint64_t{1} << (i % 64);
    w_[w] = on ? (w_[w] | m) : (w_[w] & ~m);
    // Clearing the leading coefficient can leave zero words at the top, which would break Degree
    // and equality.
    Trim();
}

std::string Gf2Poly::ToHex() const {
    const int d = Degree();
    if (d < 0) return "0";
    std::string s;
    // Starts at the digit that holds the leading coefficient, so no zero digits lead: degree 13
    // starts at nib 3 and prints four digits.
    for (int nib = d / 4; nib >= 0; --nib) {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k)
            if (Coeff(nib * 4 + k)) v |= 1u << k;
        s.push_back("0123456789ABCDEF"[v]);
    }
    return s;
}

void Gf2Poly::Trim() {
    while (!w_.empty() && w_.back() == 0) w_.pop_back();
}

Gf2Poly operator*(const Gf2Poly& a, const Gf2Poly& b) {
    Gf2Poly p;
    const int da = a.Degree();
    const int db = b.Degree();
    if (da < 0 || db < 0) return p;
    // Leading terms cannot cancel in a product, so its degree is exactly da + db and this size
    // suffices.
    p.w_.assign(static_cast<std::size_t>(da + db) / 64 + 1, 0);
    for (int i = 0; i <= da; ++i) {
        if (!a.Coeff(i)) continue;
        for (int j = 0; j <= db; ++j)
            if (b.Coeff(j)) p.w_[static_cast<std::size_t>(i + j) / 64] ^= std::uint64_t{1} << ((i + j) % 64);
    }
    p.Trim();
    return p;
}

Gf2Poly operator+(const Gf2Poly& a, const Gf2Poly& b) {
    Gf2Poly p;
    p.w_.assign(std::max(a.w_.size(), b.w_.size()), 0);
    for (std::size_t i = 0; i < a.w_.size(); ++i) p.w_[i] ^= a.w_[i];
    for (std::size_t i = 0; i < b.w_.size(); ++i) p.w_[i] ^= b.w_[i];
    // Equal leading terms cancel; a polynomial added to itself ends up empty.
    p.Trim();
    return p;
}

// ---------------------------------------------------------------------------
// Field arithmetic and generators

namespace {

int DegreeOf(std::uint32_t poly) {
    int d = -1;
    for (int i = 0; i < 32; ++i)
        if ((poly >> i) & 1u) d = i;
    return d;
}

}  // namespace

std::uint32_t GfMul(std::uint32_t a, std::uint32_t b, std::uint32_t field_poly) {
    const int m = DegreeOf(field_poly);
    // A constant or zero field polynomial defines no field to reduce in, so the product is 0.
    if (m < 1) return 0;
    const std::uint64_t top = std::uint64_t{1} << m;
    std::uint64_t x = a;
    // Reduce the first factor, then shift and add.
    for (int i = 63; i >= m; --i)
        if ((x >> i) & 1u) x ^= static_cast<std::uint64_t>(field_poly) << (i - m);
    std::uint64_t r = 0;
    // x stays below degree m from here on, and so does r. With 0x201B, 0x1000 times 2 shifts x to
    // 0x2000, which meets top and is reduced to 0x001B.
    for (; b != 0; b >>= 1) {
        if (b & 1u) r ^= x;
        x <<= 1;
        if (x & top) x ^= field_poly;
    }
    return static_cast<std::uint32_t>(r);
}

Gf2Poly MinimalPolynomial(std::uint32_t beta, std::uint32_t field_poly) {
    // Product of (x + c) over the conjugates c = beta, beta^2, beta^4, ...
    std::vector<std::uint32_t> coef{1};  // field coefficients, x^0 first
    std::uint32_t c = beta;
    const int m = DegreeOf(field_poly);
    // An element of the field has at most m conjugates, so the loop normally leaves through the
    // break; the bound ends it for a beta that squaring never returns to. beta = 1 closes after
    // one pass with x + 1.
    for (int k = 0; k <= m; ++k) {
        std::vector<std::uint32_t> next(coef.size() + 1, 0);
        for (std::size_t i = 0; i < coef.size(); ++i) {
            // Multiplying by (x + c) sends each coefficient one place up unchanged and adds c
            // times it in its own place.
            next[i + 1] ^= coef[i];
            next[i] ^= GfMul(coef[i], c, field_poly);
        }
        coef.swap(next);
        c = GfMul(c, c, field_poly);
        if (c == beta) break;
    }
    Gf2Poly p;
    for (std::size_t i = 0; i < coef.size(); ++i) {
        // Over a complete set of conjugates the coefficients are 0 or 1; another value means the
        // set did not close.
        if (coef[i] > 1) throw std::logic_error("MinimalPolynomial: coefficient outside GF(2)");
        if (coef[i]) p.SetCoeff(static_cast<int>(i), true);
    }
    return p;
}

namespace {

/// x^e mod field_poly, by square and multiply.
std::uint32_t PowerOfX(std::uint64_t e, std::uint32_t field_poly) {
    std::uint32_t r = 1;
    std::uint32_t b = GfMul(2, 1, field_poly);  // x reduced (x + 1 gives 1)
    for (; e != 0; e >>= 1) {
        if (e & 1u) r = GfMul(r, b, field_poly);
        b = GfMul(b, b, field_poly);
    }
    return r;
}

/// Whether x has the multiplicative order 2^m - 1 modulo the degree-m
/// polynomial: x^(2^m - 1) = 1 and x^((2^m - 1) / q) != 1 for every prime q
/// dividing 2^m - 1. Such a polynomial is irreducible and primitive; any other
/// (a repeated or several factors, or an irreducible one whose root has a
/// smaller order) leaves the conjugates of alpha^i without the cycle that the
/// generator's construction relies on.
bool IsPrimitive(std::uint32_t field_poly) {
    const int m = DegreeOf(field_poly);
    if (m < 1 || (field_poly & 1u) == 0) return false;
    const std::uint64_t order = (std::uint64_t{1} << m) - 1;
    if (PowerOfX(order, field_poly) != 1) return false;
    std::uint64_t rest = order;
    for (std::uint64_t q = 3; q * q <= rest; q += 2) {  // 2^m - 1 is odd
        if (rest % q != 0) continue;
        if (PowerOfX(order / q, field_poly) == 1) return false;
        while (rest % q == 0) rest /= q;
    }
    return rest == 1 || PowerOfX(order / rest, field_poly) != 1;
}

std::string Hex(std::uint32_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), kDigits[v & 0xFu]);
        v >>= 4;
    } while (v != 0);
    return "0x" + s;
}

}  // namespace

Gf2Poly BchGenerator(std::uint32_t field_poly, int t) {
    if (!IsPrimitive(field_poly))
        throw std::invalid_argument("bch::BchGenerator: field polynomial " + Hex(field_poly) +
                                    " is not primitive for its degree");
    // 2t consecutive powers of alpha, fewer than the field's 2^m - 1 non-zero elements.
    const std::uint64_t elements = (std::uint64_t{1} << DegreeOf(field_poly)) - 1;
    if (t < 1 || 2 * static_cast<std::uint64_t>(t) >= elements)
        throw std::invalid_argument("bch::BchGenerator: t = " + std::to_string(t) + " out of range for field polynomial " +
                                    Hex(field_poly));
    Gf2Poly g = Gf2Poly::FromWord(1);
    std::vector<std::uint32_t> covered;  // roots already in g
    std::uint32_t beta = 1;
    for (int i = 1; i <= 2 * t; ++i) {
        beta = GfMul(beta, 2, field_poly);
        if (std::find(covered.begin(), covered.end(), beta) != covered.end()) continue;
        std::uint32_t c = beta;
        do {
            covered.push_back(c);
            c = GfMul(c, c, field_poly);
        } while (c != beta);
        g = g * MinimalPolynomial(beta, field_poly);
    }
    return g;
}

std::uint8_t ReverseBits8(std::uint8_t b) {
    // Swaps neighbouring bits, then pairs, then nibbles: 0x01 becomes 0x02, 0x08 and finally 0x80.
    unsigned v = b;
    v = ((v >> 1) & 0x55u) | ((v & 0x55u) << 1);
    v = ((v >> 2) & 0x33u) | ((v & 0x33u) << 2);
    v = ((v >> 4) & 0x0Fu) | ((v & 0x0Fu) << 4);
    return static_cast<std::uint8_t>(v);
}

// ---------------------------------------------------------------------------
// Engine

Engine::Engine(const Gf2Poly& generator) : gen_(generator), deg_(generator.Degree()) {
    // The upper limit keeps the remainder within the four words that Division holds.
    if (deg_ < kMinDegree || deg_ > kMaxDegree)
        throw std::invalid_argument("bch::Engine: generator degree out of range");
    words_ = (deg_ + 63) / 64;
    const auto W = static_cast<std::size_t>(words_);

    // g without its leading term, left-aligned: that is x^deg mod g.
    std::vector<Word> low(W, 0);
    for (int i = 0; i < deg_; ++i) {
        if (!gen_.Coeff(i)) continue;
        // For degree 104, x^103 lands on bit 63 of word 0 and x^0 on bit 24 of word 1; the bits
        // below stay 0.
        const int pos = deg_ - 1 - i;  // from the top
        low[static_cast<std::size_t>(pos / 64)] |= Word{1} << (63 - pos % 64);
    }
    // basis[k] = x^(deg + k) mod g for k = 0..63.
    std::vector<Word> basis(64 * W, 0);
    std::vector<Word> b = low;
    for (std::size_t k = 0; k < 64; ++k) {
        std::copy(b.begin(), b.end(), basis.begin() + static_cast<std::ptrdiff_t>(k * W));
        // Each pass multiplies b by x. The coefficient about to leave the top must be read before
        // the shift; it stands for x^deg, which low replaces.
        const bool carry = (b[0] >> 63) != 0;
        for (std::size_t i = 0; i < W; ++i) b[i] = (b[i] << 1) | (i + 1 < W ? b[i + 1] >> 63 : 0);
        if (carry)
            for (std::size_t i = 0; i < W; ++i) b[i] ^= low[i];
    }
    tables_.assign(8 * 256 * W, 0);
    for (std::size_t j = 0; j < 8; ++j)
        for (std::size_t v = 0; v < 256; ++v)
            for (std::size_t bit = 0; bit < 8; ++bit) {
                // Reduction is linear, so an entry is the sum of the basis rows of its set bits:
                // table 3, entry 5 is basis[24] ^ basis[26].
                if (!((v >> bit) & 1u)) continue;
                Word* e = &tables_[(j * 256 + v) * W];
                const Word* src = &basis[(8 * j + bit) * W];
                for (std::size_t i = 0; i < W; ++i) e[i] ^= src[i];
            }
}

// The delegated constructor checks the degree, so t = 0, whose generator is 1, throws.
Engine::Engine(std::uint32_t field_poly, int t) : Engine(BchGenerator(field_poly, t)) {}

void Engine::Encode(const std::uint8_t* data, std::size_t n, std::uint8_t* parity, BitOrder order) const {
    // Each call has its own zeroed remainder, leaving the engine untouched. Degree 52 writes 7
    // bytes.
    Division d(*this);
    d.Bytes(data, n, order);
    d.PackMsbFirst(parity, static_cast<std::size_t>((deg_ + 7) / 8));
}

const Engine& T4() {
    // A local static is initialized once even when threads race for the first call, and the
    // reference stays valid until program exit.
    static const Engine e(kGf13Poly, 4);
    return e;
}

const Engine& T8() {
    static const Engine e(kGf13Poly, 8);
    return e;
}

const Engine& T4TimesXPlus1() {
    static const Engine e(T4().Generator() * Gf2Poly::FromWord(0x3));
    return e;
}

const Engine& T12() {
    static const Engine e(kGf13Poly, 12);
    return e;
}

// ---------------------------------------------------------------------------
// Division

namespace {

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t x;
    // memcpy allows an unaligned p. Byte 0 must end up on top because its bits have the highest
    // degree.
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::little) {
        x = ((x & 0x00000000FFFFFFFFull) << 32) | ((x & 0xFFFFFFFF00000000ull) >> 32);
        x = ((x & 0x0000FFFF0000FFFFull) << 16) | ((x & 0xFFFF0000FFFF0000ull) >> 16);
        x = ((x & 0x00FF00FF00FF00FFull) << 8) | ((x & 0xFF00FF00FF00FF00ull) >> 8);
    }
    return x;
}

inline std::uint64_t ReverseBitsInBytes(std::uint64_t x) {
    // The same swaps as in ReverseBits8, on eight bytes at once; the bytes keep their places.
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    return x;
}

// 64 message bits per step: the top remainder word meets the message word, the
// other words move up by one, and the eight bytes of the sum are reduced
// through their tables (the eight lookups are independent of each other).
template <int W, bool kLsbFirst>
void Run(const std::uint64_t* tables, std::uint64_t* r, const std::uint8_t* p, std::size_t steps) {
    std::uint64_t R[W];
    for (int i = 0; i < W; ++i) R[i] = r[i];
    for (std::size_t s = 0; s < steps; ++s, p += 8) {
        std::uint64_t d = LoadBigEndian64(p);
        if constexpr (kLsbFirst) d = ReverseBitsInBytes(d);
        // The top remainder word and the next 64 message bits both weigh x^(deg+63) down to x^deg,
        // so they add directly. This holds below degree 64 too, as the unused low bits are 0.
        const std::uint64_t u = R[0] ^ d;
        // The low byte of u is the last message byte and has the lowest weight, hence table 0; the
        // first byte goes through table 7. Entries are W words wide, hence the factor.
        const std::uint64_t* e0 = tables + (0x000u | (u & 0xFFu)) * W;
        const std::uint64_t* e1 = tables + (0x100u | ((u >> 8) & 0xFFu)) * W;
        const std::uint64_t* e2 = tables + (0x200u | ((u >> 16) & 0xFFu)) * W;
        const std::uint64_t* e3 = tables + (0x300u | ((u >> 24) & 0xFFu)) * W;
        const std::uint64_t* e4 = tables + (0x400u | ((u >> 32) & 0xFFu)) * W;
        const std::uint64_t* e5 = tables + (0x500u | ((u >> 40) & 0xFFu)) * W;
        const std::uint64_t* e6 = tables + (0x600u | ((u >> 48) & 0xFFu)) * W;
        const std::uint64_t* e7 = tables + (0x700u | (u >> 56)) * W;
        // Word by word, in order, so that each reads the old value of the next.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((R[I] = (((I + 1 < W ? R[(I + 1) % W] : 0) ^ e0[I]) ^ (e1[I] ^ e2[I])) ^
                     ((e3[I] ^ e4[I]) ^ (e5[I] ^ e6[I] ^ e7[I]))),
             ...);
        }(std::make_index_sequence<W>{});
    }
    for (int i = 0; i < W; ++i) r[i] = R[i];
}

template <bool kLsbFirst>
void RunAny(int words, const std::uint64_t* tables, std::uint64_t* r, const std::uint8_t* p, std::size_t steps) {
    switch (words) {
        case 1: Run<1, kLsbFirst>(tables, r, p, steps); break;
        case 2: Run<2, kLsbFirst>(tables, r, p, steps); break;
        case 3: Run<3, kLsbFirst>(tables, r, p, steps); break;
        // The engine's degree limit leaves only 4 words for this case.
        default: Run<4, kLsbFirst>(tables, r, p, steps); break;
    }
}

}  // namespace

void Division::ShiftIn(unsigned bits, int count) {
    const int W = e_->words_;
    // count must not be 0, since a shift by 64 is undefined, and bits must be below 2^count. Then
    // u is too, and table 0 serves short steps as well as whole bytes.
    const unsigned u = static_cast<unsigned>(r_[0] >> (64 - count)) ^ bits;
    for (int i = 0; i < W; ++i)
        r_[static_cast<std::size_t>(i)] = (r_[static_cast<std::size_t>(i)] << count) |
                                          (i + 1 < W ? r_[static_cast<std::size_t>(i) + 1] >> (64 - count) : 0);
    const std::uint64_t* e = e_->Entry(0, u);
    for (int i = 0; i < W; ++i) r_[static_cast<std::size_t>(i)] ^= e[i];
}

Division& Division::Bytes(const std::uint8_t* data, std::size_t n, BitOrder order) {
    // Returning here lets an empty message come with a null pointer.
    if (n == 0) return *this;
    const bool lsb = order == BitOrder::LsbFirst;
    const std::size_t steps = n / 8;
    if (steps) {
        if (lsb) RunAny<true>(e_->words_, e_->tables_.data(), r_.data(), data, steps);
        else RunAny<false>(e_->words_, e_->tables_.data(), r_.data(), data, steps);
    }
    // The 0 to 7 bytes after the last full step go singly: 521 bytes make 65 steps and one byte
    // here.
    for (std::size_t i = steps * 8; i < n; ++i) ShiftIn(lsb ? ReverseBits8(data[i]) : data[i], 8);
    return *this;
}

Division& Division::Bits(std::uint32_t value, int count) {
    count = std::clamp(count, 0, 32);
    while (count > 0) {
        const int k = std::min(count, 8);
        count -= k;
        // Takes the highest remaining bits first: a count of 11 sends bits 10..3, then bits 2..0.
        ShiftIn((value >> count) & ((1u << k) - 1u), k);
    }
    return *this;
}

Division& Division::MsbBits(const std::uint8_t* data, std::size_t data_bytes, std::size_t nbits) {
    const std::size_t whole = std::min(nbits / 8, data_bytes);
    Bytes(data, whole);
    std::size_t left = nbits - 8 * whole;
    // A left of 8 or more means the data ran out, so only a shorter rest can be the top bits of a
    // real byte. With 12 bits, two bytes supply the high nibble of data[1], while one byte leaves
    // four zeros to feed.
    if (left > 0 && left < 8 && whole < data_bytes) {
        Bits(static_cast<std::uint32_t>(data[whole] >> (8 - left)), static_cast<int>(left));
        left = 0;
    }
    static constexpr std::uint8_t kZeros[64] = {};
    // Padding zeros cannot be skipped, as each one multiplies the remainder by x.
    for (; left >= 8 * sizeof kZeros; left -= 8 * sizeof kZeros) Bytes(kZeros, sizeof kZeros);
    Bytes(kZeros, left / 8);
    Bits(0, static_cast<int>(left % 8));
    return *this;
}

bool Division::Coeff(int i) const {
    const int deg = e_->deg_;
    if (i < 0 || i >= deg) return false;
    const int pos = deg - 1 - i;
    return ((r_[static_cast<std::size_t>(pos / 64)] >> (63 - pos % 64)) & 1u) != 0;
}

void Division::PackMsbFirst(std::uint8_t* out, std::size_t out_bytes, int lead_zero_bits) const {
    const std::size_t W = static_cast<std::size_t>(e_->words_);
    if (lead_zero_bits == 0) {
        // The left-aligned words are the packed string already.
        for (std::size_t k = 0; k < out_bytes; ++k)
            out[k] = k < 8 * W ? static_cast<std::uint8_t>(r_[k / 8] >> (56 - 8 * (k % 8))) : 0;
        return;
    }
    const int deg = e_->deg_;
    for (std::size_t k = 0; k < out_bytes; ++k) {
        unsigned byte = 0;
        for (int b = 0; b < 8; ++b) {
            // Positions before the remainder or past its end give 0. With 4 leading zeros and
            // degree 52, bits 4..55 carry the remainder and byte 7 is 0.
            const long pos = static_cast<long>(8 * k) + b - lead_zero_bits;  // position in the remainder string
            const bool bit = pos >= 0 && pos < deg && Coeff(deg - 1 - static_cast<int>(pos));
            byte |= static_cast<unsigned>(bit) << (7 - b);
        }
        out[k] = static_cast<std::uint8_t>(byte);
    }
}

std::array<std::uint64_t, 4> Division::Value() const {
    // The left-aligned words, least significant first, shifted down by the
    // unused low bits.
    const int W = e_->words_;
    const int s = 64 * W - e_->deg_;
    std::array<std::uint64_t, 4> v{};
    for (int k = 0; k < W; ++k) {
        const std::uint64_t lo = r_[static_cast<std::size_t>(W - 1 - k)];
        const std::uint64_t hi = k + 1 < W ? r_[static_cast<std::size_t>(W - 2 - k)] : 0;
        // s = 0 needs its own case because a shift by 64 is undefined. For degree 104, s is 24 and
        // word 0 joins the top 40 bits of r_[1] to the low 24 of r_[0].
        v[static_cast<std::size_t>(k)] = s == 0 ? lo : (lo >> s) | (hi << (64 - s));
    }
    return v;
}

Gf2Poly Division::Remainder() const {
    Gf2Poly p;
    for (int i = 0; i < e_->deg_; ++i)
        if (Coeff(i)) p.SetCoeff(i, true);
    return p;
}

void SectorMessage(const std::uint8_t* page, int main_bytes, int s, const std::uint8_t* tail, std::uint8_t* msg) {
    const int given = std::clamp(main_bytes - 512 * s, 0, 512);
    if (given > 0) std::memcpy(msg, page + 512 * s, static_cast<std::size_t>(given));
    std::memset(msg + given, 0xFF, static_cast<std::size_t>(512 - given));
    std::memcpy(msg + 512, tail, 9);
}

}  // namespace bch
