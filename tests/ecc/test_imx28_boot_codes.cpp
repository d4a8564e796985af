// The i.MX28 boot page codes: the BCH chunk parity against its known vectors
// and a bit-serial division by the generator as the boot ROM's documentation
// writes it (not the engine's), the checksum's vectors, and the FCB byte code
// against a parity-check-matrix reference.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Imx28BootCodes.h"
#include "Imx28Reference.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

using imx28ref::Bch;

std::vector<u8> Parity(const std::vector<u8>& msg) {
    std::vector<u8> p(13);
    imx28::Bch8Parity(msg.data(), msg.size(), p.data());
    return p;
}

TEST(Imx28BootCodes, BchVectorsAndTheBitSerialReference) {
    EXPECT_EQ(Parity(std::vector<u8>(522, 0x00)), std::vector<u8>(13, 0x00));
    const std::vector<u8> ff = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};
    EXPECT_EQ(Parity(std::vector<u8>(512, 0xFF)), ff);
    EXPECT_EQ(Bch(std::vector<u8>(512, 0xFF)), ff);  // the reference agrees with the vector
    std::mt19937 rng(281);
    for (u32 n : {522u, 512u, 522u, 512u}) {
        std::vector<u8> msg(n);
        for (u8& v : msg) v = static_cast<u8>(rng());
        EXPECT_EQ(Parity(msg), Bch(msg)) << n;
    }
}

TEST(Imx28BootCodes, ChunksOfABootPage) {
    std::vector<u8> page(2112, 0xA5);
    std::mt19937 rng(28);
    for (u8& v : page) v = static_cast<u8>(rng());
    const std::vector<u8> tail(page.begin() + 2110, page.end());
    EXPECT_EQ(imx28::ChunkCount(2048, 2112), 4u);
    EXPECT_EQ(imx28::ChunkCount(512, 528), 0u);  // one chunk needs 535 bytes
    imx28::EncodeChunks(page.data(), 4);
    EXPECT_EQ(std::vector<u8>(page.begin() + 522, page.begin() + 535),
              Bch(std::vector<u8>(page.begin(), page.begin() + 522)));
    for (u32 j = 1; j < 4; ++j) {
        const u32 at = 10 + 525 * j;
        EXPECT_EQ(std::vector<u8>(page.begin() + at + 512, page.begin() + at + 525),
                  Bch(std::vector<u8>(page.begin() + at, page.begin() + at + 512)))
            << j;
    }
    EXPECT_EQ(std::vector<u8>(page.begin() + 2110, page.end()), tail);  // bytes 2110, 2111 untouched
}

TEST(Imx28BootCodes, ChecksumVectors) {
    const std::vector<u8> zero(508, 0x00), ff(508, 0xFF);
    EXPECT_EQ(imx28::Checksum(zero.data(), zero.size()), 0xFFFFFFFFu);
    EXPECT_EQ(imx28::Checksum(ff.data(), ff.size()), 0xFFFE05FBu);  // stored FB 05 FE FF
    const u8 small[3] = {1, 2, 3};
    EXPECT_EQ(imx28::Checksum(small, 3), ~6u);
}

TEST(Imx28BootCodes, FcbByteCodeIsTheParityCheckMatrix) {
    // The check matrix's rows (the reference) sum the data bits of each code bit.
    for (u32 c = 0; c < 256; ++c)
        ASSERT_EQ(imx28::FcbByteCode(static_cast<u8>(c)), imx28ref::FcbCode(static_cast<u8>(c))) << c;
    EXPECT_EQ(imx28::FcbByteCode(0x00), 0x00);
    EXPECT_EQ(imx28::FcbByteCode(0xFF), 0x06);
    // A single flipped data bit gives a syndrome of weight 3, each its own: the
    // 13-bit word corrects one error and detects two.
    u32 seen = 0;
    for (u32 b = 0; b < 8; ++b) {
        const u32 syndrome = imx28::FcbByteCode(static_cast<u8>(1u << b));
        EXPECT_EQ(__builtin_popcount(syndrome), 3) << b;
        EXPECT_EQ(seen & (1u << syndrome), 0u) << b;
        seen |= 1u << syndrome;
    }
}

}  // namespace
