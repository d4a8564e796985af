// Program on the processor path: placement through the scheme on four sockets,
// per-socket data, status reports, free pages, host selection and stop.
#include <gtest/gtest.h>

#include "test_ops_rig.h"

namespace {

using ops::OpsRig;
using Op = AlgorithmTypes::DEV_OP_E;

// --- placement ----------------------------------------------------------------------------------

struct PlacementCase {
    const char* name;
    bool testScheme;  // else None
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// The whole job on four sockets with their own bad blocks: each device must
// hold the image where an independent placement puts it, be erased elsewhere,
// and keep its bad blocks untouched.
TEST_P(Placement, ByteExactOnFourSockets) {
    const bool skip = GetParam().testScheme;
    OpsRig r;
    r.image = ops::makeImage(6, 11);
    // None places block for block, so its bad blocks lie beyond the image.
    const std::vector<std::vector<std::uint32_t>> bad =
        skip ? std::vector<std::vector<std::uint32_t>>{{}, {1}, {3, 4}, {2, 5, 6}}
             : std::vector<std::vector<std::uint32_t>>{{}, {9}, {7, 30}, {100}};
    for (int s = 0; s < 4; ++s)
        for (auto b : bad[s]) r.d(s).setFactoryBad(b);
    r.selectImageOnly();
    auto& n = skip ? r.initTestScheme() : r.init();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(n.BlankCheck(), 0);
    EXPECT_EQ(r.program(), 0);
    EXPECT_EQ(r.verify(), 0);
    n.PowerDown();
    EXPECT_TRUE(r.host().failReports().empty());
    EXPECT_TRUE(r.errors().empty());

    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        std::map<std::uint32_t, std::uint32_t> place;
        std::uint32_t phys = 0;
        for (std::uint32_t log = 0; log < 6; ++log, ++phys) {
            if (skip)
                while (std::count(bad[s].begin(), bad[s].end(), phys)) ++phys;
            place[skip ? phys : log] = log;
        }
        ops::expectPlacement(r.d(s), r.image, place);
        EXPECT_EQ(r.d(s).programOrder().size(), 6u * 64);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, Placement,
                         ::testing::Values(PlacementCase{"None", false}, PlacementCase{"TestScheme", true}),
                         [](const ::testing::TestParamInfo<PlacementCase>& p) { return std::string(p.param.name); });

// --- status reports -------------------------------------------------------------------------------

// A page's status is collected when the next page starts (a block's last page at
// the next block's first, the image's last page at the end), and a failure is
// reported with the failing page's own address, also when the record asks for
// the status right after each page.
struct FailCase {
    std::uint32_t block, page;
    bool statusAtOnce;  // CmdFlags 0x1000
};

class ProgramFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(ProgramFailure, IsReportedWithTheFailingPageAndTheJobGoesOnWhenTheHostAgrees) {
    const FailCase c = GetParam();
    OpsRig r;
    if (c.statusAtOnce) r.parms.CmdFlags |= 0x1000;
    r.image = ops::makeImage(2, 3);
    r.selectImageOnly();
    r.d(1).inject({sim::NandFault::Kind::ProgramFail, c.block, c.page, 0, 0, false});
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(r.program(), 0);
    const auto rep = r.reports(AlgorithmTypes::PROGRAM);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].mask, 0x2);
    EXPECT_EQ(rep[0].address, (c.block << 12) | c.page);
    EXPECT_EQ(rep[0].data, 0xC0);  // ready, not protected, not failed
    // The other sockets went on; socket 1 too, after the host's true answer.
    for (int s = 0; s < 4; ++s) EXPECT_EQ(r.d(s).pageBytes(1, 10), ops::imagePage(r.image, 1, 10));
    EXPECT_TRUE(r.d(1).pageErased(c.block, c.page));
}

INSTANTIATE_TEST_SUITE_P(Pages, ProgramFailure,
                         ::testing::Values(FailCase{0, 5, false}, FailCase{0, 63, false}, FailCase{1, 63, false},
                                           FailCase{0, 5, true}, FailCase{1, 63, true}),
                         [](const ::testing::TestParamInfo<FailCase>& p) {
                             return "Block" + std::to_string(p.param.block) + "Page" + std::to_string(p.param.page) +
                                    (p.param.statusAtOnce ? "StatusAtOnce" : "");
                         });

TEST(ProgramStatus, HostAnsweringFalseEndsTheProgramWithSix) {
    OpsRig r;
    r.image = ops::makeImage(2, 3);
    r.selectImageOnly();
    r.d(1).inject({sim::NandFault::Kind::ProgramFail, 0, 5, 0, 0, false});
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(r.program(), 6);
    ASSERT_EQ(r.reports(AlgorithmTypes::PROGRAM).size(), 1u);
    EXPECT_TRUE(r.d(0).pageErased(0, 7));  // nothing after the failing page's report
}

// --- an image longer than the scheme's logical blocks ----------------------------------------------------

// "Skip Bad Blocks" keeps "BB: max allowed" blocks free at the top: with 1020 of
// 1024 allowed only 4 of the image's 8 blocks are placed. Data past them is
// refused before anything is programmed; an erased tail is left out with a line.
TEST(ImageTail, DataBeyondTheSchemesBlocksIsRefusedAnErasedTailIsLeftOutWithALine) {
    for (const bool data : {true, false}) {
        for (const bool throws : {true, false}) {
            SCOPED_TRACE(std::string(data ? "data" : "erased") + (throws ? " throws" : " returns"));
            OpsRig r;
            r.image = ops::makeImage(8, 11);
            std::fill(r.image.begin() + 4 * ops::kBlockBytes, r.image.end(), 0xFF);
            if (data) r.image[r.image.size() - 100] = 0x00;  // one byte in the last page
            r.selectImageOnly();
            r.host().setValue("Bad block handling type", 1);
            r.host().setValue("BB: max allowed", 1020);
            auto& n = r.init();
            n.PowerUp();
            if (!throws) r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
            if (data && throws) {
                EXPECT_THROW(r.program(), HostErrorAbort);
            } else {
                EXPECT_EQ(data ? 6 : 0, r.program());
            }
            if (data) {
                EXPECT_TRUE(r.raised(41, "User data image size exceeds maximum available size (1081344 bytes "
                                         "provided, 540672 bytes max)"));
                for (int s = 0; s < 4; ++s) EXPECT_TRUE(r.d(s).programOrder().empty()) << s;
            } else {
                EXPECT_TRUE(r.errors().empty());
                EXPECT_TRUE(r.posted("4 erased image blocks beyond the 4 blocks the scheme places are left out"));
                for (int s = 0; s < 4; ++s) EXPECT_EQ(4u * 64u, r.d(s).programOrder().size()) << s;
            }
        }
    }
}

// --- per-socket data, free pages, selection, stop ------------------------------------------------------

TEST(ProgramData, NullPerSocketBufferLeavesThatSocketsPageAlone) {
    OpsRig r;
    r.image = ops::makeImage(1, 5);
    r.selectImageOnly();
    TestScheme::config().pageData = [](TestScheme& self, std::uint32_t blk, std::uint32_t page,
                                       BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data, ImagePageInfo& info) {
        self.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        mode = BadBlockMgr::DATA_MODE_SET;
        if (page == 3) data[2] = nullptr;
    };
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_EQ(r.program(), 0);
    EXPECT_TRUE(r.d(2).pageErased(0, 3));
    EXPECT_EQ(r.d(2).pageBytes(0, 4), ops::imagePage(r.image, 0, 4));
    for (int s : {0, 1, 3}) EXPECT_EQ(r.d(s).pageBytes(0, 3), ops::imagePage(r.image, 0, 3));
    EXPECT_EQ(r.host().activeMask(), 0x0F);  // switched on again after the page
    EXPECT_EQ(r.verify(), 0);
}

TEST(ProgramData, TrailingFreePagesAndUnselectedBlocksGetNoCycles) {
    OpsRig r;
    r.image = ops::makeImage(3, 5);
    for (std::uint32_t p = 61; p < 64; ++p)  // block 0 ends in three free pages
        std::memset(r.image.data() + (std::size_t(p) * ops::kPageBytes), 0xFF, ops::kPageBytes);
    std::memset(r.image.data() + (64 + 63) * std::size_t(ops::kPageBytes), 0xFF, ops::kPageBytes);
    r.selectImageOnly();
    r.host().select(1, 2, false);
    r.host().setValue("Skip Last Free Space", 1);
    auto& n = r.init();
    n.PowerUp();
    r.d(0).clearCounters();
    r.traceOn();
    EXPECT_EQ(r.program(), 0);
    // No address cycle names a page of block 2 (rows 128 to 191: second row byte 0, first 0x80-0xBF).
    const auto cycles = r.addressCycles();
    for (std::size_t k = 0; k + 3 < cycles.size(); ++k)
        if (cycles[k][0] == 0 && cycles[k + 1][0] == 0 && cycles[k + 3][0] == 0) {
            EXPECT_FALSE(cycles[k + 2][0] >= 0x80 && cycles[k + 2][0] < 0xC0) << "cycle " << k;
        }
    for (int s = 0; s < 4; ++s) {
        const auto& order = r.d(s).programOrder();
        EXPECT_EQ(order.size(), 61u + 63u);
        for (auto [b, p] : order) {
            EXPECT_NE(b, 2u);
            if (b == 0) {
                EXPECT_LT(p, 61u);
            }
        }
    }
    // Not a cycle for the free pages: only the programmed pages' data went out.
    EXPECT_EQ(r.d(0).counters().dataInCycles, (61u + 63u) * ops::kPageBytes);
    EXPECT_EQ(r.verify(), 0);
}

// A page whose only data is its very last byte (the last spare byte) is not
// free: both skip settings program it.
TEST(ProgramData, APageWhoseOnlyDataIsItsLastByteIsNotFree) {
    for (const char* setting : {"Skip Free Pages", "Skip Last Free Space"}) {
        SCOPED_TRACE(setting);
        OpsRig r;
        r.image = ops::makeImage(1, 9);
        for (std::uint32_t p = 40; p < 64; ++p)
            std::memset(r.image.data() + std::size_t(p) * ops::kPageBytes, 0xFF, ops::kPageBytes);
        r.image[64 * std::size_t(ops::kPageBytes) - 1] = 0x7F;  // page 63's last byte
        r.image[41 * std::size_t(ops::kPageBytes) - 1] = 0x00;  // page 40's last byte
        r.selectImageOnly();
        r.host().setValue(setting, 1);
        auto& n = r.init();
        n.PowerUp();
        EXPECT_EQ(r.program(), 0);
        const bool everyFree = std::string(setting) == "Skip Free Pages";
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(r.d(s).pageBytes(0, 63), ops::imagePage(r.image, 0, 63)) << s;
            EXPECT_EQ(r.d(s).pageBytes(0, 40), ops::imagePage(r.image, 0, 40)) << s;
            EXPECT_EQ(r.d(s).programOrder().size(), everyFree ? 40u + 2u : 64u) << s;
        }
    }
}

TEST(ProgramData, StopRequestGivesOne) {
    OpsRig r;
    r.image = ops::makeImage(3, 5);
    r.selectImageOnly();
    auto& n = r.init();
    n.PowerUp();
    r.host().stopAfter(1);
    EXPECT_EQ(r.program(), 1);
    EXPECT_FALSE(r.d(0).blockErased(0));
    EXPECT_TRUE(r.d(0).blockErased(1));
}

TEST(ProgramData, WindowBeyondTheSchemesBlocksProgramsNothing) {
    OpsRig r;
    r.image = ops::makeImage(2, 5);
    TestScheme::config().progBlocks = 1;
    auto& n = r.initTestScheme();
    n.PowerUp();
    ImagePageInfo w = r.window();
    w.beg_sector = 1;
    w.num_sectors = 1;
    w.setBegAddr(ops::kBlockBytes);
    w.beg_data_p = r.image.data() + ops::kBlockBytes;
    std::fill(r.image.begin() + ops::kBlockBytes, r.image.end(), 0xFF);  // data there is refused (ImageTail)
    EXPECT_EQ(n.Program(w), 0);
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(r.d(s).programOrder().empty());
}

// The free-page scan belongs to one job: a later job with another image must
// program the pages that the earlier image left free.
TEST(ProgramData, FreePageMapStartsAfreshWithEachJob) {
    OpsRig r;
    r.image = ops::makeImage(1, 5);
    for (std::uint32_t p = 50; p < 64; ++p)
        std::memset(r.image.data() + std::size_t(p) * ops::kPageBytes, 0xFF, ops::kPageBytes);
    r.selectImageOnly();
    r.host().setValue("Skip Free Pages", 1);
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(r.program(), 0);
    EXPECT_TRUE(r.d(0).pageErased(0, 55));
    n.PowerDown();

    r.image = ops::makeImage(1, 6);  // the next job's image fills every page
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.program(), 0);
    EXPECT_EQ(r.verify(), 0);
    EXPECT_EQ(r.d(0).pageBytes(0, 55), ops::imagePage(r.image, 0, 55));
    n.PowerDown();
    EXPECT_TRUE(r.host().failReports().empty());
}

}  // namespace

namespace {

// Blocks the scheme wants written before the main pass: programmed and verified
// once, out of the host's selection for the main pass, selected again when the
// next job powers up.
TEST(PreProgrammed, WrittenOnceAndSelectedAgainForTheNextJob) {
    OpsRig r;
    r.image = ops::makeImage(4, 21);
    r.selectImageOnly();
    r.host().setImage(r.image);
    r.host().setJobInfo(18, std::to_string(r.image.size()));
    TestScheme::config().preProg = {2, 900};  // 900 lies past the image: written as erased bytes
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_EQ(r.program(), 0);
    EXPECT_FALSE(r.host().selected(1, 2));
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(r.d(s).pageBytes(2, 7), ops::imagePage(r.image, 2, 7));
        EXPECT_EQ(r.d(s).programCount(2, 7), 1u);  // the main pass left it alone
        EXPECT_EQ(r.d(s).pageBytes(1, 7), ops::imagePage(r.image, 1, 7));
        EXPECT_TRUE(r.d(s).blockErased(900));
    }
    EXPECT_TRUE(r.posted("PreProgVeriBlocks() LogicBlock 2, ImageSize 0x"));
    EXPECT_EQ(r.verify(), 0);
    n.PowerDown();
    n.PowerUp();
    EXPECT_TRUE(r.host().selected(1, 2));
    EXPECT_FALSE(r.host().selected(1, 900));  // the host's own choice stands
    EXPECT_TRUE(r.host().failReports().empty());
}

// Before the main pass, in the scheme's order: socket 0's first 64 page programs
// are block 2's. A block past the image is written erased and stays selected.
// A block past the image is programmed (erased bytes and the scheme's pages)
// and, like one inside it, kept out of the main pass until power-down: a host
// window that covers the device must not program it twice.
TEST(PreProgrammed, WrittenBeforeTheMainPassAndABlockPastTheImageIsOutOfTheMainPassUntilPowerDown) {
    OpsRig r;
    r.image = ops::makeImage(3, 22);
    r.selectImageOnly();
    r.host().select(1, 900, true);
    r.host().setImage(r.image);
    TestScheme::config().preProg = {2, 900};
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_EQ(r.program(), 0);
    const auto& order = r.d(0).programOrder();
    ASSERT_GE(order.size(), 64u);
    for (std::uint32_t p = 0; p < 64; ++p) EXPECT_EQ(order[p], std::make_pair(2u, p));
    EXPECT_EQ(r.d(0).programCount(2, 0), 1u);
    EXPECT_FALSE(r.host().selected(1, 900));
    EXPECT_TRUE(r.d(0).blockErased(900));
    EXPECT_TRUE(r.host().failReports().empty());
    n.PowerDown();
    EXPECT_TRUE(r.host().selected(1, 900)) << "selected again at power-down";
}

// A block that straddles the image's end holds the image's tail, then erased
// bytes; the image size counts bytes on 8- and 16-bit devices alike (the sector
// table counts bus words).
class PreProgStraddle : public ::testing::TestWithParam<unsigned> {};

TEST_P(PreProgStraddle, HoldsTheImagesTailThenErasedBytes) {
    const unsigned width = GetParam();
    sim::SimProgrammer::Options opt;
    if (width == 16) {
        opt.nand.geometry.busWidth = 16;
        opt.nand.geometry.mainUnits = 1024;
        opt.nand.geometry.spareUnits = 32;
    }
    OpsRig r(opt);
    if (width == 16) {
        r.parms.DataWidth = 16;
        r.params.MainWords = 1024;
        r.params.SpareWords = 32;
        const std::uint32_t words = ops::kBlockBytes / 2;
        for (std::uint32_t b = 0; b < 1024; ++b) SPA_34MS01G200_FBGA63::DevSectors[b] = {b * words, b * words + words - 1};
    }
    r.image = ops::makeImage(3, 23);
    r.selectImageOnly();
    r.host().setImage(r.image);
    const std::uint32_t tail = 3000;  // image bytes in block 2: page 0 and 888 bytes of page 1
    r.host().setJobInfo(18, std::to_string(2 * ops::kBlockBytes + tail));
    TestScheme::config().preProg = {2};
    r.host().setValue("Bad block handling type", TestScheme::kUniqueId);
    auto& n = r.build();
    n.Initialize();
    n.PowerUp();
    EXPECT_EQ(r.program(), 0);
    EXPECT_FALSE(r.host().selected(1, 2));
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.d(s).pageBytes(2, 0), ops::imagePage(r.image, 2, 0));
        auto page1 = ops::imagePage(r.image, 2, 1);
        std::fill(page1.begin() + (tail - ops::kPageBytes), page1.end(), 0xFF);
        EXPECT_EQ(r.d(s).pageBytes(2, 1), page1);
        EXPECT_TRUE(r.d(s).pageErased(2, 2));
        EXPECT_EQ(r.d(s).pageBytes(1, 9), ops::imagePage(r.image, 1, 9));
    }
    EXPECT_TRUE(r.host().failReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Widths, PreProgStraddle, ::testing::Values(8u, 16u),
                         [](const ::testing::TestParamInfo<unsigned>& p) { return "Bus" + std::to_string(p.param); });

// A host without the image size: 553, and neither the pre-programmed blocks nor
// the main pass are written (every block as erased would lose the image).
TEST(PreProgrammed, NoImageSizeRaises553AndProgramsNothing) {
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws ? "throws" : "returns");
        OpsRig r;
        r.image = ops::makeImage(3, 24);
        r.selectImageOnly();
        r.host().setImage(r.image);
        r.host().withholdJobInfo(18);
        TestScheme::config().preProg = {2};
        auto& n = r.initTestScheme();
        n.PowerUp();
        if (!throws) r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        if (throws)
            EXPECT_THROW(r.program(), HostErrorAbort);
        else
            EXPECT_EQ(r.program(), 6);
        EXPECT_TRUE(r.raised(553, "image size"));
        EXPECT_TRUE(r.host().selected(1, 2));
        for (int s = 0; s < 4; ++s) EXPECT_TRUE(r.d(s).programOrder().empty());
    }
}

// A scheme that names more blocks at the first program than at initialisation
// (the flags were taken for one block and 5 spare): every block taken out of the
// selection is put back at power-down.
TEST(PreProgrammed, MoreBlocksThanAtInitialisationAreAllSelectedAgain) {
    OpsRig r;
    r.image = ops::makeImage(8, 25);
    r.selectImageOnly();
    r.host().setImage(r.image);
    TestScheme::config().preProg = {1};
    auto& n = r.initTestScheme();
    TestScheme::last()->cfg.preProg = {0, 1, 2, 3, 4, 5, 6, 7};
    n.PowerUp();
    EXPECT_EQ(r.program(), 0);
    for (std::uint32_t b = 0; b < 8; ++b) EXPECT_FALSE(r.host().selected(1, b)) << b;
    n.PowerDown();
    for (std::uint32_t b = 0; b < 8; ++b) EXPECT_TRUE(r.host().selected(1, b)) << b;
    EXPECT_TRUE(r.host().failReports().empty());
}

}  // namespace

namespace {

// The first-program work runs once per power-up however the first program ends:
// an error that ends it (a bad block mark in the image) does not make the next
// program write the requested marks again.
TEST(ProgramErrors, TheMarksAreWrittenOnceEvenWhenTheFirstProgramEndsWithAnError) {
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        OpsRig r;
        r.image = ops::makeImage(1, 5);
        r.image[2048] = 0x00;  // a bad block mark in page 0's spare area
        r.selectImageOnly();
        TestScheme::config().markBadMode = 0;
        TestScheme::config().markBlocks[0] = {30};
        TestScheme::config().markPageCnt = 1;
        auto& n = r.initTestScheme();
        n.PowerUp();
        if (throws) {
            EXPECT_THROW(r.program(), HostErrorAbort);
        } else {
            r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
            r.program();
        }
        EXPECT_TRUE(r.posted("Datafile has invalid bad block mark: blk=0, page=0"));
        r.image[2048] = 0xFF;
        EXPECT_EQ(0, r.program());
        const auto& order = r.d(0).programOrder();
        EXPECT_EQ(1, std::count(order.begin(), order.end(), std::pair<std::uint32_t, std::uint32_t>{30, 0}));
    }
}

// An error that ends the program while a page is restricted to some sockets
// (here the image's page carries a bad block mark) leaves every socket on.
TEST(ProgramErrors, AbortWhileRestrictedSwitchesTheSocketsBackOn) {
    OpsRig r;
    r.image = ops::makeImage(1, 5);
    r.image[2048] = 0x00;  // a bad block mark in page 0's spare area
    r.selectImageOnly();
    TestScheme::config().pageData = [](TestScheme& self, std::uint32_t blk, std::uint32_t page,
                                       BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data, ImagePageInfo& info) {
        self.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        mode = BadBlockMgr::DATA_MODE_SET;
        data[2] = nullptr;
    };
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_THROW(r.program(), HostErrorAbort);
    EXPECT_TRUE(r.raised(553, "adjustedBBMarkOffset = 0"));
    EXPECT_TRUE(r.posted("Datafile has invalid bad block mark: blk=0, page=0"));
    EXPECT_EQ(r.host().activeMask(), 0x0F);
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(r.d(s).blockErased(0));
}

}  // namespace

// --- on-chip ECC ----------------------------------------------------------------------------------

// The scheme's answer per logical block switches the devices' on-chip ECC, and
// only a change reaches the bus: each device records which pages it programmed
// with its ECC on.
TEST(OnChipEcc, TheDevicesProgramWithTheirEccOnExactlyWhereTheSchemeExpectsIt) {
    struct Case {
        const char* name;
        std::uint32_t scheme;  // 257 from block 3, or 1 (never, unless "Hardware ECC")
        bool hardwareEcc;
    };
    for (const Case c : {Case{"from block 3", 257, false}, Case{"never", 1, false}, Case{"hardware", 1, true}}) {
        SCOPED_TRACE(c.name);
        OpsRig r;
        r.image = ops::makeImage(6, 11);
        r.d(1).setFactoryBad(1);
        r.selectImageOnly();
        r.host().setValue("Bad block handling type", c.scheme);
        r.host().setValue("Internal ECC Starting Block #", 3);
        for (std::uint32_t j = 1; j <= 16; ++j) {
            const std::string n = "QMP Partition " + std::to_string(j) + " ";
            r.host().setValue(n + "Start", j == 1 ? 0 : 0xFFFFFFFFu);
            r.host().setValue(n + "End", j == 1 ? 9 : 0xFFFFFFFFu);
            r.host().setValue(n + "Length", j == 1 ? 6 : 0);
        }
        if (c.hardwareEcc) r.host().setValue("Hardware ECC", 1);
        auto& n = r.init();
        n.PowerUp();
        EXPECT_EQ(n.Erase(), 0);
        EXPECT_EQ(r.program(), 0);
        EXPECT_EQ(r.verify(), 0);
        EXPECT_TRUE(r.host().failReports().empty());
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            std::uint32_t phys = 0;
            for (std::uint32_t log = 0; log < 6; ++log, ++phys) {
                if (s == 1 && phys == 1) ++phys;
                const bool want = c.hardwareEcc || (c.scheme == 257 && log >= 3);
                for (std::uint32_t page : {0u, 63u})
                    EXPECT_EQ(r.d(s).programmedWithOnChipEcc(phys, page), want) << log << " " << page;
            }
            const auto& cmds = r.d(s).counters().commands;
            const auto it = cmds.find(0xEF);
            // 257: on at block 3 of the program, off for the verify's block 0, on at its block 3.
            EXPECT_EQ(it == cmds.end() ? 0u : it->second, c.scheme == 257 ? 3u : c.hardwareEcc ? 1u : 0u);
        }
        n.PowerDown();
    }
}
