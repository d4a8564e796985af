#include "TablePage.h"

#include <algorithm>
#include <cstring>

namespace mpf {

namespace {

/// Exchanges the two bytes of each whole word from the one holding `from` up to `to`.
void SwapWords(u8* page, u32 pageBytes, u32 from, u32 to) {
    for (u32 i = from & ~1u; i < to && i + 1 < pageBytes; i += 2) std::swap(page[i], page[i + 1]);
}

}  // namespace

bool BuildTablePage(const BadBlockMgr& mgr, unsigned s, u8* page, u32 pageBytes, const TablePageForm& form,
                    const char* signature) {
    if (page == nullptr || pageBytes == 0) return false;
    std::memset(page, 0xFF, std::min(form.blankBytes, pageBytes));
    bool signed_ = true;
    if (signature != nullptr)
        signed_ = flash_bbt::WriteSignature(page, pageBytes, form.parts.signatureAt, signature,
                                            form.parts.ffAfterVersion);
    const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[s];
    if (list != nullptr) {
        const u32 listed = std::min<u32>(mgr.BadBlockNum[s], mgr.m_blk_bad_max + 1);
        for (u32 k = 0; k < listed; ++k) {
            const u32 b = list[k].bad_blk;
            if (b / 4u >= form.mapBytes || !flash_bbt::MarkBad(page, pageBytes, b, form.parts.map)) continue;
            if (form.entered) {
                const u32 at = static_cast<u32>(form.parts.map.blockPos(b));
                form.entered(s, b, at, page[at]);
            }
        }
    }
    if (mgr.m_dev_word_size == 2) {
        if (form.swap16 == TablePageForm::Swap16::Page) {
            SwapWords(page, pageBytes, 0, pageBytes);
        } else if (form.swap16 == TablePageForm::Swap16::Signature && signature != nullptr) {
            const u32 at = form.parts.signatureAt;
            SwapWords(page, pageBytes, at, at + 5 + form.parts.ffAfterVersion);
        }
    }
    if (form.code) form.code(page, pageBytes);
    return signed_;
}

}  // namespace mpf
