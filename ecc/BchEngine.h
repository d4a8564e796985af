// The one binary BCH encoding engine behind every BCH spare-area code.
//
// A systematic binary BCH encoder is a polynomial division: the parity of a
// message d(x) is r(x) = d(x) * x^deg(g) mod g(x). The codes differ only in the
// generator g (built here from the field polynomial and t), in the order in which
// the message bits enter and in how the parity bits are packed; the named code
// functions in this folder are thin packers over this engine.
//
// Speed: the remainder is kept left-aligned in up to four 64-bit words and the
// division consumes 64 message bits per step through eight 256-entry tables
// (one per message byte of the step), so a 512-byte sector costs 64 steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bch {

/// A polynomial over GF(2): coefficient of x^i = bit i.
class Gf2Poly {
public:
    Gf2Poly() = default;
    static Gf2Poly FromWord(std::uint64_t bits);
    /// Hexadecimal text, most significant digit first (an optional "0x" prefix).
    static Gf2Poly FromHex(std::string_view hex);

    /// Degree; -1 for the zero polynomial.
    int Degree() const;
    bool Coeff(int i) const;
    void SetCoeff(int i, bool on);
    std::string ToHex() const;  // upper case, no prefix; "0" for zero

    friend Gf2Poly operator*(const Gf2Poly& a, const Gf2Poly& b);
    friend Gf2Poly operator+(const Gf2Poly& a, const Gf2Poly& b);  // exclusive-or
    friend bool operator==(const Gf2Poly& a, const Gf2Poly& b) { return a.w_ == b.w_; }

private:
    void Trim();
    std::vector<std::uint64_t> w_;  // little-endian words, no leading zero words
};

/// Product in GF(2^m) given by its field polynomial (degree m, up to 31),
/// by shift and add.
std::uint32_t GfMul(std::uint32_t a, std::uint32_t b, std::uint32_t field_poly);

/// Minimal polynomial over GF(2) of beta in the field of field_poly.
Gf2Poly MinimalPolynomial(std::uint32_t beta, std::uint32_t field_poly);

/// Generator of the t-error-correcting binary BCH code over the field of
/// field_poly: the least common multiple of the minimal polynomials of
/// alpha^1 .. alpha^(2t), alpha a root of field_poly (alpha = x).
/// std::invalid_argument when field_poly is not primitive for its degree m
/// (x must have the order 2^m - 1 modulo it) or t is outside 1 .. (2^m - 2) / 2.
Gf2Poly BchGenerator(std::uint32_t field_poly, int t);

/// Order in which the bits of each message byte enter the division.
enum class BitOrder : std::uint8_t {
    MsbFirst,  // bit 7 first
    LsbFirst,  // bit 0 first
};

class Division;

/// Division tables for one generator; immutable once built, so one engine may
/// serve any number of divisions at once.
class Engine {
public:
    static constexpr int kMinDegree = 8;
    static constexpr int kMaxDegree = 256;

    /// Generator of degree kMinDegree..kMaxDegree (std::invalid_argument otherwise).
    explicit Engine(const Gf2Poly& generator);
    /// The BCH code of field_poly and t (see BchGenerator; its refusals and
    /// the degree range give std::invalid_argument).
    Engine(std::uint32_t field_poly, int t);

    int Degree() const { return deg_; }
    const Gf2Poly& Generator() const { return gen_; }

    /// Remainder of the message bytes (each in `order`) times x^deg, packed
    /// most significant coefficient first from bit 7 of parity[0]:
    /// (deg + 7) / 8 bytes, unused low bits of the last byte 0.
    void Encode(const std::uint8_t* data, std::size_t n, std::uint8_t* parity,
                BitOrder order = BitOrder::MsbFirst) const;

private:
    friend class Division;
    using Word = std::uint64_t;
    const Word* Entry(int table, unsigned index) const {
        return &tables_[(static_cast<std::size_t>(table) * 256u + index) * static_cast<std::size_t>(words_)];
    }

    Gf2Poly gen_;
    int deg_ = 0;
    int words_ = 0;           // 64-bit words of the remainder
    std::vector<Word> tables_;  // 8 tables x 256 entries x words_: table j entry v = v x^(deg + 8j) mod g
};

/// A division in progress: feed message bits, highest-degree coefficient first,
/// then read the remainder.
class Division {
public:
    explicit Division(const Engine& engine) : e_(&engine) {}

    void Reset() { r_ = {}; }
    /// n message bytes, each in `order`.
    Division& Bytes(const std::uint8_t* data, std::size_t n, BitOrder order = BitOrder::MsbFirst);
    /// The `count` (0..32) low bits of value, bit count-1 first.
    Division& Bits(std::uint32_t value, int count);
    /// The first nbits bits of the data bytes, each byte bit 7 first; bits past
    /// the data_bytes bytes are 0.
    Division& MsbBits(const std::uint8_t* data, std::size_t data_bytes, std::size_t nbits);

    /// Coefficient of x^i of the remainder (0 outside 0..deg-1).
    bool Coeff(int i) const;
    /// Bit string of `lead_zero_bits` zeros, then the remainder from x^(deg-1)
    /// down to x^0, then zeros, packed bit 7 first into out_bytes bytes.
    void PackMsbFirst(std::uint8_t* out, std::size_t out_bytes, int lead_zero_bits = 0) const;
    /// The remainder as words, coefficient of x^i = bit i % 64 of word i / 64.
    std::array<std::uint64_t, 4> Value() const;
    Gf2Poly Remainder() const;

private:
    void ShiftIn(unsigned bits, int count);  // count 1..8

    const Engine* e_;
    std::array<std::uint64_t, 4> r_{};  // left-aligned: x^(deg-1) at bit 63 of word 0
};

/// Field polynomial x^13+x^4+x^3+x+1 of the GF(2^13) codes that many layouts share.
inline constexpr std::uint32_t kGf13Poly = 0x201B;

/// The BCH codes over GF(2^13) with kGf13Poly for t = 4 (degree 52), 8 (104)
/// and 12 (156); each built once, on first use.
const Engine& T4();
const Engine& T8();
const Engine& T12();
/// The t = 4 code with the extra factor (x + 1) in its generator (degree 53,
/// 0x3CF650C4FC8BFD): the sector code of the PocketMory layout; built once.
const Engine& T4TimesXPlus1();

/// Sectors of 512 bytes in a main area of main_bytes (the last one may be short).
inline int SectorCount(int main_bytes) { return main_bytes <= 0 ? 0 : (main_bytes + 511) / 512; }

/// The 521-byte message of sector s of a spare code that covers each 512-byte
/// sector and nine more bytes: the sector's bytes (0xFF past main_bytes, so a
/// short last sector reads as erased), then tail[0..8].
void SectorMessage(const std::uint8_t* page, int main_bytes, int s, const std::uint8_t* tail, std::uint8_t* msg);

/// Reverses the bit order within one byte.
std::uint8_t ReverseBits8(std::uint8_t b);

}  // namespace bch
