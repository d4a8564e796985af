#include "BBMgr_Skip_MX51.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BchIMX51.h"
#include "MarkOffsetSetting.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MX51";
constexpr dps::WorkspaceForm kForm{BBMgr_Skip_MX51::kWorkspacePages, BBMgr_Skip_MX51::kUnitBytes};
constexpr BadBlockMgr::u32 kMainBytes = 4096;
constexpr BadBlockMgr::u32 kSpareBytes = 224;
/// The units of the copy that get their codes again.
constexpr BadBlockMgr::u32 kCodedUnits = 2;
/// Fixed fields of every copy (workspace offsets).
constexpr BadBlockMgr::u32 kBootFieldAt = 40;
constexpr BadBlockMgr::u32 kBootField = 0xCB000002u;  // the bytes 02 00 00 CB
constexpr BadBlockMgr::u32 kOneAt[] = {56, 60};
/// The table page: signature, count, list from byte 8.
constexpr BadBlockMgr::u8 kTableSignature[4] = {0x42, 0x41, 0x44, 0x54};  // "BADT"
constexpr BadBlockMgr::u32 kCountAt = 4;
constexpr BadBlockMgr::u32 kListAt = 8;

/// The 14 bytes of the unit code over bytes 0 to 523 at 524: the codec gives
/// 16, the unit has room for 14 before the next unit begins.
void StoreUnitCode(BadBlockMgr::u8* unit) {
    BadBlockMgr::u8 code[16];
    imx51_bch::ECC_Skip_MX51_14BYTE(unit, code);
    std::memcpy(unit + BBMgr_Skip_MX51::kCodedBytes, code, BBMgr_Skip_MX51::kCodeBytes);
}
}  // namespace

BBMGR_REGISTER_SCHEME(SkipMX51, 177, "Skip_MX51", kFile, &BBMgr_Skip_MX51::Construct)

BBMgr_Skip_MX51::BBMgr_Skip_MX51(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                 u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                 u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                 u32 bbmark_offset)
    : WorkspaceSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                    die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset, kForm,
                    kFile) {
    bbmgr_platform::DebugText("page pattern: %d + %d\n", static_cast<int>(m_main_bytes),
                              static_cast<int>(m_spare_bytes));
    MarkOffsetFromSetting(*this, 4096, {{0, 0}, {2, 96}, {3, 183}}, __LINE__, kFile);
}

BadBlockMgr* BBMgr_Skip_MX51::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MX51>(params); }

// --- initialisation -------------------------------------------------------------------

void BBMgr_Skip_MX51::Initialize() {
    BadBlockMgr::Initialize();
    m_table_block = kNoTable;
    if (m_main_bytes != kMainBytes || m_spare_bytes != kSpareBytes) {
        bbmgr_platform::DebugText("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
        // The workspace and table layouts do not fit such pages: nothing is
        // programmed (deselected before the error, which may end the step).
        mpf::RefuseTable(*this, nullptr, 40, __LINE__, kFile);
        return;
    }
    InitializeWorkspace();
    FindTableBlock();
    if (!m_special_bbmark.built() && m_special_bbmark.create(*this, kMarkCodes, kFile))
        mpf::ApplyMarkSettings(*this, m_special_bbmark, kFile, false);
    m_pages.Take(m_prog_api_p, m_page_bytes, kFile, "table page", "No Enough memory allocated\n");
}

void BBMgr_Skip_MX51::WrongSignature() {
    m_prog_api_p->EvtLogPost("Wrong DPS Signature in data file");
    bbmgr_platform::DebugText("Wrong DPS Signature.\n");
    WorkspaceSkip::WrongSignature();
}

void BBMgr_Skip_MX51::FindTableBlock() {
    m_table_block = kNoTable;
    for (u32 j = 1; j < dps::kEntries; ++j) {
        if (EntryBlock(j) == 0 && EntryBlock(j - 1) != 0) m_table_block = EntryBlock(j - 1);
    }
    if (m_table_block == kNoTable) return;
    // Only a block of the image's bottom-up part has a block on every socket
    // and one of its own.
    if (static_cast<u64>(m_table_block) + m_blk_bad_max + kWorkspaceBlocks >= m_dev_blocks) {
        bbmgr_platform::DebugText("BBT block %u named by the workspace is not an image block: no BBT written.\n",
                                  static_cast<unsigned>(m_table_block));
        m_table_block = kNoTable;
        return;
    }
    if (!bbm_pages::ListFitsPage(*this, kTableCapacity, kFile)) m_table_block = kNoTable;
}

// --- the socket copies ------------------------------------------------------------------------

void BBMgr_Skip_MX51::PatchCopy(u32 /*s*/, dps::DpsWorkspace& ws) {
    ws.Set(kBootFieldAt, kBootField);
    for (u32 at : kOneAt) ws.Set(at, 1);
    for (u32 u = 0; u < kCodedUnits && u < ws.Units(); ++u) StoreUnitCode(ws.Unit(u));
}

// --- page data ----------------------------------------------------------------------------

void BBMgr_Skip_MX51::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (IsWorkspacePage(blk, page) || blk != m_table_block || page != 0) {
        WorkspaceSkip::PageDataGet(blk, page, mode, data, info);
        return;
    }
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const u8* image = data[0];
    // No image page (the window check failed) or no buffers: the image's answer stands.
    if (image == nullptr || !m_pages.ready()) return;
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A socket that the host stops keeps the image page, and so do the ones after it.
        if (!BuildTablePage(s, image)) return;
        data[s] = m_pages[s];
    }
}

bool BBMgr_Skip_MX51::BuildTablePage(u32 s, const u8* image) {
    u8* page = m_pages[s];
    std::memcpy(page, image, m_page_bytes);
    const u32 n = m_bad_blk_list[s] != nullptr ? std::min(BadBlockNum[s], kTableCapacity) : 0;
    if (n == 0) return true;
    for (u32 i = 0; i < 4; ++i) {
        if (page[i] == kTableSignature[i]) continue;
        char text[64];
        std::snprintf(text, sizeof text, "BBT Signature is not correct in SKT%d",
                      static_cast<int>(SocketNumChange(s + 1)));
        m_prog_api_p->EvtLogPost(text);
        if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) return false;
    }
    StoreLE32(page + kCountAt, n);
    for (u32 k = 0; k < n; ++k) StoreLE32(page + kListAt + 4 * k, m_bad_blk_list[s][k].bad_blk);
    StoreUnitCode(page);
    return true;
}

// --- destruction ----------------------------------------------------------------------------

// The page buffers, the mark table and the maps go back to the host with their members.
BBMgr_Skip_MX51::~BBMgr_Skip_MX51() { bbmgr_platform::DebugText("BBMgr_Skip_MX51: dtor\n"); }
