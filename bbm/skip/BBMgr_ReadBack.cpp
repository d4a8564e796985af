#include "BBMgr_ReadBack.h"

#include <cstdarg>
#include <cstdio>

#include "BBMgrPlatform.h"
#include "SpecialMarkTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ReadBack";
}

BBMGR_REGISTER_SCHEME(ReadBack, 140, "BBM_ReadBack", kFile, &BBMgr_ReadBack::Construct)

BadBlockMgr* BBMgr_ReadBack::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ReadBack>(params); }

void BBMgr_ReadBack::Post(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_prog_api_p->EvtLogPost(text);
}

// --- initialisation -------------------------------------------------------------------

void BBMgr_ReadBack::Initialize() {
    for (const char* line :
         {"BBMgr_ReadBack::Initialize()\n", "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
          "This BBM can only be used for 'Load Master' or 'Read Job'\n",
          "If you machine get dead while read or verify, Please ask Velmora Algo Engineer\n",
          "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
          "\nAnd, it's prefered to close the 'partial download' feature\n",
          "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n"})
        m_prog_api_p->EvtLogPost(line);

    BadBlockMgr::Initialize();
    m_read_bad_blocks = false;
    m_move_read_blocks = false;
    m_first_chip_block = 0;
    m_block_count = m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
    m_default_mark_style = true;
    ReadSettings();

    Post("\nAccording the default settings and/or the special feature settings, \n");
    Post("This BBM will work as below information: \n");
    if (m_read_bad_blocks) {
        Post("As enabled to read the bad block, Please pay attention to the below settings:\n");
        Post("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        Post("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    const int first = static_cast<int>(m_first_chip_block);
    const int last = static_cast<int>(m_first_chip_block + m_block_count - 1);
    Post("Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is meaningless\n",
         first, last);
    if (m_move_read_blocks)
        Post("#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n", first, last,
             static_cast<int>(m_block_count) - 1);
    else
        Post("#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", first, last);
    Post("\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
}

void BBMgr_ReadBack::ReadSettings() {
    // A setting the host lacks keeps the value that stands.
    u32 v = m_read_bad_blocks ? 1 : 0;
    m_prog_api_p->SFValueGet("BBM RB: Read Bad Blocks", &v);
    m_read_bad_blocks = v != 0;
    v = m_move_read_blocks ? 1 : 0;
    m_prog_api_p->SFValueGet("BBM RB: Move Read Blocks", &v);
    m_move_read_blocks = v != 0;

    v = m_first_chip_block;
    m_prog_api_p->SFValueGet("BBM RB: Read Chip Blocks From", &v);
    m_first_chip_block = v < (m_move_read_blocks ? m_dev_blocks : m_block_count) ? v : 0;

    // The window never reaches past the device or (moved) past the image.
    u32 total = m_block_count;
    m_prog_api_p->SFValueGet("BBM RB: Total Read Blocks", &total);
    const u64 end = u64(m_first_chip_block) + total;
    if (m_move_read_blocks) {
        m_block_count = (total != 0 && total <= m_img_blocks && end <= m_dev_blocks) ? total
                                                                                     : m_dev_blocks - m_first_chip_block;
        if (m_block_count > m_img_blocks) m_block_count = m_img_blocks;
    } else {
        m_block_count = (total != 0 && end <= m_block_count) ? total : m_block_count - m_first_chip_block;
    }

    v = 0;
    m_prog_api_p->SFValueGet("BBM RB: BB Mark Style", &v);
    m_default_mark_style = v == 0;
    if (v != 0) MarkTable(v);
}

void BBMgr_ReadBack::MarkTable(u32 style) {
    u32 loc = 0;
    if (!m_prog_api_p->SFValueGet("BBM RB: BB Mark Location", &loc)) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "'BBM RB: BB Mark Location' missed");
        return;
    }
    if (loc >= m_spare_sz) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "'BBM RB: BB Mark Location' has bad value");
        return;
    }
    if (m_special_bbmark == nullptr) {
        // Room for one code per spare word and the end code (2 x spare + 20 bytes).
        m_special_bbmark = bbm_mark::NewMarkTable(*this, m_spare_sz + 10, __LINE__, kFile);
        if (m_special_bbmark == nullptr) return;
    }
    // The style value is the mark code of the one spare word that carries the mark.
    for (u32 i = 0; i < loc; ++i) m_special_bbmark[i] = SPBBMARK_SKIP;
    m_special_bbmark[loc] = static_cast<u16>(style);
    for (u32 i = loc + 1; i <= m_spare_sz; ++i) m_special_bbmark[i] = SPBBMARK_END;
    Post("BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(loc), static_cast<unsigned>(style));
}

// --- placement and page data ----------------------------------------------------------

BadBlockMgr::u32 BBMgr_ReadBack::NumBlocksProgGet() {
    if (m_move_read_blocks) return m_block_count;
    return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
}

BadBlockMgr::u32 BBMgr_ReadBack::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_ReadBack::IsBad(u32 s, u32 chipBlock) const {
    if (m_bad_blk_list[s] == nullptr) return false;
    for (u32 k = 0; k < BadBlockNum[s]; ++k)
        if (m_bad_blk_list[s][k].bad_blk == chipBlock) return true;
    return false;
}

void BBMgr_ReadBack::BlockNumTranslate(u32 log, u32* phys) {
    const u32 chip = log + (m_move_read_blocks ? m_first_chip_block : 0);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = chip;
    if (m_read_bad_blocks) return;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!IsBad(s, chip)) continue;
        phys[s] = 0xFFFFFFFFu;
        bbmgr_platform::DebugText("BlockNumTranslate Bad block at dut #%d, block #%d\n", static_cast<int>(s),
                                  static_cast<int>(log));
    }
}

void BBMgr_ReadBack::PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) {
    // The page's place in the window, as the base finds it, but for every block.
    dst = WindowPage(blk, page, info);
    if (dst == nullptr) {
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }

    if (!m_move_read_blocks) {
        if (blk < m_first_chip_block || u64(blk) >= u64(m_first_chip_block) + m_block_count) {
            dst = nullptr;
            if (page == 0) bbmgr_platform::DebugText("PageDataGetRead Block #%d over range A\n", static_cast<int>(blk));
        }
    } else if (blk >= m_block_count) {
        dst = nullptr;
        if (page == 0) bbmgr_platform::DebugText("PageDataGetRead Block #%d over range B\n", static_cast<int>(blk));
    }
    if (m_read_bad_blocks || dst == nullptr) return;
    const u32 chip = blk + (m_move_read_blocks ? m_first_chip_block : 0);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!IsBad(s, chip)) continue;
        dst = nullptr;
        if (page == 0)
            bbmgr_platform::DebugText("PageDataGetRead Bad block at dut #%d, block #%d\n", static_cast<int>(s),
                                      static_cast<int>(blk));
        break;
    }
}

void BBMgr_ReadBack::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    u8* dst = nullptr;
    PageDataGetRead(blk, page, dst, info);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = dst;
}

BBMgr_ReadBack::~BBMgr_ReadBack() {
    bbmgr_platform::DebugText("BBMgr_ReadBack: dtor\n");
    bbm_mark::FreeMarkTable(*this, m_special_bbmark);
}
