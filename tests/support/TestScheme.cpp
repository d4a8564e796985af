#include "TestScheme.h"

#include <algorithm>
#include <cstring>

#include "BBMgrPlatform.h"

BBMGR_REGISTER_SCHEME(TestScheme, TestScheme::kUniqueId, TestScheme::kName, TestScheme::kFileName,
                      &TestScheme::Construct)

namespace {
// Non-owning. The constructor sets it and the destructor clears it, so last() does not return a
// destroyed object.
TestScheme* g_last = nullptr;
}

TestScheme::Config& TestScheme::config() {
    static Config c;
    return c;
}

// Clears the shared configuration and the log only. Objects that are still alive keep their own
// cfg, and last() is unchanged.
void TestScheme::reset() {
    config() = Config{};
    calls().clear();
}

std::vector<std::string>& TestScheme::calls() {
    static std::vector<std::string> c;
    return c;
}

std::vector<std::string> TestScheme::callsOf(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : calls()) {
        // Including the bracket makes this a match on the whole name: "ReportBad" compares ten
        // characters, "ReportBadB" against "ReportBad(", and so does not pick up
        // "ReportBadBlock(1,5)".
        if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
    }
    return out;
}

TestScheme* TestScheme::last() { return g_last; }

TestScheme::TestScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                       u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                       u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                       u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      cfg(config()) {
    g_last = this;
    rec("ctor");
}

BadBlockMgr* TestScheme::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<TestScheme>(params); }

TestScheme::~TestScheme() {
    rec("dtor");
    // With two objects alive, destroying the older one must not drop the pointer to the newer.
    // Destroying the newer one leaves null; it does not fall back to the older.
    if (g_last == this) g_last = nullptr;
}

// Joins the arguments in decimal without spaces: ("ReportBadBlock", {5, 12}) is logged as
// "ReportBadBlock(5,12)", and a call without arguments as "ctor()". The long long elements keep
// large unsigned values positive, so 0xFFFFFFFF appears as 4294967295.
void TestScheme::rec(const std::string& name, std::initializer_list<long long> args) {
    std::string s = name + "(";
    bool first = true;
    for (long long a : args) {
        if (!first) s += ",";
        s += std::to_string(a);
        first = false;
    }
    calls().push_back(s + ")");
}

void TestScheme::Initialize() {
    rec("Initialize");
    BadBlockMgr::Initialize();
    for (const auto& name : cfg.textSettings) {
        char* text = nullptr;
        if (m_prog_api_p->SFStringGet(name.c_str(), &text) && text != nullptr) {
            calls().push_back("Text(" + name + "=" + text + ")");
            m_prog_api_p->MemFree(text);
        } else {
            calls().push_back("Text(" + name + ")");
        }
    }
    for (const auto& name : cfg.numberSettings) {
        u32 value = 0;
        calls().push_back(m_prog_api_p->SFValueGet(name.c_str(), &value)
                              ? "Number(" + name + "=" + std::to_string(value) + ")"
                              : "Number(" + name + ")");
    }
}

void TestScheme::BlockNumTranslate(u32 log, u32* phys) {
    rec("BlockNumTranslate", {log});
    if (cfg.translate) {
        // The callback receives this object and takes over completely: what it leaves unwritten in
        // phys stays unwritten, as the skip translation does not run afterwards.
        cfg.translate(*this, log, phys);
    } else {
        BlockNumTranslate_Skip(log, phys, 0);
    }
}

BadBlockMgr::u32 TestScheme::NumBlocksProgGet() {
    if (cfg.progBlocks != 0) return cfg.progBlocks;
    // The values are unsigned, so the comparison keeps the subtraction from wrapping: 1024 image
    // blocks with 20 allowed bad give 1004, while 10 with 20 give 0.
    return m_img_blocks > m_blk_bad_max ? m_img_blocks - m_blk_bad_max : 0;
}

// Falls back through NumBlocksProgGet(), so it follows a configured progBlocks as well as the
// derived count.
BadBlockMgr::u32 TestScheme::NumBlocksReadGet() { return cfg.readBlocks != 0 ? cfg.readBlocks : NumBlocksProgGet(); }

BadBlockMgr::u32 TestScheme::NumWordsProgPerPageGet(u32 blk, u32 page) {
    return BadBlockMgr::NumWordsProgPerPageGet(blk, page);
}

BadBlockMgr::u32 TestScheme::NumWordsReadPerPageGet(u32 blk, u32 page) {
    return BadBlockMgr::NumWordsReadPerPageGet(blk, page);
}

void TestScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (cfg.pageData) {
        cfg.pageData(*this, blk, page, mode, data, info);
    } else {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    }
}

void TestScheme::PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) {
    rec("PageDataGetRead", {blk, page});
    BadBlockMgr::PageDataGetRead(blk, page, dst, info);
}

int TestScheme::ReportBadBlock(u16 sktMask, u32 blk) {
    rec("ReportBadBlock", {sktMask, blk});
    return BadBlockMgr::ReportBadBlock(sktMask, blk);
}

int TestScheme::ReportBackBadBlock(u8* bbInfo) {
    rec("ReportBackBadBlock");
    return BadBlockMgr::ReportBackBadBlock(bbInfo);
}

void TestScheme::NewDevicesNotify() {
    rec("NewDevicesNotify");
    BadBlockMgr::NewDevicesNotify();
}

int TestScheme::BadBlocksReadNotify() {
    rec("BadBlocksReadNotify");
    if (cfg.baseChecks) {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        // A non-zero base result wins over the configured one: if the base answers 5 and
        // badBlocksReadResult is 7, the caller gets 5.
        if (r != 0) return r;
    }
    return cfg.badBlocksReadResult;
}

// Unlike NewDevicesNotify(), this only logs and does not call the base.
void TestScheme::NewImageDataNotify() { rec("NewImageDataNotify"); }

BadBlockMgr::u32 TestScheme::GetBadBlockMarkOffset() {
    rec("GetBadBlockMarkOffset");
    return cfg.markOffset;
}

void TestScheme::PostBadBlockInfo() {
    rec("PostBadBlockInfo");
    BadBlockMgr::PostBadBlockInfo();
}

int TestScheme::GetBlocksToMarkBad(int* markCnt, u32** markLists, u8* markPage, int* markPageCnt) {
    rec("GetBlocksToMarkBad");
    // Mode 2 leaves before any output or m_marks is touched, so the caller's variables keep their
    // old values.
    if (cfg.markBadMode == 2) return 2;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        // The caller gets pointers into this copy, not into cfg, so the clean-up can empty it and
        // a later call still finds the configured blocks. Both arrays have four entries, so
        // MAX_SOCKET_NUM must not exceed 4.
        m_marks[s] = cfg.markBlocks[s];
        if (markCnt != nullptr) markCnt[s] = static_cast<int>(m_marks[s].size());
        if (markLists != nullptr) markLists[s] = m_marks[s].empty() ? nullptr : m_marks[s].data();
    }
    if (markPage != nullptr && !cfg.markPage.empty()) {
        // Copies at most one page. A shorter pattern changes only its own length: three bytes
        // replace the first three and leave the rest of the buffer as it was.
        std::memcpy(markPage, cfg.markPage.data(), std::min<std::size_t>(cfg.markPage.size(), m_page_sz_bytes));
    }
    if (markPageCnt != nullptr) *markPageCnt = cfg.markPageCnt;
    return cfg.markBadMode;
}

// Ends the life of the lists handed out by GetBlocksToMarkBad(); pointers the caller copied
// elsewhere must not be used after this.
void TestScheme::CleanUpGetBlocksToMarkBad(int* markCnt, u32** markLists) {
    rec("CleanUpGetBlocksToMarkBad");
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (markCnt != nullptr) markCnt[s] = 0;
        if (markLists != nullptr) markLists[s] = nullptr;
        m_marks[s].clear();
    }
}

bool TestScheme::FillBadBlocksWithZeros() {
    rec("FillBadBlocksWithZeros");
    return cfg.fillZeros;
}

bool TestScheme::EraseBadBlockBeforeFillWithZeros() {
    rec("EraseBadBlockBeforeFillWithZeros");
    return cfg.eraseBeforeFill;
}

bool TestScheme::HasSpecialBBmark() {
    rec("HasSpecialBBmark");
    return !cfg.specialMark.empty();
}

BadBlockMgr::u16* TestScheme::GetSpecialBBmark() {
    rec("GetSpecialBBmark");
    // Points into cfg.specialMark, so it holds only while this object lives and that vector is
    // unchanged.
    return cfg.specialMark.empty() ? nullptr : cfg.specialMark.data();
}

int TestScheme::GetNumBlocksPreProg() {
    rec("GetNumBlocksPreProg");
    return static_cast<int>(cfg.preProg.size());
}

BadBlockMgr::u32 TestScheme::GetPreProgBlock(u32 index, u32* phys) {
    rec("GetPreProgBlock", {index});
    if (index >= cfg.preProg.size()) return 0xFFFFFFFFu;
    // Goes through the scheme's own translation, so a configured translate applies here too and
    // the log gains a BlockNumTranslate entry after this one. An index past the list returns
    // earlier and leaves phys alone.
    BlockNumTranslate(cfg.preProg[index], phys);
    return cfg.preProg[index];
}

bool TestScheme::BBMDisturbBlankCheck() {
    rec("BBMDisturbBlankCheck");
    return cfg.disturbBlankCheck;
}

BB_MARK_STYLE_E TestScheme::BB_QueryStyle() {
    rec("BB_QueryStyle");
    return cfg.style;
}

int TestScheme::BB_InitialHandleBBMark() {
    rec("BB_InitialHandleBBMark");
    return 1;
}

int TestScheme::BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) {
    rec("BB_MarkQueryPage", {i, blk});
    if (i < 0 || i >= cfg.markChecks) return 0;
    // Checks beyond the configured list use their own index as the page: with three checks and
    // pages {0, 63}, they read pages 0, 63 and 2.
    page = static_cast<std::size_t>(i) < cfg.markCheckPages.size() ? cfg.markCheckPages[i] : i;
    // Each non-null buffer must hold this many 16-bit words, main area and spare together.
    const u32 words = m_page_size + m_spare_sz;
    for (u32 w = 0; w < words; ++w) {
        if (expect != nullptr) expect[w] = cfg.markExpect;
        if (mask != nullptr) mask[w] = cfg.markMask;
    }
    return 1;
}

BadBlockMgr::u32 TestScheme::BB_MarkAnalyzePageResult(int i, int blk, u16* result) {
    rec("BB_MarkAnalyzePageResult", {i, blk});
    return cfg.markAnalyzeAnswer;
}

int TestScheme::BB_MarkGetNumPages(int blk) {
    rec("BB_MarkGetNumPages", {blk});
    return cfg.markChecks;
}

int TestScheme::BB_TableQueryPage(int i, int& blk, int& page) {
    rec("BB_TableQueryPage", {i});
    if (i < 0 || static_cast<std::size_t>(i) >= cfg.tablePages.size()) return 0;
    blk = cfg.tablePages[i].first;
    page = cfg.tablePages[i].second;
    return 1;
}

int TestScheme::BB_TableAnalyzeResult(int i, u16** pages) {
    rec("BB_TableAnalyzeResult", {i});
    return cfg.tableAnalyzeAnswer;
}

int TestScheme::BB_TableGetNumPages() {
    rec("BB_TableGetNumPages");
    return static_cast<int>(cfg.tablePages.size());
}

bool TestScheme::BB_GetBadBlockInfo(u8* bbInfo) {
    rec("BB_GetBadBlockInfo");
    if (!cfg.fillsBadBlockInfo) return false;
    for (const auto& [blk, mask] : cfg.infoBlocks) {
        // Adds socket bits to those already in the map: an entry of 1 with mask 4 becomes 5.
        // Blocks past the device are skipped, which keeps the write inside a map of m_dev_blocks
        // entries.
        if (bbInfo != nullptr && blk < m_dev_blocks) bbInfo[blk] |= mask;
    }
    return true;
}

BadBlockMgr::u8 TestScheme::QueryExpOnChipECCState(int blk) {
    rec("QueryExpOnChipECCState", {blk});
    return cfg.onChipEcc;
}

bool TestScheme::NeedBBMStyleErase() {
    rec("NeedBBMStyleErase");
    return cfg.bbmStyleErase;
}

BadBlockMgr::u32 TestScheme::ErrorBitsAllowedPerSector(int blk) {
    rec("ErrorBitsAllowedPerSector", {blk});
    return cfg.errorBitsPerSector;
}

BadBlockMgr::u32 TestScheme::TotallyErrorBitsAllowedInBlock(int blk) {
    rec("TotallyErrorBitsAllowedInBlock", {blk});
    return cfg.errorBitsPerBlock;
}
