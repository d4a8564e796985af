#include "SgBbtPage.h"

#include <cstring>

#include "BBMgrHelpers.h"
#include "FlashBbt.h"
#include "Hamming256.h"
#include "mpf/TablePage.h"

namespace sg_bbt {

namespace {
constexpr u8 kTag[] = {'B', 'B', 'T', 0x00};
constexpr u8 kFormat[] = {0x00, 0x02, 0x00, 0x00};
constexpr u32 kCopyAt = 8;
constexpr u32 kFormatAt = 12;
constexpr u32 kCountAt = 16;
}  // namespace

void SGBbtPage::Reset() const {
    if (!Usable()) return;
    std::memset(m_area, 0xFF, AreaBytes());
    std::memset(Page(kMainHeader), 0x00, kHeaderBytes);
    std::memset(Page(kMirrorHeader), 0x00, kHeaderBytes);
}

void SGBbtPage::WriteHeader(u32 q, u32 copy, u32 count) const {
    u8* header = Page(q);
    std::memcpy(header, kTag, sizeof kTag);
    StoreLE32(header + kCopyAt, copy);
    std::memcpy(header + kFormatAt, kFormat, sizeof kFormat);
    StoreLE32(header + kCountAt, count);
}

void SGBbtPage::WriteCodes(u32 q) const {
    if (!Usable()) return;
    u8* page = Page(q);
    u8* spare = page + m_main;
    for (u32 u = 0; u < kUnits; ++u) {
        const std::uint16_t code = hamming::BitAddressCode(page + u * (m_main / kUnits), kUnitCodedBytes);
        StoreLE16(spare + 2 * u, code);
    }
}

void SGBbtPage::Begin(u32 count) const {
    if (!Usable()) return;
    Reset();
    WriteHeader(kMainHeader, 0, count);
    WriteHeader(kMirrorHeader, 1, count);
}

void SGBbtPage::MarkBad(u32 block) const {
    if (!Usable()) return;
    flash_bbt::MarkBad(Page(kMainMap), m_main, block);
    flash_bbt::MarkBad(Page(kMirrorMap), m_main, block);
}

void SGBbtPage::Finish() const {
    for (u32 q = 0; q < kPages; ++q) WriteCodes(q);
}

void SGBbtPage::Build(const BadBlockMgr& mgr, unsigned s) const {
    if (!Usable()) return;
    Begin(mgr.BadBlockNum[s]);
    // The map page as Begin left it (erased); blocks only within its main bytes.
    mpf::TablePageForm form;
    form.blankBytes = 0;
    form.mapBytes = m_main;
    form.code = [this](u8*, u32) { WriteCodes(kMainMap); };
    mpf::BuildTablePage(mgr, s, Page(kMainMap), PageBytes(), form, nullptr);
    std::memcpy(Page(kMirrorMap), Page(kMainMap), PageBytes());
    WriteCodes(kMainHeader);
    WriteCodes(kMirrorHeader);
}

}  // namespace sg_bbt
