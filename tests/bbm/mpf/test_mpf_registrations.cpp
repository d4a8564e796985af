// Every partition scheme's registration: the class it builds, its debug lines at
// construction, initialisation and destruction, and the host memory it gives
// back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <typeinfo>

#include "BuildAnnouncement.h"

#include "mpf/BBMgr_BH200_Broadcom.h"
#include "mpf/BBMgr_GenericMPF.h"
#include "mpf/BBMgr_MPF_BTTS.h"
#include "mpf/BBMgr_NFC_ECC_Multiple_Partition.h"
#include "mpf/BBMgr_QMPBRCMECC.h"
#include "mpf/BBMgr_QualcommMPF.h"
#include "mpf/BBMgr_SkipMPF.h"
#include "mpf/BBMgr_SkipMPF_No_OMAP.h"
#include "mpf/BBMgr_SkipMPF_OMAP.h"
#include "mpf/BBMgr_SkipMPF_V21.h"
#include "mpf/BBMgr_X-Loader_Skip.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::HasSubstr;

struct Registration {
    u32 id;
    const char* name;
    const std::type_info& type;
    bool smp;                ///< the scheme reads the SMP form (else QMP)
    const char* buildLines;  ///< debug text of construction and Initialize
    std::string dtorLines;
    bool attribute = false;  ///< the QMP form with "QMP Partition N Attribute"
};

constexpr const char* kQualcommTail = "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
constexpr const char* kSkipTail = "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n";

std::string Lines(const char* first, const char* tail) { return std::string(first) + tail; }

class MpfRegistration : public ::testing::TestWithParam<Registration> {};

TEST_P(MpfRegistration, BuildsItsClassWithItsLinesAndGivesEveryHostBufferBack) {
    const Registration& r = GetParam();
    bench::BenchHost host;
    host.setValue("Bad block handling type", r.id);
    if (r.smp) {
        SetSmp(host, {InPages({0, 99, 90})});
    } else {
        SetQmp(host, {{0, 99, 90}}, 16, r.attribute ? std::optional<u32>(0) : std::nullopt);
    }
    host.setWorkSpaceSize(64 * 2112);
    BadBlockMgr::BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 2048, 64, &host, 8, 0, 0, 0, 0, 0};
    const std::size_t live = host.liveBlocks();
    bbmgr_platform::RecentDebugWritesClear();
    BadBlockMgr* scheme = BadBlockMgr::Construct(&p);
    ASSERT_NE(scheme, nullptr);
    scheme->Initialize();
    EXPECT_EQ(typeid(*scheme), r.type);
    EXPECT_THAT(host.eventLog(), ::testing::Contains(std::string("Bad blocking scheme = ") + r.name));
    EXPECT_THAT(DebugText(), HasSubstr(r.buildLines));
    EXPECT_TRUE(host.errors().empty());
    bbmgr_platform::RecentDebugWritesClear();
    scheme->DeleteObj();
    EXPECT_EQ(host.liveBlocks(), live);
    EXPECT_EQ(DebugText(), r.dtorLines);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, MpfRegistration,
    ::testing::Values(
        Registration{26, "Qualcomm Multiple Partition style", typeid(BBMgr_QualcommMPF), false, "",
                     Lines("BBMgr_QualcommMPF: dtor\n", kQualcommTail)},
        Registration{86, "BroadCom XOR Remapping", typeid(BBMgr_BH200_Broadcom), false,
                     "m_dev_blocks = 1024, m_dwStartOffset = 0x18000000\n",
                     Lines("BBMgr_BH200_Broadcom: dtor\n", kQualcommTail)},
        Registration{256, "Harman Multiple Partition V3 Qoros", typeid(BBMgr_QualcommMPF), false, "",
                     Lines("BBMgr_QualcommMPF: dtor\n", kQualcommTail)},
        Registration{167, "Harman Multiple Partition V2.1", typeid(BBMgr_QualcommMPF), false, "",
                     Lines("BBMgr_QualcommMPF: dtor\n", kQualcommTail)},
        Registration{231, "QMP with BRCM ECC", typeid(BBMgr_QMP_BRCM_ECC), false,
                     "BBMgr_QMP_BRCM_ECC construct\nBBMgr_QMP_BRCM_ECC Initialize()\n",
                     Lines("BBMgr_QMP_BRCM_ECC Destruct()\nBBMgr_QualcommMPF: dtor\n", kQualcommTail)},
        Registration{116, "Generic Multiple Partition", typeid(BBMgr_GenericMPF), false, "",
                     Lines("BBMgr_GenericMPF: dtor\n", kQualcommTail)},
        Registration{114, "X-Loader Skip", typeid(BBMgr_XLoader_Skip), false, "",
                     Lines("BBMgr_GenericMPF: dtor\n", kQualcommTail)},
        Registration{129, "NFC MPF", typeid(BBMgr_NFC_ECC_Multiple_Parition), false, "",
                     Lines("BBMgr_GenericMPF: dtor\n", kQualcommTail)},
        Registration{66, "Skip with Partition style", typeid(BBMgr_SkipMPF), true, "",
                     Lines("BBMgr_SkipMPF: dtor\n", kSkipTail)},
        Registration{120, "Skip with Partition style", typeid(BBMgr_SkipMPF_OMAP), true, "",
                     Lines("BBMgr_SkipMPF_OMAP: dtor\n", kSkipTail)},
        Registration{149, "Skip with Partition style", typeid(BBMgr_SkipMPF_No_OMAP), true, "",
                     Lines("BBMgr_SkipMPF_No_OMAP: dtor\n", kSkipTail)},
        Registration{215, "Skip with Partition V21 style", typeid(BBMgr_SkipMPF_V21), true, "",
                     Lines("BBMgr_SkipMPF_V21: dtor\n", kSkipTail)},
        Registration{237, "Skip MPF BTSS", typeid(BBMgr_MPF_BTTS), false, "",
                     Lines("BBMgr_MPF_BTTS: dtor\n", kQualcommTail), true}),
    [](const auto& p) { return std::to_string(p.param.id); });

// The first line of the schemes that announce their build carries the
// module's own build stamp (the one the signature block carries), not a
// stand-in date.
TEST(MpfRegistration, TheBuildAnnouncementCarriesTheModulesBuildDateAndTime) {
    const bbmgr::BuildStamp stamp = bbmgr::ModuleBuildStamp();
    EXPECT_TRUE(std::regex_match(stamp.date, std::regex(R"([A-Z][a-z]{2} [ 0-3][0-9] [0-9]{4})"))) << stamp.date;
    EXPECT_TRUE(std::regex_match(stamp.time, std::regex(R"([0-9]{2}:[0-9]{2}:[0-9]{2})"))) << stamp.time;
    EXPECT_NE(stamp.date, "Jan 01 1970");
    const std::string on = " was built on " + stamp.date + " " + stamp.time;
    const struct {
        u32 id;
        const char* setting;
        std::string line;
    } cases[] = {
        {173, nullptr, "BBMgr_GMPF_NFC_IMX_ECC_BBT" + on},
        {234, "BBT Enabled", "BBMgr_MPF_MECC" + on + "    Bbt-P?:0 dbg:1"},
        {257, "Internal ECC Starting Block #", "BBMgr_MPF_IECC" + on + "  Int. ECC Block# :0 dbg:1"},
        {284, nullptr, "BBMgr_MPF_DaVinci" + on + "    Bbt-P?:50 dbg:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        bench::SchemeBench b(c.id);
        SetQmp(b, {{0, 19, 10}, {20, 1023, 900}});
        if (c.setting != nullptr) b.setting(c.setting, 0);
        ASSERT_TRUE(b.build());
        EXPECT_THAT(b.host().eventLog(), ::testing::Contains(c.line));
    }
}

}  // namespace
