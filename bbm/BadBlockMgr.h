// The bad block framework: the base class of every bad block scheme, its
// shared helpers and the scheme registry.
//
// The engine holds exactly one scheme object, built from the setting
// "Bad block handling type", and talks to it only through the 42 virtual
// operations of BadBlockMgr, declared below in their fixed slot order. A scheme
// derives from BadBlockMgr, supplies the translation and the two block counts,
// overrides what it needs, and registers itself with BBMGR_REGISTER_SCHEME in
// its own source file:
//
//     class BBMgr_Foo : public BadBlockMgr {
//     public:
//         using BadBlockMgr::BadBlockMgr;          // or a constructor of its own
//         static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
//             return BadBlockMgr::ConstructScheme<BBMgr_Foo>(params);
//         }
//         ...
//     };
//     BBMGR_REGISTER_SCHEME(Foo, 123, "Foo style", "..\\BBMgr_Foo", &BBMgr_Foo::Construct)
//
// Scheme objects live in the programmer's last-in-first-out object buffer: they
// are built with `new (ALIGNED_BUF_POOL)` (what ConstructScheme does) and
// released with DeleteObj, the last built first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "FlashProgAPI.h"

struct ImagePageInfo;

/// How the engine finds bad block marks (answer of BB_QueryStyle).
enum BB_MARK_STYLE_E : std::uint32_t {
    BBMARK_DEFAULT = 0,    ///< the engine scans the marks itself (optionally with the special pattern)
    BBMARK_PAGECHECK = 1,  ///< the scheme names pages and compare values and judges the results
    BBMARK_TABLE = 2,      ///< the scheme names table pages and reads its own table from them
};

/// On-chip ECC expectation of a block (answer of QueryExpOnChipECCState).
enum ONCHIP_ECC_STATE_E : std::uint8_t {
    ONCHIP_ECC_NONE = 0x00,      ///< no on-chip ECC; the spare area is verified
    ONCHIP_ECC_EXPECTED = 0x0F,  ///< the block carries the device's own on-chip ECC
    ONCHIP_ECC_UNSET = 0xF0,     ///< the engine's own state before the first block
};

/// The job's two per-block selections (first argument of SectorSelectGet/Set).
enum SECTOR_SEL_E : std::uint32_t {
    SECTOR_SEL_ERASE = 0,
    SECTOR_SEL_PROGRAM = 1,
};

/// Codes of a special bad-block-mark pattern (answer of GetSpecialBBmark), one per
/// spare word from spare word 0, ended by SPBBMARK_END.
enum SPBBMARK_E : std::uint16_t {
    SPBBMARK_SKIP = 0,
    SPBBMARK_WORD_AND = 1,
    SPBBMARK_WORD_OR = 2,
    SPBBMARK_LOW_AND = 3,
    SPBBMARK_LOW_OR = 4,
    SPBBMARK_HIGH_AND = 5,
    SPBBMARK_HIGH_OR = 6,
    SPBBMARK_END = 0x000F,
};

class BadBlockMgr {
public:
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    using u32 = std::uint32_t;
    using u64 = std::uint64_t;

    /// Number of socket indexes (0 to 3; bit i of every socket mask).
    static constexpr u32 MAX_SOCKET_NUM = 4;

    /// One entry of a per-socket bad block list.
    struct BadBlkTable {
        u32 bad_blk;  ///< the bad block as the engine reported it
        u32 rep_blk;  ///< replacement or mapped block; 0 unless a scheme fills it
    };

    /// The record that the engine (or a composite scheme) hands to a scheme's Construct.
    struct BB_SCHEME_PARAMS {
        u32 dev_blocks;     ///< erase blocks of the device
        u32 img_blocks;     ///< blocks the image may use
        u32 pages_per_blk;  ///< pages per block
        u32 blk_bad_max;    ///< most bad blocks allowed per socket
        u32 page_size;      ///< main-area words per page
        u32 spare_sz;       ///< spare-area words per page
        FlashProgAPI* prog_api_p;
        u8 dev_width;  ///< bus width in bits (8 or 16)
        // Byte bounds for the image size check; 0 = no limit.
        u32 die_area_start;
        u32 die_image_start;
        u32 die_area_end;
        u32 die_image_end;
        u32 dev_area_size;
    };

    /// What PageDataGet answers.
    enum DATA_MODE_E : u32 {
        DATA_MODE_GANG = 0,  ///< data[0] is the page for every socket; null leaves the page out
        DATA_MODE_SET = 1,   ///< data[s] is the page of socket index s; null leaves that socket out
    };

    /// The questions a registration's query function answers.
    enum BB_SUPPORT_QUERY_E : u32 {
        BB_SUPPORT_SCHEME_NAME = 0,  ///< out: the display name (const char*)
        BB_SUPPORT_UNIQUE_ID = 1,    ///< out: the unique ID, stored in the pointer-sized value
        BB_SUPPORT_FILE_NAME = 2,    ///< out: the file name (const char*)
        BB_SUPPORT_SCHEME_CTR = 3,   ///< out: the construction function (BBSchemeCtor)
    };

    /// Storage kinds of scheme objects; the programmer's aligned object buffer is the only one.
    enum ALIGNED_BUF_E : u32 {
        ALIGNED_BUF_POOL = 1,
    };

    /// A registration's query function: answers one question into *out.
    using BBSchemeQuery = bool (*)(BB_SUPPORT_QUERY_E query, void** out);
    /// A scheme's construction function: null when no object could be built.
    using BBSchemeCtor = BadBlockMgr* (*)(BB_SCHEME_PARAMS* params);

    /// What one registration tells (see BBMGR_REGISTER_SCHEME).
    struct BBSchemeRegistration {
        const char* name;       ///< display name
        u32 unique_id;          ///< value of "Bad block handling type"
        const char* file_name;  ///< relative source file name, e.g. "..\\BBMgr_None"
        BBSchemeCtor ctor;      ///< construction function
    };

    /// Capacity of the registry.
    static constexpr int MAX_BB_SCHEMES = 256;

    BadBlockMgr(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // --- the 42 virtual operations, in slot order -------------------------------
    /*  1 */ virtual void Initialize();
    /*  2 */ virtual void BlockNumTranslate(u32 log, u32* phys) = 0;
    /*  3 */ virtual u32 NumBlocksProgGet() = 0;
    /*  4 */ virtual u32 NumBlocksReadGet() = 0;
    /*  5 */ virtual u32 NumWordsProgPerPageGet(u32 blk, u32 page);
    /*  6 */ virtual u32 NumWordsReadPerPageGet(u32 blk, u32 page);
    /*  7 */ virtual void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info);
    /*  8 */ virtual void PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info);
    /*  9 */ virtual int ReportBadBlock(u16 sktMask, u32 blk);
    /* 10 */ virtual int ReportBackBadBlock(u8* bbInfo);
    /* 11 */ virtual void NewDevicesNotify();
    /* 12 */ virtual int BadBlocksReadNotify();
    /* 13 */ virtual void NewImageDataNotify();
    /* 14 */ virtual u32 GetBadBlockMarkOffset() { return m_bbmark_offset; }
    /* 15 */ virtual void PostBadBlockInfo();
    /* 16 */ virtual int GetBlocksToMarkBad(int* markCnt, u32** markLists, u8* markPage, int* markPageCnt);
    /* 17 */ virtual void CleanUpGetBlocksToMarkBad(int* markCnt, u32** markLists);
    /* 18 */ virtual bool FillBadBlocksWithZeros();
    /* 19 */ virtual bool EraseBadBlockBeforeFillWithZeros();
    /* 20 */ virtual bool HasSpecialBBmark() { return false; }
    /* 21 */ virtual u16* GetSpecialBBmark() { return nullptr; }
    /* 22 */ virtual int GetNumBlocksPreProg() { return 0; }
    /* 23 */ virtual u32 GetPreProgBlock(u32 index, u32* phys) { return 0xFFFFFFFFu; }
    /* 24 */ virtual void BlockNumTranslate_Skip(u32 log, u32* phys, u32 start);
    /* 25 */ virtual void BBMgr_SwapEndian(u8* src, u32 bytes, u8* dst, u8 width);
    /* 26 */ virtual bool BBMDisturbBlankCheck() { return false; }
    /* 27 */ virtual void BBTable_Flexmemcpy(u8* dst, u8* src, u32 words, u8 width);
    /* 28 */ virtual BB_MARK_STYLE_E BB_QueryStyle() { return BBMARK_DEFAULT; }
    /* 29 */ virtual int BB_InitialHandleBBMark() { return 1; }
    /* 30 */ virtual int BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) { return 0; }
    /* 31 */ virtual u32 BB_MarkAnalyzePageResult(int i, int blk, u16* result) { return 0xFF00u; }
    /* 32 */ virtual int BB_MarkGetNumPages(int blk) { return 0; }
    /* 33 */ virtual int BB_TableQueryPage(int i, int& blk, int& page) { return 0; }
    /* 34 */ virtual int BB_TableAnalyzeResult(int i, u16** pages) { return 0; }
    /* 35 */ virtual int BB_TableGetNumPages() { return 0; }
    /* 36 */ virtual bool BB_GetBadBlockInfo(u8* bbInfo) { return false; }
    /* 37 */ virtual int GetPIValue(u32* value, u32 arg);
    /* 38 */ virtual u8 QueryExpOnChipECCState(int blk) { return ONCHIP_ECC_NONE; }
    /* 39 */ virtual bool NeedBBMStyleErase() { return false; }
    /* 40 */ virtual u32 ErrorBitsAllowedPerSector(int blk) { return 0xFFFFFFFFu; }
    /* 41 */ virtual u32 TotallyErrorBitsAllowedInBlock(int blk) { return 0xFFFFFFFFu; }
    /* 42 */ virtual ~BadBlockMgr();
    // A scheme class that adds virtual operations of its own declares them after its destructor.

    // --- helpers that schemes call ----------------------------------------------
    /// Mandatory setting: true when the host has it; else raises 553
    /// "Missing parameter: <name>" with the caller's line and file (*value untouched).
    bool SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file);
    /// Socket number shown in texts for n = socket index + 1: 5 - n (index 0 shows as 4).
    static u32 SocketNumChange(u32 n) { return 5u - n; }
    /// Posts `text` (at most `bufLen` characters of it) to the event log, split after
    /// the last comma within each 85 characters.
    void MgrLogMsg(const char* text, int bufLen);
    /// The listed bad blocks of one socket as a plain array (shared: the next call
    /// overwrites it); answers the number listed.
    u32 GetBadBlockTable(u32 socket, u32** table);
    /// Where page `page` of image block `blk` lies in the window (its image
    /// offset taken from the window's start address); null when the page does
    /// not lie whole inside the window.
    u8* WindowPage(u32 blk, u32 page, const ImagePageInfo& info) const;
    /// Image size (job item 18) against `maxBytes` and the device and die bounds;
    /// raises 41 on the first limit exceeded. True when the image fits.
    bool UserDataSizeCheck(u32 maxBytes);

    // --- registry and construction (class-wide) ---------------------------------
    /// Appends a registration; the new number of entries, or -1 when the registry is full.
    static int AddBBScheme(BBSchemeQuery query);
    /// Writes the registry listing to the debug text service; the number of entries.
    static int GetAllBBSchemes();
    /// Builds the scheme whose unique ID the setting `settingName` ("Bad block
    /// handling type" when null) holds; null (after an error) when none can be built.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* settingName = nullptr);
    /// The first registration with this unique ID (out null and false when none).
    static bool GetBBSchemeCallBack(int uniqueId, BBSchemeQuery* out);
    /// A registration's display name (out null and false when it has none).
    static bool BBSchemeGetName(BBSchemeQuery query, const char** out);
    /// Runs a registration's construction function; false (out untouched) when it has none.
    static bool BBSchemeContruct(BBSchemeQuery query, BB_SCHEME_PARAMS* params, BadBlockMgr** out);

    /// Storage of every scheme object: a block of the programmer's aligned object
    /// buffer. When the buffer is exhausted the error is raised and null is
    /// answered (ConstructScheme then builds nothing).
    static void* AllocStorage(std::size_t size);
    /// The allocation function of `new (ALIGNED_BUF_POOL) Scheme(...)`: AllocStorage,
    /// with std::bad_alloc in place of a null answer. Schemes are built with
    /// ConstructScheme, which needs no exception for an exhausted buffer.
    static void* operator new(std::size_t size, ALIGNED_BUF_E kind);
    /// `delete scheme` releases like DeleteObj (the object buffer is last in, first out).
    static void operator delete(void* p) noexcept;
    /// Destroys the object and returns its storage to the object buffer. Objects
    /// from the buffer are released in reverse order of their construction.
    void DeleteObj();

    /// Builds Scheme from the record with a bad-block-mark offset of 0: the body
    /// of every scheme's static Construct.
    /// Null when no storage was to be had; a constructor that ends with an error
    /// gives its storage back.
    template <class Scheme>
    static BadBlockMgr* ConstructScheme(BB_SCHEME_PARAMS* p) {
        if (p == nullptr) return nullptr;
        void* mem = AllocStorage(sizeof(Scheme));
        if (mem == nullptr) return nullptr;
        try {
            return ::new (mem)
                Scheme(p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->page_size, p->spare_sz,
                       p->prog_api_p, p->dev_width, p->die_area_start, p->die_image_start, p->die_area_end,
                       p->die_image_end, p->dev_area_size, 0);
        } catch (...) {
            ReleaseStorage(mem);
            throw;
        }
    }
    /// Returns the newest block of the object buffer (the storage of `p`).
    static void ReleaseStorage(void* p) noexcept;

    /// Answers one query from a registration record (what every QueryBBScheme does).
    static bool AnswerSchemeQuery(const BBSchemeRegistration& reg, BB_SUPPORT_QUERY_E query, void** out);
    /// The query function of one registration record.
    template <const BBSchemeRegistration& Reg>
    static bool QueryBBScheme(BB_SUPPORT_QUERY_E query, void** out) {
        return AnswerSchemeQuery(Reg, query, out);
    }

    // --- members (in this order) --------------------------------------------------
    u32 m_dev_blocks;        ///< erase blocks of the device
    u32 m_img_blocks;        ///< blocks the image may use (at most m_dev_blocks)
    u32 m_die_area_start;    ///< byte bound: start of the die's available area
    u32 m_die_image_start;   ///< byte bound: start of the die's image
    u32 m_dev_area_size;     ///< maximum user data of the device in bytes; 0 = no limit
    u32 m_die_area_end;      ///< byte bound: end of the die's available area
    u32 m_die_image_end;     ///< byte bound: end of the die's image
    u32 m_pages_per_blk;     ///< pages per block
    u32 m_page_size;         ///< main-area words per page
    u32 m_mainarea_sz;       ///< main-area words per page (second copy)
    u32 m_spare_sz;          ///< spare-area words per page
    u32 m_page_sz;           ///< words per page, main plus spare
    u32 m_mainarea_sz_bytes; ///< main-area bytes per page
    u32 m_spare_sz_bytes;    ///< spare-area bytes per page
    u32 m_full_page_bytes;   ///< bytes per full page (page buffers are sized with it)
    u32 m_page_sz_bytes;     ///< bytes per full page: the page stride of the image
    u32 m_dev_word_size;     ///< bytes per bus word (1 or 2)
    u32 m_dev_width;         ///< bus width in bits (8 or 16)
    u32 m_spare_area_prog;   ///< 1 after Initialize: the spare area is part of every programmed page
    u32 m_blk_bad_max;       ///< most bad blocks allowed per socket (set before the base Initialize to resize)
    u32 m_needed_good_blk_start;  ///< first block of the required good block area
    u32 m_needed_good_blk_size;   ///< blocks in the required good block area
    u8 m_bbm_initialized;         ///< 1 once Initialize has run
    FlashProgAPI* m_prog_api_p;   ///< the host services; every host call goes through it
    BadBlkTable* m_bad_blk_list[MAX_SOCKET_NUM];  ///< per socket index: m_blk_bad_max + 1 entries
    u32* m_bad_blk_table;                         ///< output of GetBadBlockTable: m_blk_bad_max + 1 words
    u32 BadBlockNum[MAX_SOCKET_NUM];              ///< entries listed per socket (0 to m_blk_bad_max + 1)
    u32 m_bad_blk_found[MAX_SOCKET_NUM];          ///< every bad block reported per socket
    u32 m_bbmark_offset;  ///< the scheme's bad-block-mark word offset; 0 = none
    u32 m_post_info_cnt;  ///< PostBadBlockInfo calls since Initialize

private:
    /// Raises error `code` through the host with this file's name.
    void Raise(u32 code, u16 line, const char* text);
    void FreeLists() noexcept;
};

/// Registers a scheme from a static initialiser. `tag` makes the statics of the
/// registration unique within the file (a file may hold several registrations);
/// `ctorFn` may be another scheme's Construct.
#define BBMGR_REGISTER_SCHEME(tag, uniqueId, displayName, fileName, ctorFn)                          \
    namespace {                                                                                      \
    constexpr BadBlockMgr::BBSchemeRegistration tag##_BBScheme{displayName, uniqueId, fileName, ctorFn}; \
    [[maybe_unused]] const int tag##_BBDummy =                                                       \
        BadBlockMgr::AddBBScheme(&BadBlockMgr::QueryBBScheme<tag##_BBScheme>);                       \
    }
