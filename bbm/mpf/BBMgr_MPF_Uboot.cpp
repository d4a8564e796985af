#include "BBMgr_MPF_Uboot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "FlashBbt.h"
#include "mpf/TablePage.h"
#include "NfcReedSolomon.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MPF_Uboot";
constexpr BadBlockMgr::u32 kUnitData = 512;
constexpr BadBlockMgr::u32 kUnitSpare = 16;
/// Spare bytes of a unit before its parity.
constexpr BadBlockMgr::u32 kParityAt = 7;
/// The page-check positions: two bytes of unit 0's data and the first spare byte.
constexpr BadBlockMgr::u32 kCheckA = 512, kCheckB = 517;
}  // namespace

BBMGR_REGISTER_SCHEME(MPF_Uboot, 184, "Multiple Partition Uboot", kFile, &BBMgr_MPF_Uboot::Construct)

BBMgr_MPF_Uboot::BBMgr_MPF_Uboot(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                 u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                 u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                 u32 bbmark_offset)
    : BBMgr_GenericMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                       die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    const u32 full = m_page_sz_bytes;
    m_blank.assign(full, 0xFF);
    for (auto& t : m_tables) t.assign(full, 0xFF);
    m_expect.assign(full, 0x00FF);
    m_mask.assign(full, 0x00FF);
    // The three positions compare the whole device word; the upper byte of an
    // 8-bit device is not driven and stays out of the compare.
    const u16 checkMask = m_dev_word_size == 1 ? 0xFF00 : 0x0000;
    for (u32 at : {kCheckA, kCheckB, m_mainarea_sz_bytes})
        if (at < full) m_mask[at] = checkMask;
    m_info.assign(m_dev_blocks, 0);
}

BadBlockMgr* BBMgr_MPF_Uboot::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_Uboot>(params); }

void BBMgr_MPF_Uboot::Initialize() {
    BBMgr_GenericMPF::Initialize();
    if (m_dev_blocks / 4 > m_mainarea_sz_bytes)
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile,
                                 "Bad block manager does not support creating tables larger than 1 page.");
    if (Units() == 0 || m_spare_sz_bytes < Units() * kUnitSpare) {
        // The controller layout needs 16 spare bytes per 512 main bytes.
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "Bad block table pages need 16 spare bytes per 512 bytes.");
        return;
    }
    // Tables and data never share a block: a partition may reach into the table
    // area, but its data must end below it, and its skip walk stops there (a
    // socket that runs out of good blocks below it fails as any shortage does).
    for (u32 j = 0; j < m_table.count(); ++j) {
        const mpf::Partition& p = m_table[j];
        if (!p.used() || p.dataEnd() <= tableAreaStart()) continue;
        char text[120];
        std::snprintf(text, sizeof text,
                      "Partition %u's data reach the bad block table area (blocks %u to %u); nothing is programmed.",
                      static_cast<unsigned>(j + 1), static_cast<unsigned>(tableAreaStart()),
                      static_cast<unsigned>(m_dev_blocks - 1));
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "%s", text);
        return;
    }
    m_mapRules.walk = [this](unsigned s, u32, const mpf::Partition& p, u32* map) {
        const u32 last = std::min(p.end, tableAreaStart() - 1);
        if (p.start <= last) mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, last, p.start, p.start, last}, map);
    };
    for (u32 b : {m_dev_blocks - 2, m_dev_blocks - 1}) {
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
        m_prog_api_p->SectorSelectCommit();
    }
}

void BBMgr_MPF_Uboot::BlockNumTranslate(u32 log, u32* phys) {
    if (log >= m_dev_blocks - 2 && log < m_dev_blocks) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = log;
        return;
    }
    BBMgr_GenericMPF::BlockNumTranslate(log, phys);
}

int BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    const int result = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 k = 0; k < BadBlockNum[s] && k <= m_blk_bad_max; ++k) {
            const u32 b = m_bad_blk_list[s][k].bad_blk;
            if (b < tableAreaStart() || b >= m_dev_blocks) continue;
            char text[100];
            std::snprintf(text, sizeof text, "Device failed due to bad block in table area: skt:%d blkNum:%d",
                          static_cast<int>(s), static_cast<int>(b));
            m_prog_api_p->EvtLogPost(text);
            m_prog_api_p->SocketFailReport(AlgorithmTypes::BADBLOCK, static_cast<u8>(1u << s), 0, 0);
            break;
        }
    }
    return result;
}

// --- table pages ------------------------------------------------------------------------------

void BBMgr_MPF_Uboot::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (blk < m_dev_blocks - 2 || blk >= m_dev_blocks) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (page != 0) {
        GetBlankPage(mode, data);
        return;
    }
    GetBBTable(static_cast<int>(m_dev_blocks - blk), mode, data);
}

void BBMgr_MPF_Uboot::GetBlankPage(DATA_MODE_E& mode, u8** data) {
    // Per socket, though every socket gets the same page: a page for all sockets
    // must be the image's own on the streaming data path.
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_blank.data();
}

void BBMgr_MPF_Uboot::GetBBTable(int type, DATA_MODE_E& mode, u8** data) {
    mode = DATA_MODE_SET;
    const char* signature = type == 1 ? flash_bbt::kMainSignature : type == 2 ? flash_bbt::kMirrorSignature : nullptr;
    const mpf::TablePageForm form = TableForm();
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        mpf::BuildTablePage(*this, s, m_tables[s].data(), m_page_sz_bytes, form, signature);
        data[s] = m_tables[s].data();
    }
}

mpf::TablePageForm BBMgr_MPF_Uboot::TableForm() const {
    // The controller's layout: units of 512 data bytes, each followed by its 16
    // spare bytes. The map fills the data bytes (stepping over the spare bytes);
    // the signature block opens unit 0's spare bytes.
    mpf::TablePageForm form;
    form.parts.map = flash_bbt::MapLayout{0, kUnitData, kUnitSpare, true};
    form.parts.signatureAt = kUnitData;
    form.parts.ffAfterVersion = 2;
    form.mapBytes = m_mainarea_sz_bytes;
    const u32 units = Units();
    form.code = [units](u8* page, u32 pageBytes) {
        // Each unit's Reed-Solomon parity over its data and first 7 spare bytes,
        // in spare bytes 7 to 15.
        for (u32 i = 0; i < units && (i + 1) * nfc_rs::kUnitBytes <= pageBytes; ++i) {
            u8* unit = page + i * nfc_rs::kUnitBytes;
            std::array<u8, nfc_rs::kUnitBytes> message{};
            std::array<u8, kUnitSpare> ecc{};
            std::memcpy(message.data(), unit, kUnitData + kParityAt);
            calc_ecc(message.data(), ecc.data());
            std::memcpy(unit + kUnitData + kParityAt, ecc.data() + kParityAt, kUnitSpare - kParityAt);
        }
    };
    return form;
}

// --- the page check at power-up -------------------------------------------------------------

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
    std::fill(m_info.begin(), m_info.end(), 0);
    return 1;
}

int BBMgr_MPF_Uboot::BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) {
    page = i;
    // One entry per word the engine reads (a full page of the device's words).
    const u32 words = std::min<u32>(m_page_size + m_spare_sz, static_cast<u32>(m_expect.size()));
    if (expect != nullptr) std::memcpy(expect, m_expect.data(), 2u * words);
    if (mask != nullptr) std::memcpy(mask, m_mask.data(), 2u * words);
    return 1;
}

BadBlockMgr::u32 BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int i, int blk, u16* result) {
    const u32 spareAt = m_mainarea_sz_bytes;
    if (result == nullptr || blk < 0 || static_cast<u32>(blk) >= m_dev_blocks ||
        spareAt >= m_page_size + m_spare_sz)
        return 0;
    const u16 a = static_cast<u16>(result[kCheckA] & result[kCheckB] & result[spareAt]);
    if (a != 0) m_info[static_cast<u32>(blk)] = static_cast<u8>(a);
    return 0;
}

bool BBMgr_MPF_Uboot::BB_GetBadBlockInfo(u8* info) {
    if (info == nullptr) return false;
    std::memcpy(info, m_info.data(), m_info.size());
    return true;
}

BBMgr_MPF_Uboot::~BBMgr_MPF_Uboot() = default;
