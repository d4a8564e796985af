// A bad block scheme for tests only, registered in the test binaries under an
// ID that the product does not use. It records every call and can be told to
// answer what no registered scheme answers: blocks to mark bad, erase before the
// zero fill, the mark-page and table-page scan protocols, pre-programmed blocks,
// per-block on-chip ECC and bit-error allowances, and a translation or page
// data of the test's choosing (also a deliberately wrong one).
//
// Configure before building: `TestScheme::config() = {...}` (reset with
// TestScheme::reset()); the object copies the configuration when it is built.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "BadBlockMgr.h"

class TestScheme : public BadBlockMgr {
public:
    /// The unique ID the test scheme is registered under.
    static constexpr u32 kUniqueId = 900;
    static constexpr const char* kName = "Test Scheme";
    static constexpr const char* kFileName = "..\\TestScheme";

    struct Config {
        /// Translation; default: each socket skips its own bad blocks from block 0.
        std::function<void(TestScheme& self, u32 log, u32* phys)> translate;
        /// Page data; default: the base (the image itself).
        std::function<void(TestScheme& self, u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info)>
            pageData;
        u32 progBlocks = 0;  ///< NumBlocksProgGet; 0 = img blocks - blk_bad_max
        u32 readBlocks = 0;  ///< NumBlocksReadGet; 0 = as progBlocks
        bool baseChecks = true;  ///< BadBlocksReadNotify runs the base checks
        int badBlocksReadResult = 0;  ///< answered when the base checks pass (or are off)

        // Blocks to mark bad (GetBlocksToMarkBad): 2 = none, 0 mark at first program, 1 maps only.
        int markBadMode = 2;
        std::vector<u32> markBlocks[4];
        int markPageCnt = 0;
        std::vector<std::uint8_t> markPage;  ///< written into the engine's mark page (prefix)

        bool fillZeros = false;
        bool eraseBeforeFill = false;
        std::vector<std::uint16_t> specialMark;  ///< non-empty: HasSpecialBBmark true
        std::vector<u32> preProg;                ///< logical blocks to program before the main pass
        bool disturbBlankCheck = false;
        BB_MARK_STYLE_E style = BBMARK_DEFAULT;

        // Mark-page protocol (BBMARK_PAGECHECK).
        int markChecks = 0;                 ///< checks per block
        std::vector<int> markCheckPages;    ///< page of check i (default i)
        std::uint16_t markExpect = 0xFFFF;  ///< expected value of every word
        std::uint16_t markMask = 0x0000;    ///< bits left out of the compare
        u32 markAnalyzeAnswer = 0;          ///< answer of BB_MarkAnalyzePageResult

        // Table protocol (BBMARK_TABLE).
        std::vector<std::pair<int, int>> tablePages;  ///< (block, page) of table page i
        int tableAnalyzeAnswer = 1;                   ///< non-zero continues the table pass
        bool fillsBadBlockInfo = false;               ///< BB_GetBadBlockInfo fills the map and answers true
        std::vector<std::pair<u32, std::uint8_t>> infoBlocks;  ///< (block, socket mask) it puts in the map

        std::uint8_t onChipEcc = ONCHIP_ECC_NONE;
        bool bbmStyleErase = false;
        u32 errorBitsPerSector = 0xFFFFFFFFu;
        u32 errorBitsPerBlock = 0xFFFFFFFFu;
        u32 markOffset = 0;  ///< GetBadBlockMarkOffset
        /// Text settings Initialize reads (SFStringGet), each recorded as a call
        /// "Text(NAME=TEXT)" or "Text(NAME)" when the host has none; numbers
        /// (SFValueGet) it reads, recorded as "Number(NAME=VALUE)" or "Number(NAME)".
        std::vector<std::string> textSettings;
        std::vector<std::string> numberSettings;
    };

    TestScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
               FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
               u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    static Config& config();
    static void reset();
    /// Every call of every test scheme object, "Name(args)", in order.
    static std::vector<std::string>& calls();
    /// Calls whose name is `name`.
    static std::vector<std::string> callsOf(const std::string& name);
    /// The object built last (null after it is destroyed).
    static TestScheme* last();

    Config cfg;

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) override;
    int ReportBadBlock(u16 sktMask, u32 blk) override;
    int ReportBackBadBlock(u8* bbInfo) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override;
    u32 GetBadBlockMarkOffset() override;
    void PostBadBlockInfo() override;
    int GetBlocksToMarkBad(int* markCnt, u32** markLists, u8* markPage, int* markPageCnt) override;
    void CleanUpGetBlocksToMarkBad(int* markCnt, u32** markLists) override;
    bool FillBadBlocksWithZeros() override;
    bool EraseBadBlockBeforeFillWithZeros() override;
    bool HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;
    int GetNumBlocksPreProg() override;
    u32 GetPreProgBlock(u32 index, u32* phys) override;
    bool BBMDisturbBlankCheck() override;
    BB_MARK_STYLE_E BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) override;
    u32 BB_MarkAnalyzePageResult(int i, int blk, u16* result) override;
    int BB_MarkGetNumPages(int blk) override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** pages) override;
    int BB_TableGetNumPages() override;
    bool BB_GetBadBlockInfo(u8* bbInfo) override;
    u8 QueryExpOnChipECCState(int blk) override;
    bool NeedBBMStyleErase() override;
    u32 ErrorBitsAllowedPerSector(int blk) override;
    u32 TotallyErrorBitsAllowedInBlock(int blk) override;
    ~TestScheme() override;

private:
    void rec(const std::string& name, std::initializer_list<long long> args = {});
    std::vector<u32> m_marks[4];
};
