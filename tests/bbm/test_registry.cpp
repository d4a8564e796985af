// The scheme registry: registrations, the listing, construction by unique ID,
// the lookups of composite schemes and the object buffer's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "BBMgrPlatform.h"
#include "BBMgr_None.h"
#include "BadBlockMgr.h"
#include "SchemeBench.h"
#include "TestScheme.h"

namespace {

using u32 = std::uint32_t;

/// The schemes this build implements: unique ID, display name, file name.
/// Each scheme issue adds its registrations here.
struct Registered {
    // The value that the setting "Bad block handling type" must hold to select the scheme.
    u32 id;
    const char* name;
    // Compared as text with the file name in the listing, so it keeps the relative form with a
    // backslash.
    const char* file;
};
const Registered kImplemented[] = {
    {0, "None", "..\\BBMgr_None"},
    {1, "Skip Bad Blocks", "..\\BBMgr_Skip"},
    {6, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm"},
    {9, "Qualcomm MSM6100 EFS style", "..\\BBMgr_QualcommEFS"},
    {11, "File System style", "..\\BBMgr_FS"},
    {16, "Samsung Windows CE style", "..\\BBMgr_SamMS"},
    {21, "1000 Logical Block Skip", "..\\BBMgr_1000_Logical_Block_Skip"},
    {23, "Thales Navigation Skip", "..\\BBMgr_Thales_Nav_Skip"},
    {26, "Qualcomm Multiple Partition style", "..\\BBMgr_QualcommMPF"},
    {28, "Samsung GBBM2_UPCB", "..\\BBMgr_GBBM2_UPCB"},
    {33, "Samsung GBBM2", "..\\BBMgr_GBBM2"},
    {39, "Skip PalmOne", "..\\BBMgr_Skip_PalmOne"},
    {43, "Qualcomm MSM EFS Skip", "..\\BBMgr_QualcommSkipEFS"},
    {51, "Voicemate2", "..\\BBMgr_Voicemate2"},
    {53, "Techsonic Mode4 style", "..\\BBMgr_MODE4"},
    {54, "1000 Logical Block Skip 2.0", "..\\BBMgr_1000_Logical_Block_Skip_2"},
    {56, "Qualcomm MSM6280 EFS style", "..\\BBMgr_Qualcomm6280EFS"},
    {60, "Skip with Specail Bad Block Mark", "..\\BBMgr_Skip_BBMark"},
    {65, "Voicemate2", "..\\BBMgr_Voicemate2_1_27"},
    {66, "Skip with Partition style", "..\\BBMgr_SkipMPF"},
    {72, "Techsonic Mode5 style", "..\\BBMgr_MODE5"},
    {75, "BBM ZIMG", "..\\BBMgr_BBM_ZIMG"},
    {76, "Datalight FlashFX Pro 3.0", "..\\BBMgr_Datalight_v3"},
    {77, "Samsung GBBM2.2 For PIA File", "..\\BBMgr_GBBM2_PIA_RFS121"},
    {84, "Skip with DPS", "..\\BBMgr_Skip_DPS"},
    {86, "BroadCom XOR Remapping", "..\\BBMgr_BH200_Broadcom"},
    {88, "Skip_Inventec", "..\\BBMgr_Skip_Inventec"},
    {93, "Palm MultiPartition", "..\\BBMgr_Palm_MultiPartition"},
    {94, "Skip with Required Good Blocks", "..\\BBMgr_Skip_RGB"},
    {95, "GBBM v2.2 for SMD Image Format", "..\\BBMgr_GBBM22_SMDImageFormat"},
    {98, "Skip Bad Blocks for MLC", "..\\BBMgr_Skip_MLC"},
    {99, "MTK File Trans format", "..\\BBMgr_MTK"},
    {105, "Marvell File System", "..\\BBMgr_Marvell"},
    {107, "Skip Bad Blocks within PrivateArea", "..\\BBMgr_Skip_PrivateArea"},
    {108, "Monahans BBM", "..\\BBMgr_Monahans"},
    {111, "Samsung PocketMory Filesystem", "..\\BBMgr_SAM_PocketMory"},
    {112, "AMAX GBBM v2.2", "..\\BBMgr_GBBM22_AMAX"},
    {114, "X-Loader Skip", "..\\BBMgr_X-Loader_Skip"},
    {115, "Qualcomm Multiple Partition v2.1", "..\\BBMgr_QualcommMPF_21"},
    {116, "Generic Multiple Partition", "..\\BBMgr_GenericMPF"},
    {117, "L5000 Multiple Partition style", "..\\BBMgr_L5000_MPF_BBT"},
    {118, "Pantech Bad Block Management", "..\\BBMgr_PantechH9_Skip"},
    {120, "Skip with Partition style", "..\\BBMgr_SkipMPF_OMAP"},
    {127, "PAN No Map style", "..\\BBMgr_PAN_No_Map"},
    {129, "NFC MPF", "..\\BBMgr_NFC_ECC_Multiple_Partition"},
    {134, "Skip_MX31", "..\\BBMgr_Skip_MX31"},
    {136, "Infinion Multiple Partitions style", "..\\BBMgr_InfinionMPF"},
    {138, "Skip bad blocks MLC2", "..\\BBMgr_Skip_MLC2"},
    {139, "Skip bad blocks MLC3", "..\\BBMgr_Skip_MLC3"},
    {140, "BBM_ReadBack", "..\\BBMgr_ReadBack"},
    {141, "TI X-Loader and FFX3.0", "..\\BBMgr_TI_XL_FFX3"},
    {142, "FlashFX Pro 3.0 with MarvelECC", "..\\BBMgr_Datalight_v3_MVECC"},
    {146, "EMP File System for SDKR2A", "..\\BBMgr_EMP_SDKR2A"},
    {148, "WSP NAND Training", "..\\BBMgr_MTK_WSP"},
    {149, "Skip with Partition style", "..\\BBMgr_SkipMPF_No_OMAP"},
    {150, "Magellan Navigation large blocks", "..\\BBMgr_Magellan_Nav_Skip"},
    {152, "BBM ICERA", "..\\BBMgr_ICERA"},
    {153, "Multiple Parition Skip for MLC", "..\\BBMgr_SkipMPF_MLC"},
    {154, "Humax Multiple Partition style", "..\\BBMgr_HumaxHDRMPF"},
    {156, "Mixed style Multiple Partition", "..\\BBMgr_MixedStyleMPF"},
    {157, "MTK NAND FDM 4.5", "..\\BBMgr_MTK_FDM45"},
    {160, "Multi-Partition w NFC an BBT", "..\\BBMgr_NFC_GMPF_LinBBT"},
    {163, "ADI With HiFFS System", "..\\BBMgr_HiFFS_ADI"},
    {166, "Skip HCC EFFS", "..\\BBMgr_Skip_HCC_EFFS"},
    {167, "Harman Multiple Partition V2.1", "..\\BBMgr_HarmanMPF_V21"},
    {169, "PAN No Map Config style", "..\\BBMgr_PAN_No_Map_Config"},
    {172, "XSR with ADI solution", "..\\BBMgr_ADI_XSR"},
    {173, "Generic MPF NFC_IMX_ECC & BBT", "..\\BBMgr_GMPF_NFC_IMX_ECC_BBT"},
    {174, "Motorola NAND", "..\\BBMgr_Motorola_NAND"},
    {176, "Skip bad blocks MLC4", "..\\BBMgr_Skip_MLC4"},
    {177, "Skip_MX51", "..\\BBMgr_Skip_MX51"},
    {178, "MTK WCT/SE2/CS5 Style", "..\\BBMgr_MTK_WCT"},
    {181, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage"},
    {182, "NComputing L300 0.4", "..\\BBMgr_NC_L300_04"},
    {183, "Skip in Partitions with Table", "..\\BBMgr_Skip_Partition_Table"},
    {184, "Multiple Partition Uboot", "..\\BBMgr_MPF_Uboot"},
    {185, "MTK WCT/SE2/CS5 Style V306", "..\\BBMgr_MTK_WCT_V306"},
    {186, "Skip bad blocks MLC5", "..\\BBMgr_Skip_MLC5"},
    {190, "Harman Multiple Partition style", "..\\BBMgr_HarmanMPF"},
    {192, "Skip With Monahans ECC", "..\\BBMgr_Skip_Monahans_ECC"},
    {193, "BCM Rererved Style", "..\\BBMgr_RBA4BCM"},
    {197, "Skip_iMX51_2Kpage", "..\\BBMgr_Skip_iMX51_2Kpage"},
    {201, "Monahans with AtmelECC", "..\\BBMgr_Monahans_AtmelECC"},
    {203, "Mixed style Multiple Partition", "..\\BBMgr_PhoenixSkipType"},
    {206, "Datalight FlashFX Pro 3.3", "..\\BBMgr_Datalight_v33"},
    {208, "FlashFX Pro 3.3 with BCM5892", "..\\BBMgr_Datalight_v33_BCM5892"},
    {209, "Block 0 Only", "..\\BBMgr_Block0Only"},
    {210, "Datalight FlashFX Pro 4.1", "..\\BBMgr_Datalight_v41"},
    {212, "FlashFX Pro 4.1 with OMAP", "..\\BBMgr_Datalight_v41_OMAP"},
    {213, "MTK_MTD_MP", "..\\BBMgr_MTK_MTD_MP"},
    {214, "MTK_MTD_MP", "..\\BBMgr_TD_HIFFS"},
    {215, "Skip with Partition V21 style", "..\\BBMgr_SkipMPF_V21"},
    {217, "Qualcomm Multiple Partition style", "..\\BBMgr_Skip_MPF_OMAP"},
    {218, "HYUNDAI", "..\\BBMgr_HyundaiTelecom"},
    {219, "QMP with Special BB Mark", "..\\BBMgr_QMPwithSpecialBBM"},
    {220, "Generic MPF NFC BBT ECC", "..\\BBMgr_GMPF_NFC_IMX35_BBT"},
    {221, "Harman Multiple Partition V2 style", "..\\BBMgr_HarmanMPF_V2"},
    {222, "Lexmark RBA style", "..\\BBMgr_Lexmark_RBA"},
    {225, "Boot Rom", "..\\BBMgr_BootRom"},
    {227, "Skip_SG_BBT", "..\\BBMgr_Skip_SG_BBT"},
    {228, "SKIP OMAP4FX7500", "..\\BBMgr_SKIP_OMAP4FX7500"},
    {230, "Monahans with InternalECC", "..\\BBMgr_Monahans_InternalECC"},
    {231, "QMP with BRCM ECC", "..\\BBMgr_QMPBRCMECC"},
    {232, "MTK WCT/SE2/CS5 Style V310", "..\\BBMgr_MTK_WCT_V310"},
    {233, "Monahans with InternalECC V2", "..\\BBMgr_Monahans_InternalECC_V2"},
    {234, "MPF MECC", "..\\BBMgr_MPF_MECC"},
    {236, "Monahans_FX41_MIX", "..\\BBMgr_Monahans_FX41_MIX"},
    {237, "Skip MPF BTSS", "..\\BBMgr_MPF_BTTS"},
    {238, "MTK Android Nand Writer 6516", "..\\BBMgr_MTK_Android_NAND_6516"},
    {240, "BBM ICERA 4bit ECC", "..\\BBMgr_ICERA_4bitECC"},
    {242, "Skip With ReedSolomonECC", "..\\BBMgr_Skip_With_ReedSolomonECC"},
    {243, "Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF"},
    {244, "Skip_SG_BBT_MPF", "..\\BBMgr_SG_BBT_MPF"},
    {247, "Skip BBT", "..\\BBMgr_Skip_BBT"},
    {248, "Monahans with BCH ECC", "..\\BBMgr_Monahans_with_BCH_ECC"},
    {249, "Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF_BCH4"},
    {250, "HUMAX UBI Style", "..\\BBMgr_HUMAX_UBI"},
    {251, "Skip BCH24-EC", "..\\BBMgr_Skip_BCH24EC"},
    {252, "Generic MPF NFC IMX25 BBT", "..\\BBMgr_GMPF_NFC_IMX25_BBT"},
    {254, "Skip with Check image ECC", "..\\BBMgr_Skip_with_Check_image_ECC"},
    {256, "Harman Multiple Partition V3 Qoros", "..\\BBMgr_HarmanMPF_V3"},
    {257, "MPF IECC", "..\\BBMgr_MPF_IECC"},
    {259, "Skip with mixed ECC", "..\\BBMgr_Skip_MixedECC"},
    {261, "Skip ECC BL", "..\\BBMgr_Skip_ECC_BL"},
    {262, "Samsung GBBM2 XSR", "..\\BBMgr_Samsung_GBBM2_XSR"},
    {263, "Datalight FlashFX Tera", "..\\BBMgr_Datalight_FlashFX_Tera"},
    {265, "BBM_Visteon", "..\\BBMgr_Visteon"},
    {266, "QMP v2.1 Enhance", "..\\BBMgr_QualcommMPF_21_Enhance"},
    {267, "Skip Avaya", "..\\BBMgr_Skip_Avaya"},
    {270, "Generic MPF IMX27 BBT", "..\\BBMgr_GMPF_NFC_IMX27_BBT"},
    {275, "RBALGE25", "..\\BBMgr_RBA_LGE25"},
    {277, "RBALGE14", "..\\BBMgr_RBA_LGE14"},
    {278, "Skip With 3 ByteECC", "..\\BBMgr_Skip_With_3ByteECC"},
    {279, "Qualcomm V2.1 FlashFXPro 4", "..\\BBMgr_QualcommMPF_21_FlashFX_Pro_4"},
    {280, "RBALGE22", "..\\BBMgr_RBA_LGE22"},
    {281, "Generic MPF NFC IMX28 BBT", "..\\BBMgr_GMPF_NFC_IMX28_BBT"},
    {282, "UBIFS Multiple Partition Style", "..\\BBMgr_UBIFS"},
    {283, "Marvell Multiple Partition style", "..\\BBMgr_MarvellMPF"},
    {284, "MPF - Davinci", "..\\BBMgr_MPF_DaVinci"},
};

/// The product's registrations: every unique ID with its display name. A build
/// registers some or all of them, each once, and nothing else but test schemes.
const std::map<u32, std::string> kProductSchemes = {
    {0, "None"},
    {1, "Skip Bad Blocks"},
    {6, "Qualcomm MSM6100 style"},
    {9, "Qualcomm MSM6100 EFS style"},
    {11, "File System style"},
    {16, "Samsung Windows CE style"},
    {21, "1000 Logical Block Skip"},
    {23, "Thales Navigation Skip"},
    {26, "Qualcomm Multiple Partition style"},
    {28, "Samsung GBBM2_UPCB"},
    {33, "Samsung GBBM2"},
    {39, "Skip PalmOne"},
    {43, "Qualcomm MSM EFS Skip"},
    {51, "Voicemate2"},
    {53, "Techsonic Mode4 style"},
    {54, "1000 Logical Block Skip 2.0"},
    {56, "Qualcomm MSM6280 EFS style"},
    {60, "Skip with Specail Bad Block Mark"},
    {65, "Voicemate2"},
    {66, "Skip with Partition style"},
    {72, "Techsonic Mode5 style"},
    {75, "BBM ZIMG"},
    {76, "Datalight FlashFX Pro 3.0"},
    {77, "Samsung GBBM2.2 For PIA File"},
    {84, "Skip with DPS"},
    {86, "BroadCom XOR Remapping"},
    {88, "Skip_Inventec"},
    {93, "Palm MultiPartition"},
    {94, "Skip with Required Good Blocks"},
    {95, "GBBM v2.2 for SMD Image Format"},
    {98, "Skip Bad Blocks for MLC"},
    {99, "MTK File Trans format"},
    {105, "Marvell File System"},
    {107, "Skip Bad Blocks within PrivateArea"},
    {108, "Monahans BBM"},
    {111, "Samsung PocketMory Filesystem"},
    {112, "AMAX GBBM v2.2"},
    {114, "X-Loader Skip"},
    {115, "Qualcomm Multiple Partition v2.1"},
    {116, "Generic Multiple Partition"},
    {117, "L5000 Multiple Partition style"},
    {118, "Pantech Bad Block Management"},
    {120, "Skip with Partition style"},
    {127, "PAN No Map style"},
    {129, "NFC MPF"},
    {134, "Skip_MX31"},
    {136, "Infinion Multiple Partitions style"},
    {138, "Skip bad blocks MLC2"},
    {139, "Skip bad blocks MLC3"},
    {140, "BBM_ReadBack"},
    {141, "TI X-Loader and FFX3.0"},
    {142, "FlashFX Pro 3.0 with MarvelECC"},
    {146, "EMP File System for SDKR2A"},
    {148, "WSP NAND Training"},
    {149, "Skip with Partition style"},
    {150, "Magellan Navigation large blocks"},
    {152, "BBM ICERA"},
    {153, "Multiple Parition Skip for MLC"},
    {154, "Humax Multiple Partition style"},
    {156, "Mixed style Multiple Partition"},
    {157, "MTK NAND FDM 4.5"},
    {160, "Multi-Partition w NFC an BBT"},
    {163, "ADI With HiFFS System"},
    {166, "Skip HCC EFFS"},
    {167, "Harman Multiple Partition V2.1"},
    {169, "PAN No Map Config style"},
    {172, "XSR with ADI solution"},
    {173, "Generic MPF NFC_IMX_ECC & BBT"},
    {174, "Motorola NAND"},
    {176, "Skip bad blocks MLC4"},
    {177, "Skip_MX51"},
    {178, "MTK WCT/SE2/CS5 Style"},
    {181, "Skip with Atmel BBM Largepage"},
    {182, "NComputing L300 0.4"},
    {183, "Skip in Partitions with Table"},
    {184, "Multiple Partition Uboot"},
    {185, "MTK WCT/SE2/CS5 Style V306"},
    {186, "Skip bad blocks MLC5"},
    {190, "Harman Multiple Partition style"},
    {192, "Skip With Monahans ECC"},
    {193, "BCM Rererved Style"},
    {197, "Skip_iMX51_2Kpage"},
    {201, "Monahans with AtmelECC"},
    {203, "Mixed style Multiple Partition"},
    {206, "Datalight FlashFX Pro 3.3"},
    {208, "FlashFX Pro 3.3 with BCM5892"},
    {209, "Block 0 Only"},
    {210, "Datalight FlashFX Pro 4.1"},
    {212, "FlashFX Pro 4.1 with OMAP"},
    {213, "MTK_MTD_MP"},
    {214, "MTK_MTD_MP"},
    {215, "Skip with Partition V21 style"},
    {217, "Qualcomm Multiple Partition style"},
    {218, "HYUNDAI"},
    {219, "QMP with Special BB Mark"},
    {220, "Generic MPF NFC BBT ECC"},
    {221, "Harman Multiple Partition V2 style"},
    {222, "Lexmark RBA style"},
    {225, "Boot Rom"},
    {227, "Skip_SG_BBT"},
    {228, "SKIP OMAP4FX7500"},
    {230, "Monahans with InternalECC"},
    {231, "QMP with BRCM ECC"},
    {232, "MTK WCT/SE2/CS5 Style V310"},
    {233, "Monahans with InternalECC V2"},
    {234, "MPF MECC"},
    {236, "Monahans_FX41_MIX"},
    {237, "Skip MPF BTSS"},
    {238, "MTK Android Nand Writer 6516"},
    {240, "BBM ICERA 4bit ECC"},
    {242, "Skip With ReedSolomonECC"},
    {243, "Multi bad block scheme multi partition style"},
    {244, "Skip_SG_BBT_MPF"},
    {247, "Skip BBT"},
    {248, "Monahans with BCH ECC"},
    {249, "Multi bad block scheme multi partition style"},
    {250, "HUMAX UBI Style"},
    {251, "Skip BCH24-EC"},
    {252, "Generic MPF NFC IMX25 BBT"},
    {254, "Skip with Check image ECC"},
    {256, "Harman Multiple Partition V3 Qoros"},
    {257, "MPF IECC"},
    {259, "Skip with mixed ECC"},
    {261, "Skip ECC BL"},
    {262, "Samsung GBBM2 XSR"},
    {263, "Datalight FlashFX Tera"},
    {265, "BBM_Visteon"},
    {266, "QMP v2.1 Enhance"},
    {267, "Skip Avaya"},
    {270, "Generic MPF IMX27 BBT"},
    {275, "RBALGE25"},
    {277, "RBALGE14"},
    {278, "Skip With 3 ByteECC"},
    {279, "Qualcomm V2.1 FlashFXPro 4"},
    {280, "RBALGE22"},
    {281, "Generic MPF NFC IMX28 BBT"},
    {282, "UBIFS Multiple Partition Style"},
    {283, "Marvell Multiple Partition style"},
    {284, "MPF - Davinci"},
};
/// IDs at and above this are the test binaries' own.
constexpr u32 kFirstTestId = 900;

/// The listing as one text, and the writes it came in.
std::string Listing(int* entries, std::vector<std::string>* writes = nullptr) {
    // The captured debug text piles up across calls, so it is cleared first; what is left
    // afterwards comes from this listing alone.
    bbmgr_platform::StandInDebugTextClear();
    *entries = BadBlockMgr::GetAllBBSchemes();
    // The listing arrives in several writes when it is long. Joining them lets a search ignore
    // where one write ends and the next begins.
    std::string all;
    for (const auto& w : bbmgr_platform::StandInDebugWrites()) all += w;
    if (writes != nullptr) *writes = bbmgr_platform::StandInDebugWrites();
    return all;
}

// Builds the expected listing line for one scheme. The ID is padded with a space, not a zero: 0
// gives "0x 0" and 900 gives "0x384".
std::string Line(const char* name, u32 id, const char* file) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "    %-30s\tID=0x%2X  FileName=%-20s\n", name, id, file);
    return buf;
}

// A device that suits the schemes built here: 1024 blocks of 64 pages, 2048 + 64 bytes, 8 bits
// wide. The host is passed as a bare pointer, so it has to live as long as the manager built from
// these values.
BadBlockMgr::BB_SCHEME_PARAMS Params(FlashProgAPI* api) {
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.dev_blocks = 1024;
    p.img_blocks = 1024;
    p.pages_per_blk = 64;
    p.blk_bad_max = 20;
    p.page_size = 2048;
    p.spare_sz = 64;
    p.prog_api_p = api;
    p.dev_width = 8;
    return p;
}

// Registrations that only this test file has.
bool QueryNoName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (q == BadBlockMgr::BB_SUPPORT_UNIQUE_ID) {
        *out = reinterpret_cast<void*>(std::uintptr_t{901});
        return true;
    }
    // Refusing every other question gives a scheme that can be found by its ID but cannot tell its
    // name. The listing and Construct() both have to cope with that.
    return false;
}
// Has an ID and a name but a null constructor, so it passes each lookup and fails only when an
// object is wanted.
constexpr BadBlockMgr::BBSchemeRegistration kNoCtor{"No constructor", 902, "..\\NoCtor", nullptr};
// Registers while this file's globals are initialised. The result is kept so that a test can check
// it: positive means success, -1 means that the registry is full.
const int kRegisteredNoName = BadBlockMgr::AddBBScheme(&QueryNoName);
BBMGR_REGISTER_SCHEME(NoCtor, kNoCtor.unique_id, kNoCtor.name, kNoCtor.file_name, nullptr)
BBMGR_REGISTER_SCHEME(Shared, 903, "Test Scheme again", "..\\TestScheme", &TestScheme::Construct)

template <int N>
bool FillerQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // Each N makes its own function with its own static record, so the fillers have distinct IDs
    // from 1000 upwards and count as separate registrations.
    static constexpr BadBlockMgr::BBSchemeRegistration reg{"Filler scheme", 1000 + N, "..\\Filler", nullptr};
    return BadBlockMgr::AnswerSchemeQuery(reg, q, out);
}
// The fold adds one registration per index: a sequence of 40 registers IDs 1000 to 1039.
template <int... N>
void RegisterFillers(std::integer_sequence<int, N...>) {
    (BadBlockMgr::AddBBScheme(&FillerQuery<N>), ...);
}

// The registry belongs to the process, not to the fixture. SetUp() resets only the test scheme and
// the host, so registrations that one test adds are still there for later tests in the same run.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestScheme::reset();
        // Errors are recorded and control returns to the caller, so a test can look at both the
        // null result and the error. A host left in its default mode ends the operation with
        // HostErrorAbort instead.
        host.setErrorMode(bench::BenchHost::ErrorMode::Return);
    }
    bench::BenchHost host;
};

TEST_F(RegistryTest, EveryImplementedSchemeIsListedOnceAndConstructs) {
    int entries = 0;
    const std::string listing = Listing(&entries);
    // rfind with position 0 can match only at the start, so this checks that the listing begins
    // with the heading.
    EXPECT_EQ(listing.rfind("Registered Bad Blocking schemes are:\n", 0), 0u);
    for (const auto& r : kImplemented) {
        SCOPED_TRACE(r.name);
        const std::string line = Line(r.name, r.id, r.file);
        const auto at = listing.find(line);
        ASSERT_NE(at, std::string::npos) << listing;
        // Searching again from one character past the first hit finds a second copy if there is
        // one.
        EXPECT_EQ(listing.find(line, at + 1), std::string::npos) << "listed twice";

        BadBlockMgr::BBSchemeQuery q = nullptr;
        // The same scheme is reached in two ways: by its ID through the callback lookup here, and
        // through the host setting below. Both must lead to the same name.
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(r.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, r.name);

        host.setValue("Bad block handling type", r.id);
        // The comparison below is for the whole log, so lines from the scheme before must be gone.
        host.clearEventLog();
        auto p = Params(&host);
        BadBlockMgr* m = BadBlockMgr::Construct(&p);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(host.eventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + r.name});
        EXPECT_EQ(m->m_dev_blocks, 1024u);
        EXPECT_EQ(m->m_prog_api_p, &host);
        // Managers live in the object buffer, which has limited room and releases the last object
        // first, so each one is given back before the next is built.
        m->DeleteObj();
    }
    EXPECT_TRUE(host.errors().empty());
}

TEST_F(RegistryTest, EveryRegistrationIsTheProductsOwnListedOnceAndConstructs) {
    EXPECT_EQ(kProductSchemes.size(), 139u);
    int entries = 0;
    const std::string listing = Listing(&entries);
    std::map<u32, int> seen;
    std::size_t pos = listing.find('\n') + 1;
    while (pos < listing.size()) {
        const std::size_t end = listing.find('\n', pos);
        const std::string line = listing.substr(pos, end - pos);
        pos = end + 1;
        const auto tab = line.find("\tID=0x");
        if (line.rfind("    ", 0) != 0 || tab == std::string::npos) continue;  // an error line
        std::string name = line.substr(4, tab - 4);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        const u32 id = static_cast<u32>(std::stoul(line.substr(tab + 6, line.find("  FileName=") - tab - 6), nullptr, 16));
        if (id >= kFirstTestId) continue;
        SCOPED_TRACE(line);
        ++seen[id];
        const auto it = kProductSchemes.find(id);
        ASSERT_NE(it, kProductSchemes.end()) << "not a product ID";
        EXPECT_EQ(name, it->second);
        const bool pinned = std::any_of(std::begin(kImplemented), std::end(kImplemented),
                                        [id = id](const Registered& r) { return r.id == id; });
        EXPECT_TRUE(pinned) << "built but not in kImplemented: add the scheme there";
        EXPECT_NE(line.find("  FileName=..\\"), std::string::npos) << "file name as a relative path";

        bench::BenchHost h;
        h.setErrorMode(bench::BenchHost::ErrorMode::Return);
        h.setValue("Bad block handling type", id);
        auto p = Params(&h);
        BadBlockMgr* m = BadBlockMgr::Construct(&p);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(h.eventLog().at(0), "Bad blocking scheme = " + it->second);
        m->DeleteObj();
    }
    for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << "ID " << id << " registered " << n << " times";
    EXPECT_TRUE(seen.count(0) == 1);
}

TEST_F(RegistryTest, ListingLinesAndQueryFailures) {
    int entries = 0;
    const std::string listing = Listing(&entries);
    // At least None and this binary's registrations 900 to 903.
    EXPECT_GE(entries, 5);
    // The exact line format, the ID padded to two characters.
    EXPECT_NE(listing.find("    None                          \tID=0x 0  FileName=..\\BBMgr_None       \n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find(Line("Test Scheme", 900, "..\\TestScheme")), std::string::npos);
    // Three hexadecimal digits exceed the width of two, so no padding space appears.
    EXPECT_NE(listing.find("\tID=0x384  "), std::string::npos);  // 900
    // A registration that cannot tell its name takes an error line.
    EXPECT_NE(listing.find("Error querying BadBlocking Scheme\n"), std::string::npos);
    EXPECT_GT(kRegisteredNoName, 0);
}

TEST_F(RegistryTest, ListingIsFlushedAt1024Characters) {
    // Enough registrations for several writes (this process only).
    RegisterFillers(std::make_integer_sequence<int, 40>{});
    int entries = 0;
    std::vector<std::string> writes;
    const std::string listing = Listing(&entries, &writes);
    ASSERT_GE(writes.size(), 3u);
    std::size_t total = 0;
    // Leaves out the last write, which holds the remainder and may be of any length.
    for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
        SCOPED_TRACE(i);
        // Every write but the last is flushed as soon as it reaches 1024 characters.
        EXPECT_GE(writes[i].size(), 1024u);
        // The limit is tested after a whole line has been added, so a write can overshoot 1024 by
        // up to one line. The 100 characters leave room for that.
        EXPECT_LT(writes[i].size(), 1024u + 100u);
        total += writes[i].size();
    }
    total += writes.back().size();
    EXPECT_EQ(total, listing.size());
}

TEST_F(RegistryTest, TheRegistryHolds256) {
    int count = 0;
    BadBlockMgr::GetAllBBSchemes();
    int r = 0;
    while ((r = BadBlockMgr::AddBBScheme(&QueryNoName)) > 0) ++count;
    // The loop above adds the same query function again and again. Duplicates are accepted, so
    // only the full table ends it, with -1.
    EXPECT_EQ(r, -1);
    bbmgr_platform::StandInDebugTextClear();
    // One more attempt after clearing the text isolates the message of a single refused
    // registration.
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&QueryNoName), -1);
    ASSERT_EQ(bbmgr_platform::StandInDebugWrites().size(), 1u);
    EXPECT_EQ(bbmgr_platform::StandInDebugWrites()[0],
              "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
    int entries = 0;
    Listing(&entries);
    // Entries that cannot tell their name are counted too; by now they fill much of the table.
    EXPECT_EQ(entries, 256);
}

// Each case fails at a later stage of Construct(), and the line number passed with the error tells
// the stages apart: 395 for a missing setting, 404 for an unknown ID, 409 for a failed name query
// and 417 for a failed construction.
TEST_F(RegistryTest, ConstructErrors) {
    struct Case {
        const char* name;
        std::optional<u32> id;
        const char* settingName;
        u32 line;
        const char* text;
    };
    const Case cases[] = {
        {"missing setting", std::nullopt, nullptr, 395, "Missing parameter: Bad block handling type"},
        {"unsupported", 5, nullptr, 404, "Unsupported Bad block handling type ID=0x 5"},
        {"unsupported, two digits", 0xAB, nullptr, 404, "Unsupported Bad block handling type ID=0xAB"},
        {"own setting name", 7, "My scheme setting", 404, "Unsupported My scheme setting ID=0x 7"},
        {"no name", 901, nullptr, 409, "Error querying BadBlocking Scheme"},
        {"no constructor", 902, nullptr, 417, "Error constructing BadBlocking Scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench::BenchHost h;
        h.setErrorMode(bench::BenchHost::ErrorMode::Return);
        // No ID leaves the setting out. A null settingName stands for the default setting, whose
        // name then also appears in the error text.
        if (c.id) h.setValue(c.settingName ? c.settingName : "Bad block handling type", *c.id);
        auto p = Params(&h);
        EXPECT_EQ(BadBlockMgr::Construct(&p, c.settingName), nullptr);
        // Exactly one error: after a host that returns, Construct() has to stop at the first
        // failure and not run on into the next stage.
        ASSERT_EQ(h.errors().size(), 1u);
        EXPECT_EQ(h.errors()[0].code, 553u);
        EXPECT_EQ(h.errors()[0].line, c.line);
        EXPECT_EQ(h.errors()[0].file, "..\\BadBlockMgr");
        EXPECT_EQ(h.errors()[0].text, c.text);
    }
    // With a host that ends the operation, the error still reaches it and nothing is built.
    bench::BenchHost h;
    // This host keeps its default mode, so the error arrives as an exception and Construct()
    // returns nothing.
    auto p = Params(&h);
    EXPECT_THROW(BadBlockMgr::Construct(&p), HostErrorAbort);
    EXPECT_EQ(h.errorCodes(), std::vector<u32>{553});
}

TEST_F(RegistryTest, ASettingOfItsOwnAndASharedConstructor) {
    // ID 903 shares its constructor with the test scheme's own registration, 900. Nothing is set
    // under the default setting name, so success shows that the name passed to Construct() is the
    // one read.
    host.setValue("Inner scheme", 903);
    auto p = Params(&host);
    BadBlockMgr* m = BadBlockMgr::Construct(&p, "Inner scheme");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, TestScheme::last());
    // The logged name comes from the registration found by the ID, not from the class that was
    // built.
    EXPECT_EQ(host.eventLog(), std::vector<std::string>{"Bad blocking scheme = Test Scheme again"});
    m->DeleteObj();
}

TEST_F(RegistryTest, LookupsOfCompositeSchemes) {
    // Starts with a valid pointer to make the clearing visible: a failed lookup must set it to
    // null, not leave the old value. The name lookup below is checked in the same way.
    BadBlockMgr::BBSchemeQuery q = &QueryNoName;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(5, &q));
    EXPECT_EQ(q, nullptr);

    const char* name = "untouched";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(&QueryNoName, &name));
    EXPECT_EQ(name, nullptr);

    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(902, &q));
    // A marker value that is only compared, never used as a manager. Unlike the two lookups, a
    // failed construction leaves the output as it was.
    BadBlockMgr* out = reinterpret_cast<BadBlockMgr*>(&host);
    auto p = Params(&host);
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(q, &p, &out));  // no construction function
    EXPECT_EQ(out, reinterpret_cast<BadBlockMgr*>(&host));

    // An inner scheme, built and released by its owner.
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0, &q));
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &out));
    ASSERT_NE(out, nullptr);
    EXPECT_NE(dynamic_cast<BBMgr_None*>(out), nullptr);
    // Whoever builds an inner scheme also releases it, through DeleteObj().
    out->DeleteObj();
}

TEST_F(RegistryTest, ObjectsAreReleasedLastFirst) {
    auto p = Params(&host);
    // Calling the static constructors directly goes round the registry and its settings, so the
    // test has only the object buffer in play.
    BadBlockMgr* outer = TestScheme::Construct(&p);
    BadBlockMgr* inner = BBMgr_None::Construct(&p);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // Objects are laid out upwards in the buffer: the second begins no earlier than the end of the
    // first.
    EXPECT_GE(reinterpret_cast<char*>(inner), reinterpret_cast<char*>(outer) + sizeof(TestScheme));
    bbmgr_platform::StandInDebugTextClear();
    // The reverse of the order of construction. An owner that holds an inner scheme has to release
    // that one first and itself last.
    inner->DeleteObj();
    outer->DeleteObj();
    // None writes its own line and then the base's. The test scheme writes only the base's line
    // and records its destructor in its call list instead, hence three lines in all.
    const std::vector<std::string> dtors = {"BBMgr_None: dtor\n", "BadBlockMgr: dtor\n", "BadBlockMgr: dtor\n"};
    EXPECT_EQ(bbmgr_platform::StandInDebugWrites(), dtors);
    EXPECT_EQ(TestScheme::callsOf("dtor").size(), 1u);
    // The storage is free again: the next object takes the first one's place.
    BadBlockMgr* again = BBMgr_None::Construct(&p);
    EXPECT_EQ(reinterpret_cast<char*>(again), reinterpret_cast<char*>(outer));
    again->DeleteObj();
}

TEST_F(RegistryTest, AnExhaustedObjectBufferBuildsNothing) {
    auto p = Params(&host);
    std::vector<BadBlockMgr*> built;
    // The bound only keeps the loop finite; the buffer is expected to run out well before 64
    // objects.
    for (int i = 0; i < 64; ++i) {
        BadBlockMgr* m = BBMgr_None::Construct(&p);
        if (m == nullptr) break;
        built.push_back(m);
    }
    EXPECT_LT(built.size(), 64u);
    EXPECT_FALSE(built.empty());
    // One error for the one construction that failed. The host returns from it, so the constructor
    // function can answer null and the loop ends.
    EXPECT_EQ(host.errorCodes(), std::vector<u32>{31});  // raised by the object buffer
    // Released from the last to the first, as the buffer requires, which leaves it empty for other
    // tests.
    for (auto it = built.rbegin(); it != built.rend(); ++it) (*it)->DeleteObj();
}

TEST_F(RegistryTest, AConstructorEndingWithAnErrorGivesItsStorageBack) {
    // None raises 553 for a mark offset it cannot use; with a host that ends the
    // operation there, the object's storage is returned.
    bench::BenchHost h;
    // An offset setting of 1 needs a large page; with the 512-byte page set below, the constructor
    // of None raises its error.
    h.setValue("Bad Block Marker Offset", 1);
    auto p = Params(&h);
    p.page_size = 512;
    BadBlockMgr* first = nullptr;
    EXPECT_THROW(first = BBMgr_None::Construct(&p), HostErrorAbort);
    // The exception leaves Construct() before the assignment takes place, so the pointer keeps its
    // null.
    EXPECT_EQ(first, nullptr);
    // The host and parameters stay the same; without the setting the constructor has nothing to
    // object to.
    h.removeSetting("Bad Block Marker Offset");
    BadBlockMgr* a = BBMgr_None::Construct(&p);
    BadBlockMgr* b = BBMgr_None::Construct(&p);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    b->DeleteObj();
    a->DeleteObj();
    BadBlockMgr* c = BBMgr_None::Construct(&p);
    // After b and then a are released, the next object takes a's place again, so the buffer is
    // back where it stood before a was built.
    EXPECT_EQ(c, a);
    c->DeleteObj();
}

}  // namespace
