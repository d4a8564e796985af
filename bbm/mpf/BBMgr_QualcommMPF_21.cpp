#include "BBMgr_QualcommMPF_21.h"

#include "BBMgrPlatform.h"

const BBMgr_QualcommMPF_21::Flavour BBMgr_QualcommMPF_21::kOwn{"..\\BBMgr_QualcommMPF_21", "BBMgr_QualcommMPF_21",
                                                               false};

BBMGR_REGISTER_SCHEME(QualcommMPF_21, 115, "Qualcomm Multiple Partition v2.1", "..\\BBMgr_QualcommMPF_21",
                      &BBMgr_QualcommMPF_21::Construct)

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommMPF_21>(params);
}

void BBMgr_QualcommMPF_21::Refuse(u16 line, const char* text) {
    mpf::RefuseTable(*this, &m_table, 553, line, m_flavour.file, "%s", text);
}

void BBMgr_QualcommMPF_21::Initialize() {
    BadBlockMgr::Initialize();
    const char* file = m_flavour.file;
    m_file = file;
    m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";

    mpf::PartitionForm form = mpf::QmpForm(kMaxPartitions);
    form.firstNumber = 0;
    form.countName = "QMP Max Partitions";
    form.unusedMarked = true;

    u32 count = 0;
    const bool haveCount = m_prog_api_p->SFValueGet(form.countName, &count);
    const bool haveOffset = m_prog_api_p->SFValueGet("QMP Data Offset", &m_data_offset);
    const u32 blockWords = (m_page_size + m_spare_sz) * m_pages_per_blk;
    if (!haveCount || !haveOffset) {
        m_table.refuse();
        mpf::DeselectAll(*this);
        SFValueGetPrivate(haveCount ? "QMP Data Offset" : form.countName, &count, __LINE__, file);
    } else if (count == 0) {
        Refuse(__LINE__, "Image Error: Number of Partitions set to 0.");
    } else if (blockWords == 0 || m_data_offset % blockWords != 0) {
        Refuse(__LINE__, "This algorithm only supports data beginning at a block offset.");
    } else {
        m_offset_blocks = m_data_offset / blockWords;
        m_mapRules.dataShift = m_offset_blocks;
        if (LoadTable(form, file)) Select(file);
    }
    AllocateMaps(file);
    BuildMarkTable();
}

void BBMgr_QualcommMPF_21::Select(const char* file) {
    // The shifted data must stay inside their partition: past its end they would
    // be laid onto the next partition's blocks.
    for (u32 j = 0; j < m_table.count(); ++j) {
        const mpf::Partition p = m_table[j];
        if (!p.used() || mpf::u64{p.length} + m_offset_blocks <= p.size) continue;
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, file,
                   "Partition %u (QMP Partition %u Length) holds %u blocks of data after a data offset of %u blocks, "
                   "more than its %u blocks",
                   static_cast<unsigned>(j), static_cast<unsigned>(j), static_cast<unsigned>(p.length),
                   static_cast<unsigned>(m_offset_blocks), static_cast<unsigned>(p.size));
        return;
    }
    for (u32 b = 0; b < m_offset_blocks && b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    mpf::DeselectOutsideData(*this, m_table, m_offset_blocks);
    m_prog_api_p->SectorSelectCommit();
}

void BBMgr_QualcommMPF_21::BuildMarkTable() {
    const char* file = m_flavour.file;
    if (m_mark.built()) return;
    const u32 fallback = (m_page_size == 512 && m_dev_word_size == 1) ? 5 : 0;
    u32 position = fallback;
    m_prog_api_p->SFValueGet("BB Mark position", &position);
    const u16 code = mpf::WordMarkCode(*this, file);
    if (code == SPBBMARK_SKIP || !m_mark.create(*this, 64, file)) return;
    if (m_dev_word_size == 2 && !m_flavour.markPositionInWords) position /= 2;
    m_mark.set(fallback, code);
    if (!m_mark.set(position, code)) {
        // The default mark stays; the position would overwrite the end code or lie past it.
        mpf::Raise(*this, 553, __LINE__, file,
                   "BB Mark position %u has no room in the special bad block mark table of 64 codes",
                   static_cast<unsigned>(position));
        return;
    }
    mpf::CheckMarksInSpare(*this, m_mark, file);
}

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() { bbmgr_platform::DebugText("%s: dtor\n", m_flavour.className); }
