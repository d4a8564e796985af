// Table-driven encoder of the 8-error BCH code over GF(2^13) (x^13+x^4+x^3+x+1)
// for 512-byte units with 13 bytes of parity, both most significant bit first,
// and the small GF(2^13) arithmetic library that comes with it. The bad block
// list and status pages of the BTSS layout carry this code.
#pragma once

#include <cstdint>

/// Encoder record; every field is filled by initialize_BCH / build_bch_encoder.
struct codeparams {
    std::int32_t m;                 // field exponent (13)
    std::int32_t two_t;             // 2t (16)
    std::int32_t parity_bits;       // 104
    std::int32_t two_t_plus_1;      // 17
    std::int32_t t;                 // 8
    std::int32_t data_bits;         // 4096
    std::int32_t codeword_bits;     // 4200
    std::int32_t flag;              // 1
    std::int32_t codeword_bytes;    // 525
    std::int32_t data_bytes;        // 512
    std::int32_t parity_bytes;      // 13
    std::int32_t codeword_bytes_2;  // 525
    std::int32_t data_bytes_2;      // 512
    std::uint8_t generator[13];     // generator without its leading term, MSB first
    std::int32_t table_entries;     // 256
    std::int32_t parity_bytes_2;    // 13
    std::int32_t step_bits;         // bits consumed per table step (8)
    const std::uint8_t (*table)[13];  // entry v = v x^104 mod g, 13 bytes MSB first
    std::int32_t field_max;         // field size minus 1 (8191)
};

/// Decoder record: passed along, not used.
struct decparams {
    std::int32_t unused;
};

int initialize_BCH(codeparams* cp, decparams* dp);
int build_bch_encoder(codeparams* cp);
void free_bch_encoder(codeparams* cp);
/// T8 parity of cp->data_bytes data bytes into cp->parity_bytes (13) parity bytes.
void bch_compute_checks(codeparams* cp, std::uint8_t* data, std::uint8_t* parity);

/// out[i] = a[i] ^ b[i] for (bits + 7) / 8 bytes.
void xor_chunks_n(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int bits);
/// dst = src shifted left (towards byte 0, bit 7) by shift = 1..7 bits over
/// (bits + 7) / 8 bytes, zeros in from the right; any other shift writes nothing.
/// src and dst may be the same buffer.
void shift_chunkarray_left_limited(const std::uint8_t* src, int shift, std::uint8_t* dst, int bits);
/// Any shift >= 0: whole bytes first (freed bytes at the end 0), then the
/// remaining shift % 8 bits in place. A negative shift copies unshifted.
void shift_chunkarray_left(const std::uint8_t* src, int shift, std::uint8_t* dst, int bits);

/// 0 for m = 13, else -1; the arithmetic is explicit, no tables are built.
int make_gf_tables(int m);
int make_gf_explicit(int m);
int build_gf(int m);
void free_gf_tables();
/// Product in GF(2^13) with 0x201B, shift and add.
std::uint32_t gfmul_explicit(std::uint32_t a, std::uint32_t b);
/// alpha^(i mod 8191), negative i taken modulo 8191 into 0..8190.
std::uint32_t alphapower_explicit(int i);
/// x^(i mod 8191), the same reduction.
std::uint32_t gfpow_explicit(std::uint32_t x, int i);
