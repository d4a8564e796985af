/*
 * Wraps the shared t = 8 BCH engine in a parameter-struct interface and adds bit-array helpers and
 * GF(2^13) arithmetic. initialize_BCH fills the codeparams from which bch_compute_checks later
 * takes its lengths. The field functions compute directly, without log tables.
 */
#include "BchBtss.h"

#include <algorithm>
#include <cstring>

#include "BchEngine.h"

namespace {

constexpr std::uint32_t kField = 0x201B;
constexpr std::int32_t kFieldMax = 8191;  // multiplicative order of the field
constexpr int kParityBytes = 13;

// Entry v is the parity of the one-byte message v.
struct EncodingTable {
    std::uint8_t entry[256][kParityBytes];
    EncodingTable() {
        for (unsigned v = 0; v < 256; ++v) {
            bch::Division d(bch::T8());
            d.Bits(v, 8);
            d.PackMsbFirst(entry[v], kParityBytes);
        }
    }
};

const EncodingTable& Table() {
    static const EncodingTable t;
    return t;
}

// Works from the top bit down: each XOR clears bit i and alters only lower bits, which later steps
// handle. For example 0x2000 becomes 0x1B.
std::uint32_t Reduce(std::uint64_t x) {
    for (int i = 63; i >= 13; --i)
        if ((x >> i) & 1u) x ^= static_cast<std::uint64_t>(kField) << (i - 13);
    return static_cast<std::uint32_t>(x);
}

// Powers of a nonzero element repeat after 8191 steps, so -1 becomes 8190, the inverse. The
// correction is needed because % keeps the sign in C++.
int ReduceExponent(int i) {
    const int r = i % kFieldMax;
    return r < 0 ? r + kFieldMax : r;
}

}  // namespace

int build_bch_encoder(codeparams* cp) {
    if (!cp) return 0;
    cp->parity_bits = 104;
    cp->data_bits = 4096;
    cp->codeword_bits = 4200;
    cp->codeword_bytes = 525;
    cp->data_bytes = 512;
    cp->parity_bytes = kParityBytes;
    cp->codeword_bytes_2 = 525;
    cp->data_bytes_2 = 512;
    // The parity of message 1 is x^104 modulo the generator, that is the generator without its top
    // term.
    std::memcpy(cp->generator, Table().entry[1], kParityBytes);
    cp->table_entries = 256;
    cp->parity_bytes_2 = kParityBytes;
    cp->step_bits = 8;
    // Points into the shared static table, so the caller must not free it and free_bch_encoder has
    // nothing to do.
    cp->table = Table().entry;
    return 0;
}

int initialize_BCH(codeparams* cp, decparams* /*dp*/) {
    if (!cp) return 0;
    cp->m = 13;
    cp->two_t = 16;
    cp->two_t_plus_1 = 17;
    cp->t = 8;
    cp->flag = 1;
    cp->field_max = kFieldMax;
    return build_bch_encoder(cp);
}

void free_bch_encoder(codeparams* /*cp*/) {}

void bch_compute_checks(codeparams* cp, std::uint8_t* data, std::uint8_t* parity) {
    if (!cp || !parity) return;
    // Null data is coded as an empty message.
    const std::size_t n = data ? static_cast<std::size_t>(std::max(cp->data_bytes, 0)) : 0;
    std::uint8_t r[kParityBytes];
    bch::Division d(bch::T8());
    d.Bytes(data, n);
    d.PackMsbFirst(r, kParityBytes);
    // parity receives only as many bytes as cp asks for, at most 13.
    std::memcpy(parity, r, static_cast<std::size_t>(std::clamp(cp->parity_bytes, 0, kParityBytes)));
}

void xor_chunks_n(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int bits) {
    if (bits <= 0) return;
    const int n = (bits + 7) / 8;
    for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

void shift_chunkarray_left_limited(const std::uint8_t* src, int shift, std::uint8_t* dst, int bits) {
    if (shift < 1 || shift > 7 || bits <= 0) return;
    const int n = (bits + 7) / 8;
    // Going upwards reads src[i + 1] before it is overwritten, so dst may be src. Shifting 0x12
    // 0x34 by 4 gives 0x23 0x40.
    for (int i = 0; i < n; ++i) {
        const unsigned next = i + 1 < n ? src[i + 1] : 0u;
        dst[i] = static_cast<std::uint8_t>((static_cast<unsigned>(src[i]) << shift) | (next >> (8 - shift)));
    }
}

void shift_chunkarray_left(const std::uint8_t* src, int shift, std::uint8_t* dst, int bits) {
    if (bits <= 0) return;
    const int n = (bits + 7) / 8;
    if (shift < 0) shift = 0;
    const int whole = std::min(shift / 8, n);
    // Whole bytes move first, then the remaining 0 to 7 bits shift in place: 12 is one byte and 4
    // bits. A remainder of 0 leaves dst as it is.
    std::memmove(dst, src + whole, static_cast<std::size_t>(n - whole));
    std::memset(dst + (n - whole), 0, static_cast<std::size_t>(whole));
    shift_chunkarray_left_limited(dst, shift % 8, dst, bits);
}

// There are no tables to build, so these calls only confirm that the field is the supported one.
int make_gf_tables(int m) { return m == 13 ? 0 : -1; }
int make_gf_explicit(int m) { return m == 13 ? 0 : -1; }
int build_gf(int m) { return m == 13 ? 0 : -1; }
void free_gf_tables() {}

std::uint32_t gfmul_explicit(std::uint32_t a, std::uint32_t b) {
    std::uint64_t p = 0;
    for (int i = 0; i < 32; ++i)
        if ((b >> i) & 1u) p ^= static_cast<std::uint64_t>(a) << i;
    return Reduce(p);
}

std::uint32_t gfpow_explicit(std::uint32_t x, int i) {
    int e = ReduceExponent(i);
    std::uint32_t result = 1;
    std::uint32_t base = Reduce(x);
    // Square and multiply: for exponent 5, binary 101, the result collects x and x^4.
    for (; e != 0; e >>= 1) {
        if (e & 1) result = gfmul_explicit(result, base);
        base = gfmul_explicit(base, base);
    }
    return result;
}

// The element 2 is the polynomial x, so power 13 gives 0x1B.
std::uint32_t alphapower_explicit(int i) { return gfpow_explicit(2, i); }
