// Initialisation: the settings the engine reads, what happens without a scheme
// or a bus driver, unchecked host allocations, and the streaming decision.
#include "test_ops_rig.h"

namespace {

using rig::Rig;
using u32 = std::uint32_t;

// --- settings ----------------------------------------------------------------------------

struct SettingCase {
    const char* name;
    u32 value;
    const char* member;
    u32 expected;
    const char* error;  // null: no error
};

// GoogleTest finds this overload by argument lookup and prints the row as name and value instead
// of raw bytes.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << '"' << c.name << "\" = " << c.value; }

class Settings : public ::testing::TestWithParam<SettingCase> {};

// Maps the member name in a row to the member itself, with flags widened to 0 or 1. An unknown
// name fails the test explicitly, because the 0 returned for it could match a row that expects 0.
u32 Member(rig::Nand& n, const std::string& m) {
    if (m == "m_BlkBadMax") return n.m_BlkBadMax;
    if (m == "m_BadBlkmarkOffset") return n.m_BadBlkmarkOffset;
    if (m == "m_VerifyPageStep") return n.m_VerifyPageStep;
    if (m == "m_NumExtraIDs") return n.m_NumExtraIDs;
    if (m == "m_bFill00InitialBB") return n.m_bFill00InitialBB;
    if (m == "m_bCheckBBMarkInDataFile") return n.m_bCheckBBMarkInDataFile;
    if (m == "m_bNoSafetyIDCheck") return n.m_bNoSafetyIDCheck;
    ADD_FAILURE() << "unknown member " << m;
    return 0;
}

TEST_P(Settings, TakeValidValuesIgnoreOrRefuseTheOthers) {
    const SettingCase& c = GetParam();
    Rig r;
    // Errors are recorded instead of thrown, so initialisation runs to its end and the member can
    // be read even when the value was refused.
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    r.host().setValue(c.name, c.value);
    // The zero-fill row needs a job that is not a program job, otherwise the setting would be
    // accepted and no error raised.
    if (std::string(c.name) == "Fill00 to Initial BB") r.host().setJobType(2);  // a verify job
    auto& n = r.init();
    EXPECT_EQ(c.expected, Member(n, c.member));
    if (c.error != nullptr) {
        EXPECT_TRUE(r.raised(553, c.error)) << testing::PrintToString(r.errors());
    } else {
        EXPECT_TRUE(r.errors().empty()) << testing::PrintToString(r.errors());
    }
}

// An ignored value leaves the default and raises nothing: 1024 bad blocks keeps 20, while 1023 is
// taken. A verify level becomes a page step of 100 / level, so 25 gives 4; the refused 75 keeps
// step 1 and raises an error. A flag setting of 3 is stored as 1. In the last row the member is
// one the setting does not touch, so the error text carries the test.
INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    ::testing::Values(
        SettingCase{"BB: max allowed", 1024, "m_BlkBadMax", 20, nullptr},  // the block count: ignored
        SettingCase{"BB: max allowed", 1023, "m_BlkBadMax", 1023, nullptr},
        SettingCase{"BB: mark position", 64, "m_BadBlkmarkOffset", 0, nullptr},  // the spare words: ignored
        SettingCase{"BB: mark position", 5, "m_BadBlkmarkOffset", 5, nullptr},
        SettingCase{"Verify Level", 100, "m_VerifyPageStep", 1, nullptr},
        SettingCase{"Verify Level", 50, "m_VerifyPageStep", 2, nullptr},
        SettingCase{"Verify Level", 25, "m_VerifyPageStep", 4, nullptr},
        SettingCase{"Verify Level", 10, "m_VerifyPageStep", 10, nullptr},
        SettingCase{"Verify Level", 75, "m_VerifyPageStep", 1, "Unexpected setting for Verify Level"},
        SettingCase{"extra ID: check extra IDs", 11, "m_NumExtraIDs", 0, nullptr},
        SettingCase{"extra ID: check extra IDs", 2, "m_NumExtraIDs", 2, nullptr},
        SettingCase{"Check BB Marker In DataFile", 0, "m_bCheckBBMarkInDataFile", 0, nullptr},
        SettingCase{"forcely close safety ID check", 3, "m_bNoSafetyIDCheck", 1, nullptr},
        // Zeros may only be written by a program job; the flag stays clear otherwise.
        SettingCase{"Fill00 to Initial BB", 1, "m_bFill00InitialBB", 0,
                    "\"Fill00 to Initial BB\" can only be used in Program Job"},
        SettingCase{"Error bits allowed in one page", 15, "m_bCheckBBMarkInDataFile", 1,
                    "Error bits allowed per page exceeds maximum of 14"}));

TEST(Initialize, WithoutSettingsTheDefaultsHold) {
    Rig r;
    auto& n = r.init();
    EXPECT_TRUE(r.errors().empty());
    EXPECT_EQ(20u, n.m_BlkBadMax);
    EXPECT_EQ(0u, n.m_NumExtraIDs);
    EXPECT_TRUE(n.m_bCheckBBMarkInDataFile);
    EXPECT_FALSE(n.m_bNoSafetyIDCheck);
    ASSERT_NE(nullptr, n.m_pMarkPage);
    // The mark page starts out all 0xFF, the value that leaves NAND cells unprogrammed.
    for (u32 i = 0; i < n.m_PageBytes; ++i) ASSERT_EQ(0xFF, n.m_pMarkPage[i]);
    // With no extra identifiers asked for, the line that lists them must be missing from the log.
    EXPECT_FALSE(r.host().eventLogContains("check #"));
    EXPECT_TRUE(r.host().eventLogContains("BITS[31~12] == block index"));
}

// Two identifiers are asked for but only the first has a value. The setting names count from 1 and
// the array from 0, so "1th" lands in m_ExtraID[0]; the unset second one reads 0xFFFF and is still
// listed in the log.
TEST(Initialize, ExtraIdentifiersArePostedWithTheirValues) {
    Rig r;
    r.host().setValue("extra ID: check extra IDs", 2);
    r.host().setValue("extra ID: 1th ID value", 0x1234);
    auto& n = r.init();
    EXPECT_EQ(0x1234, n.m_ExtraID[0]);
    EXPECT_EQ(0xFFFF, n.m_ExtraID[1]);
    EXPECT_TRUE(r.host().eventLogContains("check #2 extra IDs: _0x1234_0xFFFF"));
}

TEST(Initialize, TheSmallPageMarkPatternFollowsTheMarkSettings) {
    Rig r;
    // Geometry, bus width and mark settings all have to be in place before Initialize, which
    // derives the pattern from them.
    r.parms.DataWidth = 16;
    r.params.MainWords = 256;
    r.params.SpareWords = 8;
    r.host().setValue("BB: mark position", 5);
    r.host().setValue("BB: mark mask", 0xFF00);
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    auto& n = r.build();
    n.Initialize();
    // The other entries must be zero. The mark position 5 selects entry 5, so moving the mark
    // moves the 4 with it, while the final entry is 0x000F.
    std::vector<std::uint16_t> expected(33, 0);
    expected[5] = 4;  // the low byte, OR
    expected[32] = 0x000F;
    EXPECT_EQ(expected, std::vector<std::uint16_t>(std::begin(n.default_BBmark_16bitsmallpage),
                                                   std::end(n.default_BBmark_16bitsmallpage)));
    EXPECT_EQ(0xFF00, n.m_BBMarkCompMask);
}

// --- no scheme, no bus driver ------------------------------------------------------------------------

TEST(Initialize, AMissingSchemeSettingFailsInitializeAndEveryLaterOperation) {
    // The same failure is run in both host error modes. When errors return, Initialize comes back
    // and the object stays usable enough to refuse later calls; when they throw, the first error
    // leaves Initialize as an exception.
    for (const bool returns : {true, false}) {
        SCOPED_TRACE(returns);
        Rig r;
        r.host().removeSetting("Bad block handling type");
        if (returns) r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        auto& n = r.build();
        if (returns) {
            n.Initialize();
        } else {
            EXPECT_THROW(n.Initialize(), HostErrorAbort);
        }
        EXPECT_TRUE(r.raised(553, "Missing parameter: Bad block handling type"));
        if (returns) {
            EXPECT_TRUE(r.raised(553, "Initialization failed"));
            // Cleared so that the list below counts only the later calls: PowerUp, IDCheck and
            // PowerDown raise one 553 each.
            r.host().clearErrors();
            n.PowerUp();
            EXPECT_FALSE(n.IDCheck());
            n.PowerDown();
            EXPECT_EQ((std::vector<u32>{553, 553, 553}), r.errors());
        } else {
            // The failed state outlives the exception, so calling on after a caught abort raises
            // the error again instead of touching the device.
            EXPECT_THROW(n.PowerUp(), HostErrorAbort);
            EXPECT_THROW(n.IDCheck(), HostErrorAbort);
            EXPECT_TRUE(r.raised(553, "Initialization failed"));
        }
    }
}

TEST(Initialize, NoRoomForTheBusDriverEndsInitialize) {
    Rig r;
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    auto& n = r.build();
    // Takes everything still free in the aligned buffer. This has to come after build and before
    // Initialize, so that the bus driver's allocation is the one that finds no room.
    void* all = LM_Phapi::AlignedBufGet(LM_Phapi::kHeapBytes - LM_Phapi::AlignedBufUsed());
    ASSERT_NE(nullptr, all);
    n.Initialize();
    EXPECT_EQ(nullptr, n.NandAPIGet());
    EXPECT_TRUE(r.raised(553, "Initialization failed"));
    // With no bus driver these calls must return without using its null pointer, and IDCheck has
    // to answer false.
    n.PowerUp();
    n.PowerDown();
    EXPECT_FALSE(n.IDCheck());
    // The buffer is reached through static functions and outlives this test, so the block is given
    // back by hand.
    LM_Phapi::AlignedBufFree(all);
}

TEST(Initialize, AMissingMarkPageIsReportedAndTheJobStillRuns) {
    Rig r;
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    // Requests of exactly 2112 bytes fail, which is the size of one page with its spare area, 2048
    // + 64.
    r.host().failAllocSize(2112);
    TestScheme::config().markBadMode = 0;
    // The scheme asks for block 8 to be marked, so the empty program order below comes from the
    // missing page and not from a lack of work.
    TestScheme::config().markBlocks[0] = {8};
    TestScheme::config().markPageCnt = 1;
    r.host().setValue("forcely close safety ID check", 1);
    auto& n = r.initTestScheme();
    EXPECT_EQ(nullptr, n.m_pMarkPage);
    EXPECT_TRUE(r.raised(553, "No enough memory for m_pMarkPage"));
    n.PowerUp();
    n.WriteNewBadBlocks();  // nothing to write the marks from: nothing is written
    EXPECT_TRUE(r.d(0).programOrder().empty());
    n.PowerDown();
}

TEST(Initialize, ASecondInitializeKeepsItsBuffers) {
    Rig r;
    TestScheme::config().preProg = {3, 4};
    auto& n = r.initTestScheme();
    // Taken after the first Initialize. Buffers allocated a second time without reuse or release
    // would raise the number of live blocks.
    const std::size_t live = r.host().liveBlocks();
    n.Initialize();
    EXPECT_EQ(live, r.host().liveBlocks());
}

// --- the streaming decision ------------------------------------------------------------------------------

struct StreamCase {
    // The reason picks the one condition the test switches on; the text is what the engine must
    // post for it.
    const char* reason;
    const char* text;  // null: streaming stays available
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.reason; }

class Streaming : public ::testing::TestWithParam<StreamCase> {};

// The rows start from a board that can stream and change one thing each, so a refusal can only
// come from the reason under test. The static flag, the answer to the support query and the event
// log have to agree.
TEST_P(Streaming, EachReasonPostsItsTextAndTurnsStreamingOff) {
    const StreamCase& c = GetParam();
    sim::SimProgrammer::Options opt;
    opt.fpga.version = 0xF117;  // a board that can stream
    Rig r(opt);
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    // A reason that matches no branch changes nothing, which is how "none" works. A misspelt one
    // would leave streaming on and fail at the flag below.
    const std::string reason = c.reason;
    if (reason == "skip free pages") r.host().setValue("Skip Free Pages", 1);
    if (reason == "skip last free space") r.host().setValue("Skip Last Free Space", 1);
    if (reason == "hardware ECC") r.host().setValue("Hardware ECC", 1);
    if (reason == "scheme ECC") TestScheme::config().onChipEcc = 0x0F;
    if (reason == "dies") r.parms.AlgOptions |= 0x100;
    if (reason == "setting") r.host().setValue("Disable Quick-Lance", 1);
    auto& n = r.initTestScheme();
    if (c.text == nullptr) {
        EXPECT_FALSE(StdNand::bDisable_QL);
        EXPECT_TRUE(n.IsSupported(AlgorithmTypes::ALG_SUPPORT_QL, nullptr));
        // The warning about bad-block marks is posted only while streaming stays available; the
        // other branch requires it to be absent.
        EXPECT_TRUE(r.host().eventLogContains("WARNNING: Quick-Lance can't fully support checking BB mark"));
    } else {
        EXPECT_TRUE(StdNand::bDisable_QL);
        EXPECT_FALSE(n.IsSupported(AlgorithmTypes::ALG_SUPPORT_QL, nullptr));
        EXPECT_TRUE(r.host().eventLogContains(c.text)) << testing::PrintToString(r.host().eventLog());
        EXPECT_FALSE(r.host().eventLogContains("WARNNING: Quick-Lance"));
    }
}

// Both skip settings post the same text, and so do both sources of ECC, so the text alone does not
// tell which of the two was on.
INSTANTIATE_TEST_SUITE_P(
    Reasons, Streaming,
    ::testing::Values(StreamCase{"none", nullptr},
                      StreamCase{"skip free pages", "Disable QL as Skip Free Pages enabled.\n"},
                      StreamCase{"skip last free space", "Disable QL as Skip Free Pages enabled.\n"},
                      StreamCase{"hardware ECC", "Disable QL as On-Chip ECC enabled.\n"},
                      StreamCase{"scheme ECC", "Disable QL as On-Chip ECC enabled.\n"},
                      StreamCase{"dies", "Disable QL as Multi-Dies not supported yet\n"},
                      StreamCase{"setting", "Disable QL as special feature disabled it\n"}));

}  // namespace

// The free-page table holds one bit per image page, rounded up to whole bytes:
// 3 blocks of 5 pages need 2 bytes, not 15 / 8 = 1.
TEST(Initialize, TheFreePageTableRoundsItsBitsUpToWholeBytes) {
    Rig r;
    r.params.ImgBlocks = 3;
    r.params.PagesPerBlock = 5;
    r.host().setValue("Skip Free Pages", 1);
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    // The failing size is the probe: (15 + 7) / 8 = 2, so a correctly rounded request hits it and
    // raises the error. A request for 1 byte would succeed and leave no error to find.
    r.host().failAllocSize(2);
    r.init();
    EXPECT_TRUE(r.raised(553, "No enough space for m_pPageFreeStatus"));
}

namespace {

// --- a setting refused after the scheme is built ------------------------------------------------

struct LateRefusal {
    const char* name;
    u32 value;
    const char* error;
};

class LateRefusals : public ::testing::TestWithParam<LateRefusal> {};

// A host that ends Initialize at the refusal leaves the rest of the set-up (the
// die table among it) undone: every later operation refuses cleanly. A host that
// returns lets Initialize run to its end, and the job runs.
TEST_P(LateRefusals, EndInitializeAndEveryLaterOperationRefusesOrTheJobRuns) {
    const LateRefusal c = GetParam();
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        ops::OpsRig r;
        r.image = ops::makeImage(1, 7);
        r.selectImageOnly();
        r.host().setJobType(2);  // a verify job: the zero fill is refused there
        r.host().setValue(c.name, c.value);
        if (!throws) r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        auto& n = r.build();
        if (throws) {
            EXPECT_THROW(n.Initialize(), HostErrorAbort);
        } else {
            n.Initialize();
        }
        EXPECT_TRUE(r.raised(553, c.error));
        r.host().clearErrors();
        if (throws) {
            EXPECT_THROW(n.PowerUp(), HostErrorAbort);
            EXPECT_THROW(r.program(), HostErrorAbort);
            EXPECT_THROW(n.PowerDown(), HostErrorAbort);
            EXPECT_EQ((std::vector<u32>{553, 553, 553}), r.errors());
            EXPECT_TRUE(r.raised(553, "Initialization failed"));
            EXPECT_TRUE(r.d(0).blockErased(0));
        } else {
            n.PowerUp();
            EXPECT_EQ(0, r.program());
            n.PowerDown();
            EXPECT_TRUE(r.errors().empty());
            EXPECT_EQ(ops::imagePage(r.image, 0, 3), r.d(0).pageBytes(0, 3));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LateRefusals,
    ::testing::Values(LateRefusal{"Error bits allowed in one page", 15, "exceeds maximum of 14"},
                      LateRefusal{"Verify After Programming", 2, "Unexpected setting for Verify After Programming"},
                      LateRefusal{"Verify Level", 75, "Unexpected setting for Verify Level"},
                      LateRefusal{"Fill00 to Initial BB", 1, "can only be used in Program Job"}),
    [](const ::testing::TestParamInfo<LateRefusal>& p) { return "Case" + std::to_string(p.index); });

}  // namespace
