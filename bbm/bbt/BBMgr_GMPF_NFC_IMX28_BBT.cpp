#include "BBMgr_GMPF_NFC_IMX28_BBT.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"
#include "Imx28BootPages.h"
#include "mpf/MarkTable.h"
#include "mpf/ProgramSelection.h"
#include "mpf/TableReadBack.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX28_BBT";
using u32 = BadBlockMgr::u32;
using u8 = BadBlockMgr::u8;

/// One event-log line, printf-formatted.
void Post(BadBlockMgr& mgr, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Post(BadBlockMgr& mgr, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mgr.m_prog_api_p->EvtLogPost(text);
}

/// Codes of the special bad-block-mark table.
constexpr u32 kMarkCodes = 64;

int Skt(unsigned s) { return static_cast<int>(BadBlockMgr::SocketNumChange(s + 1)); }

/// The chunk parity of 512 bytes of 0xFF: the encoder's self-test.
constexpr u8 kErasedChunkParity[imx28::kParityBytes] = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6,
                                                        0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};
}  // namespace

BBMGR_REGISTER_SCHEME(GMPF_NFC_IMX28_BBT, 281, "Generic MPF NFC IMX28 BBT", kFile,
                      &BBMgr_GMPF_NFC_IMX28_BBT::Construct)

BBMgr_GMPF_NFC_IMX28_BBT::BBMgr_GMPF_NFC_IMX28_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                   u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                                   u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                                   u32 dev_area_size, u32 bbmark_offset)
    : QmpTemplateScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                      die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    std::memset(m_chipid_sig, 0xFF, sizeof m_chipid_sig);
}

BadBlockMgr* BBMgr_GMPF_NFC_IMX28_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX28_BBT>(params);
}

// --- initialisation ----------------------------------------------------------------------------

bool BBMgr_GMPF_NFC_IMX28_BBT::ReadSettings() {
    FlashProgAPI& api = *m_prog_api_p;
    api.SFValueGet("BBT Enabled", &m_bbt_enabled);
    api.SFValueGet("Debug Messages in Eventlog", &m_dbg_level);
    api.SFValueGet("iMX FW Starting Block #", &m_fw_start_blk);
    api.SFValueGet("iMX FCB Copies", &m_fcb_copies);
    api.SFValueGet("iMX DBBT Create?", &m_dbbt_create);
    api.SFValueGet("iMX DBBT Copies (if enabled)", &m_dbbt_copies);
    api.SFValueGet("ChipID-Programming", &m_chipid_prog);
    api.SFValueGet("ChipID-Sector", &m_chipid_blk);
    std::memset(m_chipid_sig, 0xFF, sizeof m_chipid_sig);
    char* text = nullptr;
    if (api.SFStringGet("SIGNATURE", &text) && text != nullptr) {
        const std::size_t n = std::min<std::size_t>(std::strlen(text), sizeof m_chipid_sig);
        const auto* t = reinterpret_cast<const u8*>(text);
        if (n > 0 && t[0] != 0xFF)
            Post(*this, "BBMgr_CHIP_ID Signature found blk#: %d  %x %x %x...%x", static_cast<int>(m_chipid_blk),
                 t[0], n > 1 ? t[1] : 0xFFu, n > 2 ? t[2] : 0xFFu, n > 30 ? t[30] : 0xFFu);
        // Up to the text's end; the rest stays erased.
        std::memcpy(m_chipid_sig, t, n);
        api.MemFree(text);
        m_chipid_prog = 2;
    }
    bbmgr::AnnounceBuild(api, "BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d",
                         static_cast<int>(m_fw_start_blk), m_fcb_copies, m_dbbt_copies, m_dbbt_create,
                         static_cast<int>(m_chipid_prog), static_cast<int>(m_chipid_blk),
                         static_cast<int>(m_dbg_level));

    // The layout this device must allow; refused before anything is selected.
    m_chunks = imx28::ChunkCount(m_mainarea_sz_bytes, m_page_sz_bytes);
    if (m_chunks == 0 || m_page_sz_bytes < imx28::kFcbBytes || m_pages_per_blk <= imx28::kListPage) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                         "IMX28: pages of %u + %u bytes (%u a block) cannot hold the boot pages' 512-byte chunks "
                         "with their 13 parity bytes; nothing is programmed.",
                         static_cast<unsigned>(m_mainarea_sz_bytes), static_cast<unsigned>(m_spare_sz_bytes),
                         static_cast<unsigned>(m_pages_per_blk));
        return false;
    }
    if (m_fcb_copies > m_fw_start_blk || m_fw_start_blk > m_dev_blocks) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                         "IMX28: iMX FCB Copies %u and iMX FW Starting Block # %u do not describe a boot area of "
                         "this device (%u blocks); nothing is programmed.",
                         static_cast<unsigned>(m_fcb_copies), static_cast<unsigned>(m_fw_start_blk),
                         static_cast<unsigned>(m_dev_blocks));
        return false;
    }
    if (m_chipid_prog != 0 && m_chipid_blk >= m_dev_blocks) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                         "IMX28: ChipID-Sector %u lies past the device's %u blocks: the chip-ID page cannot be "
                         "written; nothing is programmed.",
                         static_cast<unsigned>(m_chipid_blk), static_cast<unsigned>(m_dev_blocks));
        return false;
    }
    if (m_dbbt_create != 0 && !bbm_pages::ListFitsPage(*this, imx28::kListRoom - 1, kFile)) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "IMX28: nothing is programmed.");
        return false;
    }
    return true;
}

void BBMgr_GMPF_NFC_IMX28_BBT::LoadDbbtImage() {
    if (!m_dbbt_image.allocate(m_prog_api_p, m_full_page_bytes)) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "Malloc is not successful.");
        return;
    }
    std::memset(m_dbbt_image.data(), 0, m_full_page_bytes);
    if (m_dbbt_create == 0) return;
    const u32 offset = m_fcb_copies * m_pages_per_blk * m_full_page_bytes;
    bbmgr_platform::DebugText("BBMgr_GMPF_NFC_IMX28_BBT::Initialize: loading %d bytes from offset %08X\n",
                              static_cast<int>(m_full_page_bytes), offset);
    u8* buf = m_dbbt_image.data();
    if (m_prog_api_p->ImageBufGet(offset, &buf, m_full_page_bytes) < m_full_page_bytes) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "ImageBufGet failed");
        return;
    }
    if (buf != m_dbbt_image.data()) std::memmove(m_dbbt_image.data(), buf, m_full_page_bytes);
    if (!imx28::HasDbbtSignature(m_dbbt_image.data()))
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "Image: DBBT signature incorrect");
}

void BBMgr_GMPF_NFC_IMX28_BBT::Initialize() {
    m_bbt_enabled = 1;
    m_dbg_level = 1;
    m_usable = false;
    const bool settingsOk = ReadSettings();
    bbmgr_platform::DebugText("\n");
    BadBlockMgr::Initialize();
    bbmgr_platform::DebugText("\n");
    m_file = kFile;
    if (!settingsOk) return;

    // Buffers: the per-socket pages, the image's DBBT page, the read-back info.
    if (!m_page_buf.Take(m_prog_api_p, m_page_sz_bytes, kFile, "page", "Malloc is not successful.") ||
        !m_dbbt_page.Take(m_prog_api_p, m_page_sz_bytes, kFile, "DBBT page", "Malloc is not successful.") ||
        !m_dbbt_list_page.Take(m_prog_api_p, m_page_sz_bytes, kFile, "DBBT list", "Malloc is not successful.")) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "IMX28: no host memory for its pages.");
        return;
    }
    LoadDbbtImage();
    if (m_table.refused()) return;
    if (!m_bb_info.allocate(m_prog_api_p, m_dev_blocks)) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "Malloc is not successful.");
        return;
    }
    std::memset(m_bb_info.data(), 0, m_dev_blocks);

    // An operator's mark position past the table would overwrite its end code.
    u32 markValid = 0, markOffset = 0;
    m_prog_api_p->SFValueGet("Special BB Mark Valid", &markValid);
    m_prog_api_p->SFValueGet("Bad Block Marker Offset", &markOffset);
    if (markValid != 0 && markOffset >= kMarkCodes - 1) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                         "Bad Block Marker Offset %u has no room in the special bad block mark table of %u codes (the "
                         "last holds the end code); nothing is programmed.",
                         static_cast<unsigned>(markOffset), static_cast<unsigned>(kMarkCodes));
        return;
    }

    // The family's template: settings, checks, the data selected, maps, marks.
    // There is no table partition; the boot partitions get a walk of their own.
    mpf::QmpTemplateForm form;
    form.file = kFile;
    // Each refused partition is named on the event log first.
    form.partitions.onFault = [this](mpf::PartitionFault fault, u32 j, const mpf::Partition& p) {
        const unsigned n = static_cast<unsigned>(j), blocks = static_cast<unsigned>(m_dev_blocks);
        const int start = static_cast<int>(p.start), end = static_cast<int>(p.end);
        switch (fault) {
        case mpf::PartitionFault::EndPast:
            Post(*this, "Partition Table Error: Partition End Address exceeds device size %x  %d %d ", n, blocks, end);
            break;
        case mpf::PartitionFault::StartAfterEnd:
            Post(*this, "Partition Table Error: Partition Start address exceeds end address %x  %d %d %d", n, blocks,
                 start, end);
            break;
        case mpf::PartitionFault::LengthAboveSize:
            Post(*this, "Partition Table Error: Partition length exceeds partition size %x  %d %d %d", n, blocks, start,
                 end);
            break;
        }
    };
    if (!SetUpTemplate(form, false)) return;
    m_mapRules.walk = [this](unsigned s, u32 j, const mpf::Partition& p, u32* map) { WalkPartition(s, j, p, map); };
    // The in-place partitions and a top-selected last partition test their own shortage.
    m_mapRules.testsShortage = [this](u32 j, const mpf::Partition&) {
        return !InPlace(j) && !(m_bbt_enabled == 0 && j == m_qmp.last());
    };
    SelectExtras();
    m_usable = m_maps.allocated();
}

void BBMgr_GMPF_NFC_IMX28_BBT::SelectExtras() {
    // With "BBT Enabled" 0 the last partition's data stand at its top; the
    // chip-ID block is programmed too.
    const bool top = m_bbt_enabled == 0 && m_qmp.partitions() > 0 && m_table[m_qmp.last()].length > 0;
    if (top) {
        const mpf::Partition& p = m_table[m_qmp.last()];
        mpf::DeselectDown(*this, p.start, p.dataEnd() - 1);
        for (u32 k = 0; k < p.length; ++k) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, p.end - k, 1);
    }
    if (m_chipid_prog != 0) {
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_chipid_blk, 1);
        Post(*this, "iMX28 - Enabled CHIP_ID Block: %d", static_cast<int>(m_chipid_blk));
    }
    if (top || m_chipid_prog != 0) m_prog_api_p->SectorSelectCommit();
}

// --- maps --------------------------------------------------------------------------------------

void BBMgr_GMPF_NFC_IMX28_BBT::WalkPartition(unsigned s, u32 j, const mpf::Partition& p, u32* map) {
    if (InPlace(j)) {
        // The boot ROM finds these blocks by number: a bad one keeps its place
        // and is left unprogrammed (it is in the DBBT).
        u32 bad = 0;
        for (u32 l = p.start; l <= p.end; ++l) {
            if (!mpf::IsListedBad(*this, s, l)) {
                map[l] = l;
                continue;
            }
            map[l] = mpf::kNoBlock;
            ++bad;
            if (m_dbg_level != 0) {
                u32 k = 0;
                while (k < BadBlockNum[s] && m_bad_blk_list[s][k].bad_blk != l) ++k;
                Post(*this, "BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d", Skt(s),
                     static_cast<int>(j), static_cast<int>(k + 1), static_cast<int>(l), static_cast<int>(l),
                     static_cast<int>(p.end));
            }
        }
        if (bad >= p.size) {
            Post(*this, "Not enough good blocks in partition %d on DUT%d \n", static_cast<int>(j), Skt(s));
            m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
        }
        return;
    }
    mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, p.end, p.start, p.start, p.end}, map);
    if (m_bbt_enabled != 0 || j != m_qmp.last()) return;
    // The last partition's data were selected from its top: each of them must have a block.
    bool shortage = false;
    for (u32 k = 0; k < p.length && !shortage; ++k) shortage = map[p.end - k] == mpf::kNoBlock;
    if (shortage) {
        Post(*this, m_mapRules.shortageText, static_cast<int>(j), Skt(s));
        m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
    }
}

void BBMgr_GMPF_NFC_IMX28_BBT::MapChipIdBlock() {
    if (m_chipid_prog == 0 || m_chipid_blk >= m_dev_blocks) return;
    for (u32 j = 0; j < m_qmp.partitions(); ++j)
        if (m_table[j].used() && m_table[j].start <= m_chipid_blk && m_chipid_blk <= m_table[j].end) return;
    // Outside the partitions the chip-ID page stays on its own block.
    const u8 active = static_cast<u8>(bbmgr_platform::ActiveDUTMask());
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        const bool bad = mpf::IsListedBad(*this, s, m_chipid_blk);
        m_maps.socket(s)[m_chipid_blk] = bad ? mpf::kNoBlock : m_chipid_blk;
        if (bad && ((active >> s) & 1u) != 0) {
            Post(*this, "CHIP-ID block %d is bad on DUT%d: its chip-ID page cannot be written",
                 static_cast<int>(m_chipid_blk), Skt(s));
            m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
        }
    }
}

int BBMgr_GMPF_NFC_IMX28_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    m_once = 0;
    m_programming = 0;
    if (!m_usable) return 0;
    MapTemplate();
    MapChipIdBlock();
    CreateDBBTPage();
    PostTemplateReport(true, true, m_dbg_level > 1);
    return 0;
}

// --- DBBT pages ----------------------------------------------------------------------------------

void BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() {
    if (m_dbbt_create == 0) return;
    const auto started = std::chrono::steady_clock::now();
    u8 check[imx28::kParityBytes];
    u8 ff[imx28::kChunkBytes];
    std::memset(ff, 0xFF, sizeof ff);
    imx28::Bch8Parity(ff, sizeof ff, check);
    if (std::memcmp(check, kErasedChunkParity, sizeof check) != 0) {
        // The encoder does not give its known parity: no DBBT page may be written.
        m_dbbt_page.Release();
        m_dbbt_list_page.Release();
        m_prog_api_p->ErrorThrow(552, __LINE__, kFile, "DBBT->ECC Generation error!");
        return;
    }
    const u32 bytes = m_page_sz_bytes;
    const u8 active = static_cast<u8>(bbmgr_platform::ActiveDUTMask());
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 n = BadBlockNum[s];
        u8* head = m_dbbt_page[s];
        u8* list = m_dbbt_list_page[s];
        std::memcpy(head, m_dbbt_image.data(), bytes);
        if (n > imx28::kListRoom) {
            // Never reached while "BB: max allowed" fits the list (checked at initialisation).
            if (((active >> s) & 1u) != 0) {
                Post(*this, "DBBT of DUT%d: %u bad blocks do not fit its list page", Skt(s), static_cast<unsigned>(n));
                m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
            }
            continue;
        }
        imx28::FinishDbbtHeader(head, n, m_chunks);
        if (m_once == 0) {
            const u8* e = head + imx28::ParityAt(m_chunks - 1);
            Post(*this,
                 "DBBT Page:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ", 0,
                 head[10], head[11], head[12], head[13], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9],
                 e[10], e[11], e[12]);
        }
        ++m_once;
        if (n > 0) {
            u32 bad[imx28::kListRoom];
            for (u32 k = 0; k < n; ++k) bad[k] = m_bad_blk_list[s][k].bad_blk;
            imx28::BuildDbbtList(list, bytes, m_mainarea_sz_bytes, m_dev_word_size, bad, n, m_chunks);
        }
        if (m_dev_word_size == 2) {
            SwapBuff(head, bytes);
            if (n > 0) SwapBuff(list, bytes);
        }
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    bbmgr_platform::DebugText("BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() took %04d ms\n", static_cast<int>(ms));
}

// --- page data -----------------------------------------------------------------------------------

void BBMgr_GMPF_NFC_IMX28_BBT::CheckFcb(u32 blk, u32 page, DATA_MODE_E& mode, u8** data) {
    const u8* fcb = data[0];
    const imx28::FcbVerdict v = imx28::CheckFcb(fcb);
    if (!v.checksumMatches) return;  // not a boot image of this kind: no chip-ID page
    m_programming = 1;
    const u32 size = m_page_sz_bytes;
    Post(*this, "FCB  Blk:%d P:%d S:%x ChkSum32: %X%X%X%X recalculated & matched image.", static_cast<int>(blk),
         static_cast<int>(page), size, fcb[12], fcb[13], fcb[14], fcb[15]);
    if (v.codeMismatch >= 0) {
        Post(*this, "FCB  Blk:%d P:%d S:%x ECC: %X <-> %X does not match image!", static_cast<int>(blk),
             static_cast<int>(page), size, v.stored, v.computed);
        // Nothing of a broken FCB goes to the devices.
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        m_programming = 0;
        m_prog_api_p->ErrorThrow(552, __LINE__, kFile, "FCB ECC error in Image!");
        return;
    }
    Post(*this, "FCB  Blk:%d P:%d S:%x ECC-SED: recalculated & Verified with image.", static_cast<int>(blk),
         static_cast<int>(page), size);
}

void BBMgr_GMPF_NFC_IMX28_BBT::ChipIdPage(u32 blk, u32 page, DATA_MODE_E& mode, u8** data) {
    Post(*this, "CHIP-ID - blk: %d %d %x %x %x", static_cast<int>(blk), static_cast<int>(m_chipid_prog),
         m_chipid_sig[0], m_chipid_sig[1], m_chipid_sig[2]);
    const u8* window = data[0];
    const u32 bytes = m_page_sz_bytes;
    const u8 active = static_cast<u8>(bbmgr_platform::ActiveDUTMask());
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* buf = m_page_buf[s];
        std::memcpy(buf, window, bytes);
        data[s] = buf;
        if (((active >> s) & 1u) == 0) continue;
        const bool moved = imx28::BuildChipIdPage(buf, m_chipid_sig, m_chunks);
        if (moved) {
            ++m_once;
            const u8* e = buf + imx28::ParityAt(m_chunks - 1);
            Post(*this, "CHIP-ID - Blk:%d P:%d - Relocated to offset %d  %2X %2X %2X %2X", static_cast<int>(blk),
                 static_cast<int>(page), static_cast<int>(imx28::kChipIdAt), buf[10], buf[11], buf[12], buf[13]);
            Post(*this,
                 "CID B:%d P:%d d: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X  crc: %2X%2X%2X%2X %2X%2X%2X%2X  "
                 "%2X%2X%2X%2X %2X ",
                 static_cast<int>(blk), static_cast<int>(page), buf[10], buf[11], buf[12], buf[13], buf[14], buf[15],
                 buf[16], buf[17], buf[18], buf[19], buf[20], buf[21], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7],
                 e[8], e[9], e[10], e[11], e[12]);
        }
        if (m_dev_word_size == 2) SwapBuff(buf, bytes);
    }
}

void BBMgr_GMPF_NFC_IMX28_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (data[0] == nullptr || !m_usable) return;
    if (blk < m_fw_start_blk) {
        if (blk < m_fcb_copies) {
            if (blk == 0 && page == 0) CheckFcb(blk, page, mode, data);
        } else if (m_dbbt_create != 0 && (page == 0 || page == imx28::kListPage)) {
            // Without its pages (the encoder failed its self-test) no DBBT page is written.
            const bool ready = m_dbbt_page.ready() && m_dbbt_list_page.ready();
            mode = DATA_MODE_SET;
            for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
                if (!ready)
                    data[s] = nullptr;
                else if (page == 0)
                    data[s] = m_dbbt_page[s];
                else if (BadBlockNum[s] > 0)
                    data[s] = m_dbbt_list_page[s];
        }
    } else if (blk == m_chipid_blk && page == 0 && m_programming != 0 && m_chipid_prog != 0 && m_page_buf.ready()) {
        ChipIdPage(blk, page, mode, data);
    }
    // A socket without a block for blk gets no page (a bad boot block, or data
    // that do not fit).
    u32 phys[MAX_SOCKET_NUM];
    m_maps.translate(blk, phys);
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (phys[s] != mpf::kNoBlock) continue;
        if (mode == DATA_MODE_GANG) {
            mode = DATA_MODE_SET;
            for (unsigned t = 1; t < MAX_SOCKET_NUM; ++t) data[t] = data[0];
        }
        data[s] = nullptr;
        if (m_dbg_level != 0 && page == 0 && blk < m_fw_start_blk && mpf::IsListedBad(*this, s, blk))
            Post(*this, "PageDataGet-Device bad block igored DUT %x block: %x", static_cast<unsigned>(Skt(s)),
                 static_cast<unsigned>(blk));
    }
}

// --- read-back -----------------------------------------------------------------------------------

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableGetNumPages() {
    // Page 0 (header) and page 4 (list) of each DBBT block.
    return m_fw_start_blk > m_fcb_copies && m_fw_start_blk <= m_dev_blocks
               ? static_cast<int>(2 * (m_fw_start_blk - m_fcb_copies))
               : 0;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || i >= BB_TableGetNumPages()) return 0;
    blk = static_cast<int>(m_fcb_copies) + i / 2;
    page = i % 2 == 0 ? 0 : static_cast<int>(imx28::kListPage);
    if (m_dbg_level > 2) Post(*this, "TableQuery  pI, bchkI, pchkI  %d %d %d", i, blk, page);
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_InitialHandleBBMark() {
    m_dbbt_found = -1;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_dbbt_count[s] = 0;
        m_dbbt_header[s] = false;
        m_dbbt_listed[s] = false;
    }
    if (m_bb_info) std::memset(m_bb_info.data(), 0, m_bb_info.size());
    return 1;
}

void BBMgr_GMPF_NFC_IMX28_BBT::TakeHeader(unsigned s, int i, u8* p) {
    if (!imx28::HasDbbtSignature(p)) return;
    if (imx28::CorrectBootPage(p, m_chunks) < 0 || !imx28::HasDbbtSignature(p) ||
        imx28::LoadLe32(p + imx28::kDbbtChecksumAt) != imx28::Checksum(p + imx28::kDbbtSigAt, imx28::kDbbtChecksummed)) {
        Post(*this, "DBBT header of Dut:%d at index %d fails its code or checksum: not taken", Skt(s), i);
        return;
    }
    const u32 count = imx28::LoadLe32(p + imx28::kDbbtCountAt);
    if (count > imx28::kListRoom || count > m_blk_bad_max + 1) {
        Post(*this, "DBBT header of Dut:%d at index %d lists %u bad blocks, more than its list page or the device "
                    "allows: not taken", Skt(s), i, static_cast<unsigned>(count));
        return;
    }
    if (m_dbg_level != 0 && i < 5)
        Post(*this, "DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x", Skt(s), i, 0x12u,
             static_cast<unsigned>(p[imx28::kDbbtCountAt]));
    m_dbbt_header[s] = true;
    m_dbbt_count[s] = count;
    m_dbbt_listed[s] = count == 0;  // a header of no bad blocks is a whole table
    ++m_dbbt_found;
}

void BBMgr_GMPF_NFC_IMX28_BBT::TakeList(unsigned s, int i, u8* p) {
    const u32 count = m_dbbt_count[s];
    if (m_dbg_level > 1)
        Post(*this, "Searching DBBT table-      Dut %d  indx: %d  count: %x adr:0x0 BB Count: %x %x %x %x ", Skt(s), i,
             static_cast<unsigned>(count), p[14], p[15], p[16], p[17]);
    if (imx28::HasDbbtSignature(p) || imx28::LoadLe32(p + imx28::kListCountAt) != count) return;
    if (imx28::CorrectBootPage(p, m_chunks) < 0 || imx28::LoadLe32(p + imx28::kListCountAt) != count) {
        Post(*this, "DBBT list of Dut:%d at index %d fails its code: not taken", Skt(s), i);
        return;
    }
    Post(*this, "DBBT-Table found in Dut: %d  indx: %d  BB Count: %x", Skt(s), i, static_cast<unsigned>(count));
    for (u32 k = 0; k < count; ++k) {
        const u32 b = imx28::LoadLe32(p + imx28::kListEntriesAt + 4 * k);
        if (b >= m_dev_blocks) continue;  // not a block of this device
        m_bb_info[b] = static_cast<u8>(m_bb_info[b] | (1u << s));
        if (m_dbg_level > 1)
            Post(*this, "  Tables here: DUT:  %x %x BB-cnt %d   BB-Blk#: %d %d", static_cast<unsigned>(Skt(s)),
                 static_cast<unsigned>(k), static_cast<int>(count), static_cast<int>(b & 0xFF),
                 static_cast<int>((b >> 8) & 0xFF));
    }
    m_dbbt_listed[s] = true;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableAnalyzeResult(int i, u16** pages) {
    const int candidates = BB_TableGetNumPages();
    if (m_dbg_level != 0 && i == 0)
        Post(*this, "Searching DBBT pageindex:#%d MaxBlk#:%d Psize:%X", i, candidates, static_cast<unsigned>(m_page_size));
    if (m_dbg_level > 2 && i < 10)
        Post(*this, "Searching DBBT pageindex:#%d MaxBlk#:%x Psize:%X", i, static_cast<unsigned>(m_dev_blocks),
             static_cast<unsigned>(m_page_size));
    if (i < 0 || i >= candidates) return 0;
    if (!m_page_buf.ready() || !m_bb_info || m_chunks == 0) return 0;
    const u8 active = static_cast<u8>(bbmgr_platform::ActiveDUTMask());
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (((active >> s) & 1u) == 0 || pages == nullptr || pages[s] == nullptr) continue;
        u8* p = m_page_buf[s];
        mpf::PageFromWords(*this, pages[s], p, m_page_sz_bytes);
        if (m_dbg_level > 1)
            Post(*this, "Dut:%d Indx:%d, p_size:%x Active_dut:%x dut:%x, Adr:%x data: %x %x %x %x", Skt(s), i,
                 static_cast<unsigned>(m_page_size), active, s, 14u, p[14], p[15], p[16], p[17]);
        if (!m_dbbt_header[s])
            TakeHeader(s, i, p);
        else if (!m_dbbt_listed[s] && i % 2 == 1)
            TakeList(s, i, p);
    }
    return 1;
}

bool BBMgr_GMPF_NFC_IMX28_BBT::BB_GetBadBlockInfo(u8* info) {
    if (info == nullptr || m_dbbt_found < 0 || !m_bb_info) return false;
    const u8 active = static_cast<u8>(bbmgr_platform::ActiveDUTMask());
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (((active >> s) & 1u) == 0) continue;
        if (!m_dbbt_header[s]) {
            Post(*this, "Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x", static_cast<unsigned>(Skt(s)),
                 1u << s, static_cast<unsigned>(m_dbbt_found));
        } else if (!m_dbbt_listed[s]) {
            // Its bad blocks are not known: the device cannot be taken as programmed.
            Post(*this, "DBBT of skt:%x lists %u bad blocks but none of its list pages could be read",
                 static_cast<unsigned>(Skt(s)), static_cast<unsigned>(m_dbbt_count[s]));
        } else {
            continue;
        }
        m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0x4242, 1);
    }
    std::memcpy(info, m_bb_info.data(), m_dev_blocks);
    return true;
}

BBMgr_GMPF_NFC_IMX28_BBT::~BBMgr_GMPF_NFC_IMX28_BBT() {
    // The encoder's tables are the shared engine's: only the always-set bit is left of the mask.
    bbmgr_platform::DebugText("IMX28 dtor %x\n", 0x40u);
}
