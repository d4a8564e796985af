#include "TableReadBack.h"

#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "BBMgrHelpers.h"
#include "CoverageQuiet.h"
#include "BBMgrPlatform.h"

namespace mpf {

namespace {
constexpr const char* kLevelSetting = "Debug Messages in Eventlog";
/// "Bbt0", the version and one 0xFF.
constexpr u32 kFfAfterVersion = 1;
}  // namespace

NAND_NO_COVERAGE void PageFromWords(const BadBlockMgr& mgr, const u16* words, u8* page, u32 bytes) {
    const u32 count = mgr.m_page_size + mgr.m_spare_sz;
    if (bytes > mgr.m_page_sz_bytes) bytes = mgr.m_page_sz_bytes;
    if (mgr.m_dev_word_size == 2) {
        const u32 n = count < bytes / 2u ? count : bytes / 2u;
        for (u32 w = 0; w < n; ++w) {
            page[2 * w] = static_cast<u8>(words[w]);
            page[2 * w + 1] = static_cast<u8>(words[w] >> 8);
        }
    } else {
        const u32 n = count < bytes ? count : bytes;
        for (u32 w = 0; w < n; ++w) page[w] = static_cast<u8>(words[w]);
    }
}

int CorrectUnits(const BadBlockMgr& mgr, u8* page, u32 bytes, const ecc::BitErrorCorrector& code,
                 const CodedUnit* units, u32 count, bool codedAsHeld) {
    for (u32 k = 0; k < count; ++k)
        if (std::uint64_t(units[k].msgAt) + code.messageBytes() > bytes ||
            std::uint64_t(units[k].checkAt) + code.checkBytes() > bytes ||
            (units[k].checkAt + code.checkBytes() > units[k].msgAt &&
             units[k].msgAt + code.messageBytes() > units[k].checkAt))
            return -1;
    const bool swapped = mgr.m_dev_word_size == 2 && !codedAsHeld;
    if (swapped) SwapBuff(page, bytes & ~1u);
    int fixed = 0;
    for (u32 k = 0; k < count && fixed >= 0; ++k) {
        const int n = code.Correct(page + units[k].msgAt, page + units[k].checkAt);
        fixed = n < 0 ? -1 : fixed + n;
    }
    if (swapped) SwapBuff(page, bytes & ~1u);
    return fixed;
}

bool TableReadBack::allocate(BadBlockMgr& mgr) {
    bool ok = true;
    for (auto& p : m_pages)
        if (!p.allocate(mgr.m_prog_api_p, mgr.m_page_sz_bytes)) ok = false;
    if (!m_info.allocate(mgr.m_prog_api_p, mgr.m_dev_blocks)) ok = false;
    if (!m_mirrorInfo.allocate(mgr.m_prog_api_p, mgr.m_dev_blocks)) ok = false;
    if (!ok) mgr.m_prog_api_p->ErrorThrow(553, __LINE__, m_form.file, m_form.allocText);
    if (m_info) std::memset(m_info.data(), 0, m_info.size());
    if (m_mirrorInfo) std::memset(m_mirrorInfo.data(), 0, m_mirrorInfo.size());
    return ok;
}

void TableReadBack::readLevel(BadBlockMgr& mgr) {
    u32 v = 0;
    if (mgr.m_prog_api_p->SFValueGet(kLevelSetting, &v)) m_level = v;
}

int TableReadBack::begin(BadBlockMgr& mgr) {
    m_found = -1;
    for (auto& b : m_foundBlock) b = 0;
    for (auto& m : m_mainFound) m = false;
    if (m_info) std::memset(m_info.data(), 0, m_info.size());
    if (m_mirrorInfo) std::memset(m_mirrorInfo.data(), 0, m_mirrorInfo.size());
    return 1;
}

int TableReadBack::query(const BadBlockMgr& mgr, int i, int& blk, int& page) const {
    if (i < 0 || i >= kCandidates || mgr.m_dev_blocks < static_cast<u32>(kCandidates)) return 0;
    blk = static_cast<int>(candidate(mgr, i));
    page = 0;
    return 1;
}

u32 TableReadBack::candidate(const BadBlockMgr& mgr, int i) const {
    return m_form.topDown ? mgr.m_dev_blocks - 1u - static_cast<u32>(i)
                          : mgr.m_dev_blocks - kCandidates + static_cast<u32>(i);
}

void TableReadBack::ownBlock(BadBlockMgr& mgr, unsigned s, u32 b, int i) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    char text[100];
    if (m_form.enableOwnBlock) {
        api->SectorSelectSet(SECTOR_SEL_ERASE, b, true);
        api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
        api->SectorSelectCommit();
        bbmgr_platform::DebugText("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.\n",
                                  static_cast<int>(4 - s), static_cast<int>(b), i);
        return;
    }
    if (m_level == 0) return;
    const bool on = m_level >= 2;
    std::snprintf(text, sizeof text, "BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.",
                  static_cast<int>(4 - s), static_cast<int>(b), i, on ? "Enabling" : "Disabling");
    api->EvtLogPost(text);
    const u32 last = m_form.ownRuleOnBlockRead ? b : mgr.m_dev_blocks - 1;
    api->SectorSelectSet(SECTOR_SEL_ERASE, last, on);
    api->SectorSelectSet(SECTOR_SEL_PROGRAM, last, on);
    api->SectorSelectCommit();
}

int TableReadBack::analyze(BadBlockMgr& mgr, int i, u16** pages) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    char text[100];
    if (i == 0 && m_form.searchText != nullptr) {
        std::snprintf(text, sizeof text, m_form.searchText, i, static_cast<unsigned>(mgr.m_page_size));
        api->EvtLogPost(text);
    }
    if (m_form.levels) readLevel(mgr);
    if (i < 0 || i >= kCandidates || pages == nullptr || !m_info || mgr.m_dev_blocks < u32(kCandidates)) return 0;

    const u32 bytes = mgr.m_page_sz_bytes;
    const u32 sigAt = m_form.signatureAt == ReadBackForm::kQuarterPage ? mgr.m_page_size / 4 : m_form.signatureAt;
    const u32 blk = candidate(mgr, i);
    const u16 active = bbmgr_platform::ActiveDUTMask();
    for (unsigned s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || pages[s] == nullptr || !m_pages[s]) continue;
        u8* buf = m_pages[s].data();
        PageFromWords(mgr, pages[s], buf, bytes);
        if (!m_form.levels) {
            bbmgr_platform::DebugText(
                "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x\n",
                static_cast<int>(s), blk, i, static_cast<unsigned>(mgr.m_page_size), static_cast<unsigned>(active),
                s, sigAt < bytes ? buf[sigAt] : 0u, sigAt + 1 < bytes ? buf[sigAt + 1] : 0u);
        }
        const auto signed_ = [&](const char* sig) {
            return flash_bbt::HasSignature(buf, bytes, sigAt, sig, kFfAfterVersion);
        };
        const bool exchanged = m_form.exchangedOn16 && mgr.m_dev_word_size == 2;
        const auto undoExchange = [&] {
            if (exchanged) SwapBuff(buf, bytes & ~1u);
        };
        if (m_form.check != nullptr) {
            // A page is taken only as its code vouches for it: what the code
            // corrects is corrected first (the signature too, where it covers it).
            undoExchange();
            const bool looked = signed_(flash_bbt::kMainSignature) || signed_(flash_bbt::kMirrorSignature);
            undoExchange();  // back as read, for the check
            const int fixed = m_form.check(mgr, buf, bytes);
            if (fixed < 0) {
                if (looked) {
                    std::snprintf(text, sizeof text, "BB-TABLE of DUT%d in block %d fails its code; table refused",
                                  static_cast<int>(4 - s), static_cast<int>(blk));
                    api->EvtLogPost(text);
                }
                continue;
            }
            if (fixed > 0)
                bbmgr_platform::DebugText("BB-TABLE of DUT%d in block %d: %d bits corrected\n", static_cast<int>(4 - s),
                                          static_cast<int>(blk), fixed);
        }
        undoExchange();
        const bool isMain = signed_(flash_bbt::kMainSignature);
        if (!isMain && !(m_form.mirror && signed_(flash_bbt::kMirrorSignature))) continue;

        if (m_form.levels) {
            if (m_level > 1) {
                std::snprintf(text, sizeof text, "BB-Signature found in device: %d  block: %d  index: %d",
                              static_cast<int>(4 - s), static_cast<int>(blk), i);
                api->EvtLogPost(text);
            }
        } else {
            bbmgr_platform::DebugText("BB-Signature found in device: %d  block: %d  index: %d\n",
                                      static_cast<int>(4 - s), static_cast<int>(blk), i);
        }

        const u32 mapBytes = mgr.m_mainarea_sz_bytes;
        const u32 listed = flash_bbt::Decode(buf, bytes, mgr.m_dev_blocks, mapBytes, m_form.map,
                                             [&](u32 b) { (void)b; });
        // The table's own block is not a bad block of the device.
        const u32 own = flash_bbt::IsBad(buf, bytes, blk, m_form.map) ? 1u : 0u;
        if (listed - own > mgr.m_blk_bad_max) {
            std::snprintf(text, sizeof text, "BB-TABLE of DUT%d in block %d lists %u bad blocks; table refused",
                          static_cast<int>(4 - s), static_cast<int>(blk), static_cast<unsigned>(listed - own));
            api->EvtLogPost(text);
            continue;
        }
        u8* info = isMain ? m_info.data() : m_mirrorInfo.data();
        if (info == nullptr) continue;
        flash_bbt::Decode(buf, bytes, mgr.m_dev_blocks, mapBytes, m_form.map, [&](u32 b) {
            if (b == blk)
                ownBlock(mgr, s, b, i);
            else
                info[b] = static_cast<u8>(info[b] | (1u << s));
        });
        m_foundBlock[s] = blk;
        if (isMain) m_mainFound[s] = true;
        m_found = i;
    }
    return 1;
}

bool TableReadBack::finish(BadBlockMgr& mgr, u8* map) {
    if (map == nullptr || m_found == -1 || !m_info) return false;
    FlashProgAPI* api = mgr.m_prog_api_p;
    const u16 active = bbmgr_platform::ActiveDUTMask();
    // A socket whose main tables all failed has its mirrors' bad blocks.
    for (unsigned s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        if (m_foundBlock[s] == 0 || m_mainFound[s] || !m_mirrorInfo) continue;
        for (u32 b = 0; b < m_info.size() && b < m_mirrorInfo.size(); ++b)
            if (m_mirrorInfo[b] & (1u << s)) m_info[b] = static_cast<u8>(m_info[b] | (1u << s));
    }
    for (unsigned s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || m_foundBlock[s] != 0) continue;
        char text[100];
        std::snprintf(text, sizeof text, "Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_found));
        api->EvtLogPost(text);
        api->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0x4242, 1);
    }
    std::memcpy(map, m_info.data(), m_info.size());
    return true;
}

}  // namespace mpf
