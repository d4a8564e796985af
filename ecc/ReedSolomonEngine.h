// The one Reed-Solomon encoding engine behind every Reed-Solomon spare-area
// code. A named code is a thin packer over it: it turns its bytes into message
// symbols and the check symbols into its stored bytes; the division lives here.
//
// Parameters of a code (CodeParams):
//  - field_poly   field polynomial of GF(2^m), degree m, primitive; alpha = x
//                 (element 2). 0x211 is x^9 + x^4 + 1, 0x409 is x^10 + x^3 + 1.
//  - m            symbol width in bits, 2 .. 10 (the field tables of
//                 BinaryGaloisField); must be the degree of field_poly.
//  - first_root   b: the generator is g(x) = (x + alpha^b)(x + alpha^(b+1)) ..
//                 (x + alpha^(b + check_symbols - 1)), monic.
//  - check_symbols  2t, 1 .. kMaxCheckSymbols: the degree of g.
//  - code_length  symbols of a whole codeword, check symbols included, at most
//                 2^m - 1; a shortened code has fewer. The message may have up
//                 to code_length - check_symbols symbols.
// Encoding is systematic: the first message symbol pushed is the coefficient
// of the highest degree; the check symbols are m(x) x^(2t) mod g(x), check[i]
// the coefficient of x^i. Nothing is complemented, reordered or packed here.
// A parameter set that is not a code raises std::invalid_argument from the
// constructor; encoding never fails and allocates nothing.
//
// Speed: the division register keeps its 2t symbols in 16-bit lanes of up to
// four 64-bit words, the top symbol in the top lane of the top word; the
// products of a feedback symbol with every generator coefficient come from one
// table row, so a message symbol costs one lookup, a shift of the register by
// one lane and one XOR per word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BinaryGaloisField.h"
#include "CoverageQuiet.h"

namespace rs {

struct CodeParams {
    std::uint32_t field_poly;
    int m;
    int first_root;
    int check_symbols;
    int code_length;
};

class Encoder {
public:
    static constexpr int kMaxCheckSymbols = 16;

    explicit Encoder(const CodeParams& params);

    const CodeParams& params() const { return m_params; }
    const BinaryGaloisField& field() const { return m_field; }
    /// Most message symbols of one codeword.
    int messageSymbols() const { return m_params.code_length - m_params.check_symbols; }
    /// Coefficient of x^i of the generator, i = 0 .. check_symbols (monic).
    std::uint16_t generator(int i) const { return m_g[static_cast<std::size_t>(i)]; }

    /// Check symbols of n message symbols (highest degree first) into
    /// checks[0 .. check_symbols - 1]. Symbols are taken modulo 2^m; a message
    /// longer than messageSymbols() is the caller's error (the division runs on).
    void Encode(const std::uint16_t* symbols, std::size_t n, std::uint16_t* checks) const;
    /// The same with each byte one message symbol.
    void EncodeBytes(const std::uint8_t* bytes, std::size_t n, std::uint16_t* checks) const;

    /// 64-bit words of the division register for a code of n check symbols.
    static constexpr int WordsFor(int n) { return (n + 3) / 4; }

private:
    template <int W>
    friend class Division;
    using Word = std::uint64_t;
    template <int W, class Symbol>
    void Divide(const Symbol* symbols, std::size_t n, std::uint16_t* checks) const;
    template <class Symbol>
    void Dispatch(const Symbol* symbols, std::size_t n, std::uint16_t* checks) const;
    void Unload(const Word* r, std::uint16_t* checks) const;
    [[noreturn]] static void WrongWidth();
    const Word* Row(unsigned feedback) const { return &m_rows[static_cast<std::size_t>(feedback) * 4u]; }

    CodeParams m_params;
    BinaryGaloisField m_field;
    std::vector<std::uint16_t> m_g;
    unsigned m_mask = 0;  // 2^m - 1
    int m_words = 0;      // 64-bit words of the register
    int m_offset = 0;     // lanes below the register's lowest symbol
    std::vector<Word> m_rows;  // 2^m rows of 4 words: feedback x g_i in the lane of symbol i
};

/// A division in progress: push message symbols, highest degree first, then
/// read the check symbols. W is the register's word count,
/// Encoder::WordsFor(check_symbols) (a division of another W for the encoder
/// raises std::invalid_argument); cheap to make, one per codeword.
template <int W>
class Division {
    static_assert(W >= 1 && W <= 4, "the register has one to four words");

public:
    explicit Division(const Encoder& encoder) : m_e(&encoder), m_rows(encoder.m_rows.data()), m_mask(encoder.m_mask) {
        if (encoder.m_words != W) Encoder::WrongWidth();
    }

    void Reset() { m_r = {}; }
    NAND_NO_COVERAGE void Push(unsigned symbol) {
        // Every lane holds a field element, so masking the new symbol alone
        // keeps the row index inside the table (and off the division's chain).
        const unsigned f = (symbol & m_mask) ^ static_cast<unsigned>(m_r[W - 1] >> 48);
        const Encoder::Word* row = m_rows + static_cast<std::size_t>(f) * 4u;
        for (int w = W - 1; w > 0; --w) m_r[w] = ((m_r[w] << 16) | (m_r[w - 1] >> 48)) ^ row[w];
        m_r[0] = (m_r[0] << 16) ^ row[0];
    }
    /// checks[i] = coefficient of x^i of the remainder so far.
    void Checks(std::uint16_t* checks) const { m_e->Unload(m_r.data(), checks); }

private:
    const Encoder* m_e;
    const Encoder::Word* m_rows;
    unsigned m_mask;
    std::array<Encoder::Word, W> m_r{};
};

}  // namespace rs
