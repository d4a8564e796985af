#include <gtest/gtest.h>

#include <vector>

#include "LM_Phapi.h"
#include "SPA_34MS01G200_FBGA63.h"
#include "SimProgrammer.h"
#include "StdNand.h"
#include "lm_alg.h"
#include "ose/DebugText.h"

namespace {

namespace dev = SPA_34MS01G200_FBGA63;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        LmAlgTestReset();
        sim::DebugText::clear();
    }
    void TearDown() override { LmAlgTestReset(); }
    sim::SimProgrammer prog;
};

TEST_F(DeviceTest, DevParmsBytesAsTheHostReadsThem) {
    const std::vector<std::uint8_t> want = {
        0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x02, 0x47,  0x64, 0x00,  0x00, 0x01,  0x00, 0xA1,  0x08, 0x00,
        0x08, 0x40, 0x00, 0x00,  0x00, 0x00, 0x04, 0x00,  0x00, 0x3F,  0x00, 0xB4,  0x03, 0x20,  0x00, 0xAF,
        0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x75, 0x30,  0x00, 0x00, 0x03, 0x20,  0x00, 0x00, 0x00, 0x03,
        0x00, 0x00, 0x80, 0x00,  0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x00, 0x00,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto img = DevParmsImage(dev::DevParms);
    EXPECT_EQ(std::vector<std::uint8_t>(img.begin(), img.end()), want);
}

TEST_F(DeviceTest, PinsAndSectors) {
    const auto pins = DevPinsImage(dev::DevPins, dev::kNumPins);
    ASSERT_EQ(pins.size(), 63u * 8);
    auto entry = [&](int pos) {
        const std::uint8_t* p = &pins[8 * (pos - 1)];
        return std::pair<std::uint32_t, std::uint32_t>((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3],
                                                       (p[4] << 24) | (p[5] << 16) | (p[6] << 8) | p[7]);
    };
    EXPECT_EQ(entry(1), std::make_pair(std::uint32_t(WP), 1u));
    EXPECT_EQ(entry(4), std::make_pair(0x000100A0u, 1u));
    EXPECT_EQ(entry(5), std::make_pair(std::uint32_t(A6), 4u));
    EXPECT_EQ(entry(36), std::make_pair(0x01u, 10u));
    EXPECT_EQ(entry(48), std::make_pair(0x03u, 11u));
    EXPECT_EQ(entry(3), std::make_pair(std::uint32_t(NC), 0u));
    EXPECT_EQ(entry(63), std::make_pair(std::uint32_t(NC), 0u));
    int connected = 0;
    for (int i = 0; i < dev::kNumPins; ++i) connected += dev::DevPins[i].PinMode != 0;
    EXPECT_EQ(connected, 19);

    EXPECT_EQ(dev::DevSectors[0].StartAddr, 0u);
    EXPECT_EQ(dev::DevSectors[0].EndAddr, 0x20FFFu);
    EXPECT_EQ(dev::DevSectors[1023].StartAddr, 1023u * 0x21000);
    EXPECT_EQ(dev::DevSectors[1023].EndAddr + 1, dev::DevParms.DevSize);
    const auto sec = DevSectorsImage(dev::DevSectors, 2);
    EXPECT_EQ(sec, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0x02, 0x0F, 0xFF, 0, 0x02, 0x10, 0, 0, 0x04, 0x1F, 0xFF}));
}

TEST_F(DeviceTest, AlgoCreateBuildsTheObjectInTheBuffer) {
    KTAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    StdNand* nand = static_cast<StdNand*>(FlashAlg64::FromFace(alg));
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    EXPECT_EQ(nand->PageBytesGet(), 2112u);
    EXPECT_EQ(nand->PageWordsGet(), 2112u);
    EXPECT_EQ(nand->BadBlkmarkOffsetGet(), 0u);  // BBMarkOffset 0x8000 on an 8-bit device
    EXPECT_EQ(nand->DataCompMaskGet(), 0xFF00);
    EXPECT_EQ(nand->RawAlgoType(), 0x80000005u);
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    EXPECT_EQ(alg->APITypeGet(), 2u);
    EXPECT_EQ(alg->GetDevParms(), &dev::DevParms);
    EXPECT_EQ(static_cast<FlashAlg*>(nand)->GetNumSectors(), 1024u);
    KTAlgorithm::AlgorithmDestruct(alg);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

TEST_F(DeviceTest, AlgoCreateOnAFullBufferAnswersNullAndLeaksNothing) {
    void* all = LM_Phapi::AlignedBufGet(LM_Phapi::kHeapBytes - 16);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(AlgoCreate(), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    EXPECT_TRUE(sim::DebugText::contains("unable to alloc"));
    EXPECT_FALSE(sim::DebugText::contains("StdNand CtorInit"));
    LM_Phapi::AlignedBufFree(all);
}

}  // namespace
