#include "QmpVariant.h"

#include "BBMgrPlatform.h"
#include "skip/AllFFPageSkip.h"

namespace mpf {

QmpVariant::~QmpVariant() { bbmgr_platform::DebugText("%s: dtor\n", m_rules.className); }

void QmpVariant::Initialize() {
    BadBlockMgr::Initialize();
    m_file = m_rules.file;
    m_mapRules.shortageText = m_rules.shortageText;
    if (LoadTable(m_rules.form, m_rules.file)) m_deselected = m_rules.select(*this, m_table);
    AllocateMaps(m_rules.file);
    if (m_mark.built()) return;
    m_rules.buildMark(*this, m_mark, m_rules.file);
    if (HasSpecialBBmark()) CheckMarksInSpare(*this, m_mark, m_rules.file);  // a table the engine ignores may stay
}

void QmpVariant::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (!m_rules.skipAllFFPages) {
        PartitionScheme::PageDataGet(blk, page, mode, data, info);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    bbm_skip::SkipAllFFPage(*m_prog_api_p, blk, page, m_page_sz_bytes, data);
}

bool QmpVariant::HasSpecialBBmark() {
    return m_mark.built() && (m_rules.markUsable == nullptr || m_rules.markUsable(*this));
}

void SpareByteMarks(BadBlockMgr& mgr, MarkTable& table, const char* file) {
    const u32 codes = SpareByteCodes(mgr, file);
    if (codes == 0 || !table.create(mgr, codes, file)) return;
    ApplyMarkSettings(mgr, table, file);
}

void Fixed64Marks(BadBlockMgr& mgr, MarkTable& table, const char* file) {
    if (!table.create(mgr, 64, file)) return;
    ApplyMarkSettings(mgr, table, file);
}

}  // namespace mpf
