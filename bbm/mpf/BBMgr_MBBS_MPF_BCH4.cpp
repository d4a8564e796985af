#include "BBMgr_MBBS_MPF_BCH4.h"

#include <cstdio>
#include <cstring>

#include "BBMgrPlatform.h"
#include "Bch4bitsM13.h"
#include "BitErrorCorrector.h"
#include "FlashBbt.h"
#include "mpf/PartitionMap.h"
#include "mpf/ProgramSelection.h"
#include "mpf/TableReadBack.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MBBS_MPF_BCH4";
constexpr const char* kMagic[2] = {flash_bbt::kMainSignature, flash_bbt::kMirrorSignature};
constexpr mpf::u32 kMain = 2048;  // the only main area served
constexpr mpf::u32 kUnits = 4;
constexpr mpf::u32 kUnit = 512;
constexpr mpf::u32 kCode = 8;

/// Corrects the logical table page by the BCH code of each of its four 512-byte
/// quarters (up to two flipped bits each); false when a quarter fails its code.
/// The page is written back as read, so every quarter must be sound, not only the map's.
bool CorrectTable(mpf::u8* page, mpf::u32 codeAt) {
    static const ecc::BitErrorCorrector code(kUnit, kCode, 2, [](const mpf::u8* m, mpf::u8* c) {
        BCH_4bits_m13(m, c, static_cast<int>(kUnit), static_cast<int>(kCode));
    });
    for (mpf::u32 q = 0; q < kUnits; ++q)
        if (code.Correct(page + kUnit * q, page + kMain + codeAt + kCode * q) < 0) return false;
    return true;
}
}  // namespace

BBMGR_REGISTER_SCHEME(MBBS_MPF_BCH4, 249, "Multi bad block scheme multi partition style", kFile,
                      &BBMgr_MBBS_MPF_BCH4::Construct)

BadBlockMgr* BBMgr_MBBS_MPF_BCH4::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_MBBS_MPF_BCH4>(params);
}

void BBMgr_MBBS_MPF_BCH4::Initialize() {
    BadBlockMgr::Initialize();
    InstallMapRules(kFile);
    m_location = m_dev_blocks - 1;
    bool usable = ReadSettings();
    if (usable) {
        m_deselected = mpf::SelectGapsAndTail(*this, m_table);
        char text[96];
        // The table's two logical blocks are programmed whatever the host chose.
        for (u32 j = 0; j < 2; ++j) {
            const u32 blk = m_dev_blocks - j - 1;
            if (m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, blk)) {
                std::snprintf(text, sizeof text,
                              "Warning: BBT reserved block %d may be replaced with BBT information!\n",
                              static_cast<int>(m_dev_blocks - j));
                m_prog_api_p->EvtLogPost(text);
            }
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, blk, true);
        }
        m_prog_api_p->SectorSelectCommit();
    }
    if (AllocateMaps(kFile) && AllocateBadMaps(kFile)) {
        bool ok = true;
        for (unsigned s = 0; s < MAX_SOCKET_NUM && ok; ++s)
            ok = m_logic[s].allocate(m_prog_api_p, m_page_sz_bytes) &&
                 m_phys[s].allocate(m_prog_api_p, 2 * m_page_sz_bytes);
        ok = ok && m_mustBeGood.allocate(m_prog_api_p, m_dev_blocks);
        if (!ok) {
            for (auto& p : m_logic) p.reset();
            for (auto& p : m_phys) p.reset();
            m_mustBeGood.reset();
            mpf::Raise(*this, 553, __LINE__, kFile, "Not enough host memory for the bad block table pages");
        } else {
            std::memset(m_mustBeGood.data(), 0, m_dev_blocks);
            for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) std::memset(m_logic[s].data(), 0xFF, m_page_sz_bytes);
            if (usable) ReadMustBeGood();
        }
    }
}

bool BBMgr_MBBS_MPF_BCH4::ReadSettings() {
    if (m_mainarea_sz_bytes != kMain) {
        m_runs.clear();
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "This BBM only support large page device.");
        return false;
    }
    if (4u * m_mainarea_sz_bytes < m_dev_blocks) {
        m_runs.clear();
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "BBTable format is wrong.");
        return false;
    }
    if (!ReadPartitions(kFile)) return false;
    m_runs.assign(1, InPlaceRun{});
    InPlaceRun& run = m_runs[0];
    run.lastName = "ALG_MBBS: BBS 0 partition";
    run.allGood = false;
    run.everyGroup = true;
    m_prog_api_p->SFValueGet(run.lastName, &run.last);
    m_prog_api_p->SectorSelectCommit();
    bbmgr_platform::DebugText("BBS %d End block 0x%X\n", 0, static_cast<unsigned>(run.last));
    m_group = 3;
    m_prog_api_p->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_group);
    bbmgr_platform::DebugText("MBBS BCH4: Blocks Group for U-Boot %d\n", static_cast<int>(m_group));
    if (m_group == 0) {
        m_runs.clear();
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "MBBS BCH4: Blocks Group for U-Boot is 0: a group needs a block");
        return false;
    }
    run.group = m_group;
    if (!CheckRuns(kFile)) return false;
    const mpf::Partition& boot = m_table[m_runs[0].last];
    if (boot.length % m_group != 0) {
        const unsigned length = boot.length, last = m_runs[0].last;
        m_runs.clear();
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                   "U-Boot Size must be multiple of Blocks Group. ALG_MBBS: Partition %u Length = %u, MBBS BCH4: "
                   "Blocks Group for U-Boot = %u",
                   last, length, static_cast<unsigned>(m_group));
        return false;
    }
    m_initVersion = 0;
    const bool haveInit = m_prog_api_p->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_initVersion);
    bbmgr_platform::DebugText("MBBS BCH4: BB-Table Init Version %d\n", static_cast<int>(m_initVersion));
    m_resetVersion = haveInit && m_initVersion != 0;
    bbmgr_platform::DebugText("MBBS BCH4: Reset BB-Table Version %d\n", m_resetVersion ? 1 : 0);

    m_location = m_dev_blocks - 1;
    m_reserved = 4;
    m_prog_api_p->SFValueGet("BB-Table location", &m_location);
    bbmgr_platform::DebugText("BB-Table location %d\n", static_cast<int>(m_location));
    m_prog_api_p->SFValueGet("BB-Table reserved block number", &m_reserved);
    bbmgr_platform::DebugText("BB-Table reserved block number %d\n", static_cast<int>(m_reserved));
    if (m_location >= m_dev_blocks || m_reserved < 2 || u64{m_location} + 1 < m_reserved) {
        const unsigned location = m_location, reserved = m_reserved;
        m_runs.clear();
        m_location = m_dev_blocks - 1;
        m_reserved = 4;
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                   "BB-Table location or reserved block number error. BB-Table location = %u, BB-Table reserved "
                   "block number = %u",
                   location, reserved);
        return false;
    }
    // The table area (its physical blocks) and the table's two logical blocks lie outside every partition.
    const u32 areaLow = m_location + 1 - m_reserved;
    const u32 low = areaLow < m_dev_blocks - 2 ? areaLow : m_dev_blocks - 2;
    for (u32 i = 0; i <= kLastPartition; ++i) {
        const mpf::Partition& p = m_table[i];
        const bool inArea = p.start <= m_location && p.end >= areaLow;
        if (!p.used() || (!inArea && p.end < low)) continue;
        const unsigned start = p.start, end = p.end;
        m_runs.clear();
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                   "BB-Table location or reserved block number error. The table blocks %u to %u (and logical "
                   "blocks %u and %u) overlap ALG_MBBS: Partition %u (blocks %u to %u)",
                   static_cast<unsigned>(areaLow), static_cast<unsigned>(m_location),
                   static_cast<unsigned>(m_dev_blocks - 2), static_cast<unsigned>(m_dev_blocks - 1),
                   static_cast<unsigned>(i), start, end);
        return false;
    }
    return true;
}

void BBMgr_MBBS_MPF_BCH4::ReadMustBeGood() {
    m_prog_api_p->EvtLogPost("Good block information start");
    char name[48], text[64];
    for (u32 k = 0;; ++k) {
        std::snprintf(name, sizeof name, "Good Block %u number", static_cast<unsigned>(k));
        u32 v = 0;
        if (!m_prog_api_p->SFValueGet(name, &v)) break;
        if (v < m_dev_blocks) m_mustBeGood[v] = 1;
        if (k < 20) {
            std::snprintf(text, sizeof text, "%d. block %d must be good", static_cast<int>(k), static_cast<int>(v));
            m_prog_api_p->EvtLogPost(text);
        } else if (k == 20) {
            m_prog_api_p->EvtLogPost("Only 20 items listed");
        }
    }
    m_prog_api_p->EvtLogPost("Good block information end");
}

void BBMgr_MBBS_MPF_BCH4::ConvertLogicPageToPhysicalPage(const u8* logic, u8* phys) {
    if (logic == nullptr || phys == nullptr) {
        mpf::Raise(*this, 553, __LINE__, kFile, "ConvertLogicPageToPhysicalPage() Parameter error");
        return;
    }
    for (u32 q = 0; q < kUnits; ++q) {
        std::memcpy(phys + (kUnit + kCode) * q, logic + kUnit * q, kUnit);
        std::memcpy(phys + (kUnit + kCode) * q + kUnit, logic + kMain + kCode * q, kCode);
    }
    std::memcpy(phys + kUnits * (kUnit + kCode), logic + kMain + kUnits * kCode,
                m_page_sz_bytes - kMain - kUnits * kCode);
}

void BBMgr_MBBS_MPF_BCH4::ConvertPhysicalPageToLogicPage(const u8* phys, u8* logic) {
    if (logic == nullptr || phys == nullptr) {
        mpf::Raise(*this, 553, __LINE__, kFile, "ConvertPhysicalPageToLogicPage() Parameter error");
        return;
    }
    for (u32 q = 0; q < kUnits; ++q) {
        std::memcpy(logic + kUnit * q, phys + (kUnit + kCode) * q, kUnit);
        std::memcpy(logic + kMain + kCode * q, phys + (kUnit + kCode) * q + kUnit, kCode);
    }
    std::memcpy(logic + kMain + kUnits * kCode, phys + kUnits * (kUnit + kCode),
                m_page_sz_bytes - kMain - kUnits * kCode);
}

int BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
    bbmgr_platform::DebugText("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
    m_BBTExist = 0xF0;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_prog_api_p->SocketStateGet(SocketNumChange(s + 1)) != 1) m_BBTExist |= static_cast<u8>(1u << s);
        if (m_logic[s]) std::memset(m_logic[s].data(), 0xFF, m_page_sz_bytes);
        if (m_phys[s]) std::memset(m_phys[s].data(), 0xFF, 2 * m_page_sz_bytes);
    }
    bbmgr_platform::DebugText("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n", m_BBTExist);
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int i, int& blk, int& page) {
    bbmgr_platform::DebugText("BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage pageindex %d\n", i);
    if (i < 0 || static_cast<u32>(i) >= m_reserved || static_cast<u32>(i) > m_location) return 0;
    blk = static_cast<int>(m_location - static_cast<u32>(i));
    page = 0;
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int i, u16** pages) {
    bbmgr_platform::DebugText("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", i);
    for (unsigned s = 0; s < MAX_SOCKET_NUM && pages != nullptr; ++s) {
        if ((m_BBTExist & (1u << s)) != 0 || pages[s] == nullptr || !m_logic[s]) continue;
        u8* phys = m_phys[s].data();
        mpf::PageFromWords(*this, pages[s], phys, m_page_sz_bytes);
        // A 16-bit device holds the page with the bytes of each word exchanged
        // after its codes (TablePage): undo that before the codes are checked.
        BBMgr_SwapEndian(phys, 0, nullptr, 0);
        ConvertPhysicalPageToLogicPage(phys, m_logic[s].data());
        const u8* magic = m_logic[s].data() + kMain + kMagicAt;
        const bool signed_ = std::memcmp(magic, kMagic[0], 4) == 0 || std::memcmp(magic, kMagic[1], 4) == 0;
        // Taken (and later written back) only as its codes vouch for it: a page
        // whose code fails is refused, and the next copy may serve.
        if (!CorrectTable(m_logic[s].data(), kCodeAt)) {
            if (signed_) {
                char text[100];
                std::snprintf(text, sizeof text, "BB-Table on DUT%d in block %d fails its code: not taken",
                              static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(m_location) - i);
                m_prog_api_p->EvtLogPost(text);
            }
            std::memset(m_logic[s].data(), 0xFF, m_page_sz_bytes);
            continue;
        }
        if (!signed_) {
            std::memset(m_logic[s].data(), 0xFF, m_page_sz_bytes);
            continue;
        }
        // A table that lists more bad blocks than the device may have is not taken.
        const u32 listed = flash_bbt::Decode(m_logic[s].data(), kMain, m_dev_blocks, kMain, {}, [](u32) {});
        if (listed > m_blk_bad_max) {
            char text[112];
            std::snprintf(text, sizeof text, "BB-Table on DUT%d lists %u bad blocks, more than %u: not taken",
                          static_cast<int>(SocketNumChange(s + 1)), static_cast<unsigned>(listed),
                          static_cast<unsigned>(m_blk_bad_max));
            m_prog_api_p->EvtLogPost(text);
            std::memset(m_logic[s].data(), 0xFF, m_page_sz_bytes);
            continue;
        }
        bbmgr_platform::DebugText("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n",
                                  static_cast<int>(s));
        m_BBTExist |= static_cast<u8>(1u << s);
    }
    return (m_BBTExist & 0xF) != 0xF ? 1 : 0;
}

bool BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(u8* info) {
    bbmgr_platform::DebugText("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", m_BBTExist);
    if ((m_BBTExist & 0xF) != 0xF || info == nullptr) return false;
    const u16 active = bbmgr_platform::ActiveDUTMask();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || !m_logic[s]) continue;
        flash_bbt::Decode(m_logic[s].data(), kMain, m_dev_blocks, kMain, {},
                          [&](u32 b) { info[b] = static_cast<u8>(info[b] | (1u << s)); });
    }
    return true;
}

int BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || !m_mustBeGood) return result;
    u8 failed = 0;
    char text[64];
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 k = 0; k < BadBlockNum[s]; ++k) {
            const u32 b = m_bad_blk_list[s][k].bad_blk;
            if (b >= m_dev_blocks || m_mustBeGood[b] == 0) continue;
            std::snprintf(text, sizeof text, "Dut %d found bad block at %d", static_cast<int>(s), static_cast<int>(b));
            m_prog_api_p->EvtLogPost(text);
            failed = static_cast<u8>(failed | (1u << s));
            break;
        }
    }
    if (failed != 0 && !m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, failed, 0, 0xFF)) result = 1;
    if (result != 0) return result;
    if (!MapRuns()) return result;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) MapTableBlocks(s);
    CreateBBT();
    return result;
}

void BBMgr_MBBS_MPF_BCH4::MapTableBlocks(unsigned s) {
    u32* map = m_maps.socket(s);
    u32 found = 0;
    for (u32 k = 0; k < m_reserved && k <= m_location && found < 2; ++k) {
        const u32 b = m_location - k;
        if (Bad(s, b)) continue;
        map[m_dev_blocks - 1 - found] = b;
        ++found;
    }
    if (found != 0) return;
    char text[80];
    std::snprintf(text, sizeof text, "Not enough blocks to store BBTable on SKT %d \n",
                  static_cast<int>(SocketNumChange(s + 1)));
    m_prog_api_p->EvtLogPost(text);
    m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

void BBMgr_MBBS_MPF_BCH4::CreateBBT() {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_logic[s]) continue;
        u8* page = m_logic[s].data();
        u8& version = page[kMain + kVersionAt];
        ++version;
        bbmgr_platform::DebugText("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", static_cast<int>(s),
                                  version);
        if ((m_BBTExist & (1u << s)) == 0) {
            std::memset(page, 0xFF, m_page_sz_bytes);
            bbmgr_platform::DebugText("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", static_cast<int>(s));
            for (u32 b = 0; b < m_dev_blocks; ++b)
                if (m_badMap[s][b] != 0) flash_bbt::MarkBad(page, kMain, b);
        }
        if (m_resetVersion) version = static_cast<u8>(m_initVersion);
    }
}

BBMgr_MBBS_MPF_BCH4::u8* BBMgr_MBBS_MPF_BCH4::TablePage(unsigned s, unsigned j) {
    if (!m_logic[s] || !m_phys[s]) return nullptr;
    u8* page = m_logic[s].data();
    u8* phys = m_phys[s].data() + j * m_page_sz_bytes;
    std::memcpy(page + kMain + kMagicAt, kMagic[j], 4);
    for (u32 q = 0; q < kUnits; ++q)
        BCH_4bits_m13(page + kUnit * q, page + kMain + kCodeAt + kCode * q, static_cast<int>(kUnit),
                      static_cast<int>(kCode));
    ConvertLogicPageToPhysicalPage(page, phys);
    BBMgr_SwapEndian(phys, 0, nullptr, 0);
    return phys;
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (blk + 2 >= m_dev_blocks && blk < m_dev_blocks) {
        // The table blocks hold no image data: page 0 is the socket's table, the rest is left blank.
        const unsigned j = m_dev_blocks - 1 - blk;
        u32 phys[MAX_SOCKET_NUM];
        m_maps.translate(blk, phys);
        mode = page == 0 ? DATA_MODE_SET : DATA_MODE_GANG;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = page == 0 && phys[s] != mpf::kNoBlock ? TablePage(s, j) : nullptr;
        return;
    }
    BBMgr_MBBS_MPF::PageDataGet(blk, page, mode, data, info);
}

BBMgr_MBBS_MPF_BCH4::~BBMgr_MBBS_MPF_BCH4() { bbmgr_platform::DebugText("BBMgr_MBBS_MPF_BCH4: dtor\n"); }
