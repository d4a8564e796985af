#include "BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"
#include "FlashBbt.h"
#include "mpf/ImxHammingTable.h"
#include "mpf/TablePage.h"
#include "mpf/TablePlacement.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX_ECC_BBT";

/// A socket without room for its table fails, the table left out.
const mpf::ShortageRule kShortage =
    mpf::PartitionTableShortage("Too many bad (%d) blocks in partition %d on DUT%d", true);

}  // namespace

BBMGR_REGISTER_SCHEME(GMPF_NFC_IMX_ECC_BBT, 173, "Generic MPF NFC_IMX_ECC & BBT", kFile,
                      &BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct)

BBMgr_GMPF_NFC_IMX_ECC_BBT::BBMgr_GMPF_NFC_IMX_ECC_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                       u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                       FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                                       u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                                       u32 dev_area_size, u32 bbmark_offset)
    : ReadBackScheme(mpf::imx_hamming_table::ReadBack(kFile, false), dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                     dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                     bbmark_offset) {}

BadBlockMgr* BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX_ECC_BBT>(params);
}

mpf::PartitionForm BBMgr_GMPF_NFC_IMX_ECC_BBT::PartitionSettings() {
    mpf::PartitionForm f = mpf::QmpForm();
    f.texts.startAfterEnd = "Partition Start address exceeds end address.";
    f.texts.overlap = "Partition overlap.";
    f.texts.usedAfterUnused = "Partition overlap.";  // an unused partition may not stand before a used one
    return f;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::Initialize() {
    bbmgr::AnnounceBuild(*m_prog_api_p, "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s");

    BadBlockMgr::Initialize();
    m_file = kFile;
    m_readBack.allocate(*this);
    m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    m_mapRules.walk = [this](unsigned s, u32 j, const mpf::Partition& p, u32* map) {
        if (j + 1 < m_maxPartitions) {
            mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, p.end, p.start, p.start, p.end}, map);
            return;
        }
        // The table partition: its data keep the device's numbers while its blocks
        // are good and step over a bad one into the reserve (never onto it); the
        // rest of the reserve holds the table block only (MapTableBlock).
        const u32 last = m_dev_blocks - 1;
        const u32 dataLast = std::min(p.dataEnd(), last) - 1;
        if (p.length > 0 && dataLast >= p.start)
            mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, dataLast, p.start, p.start, p.end}, map);
    };
    m_maxPartitions = 0;
    if (LoadTable(PartitionSettings(), kFile)) {
        for (u32 j = 0; j < m_table.count(); ++j)
            if (m_table[j].used()) m_maxPartitions = j + 1;
        mpf::SelectDataOnly(*this, m_table);
        // The table block is written whatever the host selected, so that it is
        // programmed first and the table always reaches the device.
        if (m_maxPartitions > 0) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dev_blocks - 1, true);
        m_prog_api_p->SectorSelectCommit();
    }
    AllocateMaps(kFile);
    if (m_mark.built() || !m_mark.create(*this, 64, kFile)) return;
    mpf::ApplyMarkSettings(*this, m_mark, kFile);
}

// --- maps ----------------------------------------------------------------------------------

void BBMgr_GMPF_NFC_IMX_ECC_BBT::MapTableBlock(unsigned s) {
    if (m_maxPartitions == 0 || !m_maps.allocated()) return;
    const u32 j = m_maxPartitions - 1;
    const mpf::Partition& p = m_table[j];
    u32* map = m_maps.socket(s);
    const u32 last = m_dev_blocks - 1;
    mpf::TableArea area;
    area.top = p.end;
    area.lowest = p.end + 1;  // a partition of one block has no room beside its data
    if (p.end > p.start && p.end <= last) {
        // The walk stops above the partition's data: a data block never holds the table.
        area.lowest = p.start;
        for (u32 b = p.start; b <= p.end && b < last; ++b)
            if (map[b] != mpf::kNoBlock && map[b] + 1 > area.lowest) area.lowest = map[b] + 1;
    }
    const mpf::TablePlacement placed = mpf::PlaceTables(*this, s, area, kShortage, {m_maps.badCount(s, j), j});
    const u32 t = placed.blocks[0];
    map[last] = t;
    if (t != mpf::kNoBlock && t != last) {
        char text[100];
        std::snprintf(text, sizeof text, "Mapped socket: %d  BB/PP-table blocks to: %d ",
                      static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(t));
        m_prog_api_p->EvtLogPost(text);
    }
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    m_readBack.readLevel(*this);
    MapBlocks();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) MapTableBlock(s);
    if (m_readBack.level() != 0) {
        mpf::PostPartitionListing(*this, m_table, m_maps, m_maxPartitions);
        for (unsigned s = MAX_SOCKET_NUM; s-- > 0;) PrintMappedBlocks(s);
    }
    return 0;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PrintMappedBlocks(unsigned s) { mpf::PostMappedBlocks(*this, m_maps, s); }

BadBlockMgr::u32 BBMgr_GMPF_NFC_IMX_ECC_BBT::GetPreProgBlock(u32 index, u32* phys) {
    const u32 last = m_dev_blocks - 1;
    if (phys != nullptr) BlockNumTranslate(last, phys);
    char text[100];
    std::snprintf(text, sizeof text, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", static_cast<int>(last));
    m_prog_api_p->EvtLogPost(text);
    return last;
}

// --- table page ------------------------------------------------------------------------------

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if (blk != m_dev_blocks - 1 || page != 0 || data[0] == nullptr) return;

    const u8* image = data[0];
    static constexpr u8 kTemplate[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    if (std::memcmp(image, kTemplate, sizeof kTemplate) != 0) {
        char text[100];
        std::snprintf(text, sizeof text, "BB-TABLE not found in image.bin - %d", static_cast<int>(page));
        m_prog_api_p->EvtLogPost(text);
        // Nothing is programmed from a page without its template.
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        m_prog_api_p->ErrorThrow(552, __LINE__, kFile, "Bbt0 Signature not found in image.bin");
        return;
    }
    if (!mpf::imx_hamming_table::Fits(*this)) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "The table page does not fit this device's page");
        return;
    }
    mode = DATA_MODE_SET;
    // The image's page with the map area in front of the signature replaced,
    // the whole page exchanged on 16-bit devices, then the controller's codes of
    // the map area and of the signature's first 3 bytes after the signature.
    const mpf::TablePageForm form = mpf::imx_hamming_table::PageForm(*this);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* buf = m_readBack.page(s);
        data[s] = buf;
        if (buf == nullptr) continue;
        std::memcpy(buf, image, m_page_sz_bytes);
        mpf::BuildTablePage(*this, s, buf, m_page_sz_bytes, form, flash_bbt::kMainSignature);
    }
}

BBMgr_GMPF_NFC_IMX_ECC_BBT::~BBMgr_GMPF_NFC_IMX_ECC_BBT() = default;
