#include "BBMgr_MPF_MECC.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"
#include "Checksums.h"
#include "FlashBbt.h"
#include "mpf/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "mpf/TablePlacement.h"
#include "mpf/UnitTablePage.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MPF_MECC";
/// The controller's units: 512 data bytes, then 16 spare bytes (the first unit's
/// hold the signature block and the code).
using mpf::unit_table::kCodeAt;
using mpf::unit_table::kSigAt;
using mpf::unit_table::kUnitBytes;
/// What the code gives for a sector whose only set bit is bit 0 of byte 0.
constexpr BadBlockMgr::u8 kKnownCode[4] = {0xFF, 0xFF, 0xF0, 0x00};

/// The code's own check: the code of a sector whose only set bit is bit 0 of byte 0 (kKnownCode when sound).
void CodeSelfTest(BadBlockMgr::u8 got[4]) {
    BadBlockMgr::u8 sector[512] = {};
    sector[0] = 0x01;
    ComputeECC_V1(sector, got, 512);
}

/// The Hamming code of each unit holding map bytes: one flipped bit corrected, two refused.
int CheckTable(const BadBlockMgr& mgr, BadBlockMgr::u8* page, BadBlockMgr::u32 bytes) {
    static const ecc::BitErrorCorrector code(512, 4, 1, [](const BadBlockMgr::u8* m, BadBlockMgr::u8* c) {
        ComputeECC_V1(m, c, 512);
    });
    mpf::CodedUnit units[2];
    return mpf::CorrectUnits(mgr, page, bytes, code, units, mpf::MapUnits(mgr, units));
}
}  // namespace

BBMGR_REGISTER_SCHEME(MPF_MECC, 234, "MPF MECC", kFile, &BBMgr_MPF_MECC::Construct)

BBMgr_MPF_MECC::BBMgr_MPF_MECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                               u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                               u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                               u32 bbmark_offset)
    : ReadBackScheme(mpf::UnitTableReadBack(kFile, true, CheckTable), dev_blocks, img_blocks, pages_per_blk, blk_bad_max,
                     page_size, spare_sz, prog_api_p, dev_width, die_area_start, die_image_start, die_area_end,
                     die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgr_MPF_MECC::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_MECC>(params); }

void BBMgr_MPF_MECC::Post(const char* format, ...) {
    char text[100];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_prog_api_p->EvtLogPost(text);
}

mpf::PartitionForm BBMgr_MPF_MECC::PartitionSettings() {
    mpf::PartitionForm f = BBMgr_GMPF_NFC_IMX_ECC_BBT::PartitionSettings();
    f.texts.lengthAboveSize = "Partition length exceeds partition size.";
    return f;
}

void BBMgr_MPF_MECC::Initialize() {
    m_bbtEnabled = 1;
    const bool haveSwitch = m_prog_api_p->SFValueGet("BBT Enabled", &m_bbtEnabled);
    m_level = 1;
    m_prog_api_p->SFValueGet("Debug Messages in Eventlog", &m_level);
    bbmgr::AnnounceBuild(*m_prog_api_p, "BBMgr_MPF_MECC was built on %s %s    Bbt-P?:%d dbg:%d",
                         static_cast<int>(m_bbtEnabled), static_cast<int>(m_level));
    BadBlockMgr::Initialize();
    m_file = kFile;
    m_readBack.allocate(*this);
    m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    m_mapRules.testsShortage = [this](u32 j, const mpf::Partition&) { return !tables() || j + 1 < m_maxPartitions; };
    m_mapRules.walk = [this](unsigned s, u32 j, const mpf::Partition& p, u32* map) {
        if (tables() && j + 1 == m_maxPartitions)
            MapTablePartition(s, j, p, map);
        else
            mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, p.end, p.start, p.start, p.end}, map);
    };
    m_maxPartitions = 0;
    const char* refused = nullptr;
    char text[120];
    if (!haveSwitch) {
        refused = "Missing parameter: BBT Enabled";
    } else if (m_bbtEnabled > 1) {
        std::snprintf(text, sizeof text, "BBT Enabled = %u: the switch is 0 (tables) or 1 (none)",
                      static_cast<unsigned>(m_bbtEnabled));
        refused = text;
    }
    if (refused != nullptr) {
        // Nothing is built from an unknown switch: no partition, nothing selected.
        m_bbtEnabled = 1;
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "%s", refused);
    } else if (LoadTable(PartitionSettings(), kFile)) {
        for (u32 j = 0; j < m_table.count(); ++j)
            if (m_table[j].used()) m_maxPartitions = j + 1;
        const mpf::Partition* last = m_maxPartitions > 0 ? &m_table[m_maxPartitions - 1] : nullptr;
        if (m_bbtEnabled == 0 && last != nullptr && (last->end != m_dev_blocks - 1 || last->size < 2)) {
            // The tables go on the device's last two logical blocks: they must be the table partition's.
            std::snprintf(text, sizeof text,
                          "Partition %u must end at block %u and hold the two table blocks; nothing is programmed.",
                          static_cast<unsigned>(m_maxPartitions), static_cast<unsigned>(m_dev_blocks - 1));
            m_maxPartitions = 0;
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "%s", text);
        } else {
            // With tables, the table partition's data lie at its top.
            mpf::DataOnlyOptions select;
            select.entries = m_maxPartitions;
            if (tables() && m_maxPartitions > 0) select.fromTheTop = m_maxPartitions - 1;
            select.commit = true;
            mpf::SelectDataOnly(*this, m_table, select);
        }
    }
    AllocateMaps(kFile);
    if (m_mark.built() || !m_mark.create(*this, 64, kFile)) return;
    mpf::ApplyMarkSettings(*this, m_mark, kFile);
}

void BBMgr_MPF_MECC::MapTablePartition(unsigned s, u32 j, const mpf::Partition& p, u32* map) {
    // Every logical block of the partition from its end down onto its good
    // blocks; the tables and the selected top blocks must all have a place.
    mpf::TableArea area;
    area.top = p.end;
    area.lowest = p.start;
    area.tables = p.size;
    area.required = p.length > 2 ? p.length : 2;
    const mpf::ShortageRule rule =
        mpf::PartitionTableShortage("Too many bad (%d) blocks in partition %d on DUT%d", false);
    mpf::ShortageRule later = rule;
    later.action = mpf::ShortageRule::Action::LeaveOut;  // after the line on the table block
    const mpf::TablePlacement placed = mpf::PlaceTables(*this, s, area, later);
    for (u32 k = 0; k < p.size; ++k) map[p.end - k] = placed.blocks[k];
    const u32 last = m_dev_blocks - 1;
    if (p.end == last && placed.blocks[0] != mpf::kNoBlock && placed.blocks[0] != last)
        Post("Mapped socket: %d  BB/PP-table blocks to: %d ", static_cast<int>(SocketNumChange(s + 1)),
             static_cast<int>(placed.blocks[0]));
    if (placed.shortage) mpf::ApplyShortage(*this, s, rule, {m_maps.badCount(s, j), j});
}

int BBMgr_MPF_MECC::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    MapBlocks();
    mpf::PostPartitionListing(*this, m_table, m_maps, m_maxPartitions);
    for (unsigned s = MAX_SOCKET_NUM; s-- > 0;) mpf::PostMappedBlocks(*this, m_maps, s);
    return 0;
}

BadBlockMgr::u32 BBMgr_MPF_MECC::GetPreProgBlock(u32 index, u32* phys) {
    const u32 last = m_dev_blocks - 1;
    if (phys != nullptr) BlockNumTranslate(last, phys);
    Post("PreProgram (BB-table) Block # %d ", static_cast<int>(last));
    return last;
}

void BBMgr_MPF_MECC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    const u32 last = m_dev_blocks - 1;
    if (!tables() || page != 0 || blk + 2 <= last || blk > last) return;
    const u32 bytes = m_page_sz_bytes;
    Post("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(blk), static_cast<int>(page),
         static_cast<int>(bytes), static_cast<unsigned>(m_bbtEnabled));
    mode = DATA_MODE_SET;
    mpf::HandOutBlankPages(m_readBack, data, bytes);
    if (bytes < 2 * kUnitBytes) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "The table page does not fit this device's page");
        return;
    }
    const bool main = blk == last;
    mpf::UnitTableSteps steps;
    steps.inactiveBlank = false;  // an inactive socket gets no page
    steps.sign = [bytes](u8* buf, bool isMain) {
        flash_bbt::WriteSignature(buf, bytes, kSigAt, isMain ? flash_bbt::kMainSignature : flash_bbt::kMirrorSignature,
                                  2);
    };
    steps.selfTest = [this](const u8*, u8* stored, u8* computed) {
        CodeSelfTest(computed);
        std::memcpy(stored, kKnownCode, sizeof kKnownCode);
        if (m_level != 0) Post("ecc-SanityChk %X %X %X %X", computed[0], computed[1], computed[2], computed[3]);
        return static_cast<u32>(sizeof kKnownCode);
    };
    steps.added = [this, main](unsigned s, u32 b, u32 at, u8 value) {
        if (m_level > 1)
            Post("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", static_cast<unsigned>(SocketNumChange(s + 1)),
                 main ? 1u : 2u, static_cast<int>(b), at, static_cast<unsigned>(value), static_cast<unsigned>(b % 4));
    };
    steps.code = [this](u8* buf) {
        // Only the code's own four bytes are written; the rest of each unit's spare stays 0xFF.
        ComputeECC_V1(buf, buf + kCodeAt, 512);
        ComputeECC_V1(buf + kUnitBytes, buf + kUnitBytes + kCodeAt, 512);
        if (m_level > 1)
            Post("ecc-tbl0Check %X %X %X %X", buf[kCodeAt], buf[kCodeAt + 1], buf[kCodeAt + 2], buf[kCodeAt + 3]);
        if (m_level != 0) {
            const u8* c = buf + kUnitBytes + kCodeAt;
            Post("ecc-tbl1Check %X %X %X %X", c[0], c[1], c[2], c[3]);
        }
    };
    if (!mpf::BuildUnitTables(*this, kFile, main, data, bytes, steps)) return;
    if (m_level != 0)
        Post("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(blk), static_cast<int>(page),
             data[0] != nullptr ? data[0][kSigAt] : 0u, data[0] != nullptr ? data[0][kSigAt + 1] : 0u);
}

BBMgr_MPF_MECC::~BBMgr_MPF_MECC() = default;
