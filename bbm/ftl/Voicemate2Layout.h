// What a Voicemate2 target expects of its flash, for the layouts of the
// family: one engine, each layout a record of its values (Voicemate2Form).
//
// The logical block space, per socket:
//  - block 0, then blocks 1-64 skipping bad blocks inside 1-64;
//  - from block 65 a chain of runs (pairs, a triple, runs of four, a single
//    block), each on the lowest run of consecutive good blocks after the one
//    before; the logical blocks of the runs follow each other;
//  - a gap up to the gap block: only the gap block itself is programmed;
//  - skip regions (bad blocks skipped inside each, up to the next one's start,
//    the last one up to the first language group);
//  - language groups of 398 blocks: a table pair A (first two blocks), a code
//    pair B (the next two), 64 blocks skipped from B + 2 and 330 blocks
//    skipped from the group's block 68;
//  - a top region skipped up to the device end (when the layout has one).
// A logical block that its region cannot hold on a socket (the region's bad
// blocks pushed it past the region's end) is left unmapped on that socket, so
// no physical block is ever programmed twice.
//
// Page 0 of logical blocks 0 and 65 is the socket's management page:
// "Voicemate2", the byte address (block x main bytes x pages, big-endian) of
// every region and table start of that socket, the code (Voicemate2Ecc.h) of
// bytes 0-127 at 124 and of 128-255 at 252, and from byte 256 the addresses
// of the socket's bad blocks. Everything else is FF.
//
// The group blocks 0, 1 and 68 and the layout's table blocks hold 32-bit
// big-endian byte addresses; each socket gets its own copy of them (and of
// the code block after each), in which an address that names a block placed
// elsewhere on that socket is moved there and its 4-byte code is written at
// the same offset of the code block. The addresses of the table blocks all
// move into one block of a run. FFFFFFFF words, addresses that stay, and
// addresses past the device keep their image value and code.
//
// The source blocks and the per-socket copies live in the host's work space.
// The layout is refused at Initialize (553, nothing programmed) when the
// device is too small for it, the work space too small, the image does not
// hold the copied blocks, or host memory for the pages runs out. A socket
// whose runs or group pairs do not fit between its bad blocks, or whose bad
// block list does not fit the management page, is failed (operation 6).
#pragma once

#include <cstdint>

#include "skip/BBMgr_Skip.h"

namespace voicemate2 {

using u32 = std::uint32_t;

/// What one management-page entry holds (as a block; stored as its byte address).
enum class EntryKind : std::uint8_t {
    Block,      ///< the block `arg`
    FirstGood,  ///< the first good block at or above `arg`
    RunStart,   ///< the first block of run `arg`
    RunEnd,     ///< the block after run `arg` (start + length)
    DevMinus,   ///< the device's block count less `arg`
};

struct Entry {
    EntryKind kind;
    u32 arg;
};

/// A table block: its words move into block `offset` of run `run`; its
/// source and copies take slots slotBase (+1 for the code block after it) and
/// slotBase + 2 + 2s (+1) for socket s.
struct TableBlock {
    u32 logBlk;
    u32 run;
    u32 offset;
    u32 slotBase;
};

constexpr u32 kMaxRuns = 10;
constexpr u32 kMaxEntries = 27;
constexpr u32 kMaxTables = 2;
constexpr u32 kMaxGroups = 5;
constexpr u32 kMaxSkipStarts = 3;
constexpr u32 kGroupBlocks = 398;
/// First logical block of the runs.
constexpr u32 kRunsStart = 65;

struct Voicemate2Form {
    const char* file;        ///< source file named in the errors
    u32 runCount;
    u32 runLen[kMaxRuns];
    u32 gapBlock;            ///< the one programmed block of the gap after the runs
    u32 skipStartCount;
    u32 skipStarts[kMaxSkipStarts];  ///< skip regions after the gap (the last ends at the first group)
    u32 topBlocks;           ///< blocks of the top region after the groups (0: none)
    u32 tableCount;
    TableBlock tables[kMaxTables];
    u32 groupSlotBase;       ///< slot of group 0's first source block
    u32 entryCount;          ///< entries 0 .. entryCount - 1
    Entry entries[kMaxEntries];
    u32 groups;              ///< language groups when groupSetting is null
    const char* groupSetting;  ///< mandatory setting naming the groups, or null
    u32 groupsMin, groupsMax;  ///< the values it may take
    const char* groupRangeText;  ///< error text of a value out of range
};

}  // namespace voicemate2

class Voicemate2Layout : public BBMgr_Skip {
public:
    using u32 = BadBlockMgr::u32;

    Voicemate2Layout(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                     FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                     u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset,
                     const voicemate2::Voicemate2Form& form);
    ~Voicemate2Layout() override;

    /// The base initialisation, the layout's checks, the pages, the work space
    /// and its source blocks, block 65 selected.
    void Initialize() override;
    /// phys[s]: socket s's block, 0xFFFFFFFF where the socket has none.
    void BlockNumTranslate(u32 log, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    /// Every block of the device (0 when the layout was refused).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The base clearing; each page reset to its fixed entries; every copy from its source.
    void NewDevicesNotify() override;
    /// The base checks; then per socket the runs, the page and the rewritten copies.
    int BadBlocksReadNotify() override;

    /// Socket s's block for logical block `log` (0xFFFFFFFF: none).
    u32 Translate(u32 s, u32 log) const;
    /// First block of group g (valid after Initialize).
    u32 GroupStart(u32 g) const { return m_group0 + voicemate2::kGroupBlocks * g; }
    u32 Groups() const { return m_groups; }
    /// Slots of the work space the layout uses.
    u32 Slots() const;
    bool Refused() const { return m_refused; }
    /// Socket s's management page (null before Initialize).
    const u8* ManagementPage(u32 s) const { return m_mgmt_page_p[s]; }

    static constexpr u32 kNoBlock = 0xFFFFFFFFu;

    u8* m_mgmt_page_p[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    u32 m_region_blk[MAX_SOCKET_NUM][voicemate2::kMaxRuns] = {};
    u32 m_lang_blk[MAX_SOCKET_NUM][voicemate2::kMaxGroups][2] = {};
    u8* m_ws_p = nullptr;
    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_page_bytes;
    u32 m_lang_cnt = 0;

private:
    bool Listed(u32 s, u32 blk) const;
    u32 FirstGood(u32 s, u32 x) const;
    /// Lowest b >= x with b .. b + k - 1 good (the device's end when none).
    u32 Run(u32 s, u32 x, u32 k) const;
    /// The k-th (from 0) good block at or above x; kNoBlock at or past `end`.
    u32 NthGood(u32 s, u32 x, u32 k, u32 end) const;
    u32 EntryBlock(u32 s, const voicemate2::Entry& e) const;
    void Refuse(u16 line, const char* text);
    bool ReadBlock(u32 blk, u32 slot);
    u8* Slot(u32 k) const { return m_ws_p + static_cast<std::size_t>(k) * m_block_bytes; }
    u32 GroupSlot(u32 g, u32 j) const { return m_form.groupSlotBase + 30 * g + j; }
    void ResetPage(u32 s);
    void ResetCopies(u32 s);
    /// The runs and group blocks of socket s; false when they do not fit.
    bool PlaceSocket(u32 s);
    void BuildPage(u32 s);
    void StoreEntry(u32 s, u32 index, u32 blk);
    /// Rewrites the copies of socket s for the source slot `src` and its code slot.
    template <class Target>
    void Repoint(u32 s, u32 src, u32 copy, u32 codeCopy, Target target);
    /// The block of logical `log` when it lies in a group; false when not.
    bool GroupTranslate(u32 s, u32 log, u32& phys) const;

    voicemate2::Voicemate2Form m_form;
    u32 m_block_bytes;   ///< a block image: pages x full page bytes
    u32 m_addr_block;    ///< byte address step of one block: main bytes x pages
    u32 m_groups = 0;
    u32 m_group0 = 0;    ///< L_0
    u32 m_runs_end_log = 0;  ///< logical block after the runs
    bool m_refused = true;
    u8 m_failed = 0;     ///< bit s: socket s broke the layout's rule
    u8 m_placed = 0;     ///< bit s: socket s's runs and groups stand
};
