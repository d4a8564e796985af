#include "BBMgr_BBM_ZIMG.h"

#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"
#include "BitErrorCorrector.h"
#include "FlashBbt.h"
#include "Hamming512.h"
#include "mpf/TablePage.h"
#include "mpf/TablePlacement.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_BBM_ZIMG";
constexpr BadBlockMgr::u32 kMain = 2048;      ///< main bytes of the only page layout served
constexpr BadBlockMgr::u32 kSpare = 64;       ///< spare bytes of it
constexpr BadBlockMgr::u32 kSectors = 4;      ///< 512-byte sectors per page
constexpr BadBlockMgr::u32 kSlot = kSpare / kSectors;
constexpr BadBlockMgr::u32 kSigAt = kMain + 8;  ///< the signature in the spare area
constexpr BadBlockMgr::u32 kTableArea = 4;    ///< the last blocks the two tables may take

using u8 = BadBlockMgr::u8;
using u32 = BadBlockMgr::u32;

void Reverse4(const u8* from, u8* to, u32 bytes) {
    for (u32 i = 0; i + 3 < bytes; i += 4)
        for (u32 k = 0; k < 4; ++k) to[i + k] = from[i + 3 - k];
}

void Hamming(const u8* sector, u8* code) {
    EccGen3(sector, false);
    std::memcpy(code, ecc_gen, 3);
}

/// The table page read back: each sector checked (and one flipped bit
/// corrected) as its code was computed, over the 4-byte-reversed bytes.
int CheckTable(const BadBlockMgr& mgr, u8* page, u32 bytes) {
    static const ecc::BitErrorCorrector code(512, 3, 1, &Hamming);
    if (mgr.m_mainarea_sz_bytes != kMain || bytes < kMain + kSpare) return -1;
    int fixed = 0;
    for (u32 k = 0; k < kSectors; ++k) {
        u8 msg[512];
        u8* sector = page + 512 * k;
        u8* check = page + kMain + kSlot * k;
        Reverse4(sector, msg, 512);
        const int n = code.Correct(msg, check);
        if (n < 0) return -1;
        Reverse4(msg, sector, 512);
        fixed += n;
    }
    return fixed;
}

mpf::ReadBackForm Form() {
    mpf::ReadBackForm f{};
    f.file = kFile;
    f.map = flash_bbt::MapLayout{};
    f.signatureAt = kSigAt;
    f.levels = true;
    f.allocText = "No memory while Malloc";
    f.check = &CheckTable;
    f.mirror = true;
    f.topDown = true;
    f.ownRuleOnBlockRead = true;
    return f;
}

/// The partition template: the QMP triples with the family's checks, no
/// partition on the last four blocks, the pads out of the selection, the two
/// tables on the highest good blocks of the last four; no mark table.
mpf::QmpTemplateForm TemplateForm() {
    mpf::QmpTemplateForm f;
    f.file = kFile;
    f.reservedTop = kTableArea;
    f.selection = mpf::QmpTemplateForm::Selection::Pads;
    f.shortageText = "Not enough blocks in partition %d on SKT %d \n";
    f.topTables = 2;
    f.topArea = kTableArea;
    f.topShortage.action = mpf::ShortageRule::Action::LeaveOut;  // CheckTables reports it as this layout does
    f.marks = false;
    return f;
}
}  // namespace

BBMGR_REGISTER_SCHEME(BBM_ZIMG, 75, "BBM ZIMG", kFile, &BBMgr_BBM_ZIMG::Construct)

BBMgr_BBM_ZIMG::BBMgr_BBM_ZIMG(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                               u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                               u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                               u32 bbmark_offset)
    : ReadBackScheme(Form(), dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                     dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                     bbmark_offset) {}

BadBlockMgr* BBMgr_BBM_ZIMG::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_BBM_ZIMG>(params); }

BBMgr_BBM_ZIMG::~BBMgr_BBM_ZIMG() { bbmgr_platform::DebugText("BBMgr_BBM_ZIMG: dtor\n"); }

void BBMgr_BBM_ZIMG::SectorSlot(const u8* sector, bool reversed, u8* slot) {
    u8 copy[512];
    if (reversed) Reverse4(sector, copy, 512);
    Hamming(reversed ? copy : sector, slot);
    slot[3] = 'A', slot[4] = 'F', slot[5] = 'M';
    // The line parities of the two halves are the code's LP16 and LP17.
    slot[6] = static_cast<u8>(slot[2] & 0x03u);
}

// --- set-up ------------------------------------------------------------------------------

void BBMgr_BBM_ZIMG::Initialize() {
    const bbmgr::BuildStamp stamp = bbmgr::ModuleBuildStamp();
    bbmgr_platform::DebugText("Build ALGO data and time : %s  %s\n", stamp.date.c_str(), stamp.time.c_str());
    BadBlockMgr::Initialize();
    m_file = kFile;
    m_usable = false;
    m_readBack.allocate(*this);

    if (m_mainarea_sz_bytes != kMain || m_spare_sz_bytes != kSpare || m_pages_per_blk * kMain != kHeadBytes) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                         "BBM ZIMG needs pages of 2048 + 64 bytes and blocks of 64 pages (this device: %u + %u "
                         "bytes, %u pages)",
                         static_cast<unsigned>(m_mainarea_sz_bytes), static_cast<unsigned>(m_spare_sz_bytes),
                         static_cast<unsigned>(m_pages_per_blk));
        return;
    }
    if (!SetUpTemplate(TemplateForm(), false)) return;

    m_prog_api_p->SFValueGet("ZIMG: SwVersion", &m_swVersion);
    bbmgr_platform::DebugText("ZIMG: SwVersion = 0x%X\n", static_cast<unsigned>(m_swVersion));
    m_prog_api_p->SFValueGet("ZIMG: TotalBlocks", &m_totalBlocks);
    bbmgr_platform::DebugText("ZIMG: TotalBlocks = 0x%X\n", static_cast<unsigned>(m_totalBlocks));
    m_prog_api_p->SFValueGet("ZIMG: BlockHeadStartPartition", &m_headPartition);
    bbmgr_platform::DebugText("ZIMG: BlockHeadStartPartition = 0x%X\n", static_cast<unsigned>(m_headPartition));
    if (!CheckSetUp()) return;
    bbmgr_platform::DebugText("m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x%X\n",
                              static_cast<unsigned>(m_table[m_headPartition - 1].start));
    bbmgr_platform::DebugText("BLOCKHEADTOTAL = 0x%X\n", static_cast<unsigned>(kHeadBlocks));

    // The template selected the data and the tables; the heads' blocks too.
    for (u32 h = 0; h < 2; ++h)
        for (u32 k = 0; k < kHeadBlocks; ++k)
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_table[m_headPartition - 1 + h].start + k, 1);
    m_prog_api_p->SectorSelectCommit();

    if (!m_maps.allocated()) return;
    for (auto& head : m_heads)
        for (auto& socket : head)
            if (!socket && !socket.allocate(m_prog_api_p, kHeadBytes)) {
                mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "Error while malloc for tmp_buff: no memory\n");
                return;
            }
    m_usable = true;
}

bool BBMgr_BBM_ZIMG::CheckSetUp() {
    const u32 n = m_headPartition;
    if (n < 1 || n + 1 > m_table.capacity()) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                         "ZIMG: BlockHeadStartPartition %u has no partition after it (1 to %u)",
                         static_cast<unsigned>(n), static_cast<unsigned>(m_table.capacity() - 1));
        return false;
    }
    for (u32 h = 0; h < 2; ++h) {
        const mpf::Partition& p = m_table[n - 1 + h];
        if (!p.used() || p.length < kHeadBlocks) {
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                             "ZIMG: BlockHeadStartPartition %u: partition %u is %s; it must take the %u copies of "
                             "its block head",
                             static_cast<unsigned>(n), static_cast<unsigned>(n + h), p.used() ? "too short" : "unused",
                             static_cast<unsigned>(kHeadBlocks));
            return false;
        }
        if (m_totalBlocks > kMaxHeadEntries || std::uint64_t(p.start) + kHeadBlocks + m_totalBlocks > m_dev_blocks) {
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                             "ZIMG: TotalBlocks %u does not fit the block head of partition %u (at most %u entries, "
                             "none past the device)",
                             static_cast<unsigned>(m_totalBlocks), static_cast<unsigned>(n + h),
                             static_cast<unsigned>(kMaxHeadEntries));
            return false;
        }
    }
    return true;
}

// --- maps, tables and heads --------------------------------------------------------------

int BBMgr_BBM_ZIMG::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || !m_usable) return result;
    MapTemplate();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        CheckTables(s);
        BuildHeads(s);
    }
    return 0;
}

void BBMgr_BBM_ZIMG::CheckTables(unsigned s) {
    // A table without a good block among the last four is left out (never put
    // below them, onto partition data), and the socket fails.
    if (m_qmp.tableBlock(s, 1) == mpf::kNoBlock) {
        char text[100];
        std::snprintf(text, sizeof text, "Dut %d BB in the BBT area exceed 2, cause BBT to block %d\n",
                      static_cast<int>(s), static_cast<int>(m_dev_blocks - kTableArea - 1));
        m_prog_api_p->EvtLogPost(text);
        m_prog_api_p->SocketFailReport(AlgorithmTypes::PROGRAM, static_cast<u8>(1u << s), m_dev_blocks - 1,
                                       static_cast<u16>(m_dev_blocks - 5));
    }
}

void BBMgr_BBM_ZIMG::BuildHeads(unsigned s) {
    const u32* map = m_maps.socket(s);
    if (s == 0) bbmgr_platform::DebugText("m_TotalBlocks = %d\n", static_cast<int>(m_totalBlocks));
    for (u32 h = 0; h < 2; ++h) {
        u8* head = m_heads[h][s].data();
        if (head == nullptr || map == nullptr) continue;
        std::memset(head, 0, kHeadBytes);
        StoreLE32(head, m_swVersion);
        const u32 start = m_table[m_headPartition - 1 + h].start;
        const u32 base = map[start];
        for (u32 j = 0; j < m_totalBlocks; ++j) {
            const u32 phys = map[start + kHeadBlocks + j];
            const bool none = base == mpf::kNoBlock || phys == mpf::kNoBlock || phys < base;
            StoreLE32(head + 4 * (1 + j), none ? 0xFFFFFFFFu : phys - base);
        }
        const u32 crc = Crc32Words(head, kHeadBytes - 4);
        bbmgr_platform::DebugText(h == 0 ? "KFS0 tmp_CRC = 0x%X\n" : "KFS1 tmp_CRC = 0x%X\n", static_cast<unsigned>(crc));
        StoreLE32(head + kHeadBytes - 4, crc);
    }
}

BadBlockMgr::u32 BBMgr_BBM_ZIMG::GetPreProgBlock(u32 index, u32* phys) {
    if (index > 1) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "GetPreProgBlock =>Paremeter Out of range");
        return 0xFFFFFFFFu;
    }
    const u32 blk = m_dev_blocks - 1 - index;
    if (phys != nullptr) BlockNumTranslate(blk, phys);
    char text[100];
    std::snprintf(text, sizeof text, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # %d ", static_cast<int>(blk));
    m_prog_api_p->EvtLogPost(text);
    return blk;
}

// --- pages -------------------------------------------------------------------------------

int BBMgr_BBM_ZIMG::HeadOf(u32 blk) const {
    if (!m_usable) return -1;
    for (u32 h = 0; h < 2; ++h) {
        const u32 start = m_table[m_headPartition - 1 + h].start;
        if (blk >= start && blk < start + kHeadBlocks) return static_cast<int>(h);
    }
    return -1;
}

void BBMgr_BBM_ZIMG::TablePage(unsigned s, bool main, u8* buf) const {
    mpf::TablePageForm form;
    form.parts.map = flash_bbt::MapLayout{};
    form.parts.signatureAt = kSigAt;
    form.parts.ffAfterVersion = 0;
    form.mapBytes = kMain;
    form.code = [](u8* page, u32) {
        for (u32 k = 0; k < kSectors; ++k) {
            u8 slot[7];
            SectorSlot(page + 512 * k, true, slot);
            std::memcpy(page + kMain + kSlot * k, slot, sizeof slot);
        }
    };
    mpf::BuildTablePage(*this, s, buf, m_page_sz_bytes, form,
                        main ? flash_bbt::kMainSignature : flash_bbt::kMirrorSignature);
}

void BBMgr_BBM_ZIMG::HeadPage(unsigned s, unsigned h, u32 page, u8* buf) const {
    std::memset(buf, 0xFF, m_page_sz_bytes);
    const u8* head = m_heads[h][s].data();
    if (head == nullptr) return;
    std::memcpy(buf, head + std::size_t(page) * kMain, kMain);
    for (u32 k = 0; k < kSectors; ++k) SectorSlot(buf + 512 * k, false, buf + kMain + kSlot * k);
}

void BBMgr_BBM_ZIMG::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    const bool table = m_usable && page == 0 && (blk == m_dev_blocks - 1 || blk == m_dev_blocks - 2);
    const int head = HeadOf(blk);
    if (!table && head < 0) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        mode = DATA_MODE_GANG;
        return;
    }
    // The scheme's own pages need nothing of the image, so they are written
    // whether or not the image reaches these blocks.
    mode = DATA_MODE_SET;
    const u16 active = bbmgr_platform::ActiveDUTMask();
    if (table) bbmgr_platform::DebugText("%d ActiveDUTMaskGet = 0x%X\n", static_cast<int>(blk), active);
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* buf = m_readBack.page(s);
        data[s] = buf;
        if (buf == nullptr) continue;
        if (table) {
            if (!(active & (1u << s))) {
                data[s] = nullptr;
                continue;
            }
            TablePage(s, blk == m_dev_blocks - 1, buf);
        } else {
            HeadPage(s, static_cast<unsigned>(head), page, buf);
        }
    }
}
