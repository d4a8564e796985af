#include "BBMgr_MPF_IECC.h"

#include <cstdio>
#include <string>

#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"
#include "mpf/BBMgr_MPF_MECC.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MPF_IECC";

mpf::ReadBackForm Form(const char* file) {
    mpf::ReadBackForm f{};
    f.file = file;
    f.signatureAt = mpf::ReadBackForm::kQuarterPage;
    return f;
}
}  // namespace

BBMGR_REGISTER_SCHEME(MPF_IECC, 257, "MPF IECC", kFile, &BBMgr_MPF_IECC::Construct)

BBMgr_MPF_IECC::BBMgr_MPF_IECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                               u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                               u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                               u32 bbmark_offset)
    : BBMgr_MPF_IECC(Variant{kFile, "BBMgr_MPF_IECC", "Internal ECC Starting Block #",
                             "BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d", true, 0xFFFFFFFFu},
                     dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                     die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BBMgr_MPF_IECC::BBMgr_MPF_IECC(const Variant& v, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                               u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                               u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                               u32 dev_area_size, u32 bbmark_offset)
    : PartitionScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                      die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_variant(v),
      m_readBack(Form(v.file)) {}

BadBlockMgr* BBMgr_MPF_IECC::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_IECC>(params); }

void BBMgr_MPF_IECC::Initialize() {
    const char* file = m_variant.file;
    m_file = file;
    m_level = 1;
    m_prog_api_p->SFValueGet("Debug Messages in Eventlog", &m_level);
    block() = m_variant.blockDefault;
    const bool haveBlock = m_prog_api_p->SFValueGet(m_variant.blockSetting, &block());
    bbmgr::AnnounceBuild(*m_prog_api_p, m_variant.builtText, static_cast<int>(block()), static_cast<int>(m_level));
    BadBlockMgr::Initialize();

    m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    m_maxPartitions = 0;
    if (!haveBlock && m_variant.blockMandatory) {
        // Without the start block nothing is built: no partition, nothing selected.
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, file, "Missing parameter: %s", m_variant.blockSetting);
    } else if (LoadTable(BBMgr_MPF_MECC::PartitionSettings(), file)) {  // the texts of the scheme it is built on
        for (u32 j = 0; j < m_table.count(); ++j)
            if (m_table[j].used()) m_maxPartitions = j + 1;
        mpf::SelectDataOnly(*this, m_table);
        m_prog_api_p->SectorSelectCommit();
    }
    AllocateMaps(file);
    if (m_mark.built() || !m_mark.create(*this, 64, file)) return;
    mpf::ApplyMarkSettings(*this, m_mark, file);
}

void BBMgr_MPF_IECC::BlockNumTranslate(u32 log, u32* phys) {
    m_maps.translate(log, phys);
    if (log >= m_dev_blocks) m_prog_api_p->ErrorThrow(552, __LINE__, m_variant.file, "Wrong Block # Passed In");
}

int BBMgr_MPF_IECC::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    MapBlocks();
    if (!m_table.refused() && m_maps.allocated()) {
        // Blocks outside every partition keep their own number.
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            u32* map = m_maps.socket(s);
            u32 j = 0;
            for (u32 b = 0; b < m_maps.blocks(); ++b) {
                while (j < m_maxPartitions && (!m_table[j].used() || m_table[j].end < b)) ++j;
                if (j == m_maxPartitions || b < m_table[j].start) map[b] = b;
            }
        }
    }
    mpf::PostPartitionListing(*this, m_table, m_maps, m_maxPartitions);
    for (unsigned s = MAX_SOCKET_NUM; s-- > 0;) PrintMappedBlocks(s);
    return 0;
}

void BBMgr_MPF_IECC::PrintMappedBlocks(unsigned s) { mpf::PostMappedBlocks(*this, m_maps, s); }

BadBlockMgr::u8 BBMgr_MPF_IECC::QueryExpOnChipECCState(int blk) {
    return static_cast<u32>(blk) >= m_ieccStart ? u8{ONCHIP_ECC_EXPECTED} : u8{ONCHIP_ECC_NONE};
}

BBMgr_MPF_IECC::~BBMgr_MPF_IECC() = default;
