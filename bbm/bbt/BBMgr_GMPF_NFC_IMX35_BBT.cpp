#include "BBMgr_GMPF_NFC_IMX35_BBT.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"
#include "NfcReedSolomon.h"
#include "mpf/RsUnitTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX35_BBT";
using mpf::unit_table::kSigAt;
using mpf::unit_table::kUnitBytes;
/// The page's four units each carry their parity.
constexpr BadBlockMgr::u32 kUnits = 4;

mpf::ReadBackForm Form() {
    mpf::ReadBackForm f = mpf::UnitTableReadBack(kFile, true, mpf::rs_unit_table::Check);
    // A table that marks its own block: the level decides (0 nothing, 1 out of
    // the selections, 2 or more into them).
    f.enableOwnBlock = false;
    return f;
}

void Post(FlashProgAPI* api, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Post(FlashProgAPI* api, const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    api->EvtLogPost(text);
}
}  // namespace

BBMGR_REGISTER_SCHEME(GMPF_NFC_IMX35_BBT, 220, "Generic MPF NFC BBT ECC", kFile, &BBMgr_GMPF_NFC_IMX35_BBT::Construct)

BBMgr_GMPF_NFC_IMX35_BBT::BBMgr_GMPF_NFC_IMX35_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                   u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                                   u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                                   u32 dev_area_size, u32 bbmark_offset)
    : ReadBackScheme(Form(), dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                     dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                     bbmark_offset) {}

BBMgr_GMPF_NFC_IMX35_BBT::~BBMgr_GMPF_NFC_IMX35_BBT() = default;

BadBlockMgr* BBMgr_GMPF_NFC_IMX35_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX35_BBT>(params);
}

mpf::QmpTemplateForm BBMgr_GMPF_NFC_IMX35_BBT::TemplateForm() {
    mpf::QmpTemplateForm f;
    f.file = kFile;
    f.partitions = mpf::QmpTemplatePartitions();
    f.selection = mpf::QmpTemplateForm::Selection::DataOnly;
    f.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    f.partitionTables = 2;
    f.tablePartitionShortage = mpf::PartitionTableShortage("Too many bad (%d) blocks in partition %d on DUT%d", true);
    return f;
}

void BBMgr_GMPF_NFC_IMX35_BBT::ComputeNFC_ECC_IMX35(const u8* buf, u8* parity, u32 offset) {
    nfc_rs::Parity(buf + offset, parity);
}

void BBMgr_GMPF_NFC_IMX35_BBT::Initialize() {
    m_bbt_enabled = 1;
    m_prog_api_p->SFValueGet("BBT Enabled", &m_bbt_enabled);
    m_dbg_level = 1;
    m_prog_api_p->SFValueGet("Debug Messages in Eventlog", &m_dbg_level);
    m_readBack.setLevel(m_dbg_level);
    bbmgr::AnnounceBuild(*m_prog_api_p, "BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d",
                         static_cast<int>(m_bbt_enabled), static_cast<int>(m_dbg_level));
    BadBlockMgr::Initialize();
    m_readBack.allocate(*this);
    SetUpTemplate(TemplateForm(), m_bbt_enabled == 0);
}

void BBMgr_GMPF_NFC_IMX35_BBT::BlockNumTranslate(u32 log, u32* phys) {
    if (log > m_dev_blocks - 1) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = mpf::kNoBlock;
        m_prog_api_p->ErrorThrow(552, __LINE__, kFile, "Wrong Block # Passed In");
        return;
    }
    m_maps.translate(log, phys);
}

int BBMgr_GMPF_NFC_IMX35_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    MapTemplate();
    if (m_qmp.tablePartition()) {
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            const u32 t = m_qmp.tableBlock(s, 0);
            if (t != mpf::kNoBlock && t != m_dev_blocks - 1)
                Post(m_prog_api_p, "Mapped socket: %d  BB/PP-table blocks to: %d ", static_cast<int>(4 - s),
                     static_cast<int>(t));
        }
    }
    PostTemplateReport(true, true, true);
    return 0;
}

int BBMgr_GMPF_NFC_IMX35_BBT::GetNumBlocksPreProg() { return m_qmp.tablePartition() ? 1 : 0; }

BadBlockMgr::u32 BBMgr_GMPF_NFC_IMX35_BBT::GetPreProgBlock(u32 index, u32* phys) {
    (void)index;
    const u32 last = m_dev_blocks - 1;
    if (phys != nullptr) BlockNumTranslate(last, phys);
    Post(m_prog_api_p, "PreProgram (BB-table) Block # %d ", static_cast<int>(last));
    return last;
}

int BBMgr_GMPF_NFC_IMX35_BBT::BB_TableAnalyzeResult(int i, u16** pages) {
    if ((m_dbg_level != 0 && i == 0) || (m_dbg_level > 2 && i < 10))
        Post(m_prog_api_p, "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i,
             static_cast<unsigned>(m_dev_blocks + static_cast<u32>(i) - 4), static_cast<unsigned>(m_page_size));
    return ReadBackScheme::BB_TableAnalyzeResult(i, pages);
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if (blk + 2 < m_dev_blocks || blk >= m_dev_blocks || page != 0) return;
    Post(m_prog_api_p, "PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(blk), static_cast<int>(page),
         static_cast<int>(m_page_sz_bytes), static_cast<unsigned>(m_bbt_enabled));
    if (!m_qmp.tablePartition()) return;

    const u32 bytes = m_page_sz_bytes;
    mode = DATA_MODE_SET;
    mpf::HandOutBlankPages(m_readBack, data, bytes);
    if (bytes < kUnits * kUnitBytes) {
        // The table page is laid out for pages of 2048 + 64 bytes.
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "The table page needs pages of 2048 + 64 bytes");
        return;
    }
    const bool main = blk == m_dev_blocks - 1;
    mpf::UnitTableSteps steps = mpf::rs_unit_table::Steps(kUnits);
    const mpf::UnitTableSteps shared = steps;
    steps.selfTest = [this, shared](const u8* buf, u8* stored, u8* computed) {
        const u32 n = shared.selfTest(buf, stored, computed);
        if (m_dbg_level != 0)
            Post(m_prog_api_p, "ecc-SanityChk %X %X %X %X %X %X %X %X %X", computed[0], computed[1], computed[2],
                 computed[3], computed[4], computed[5], computed[6], computed[7], computed[8]);
        return n;
    };
    steps.added = [this, blk](unsigned s, u32 b, u32 at, u8 value) {
        if (m_dbg_level > 1)
            Post(m_prog_api_p, "Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", 4 - s,
                 static_cast<unsigned>(m_dev_blocks - blk), static_cast<int>(b), static_cast<unsigned>(at),
                 static_cast<unsigned>(value), static_cast<unsigned>(b % 4));
    };
    steps.code = [this, shared](u8* buf) {
        shared.code(buf);
        if (m_dbg_level == 0) return;
        for (u32 u = 0; u < kUnits; ++u) {
            const u8* p = buf + u * kUnitBytes + mpf::rs_unit_table::kParityAt;
            Post(m_prog_api_p, "ecc-tbl%uCheck %X %X %X %X %X %X %X %X %X", static_cast<unsigned>(u), p[0], p[1],
                 p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
        }
    };
    if (!mpf::BuildUnitTables(*this, kFile, main, data, bytes, steps)) return;
    if (m_dbg_level != 0 && data[0] != nullptr)
        Post(m_prog_api_p, "Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(blk), static_cast<int>(page),
             static_cast<unsigned>(data[0][kSigAt]), static_cast<unsigned>(data[0][kSigAt + 1]));
}
