// The 13-byte sector code of the pair-mapped table layout: zero input, and a
// bit-serial division (generator of the shared 8-error GF(2^13) code) over
// the swapped stream, least significant bit first, on random sectors.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "BchEngine.h"
#include "BchSkipTable.h"

namespace {

using u8 = std::uint8_t;

std::vector<u8> Reference(const std::vector<u8>& sector, const u8* info) {
    std::vector<u8> stream(515);
    for (int i = 0; i < 512; i += 2) stream[i] = sector[i + 1], stream[i + 1] = sector[i];
    stream[512] = info[2], stream[513] = info[1], stream[514] = info[0];
    const bch::Gf2Poly& g = bch::T8().Generator();
    std::vector<int> r(104, 0);  // r[i] = coefficient of x^i
    for (u8 byte : stream)
        for (int j = 0; j < 8; ++j) {
            const int in = (byte >> j) & 1;
            const int top = r[103] ^ in;
            for (int i = 103; i > 0; --i) r[i] = r[i - 1] ^ (top && g.Coeff(i));
            r[0] = top && g.Coeff(0);
        }
    std::vector<u8> code(13, 0);
    for (int i = 0; i < 104; ++i)
        if (r[i]) code[i / 8] = static_cast<u8>(code[i / 8] | (1u << (i % 8)));
    return code;
}

std::vector<u8> Code(const std::vector<u8>& sector, const u8* info) {
    std::vector<u8> c(13);
    bch_skip_table::Ecc13B(sector.data(), info, c.data());
    return c;
}

TEST(BchSkipTable, ZeroInputAndTheBitSerialReference) {
    const u8 zero[3] = {0, 0, 0};
    EXPECT_EQ(Code(std::vector<u8>(512, 0), zero), std::vector<u8>(13, 0));
    EXPECT_EQ(bch::T8().Degree(), 104);
    std::mt19937 rng(183);
    for (int round = 0; round < 8; ++round) {
        std::vector<u8> sector(512);
        for (u8& v : sector) v = static_cast<u8>(rng());
        const u8 info[3] = {static_cast<u8>(rng()), static_cast<u8>(rng()), static_cast<u8>(rng())};
        EXPECT_EQ(Code(sector, info), Reference(sector, info)) << round;
    }
}

}  // namespace
