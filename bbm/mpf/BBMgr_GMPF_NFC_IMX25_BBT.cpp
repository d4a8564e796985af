#include "BBMgr_GMPF_NFC_IMX25_BBT.h"

#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "FlashBbt.h"
#include "mpf/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "mpf/TablePlacement.h"
#include "mpf/RsUnitTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX25_BBT";
using mpf::unit_table::kSigAt;
using mpf::unit_table::kUnitBytes;

/// A socket whose four table blocks do not fit the partition's top fails with none.
const mpf::ShortageRule kShortage =
    mpf::PartitionTableShortage("Too many bad (%d) blocks in part %d on DUT%d", true);

}  // namespace

BBMGR_REGISTER_SCHEME(GMPF_NFC_IMX25_BBT, 252, "Generic MPF NFC IMX25 BBT", kFile,
                      &BBMgr_GMPF_NFC_IMX25_BBT::Construct)

BBMgr_GMPF_NFC_IMX25_BBT::BBMgr_GMPF_NFC_IMX25_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                   u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                                   u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                                   u32 dev_area_size, u32 bbmark_offset)
    : ReadBackScheme(mpf::UnitTableReadBack(kFile, false, mpf::rs_unit_table::Check), dev_blocks, img_blocks, pages_per_blk, blk_bad_max,
                     page_size, spare_sz, prog_api_p, dev_width, die_area_start, die_image_start, die_area_end,
                     die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgr_GMPF_NFC_IMX25_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX25_BBT>(params);
}

mpf::PartitionForm BBMgr_GMPF_NFC_IMX25_BBT::PartitionSettings() {
    mpf::PartitionForm f = BBMgr_GMPF_NFC_IMX_ECC_BBT::PartitionSettings();
    f.texts.lengthAboveSize = "Partition length exceeds part size.";
    return f;
}

void BBMgr_GMPF_NFC_IMX25_BBT::Initialize() {
    BadBlockMgr::Initialize();
    m_file = kFile;
    m_readBack.allocate(*this);
    m_mapRules.shortageText = "Not enough blocks in part %d on DUT%d \n";
    // The table partition is mapped by MapTableBlocks alone.
    m_mapRules.testsShortage = [this](u32 j, const mpf::Partition&) { return j + 1 < m_maxPartitions; };
    m_mapRules.walk = [this](unsigned s, u32 j, const mpf::Partition& p, u32* map) {
        if (j + 1 < m_maxPartitions)
            mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, p.end, p.start, p.start, p.end}, map);
    };
    m_maxPartitions = 0;
    if (LoadTable(PartitionSettings(), kFile)) {
        for (u32 j = 0; j < m_table.count(); ++j)
            if (m_table[j].used()) m_maxPartitions = j + 1;
        const mpf::Partition* last = m_maxPartitions > 0 ? &m_table[m_maxPartitions - 1] : nullptr;
        if (last != nullptr && (last->end != m_dev_blocks - 1 || last->size < kTableBlocks)) {
            // The tables go on the device's top blocks: they must be the table partition's.
            char text[120];
            std::snprintf(text, sizeof text,
                          "Partition %u must end at block %u and hold the %u table blocks; nothing is programmed.",
                          static_cast<unsigned>(m_maxPartitions), static_cast<unsigned>(m_dev_blocks - 1),
                          static_cast<unsigned>(kTableBlocks));
            m_maxPartitions = 0;
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "%s", text);
        } else {
            // The data of every partition below the table partition, then the table blocks.
            mpf::DataOnlyOptions select;
            select.entries = m_maxPartitions > 0 ? m_maxPartitions - 1 : 0;
            if (last != nullptr)
                for (u32 k = 0; k < kTableBlocks; ++k) select.also.push_back(last->end - k);
            select.commit = true;
            mpf::SelectDataOnly(*this, m_table, select);
        }
    }
    AllocateMaps(kFile);
    BuildMarkPattern();
}

void BBMgr_GMPF_NFC_IMX25_BBT::BuildMarkPattern() {
    if (m_mark.built() || !m_mark.create(*this, 64, kFile)) return;
    const u32 p = m_dev_word_size == 1 && m_page_size == 512 ? 5 : 0;
    u32 offset = p;
    m_prog_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    if (m_dev_word_size == 1) {
        m_mark.set(p, SPBBMARK_LOW_AND);
        m_mark.set(offset, SPBBMARK_LOW_AND);
    } else if (m_dev_word_size == 2) {
        m_mark.set(p, SPBBMARK_WORD_AND);
        m_mark.set(offset / 2, SPBBMARK_WORD_AND);
    } else {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    }
}

// --- maps ----------------------------------------------------------------------------------

void BBMgr_GMPF_NFC_IMX25_BBT::MapTableBlocks(unsigned s) {
    if (m_maxPartitions == 0 || !m_maps.allocated()) return;
    const u32 j = m_maxPartitions - 1;
    const mpf::Partition& p = m_table[j];
    u32* map = m_maps.socket(s);
    const u32 last = m_dev_blocks - 1;
    const u32 bad = mpf::CountBad(*this, s, p.start, p.end);
    m_maps.setBadCount(s, j, bad);
    mpf::TableArea area;
    area.top = last;
    area.lowest = p.start;
    area.tables = kTableBlocks;
    area.maxMove = kMaxMove;
    // The tables would move too far: no table block for this socket.
    const mpf::TablePlacement placed = mpf::PlaceTables(*this, s, area, kShortage, {bad, j});
    for (u32 k = 0; k < kTableBlocks; ++k) {
        const u32 log = last - k;
        map[log] = placed.blocks[k];
        if (placed.blocks[k] != mpf::kNoBlock && placed.blocks[k] != log)
            bbmgr_platform::DebugText("Mapped socket: %d  BB/PP-table %d blocks to: %d \n",
                                      static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(log),
                                      static_cast<int>(placed.blocks[k]));
    }
}

int BBMgr_GMPF_NFC_IMX25_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    MapBlocks();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) MapTableBlocks(s);
    return result;
}

// --- table pages ------------------------------------------------------------------------------

void BBMgr_GMPF_NFC_IMX25_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    const u32 last = m_dev_blocks - 1;
    if (blk + 2 <= last || blk > last) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    const u32 bytes = m_page_sz_bytes;
    // Per socket, every page: a page for all sockets must be the image's own on
    // the streaming data path.
    mode = DATA_MODE_SET;
    mpf::HandOutBlankPages(m_readBack, data, bytes);
    if (page != 0 || bytes < 2 * kUnitBytes) return;

    bbmgr_platform::DebugText("PageDataGet Blk:%d P:%d S:%d\n", static_cast<int>(blk), static_cast<int>(page),
                              static_cast<int>(bytes));
    const bool main = blk == last;
    // The map reaches unit 1 only on devices of more than 2048 blocks.
    mpf::UnitTableSteps steps = mpf::rs_unit_table::Steps(m_dev_blocks / 4 > 512 ? 2 : 1);
    steps.added = [main](unsigned s, u32 b, u32 at, u8 value) {
        bbmgr_platform::DebugText("skt: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x\n",
                                  static_cast<unsigned>(SocketNumChange(s + 1)), main ? 1u : 2u, static_cast<int>(b),
                                  at, static_cast<unsigned>(value), static_cast<unsigned>(b % 4));
    };
    if (!mpf::BuildUnitTables(*this, kFile, main, data, bytes, steps)) return;
    bbmgr_platform::DebugText("Added BB-TABLE in image.bin %d %d %x %x\n", static_cast<int>(blk),
                              static_cast<int>(page), data[0] != nullptr ? data[0][kSigAt] : 0u,
                              data[0] != nullptr ? data[0][kSigAt + 1] : 0u);
}

BBMgr_GMPF_NFC_IMX25_BBT::~BBMgr_GMPF_NFC_IMX25_BBT() = default;
