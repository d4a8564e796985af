// The shared byte-order helpers and the CRC-32.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BBMgrHelpers.h"
#include "HostByteOrder.h"
#include "SimHost.h"

namespace {

using u8 = std::uint8_t;

TEST(Helpers, SwapEndian) {
    EXPECT_EQ(SwapEndian(std::uint32_t{0x12345678}), 0x78563412u);
    EXPECT_EQ(SwapEndian(std::uint16_t{0x1234}), 0x3412u);
    // Swapping twice must give the value back.
    EXPECT_EQ(SwapEndian(SwapEndian(std::uint32_t{0xDEADBEEF})), 0xDEADBEEFu);
}

TEST(Helpers, BufferSwaps) {
    // Each helper works in place and takes its length in bytes. Bytes that do not fill a whole
    // group stay as they are: groups of 4 over six bytes reverse the first four and leave 5, 6.
    struct Case {
        const char* name;
        void (*fn)(u8*, std::uint32_t);
        std::vector<u8> in, out;
    };
    const Case cases[] = {
        {"pairs", &SwapBuff, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}},
        {"pairs, odd tail kept", &SwapBuff, {1, 2, 3}, {2, 1, 3}},
        {"groups of 4", &SwapEndianBuff_4BYTE, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        {"groups of 4, tail kept", &SwapEndianBuff_4BYTE, {1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 5, 6}},
        {"empty", &SwapEndianBuff_4BYTE, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> buf = c.in;
        c.fn(buf.data(), static_cast<std::uint32_t>(buf.size()));
        EXPECT_EQ(buf, c.out);
    }
    SwapBuff(nullptr, 4);  // no buffer: nothing happens
    SwapEndianBuff_4BYTE(nullptr, 4);
}

// Fixed byte orders whatever the host's; the bytes around a store stay.
TEST(Helpers, StoresAndLoads) {
    std::vector<u8> buf(6, 0xEE);
    StoreLE32(buf.data() + 1, 0x12345678u);
    EXPECT_EQ(buf, (std::vector<u8>{0xEE, 0x78, 0x56, 0x34, 0x12, 0xEE}));
    EXPECT_EQ(LoadLE32(buf.data() + 1), 0x12345678u);
    EXPECT_EQ(LoadBE32(buf.data() + 1), 0x78563412u);
    StoreLE24(buf.data() + 1, 0xAABBCCDDu);  // the low three bytes only
    EXPECT_EQ(buf, (std::vector<u8>{0xEE, 0xDD, 0xCC, 0xBB, 0x12, 0xEE}));
    StoreBE32(buf.data() + 1, 0x01020304u);
    EXPECT_EQ(buf, (std::vector<u8>{0xEE, 1, 2, 3, 4, 0xEE}));
    StoreLE16(buf.data() + 1, 0x0A0Bu);
    EXPECT_EQ(buf, (std::vector<u8>{0xEE, 0x0B, 0x0A, 3, 4, 0xEE}));
    StoreBE16(buf.data() + 3, 0x0C0Du);
    EXPECT_EQ(buf, (std::vector<u8>{0xEE, 0x0B, 0x0A, 0x0C, 0x0D, 0xEE}));
}

TEST(Helpers, Crc32) {
    // The usual check string for CRC-32; its standard result is 0xCBF43926.
    const std::string check = "123456789";
    const auto* p = reinterpret_cast<const u8*>(check.data());
    EXPECT_EQ(Crc32(p, check.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(p, check.size(), false), 0x340BC6D9u);  // without the final complement
    // With no input the start value 0xFFFFFFFF is only complemented, which gives 0.
    EXPECT_EQ(Crc32(p, 0), 0u);
    // The update runs in pieces.
    std::uint32_t crc = Crc32Update(0xFFFFFFFFu, p, 4);
    // The running value goes on uncomplemented between pieces; the complement is applied once, at
    // the end.
    crc = Crc32Update(crc, p + 4, 5);
    EXPECT_EQ(~crc, 0xCBF43926u);
    // The reflected table of 0xEDB88320.
    EXPECT_EQ(Crc32Table()[0], 0u);
    EXPECT_EQ(Crc32Table()[1], 0x77073096u);
    // Index 128 has only bit 7 set. Seven shifts bring it to bit 0 and the eighth folds in the
    // polynomial, so the entry is the polynomial itself.
    EXPECT_EQ(Crc32Table()[128], 0xEDB88320u);
    EXPECT_EQ(Crc32Table()[255], 0x2D02EF8Du);
}

TEST(Helpers, Crc16Msb8005) {
    const std::string check = "123456789";
    const auto* p = reinterpret_cast<const u8*>(check.data());
    EXPECT_EQ(Crc16Msb8005(p, check.size()), 0xFEE8u);  // CRC-16/UMTS
    EXPECT_EQ(Crc16Msb8005(p, 0, 0x4F4E), 0x4F4Eu);      // no bytes: the initial value
    EXPECT_EQ(Crc16Msb8005(p, 9, 0x4F4E), Crc16Msb8005(p + 4, 5, Crc16Msb8005(p, 4, 0x4F4E)));  // in pieces
}

// A finished page of a 16-bit device is pair-swapped exactly when the host's
// flag 8 answers false; 8-bit pages and a missing host are left as built.
TEST(Helpers, HostByteOrderOfBuiltPages) {
    sim::SimHost host;
    const std::vector<u8> built = {0x12, 0x34, 0x56, 0x78, 0x9A};
    struct Case { bool flag; std::uint32_t wordSize; bool swapped; };
    for (const Case c : {Case{false, 2, true}, Case{true, 2, false}, Case{false, 1, false}, Case{true, 1, false}}) {
        host.setHostFlag(8, c.flag);
        std::vector<u8> page = built;
        EXPECT_EQ(ApplyHostByteOrder(&host, c.wordSize, page.data(), static_cast<std::uint32_t>(page.size())), c.swapped);
        const std::vector<u8> want = c.swapped ? std::vector<u8>{0x34, 0x12, 0x78, 0x56, 0x9A} : built;
        EXPECT_EQ(page, want) << "flag " << c.flag << ", word size " << c.wordSize;
    }
    std::vector<u8> page = built;
    EXPECT_FALSE(ApplyHostByteOrder(nullptr, 2, page.data(), 5));
    EXPECT_EQ(page, built);
}

}  // namespace
