// The power-up read-back of the flash bad block tables that the table-writing
// partition schemes left on devices they programmed before: the scheme takes
// over the engine's bad block scan (mark style BBMARK_TABLE), names page 0 of
// the last four physical blocks as the candidates, looks for its main table in
// what every socket read there, and hands the engine the bad blocks the tables
// list, so that a device whose factory marks were overwritten keeps them.
//
// Contract:
//  - begin (BB_InitialHandleBBMark): no table found, every socket's found block
//    0, the bad block info cleared. query: candidates i = 0..3 are page 0 of
//    block m_dev_blocks - 4 + i; i >= 4 answers 0 and leaves blk and page alone.
//  - analyze (BB_TableAnalyzeResult): each active socket's page is copied from
//    the engine's words (8-bit devices: the low byte of each word; 16-bit: low
//    byte first) into the socket's page buffer; only the main signature at the
//    form's offset counts, and the mirror's ("1tbB") where the form has one:
//    a socket's mirrors serve only when none of its main tables was taken.
//    Before the signature is looked at, the form's code check corrects the page
//    as far as its code corrects; a page whose code fails is refused (an
//    event-log line when it carries a signature) and counts as no table. The map
//    is decoded bounded by the page, the main area and the device's blocks; a
//    block marked bad is entered into the info (bit s), except the table's own
//    block, which gets the form's own-block rule instead. A table listing more
//    bad blocks than the device may have (m_blk_bad_max) besides its own block
//    is corrupt: it is refused with an event-log line and counts as no table.
//    A form may name the candidates top-down (block m_dev_blocks - 1 - i) and
//    apply the own-block rule to the block read.
//    Tables of one kind found at several candidates add up.
//  - finish (BB_GetBadBlockInfo): the mirrors of the sockets without a main
//    table are taken; false when no socket carried a table; else
//    every active socket without a table is failed (READ, address 0x4242,
//    data 1, after "Fresh and Reprogram devices are mixed %x") and the info is
//    copied into the engine's map.
//  - Own-block rule by level ("Debug Messages in Eventlog", re-read at every
//    candidate when the form says so): 0 leaves the selections alone; 1 takes
//    logical block m_dev_blocks - 1 out of the erase and program selections; 2 or
//    more puts it into both. The Enable form puts the found block into both at
//    any level.
//  - Host memory: the four page buffers (full pages) and the two infos (main and mirror) are taken by
//    allocate and returned when the object goes; without them nothing is read
//    and no table is found.
#pragma once

#include <cstdint>
#include <utility>

#include "BitErrorCorrector.h"
#include "FlashBbt.h"
#include "HostArray.h"
#include "PartitionTable.h"

namespace mpf {

using u8 = std::uint8_t;

/// A page as the engine read it (one word per bus cycle) into bytes, by value
/// whatever the host's byte order: 8-bit devices give the low byte of each
/// word, 16-bit devices the low byte first. At most `bytes` bytes are written
/// (and never more than the device's full page).
void PageFromWords(const BadBlockMgr& mgr, const u16* words, u8* page, u32 bytes);

/// A stretch of a table page that a code covers: the message from byte msgAt,
/// its check bytes from byte checkAt (lengths as the corrector's).
struct CodedUnit {
    u32 msgAt;
    u32 checkAt;
};

/// Corrects the units of a page read back (as PageFromWords gives it) with
/// `code`, in the byte order the code was computed in: on 16-bit devices the
/// two bytes of every word exchanged, and back afterwards, unless the code was
/// computed over the page as the device holds it (`codedAsHeld`). Answers the
/// bits corrected, or -1 when a unit fails its code or does not lie in the page
/// (the page is left as the corrector left it then: never take it).
int CorrectUnits(const BadBlockMgr& mgr, u8* page, u32 bytes, const ecc::BitErrorCorrector& code,
                 const CodedUnit* units, u32 count, bool codedAsHeld = false);

struct ReadBackForm {
    const char* file;                ///< the scheme's file name for its errors
    flash_bbt::MapLayout map;        ///< where map byte j is read
    /// Page byte of the signature; kQuarterPage = m_page_size / 4.
    u32 signatureAt;
    /// Posted (with i and m_page_size) at candidate 0; null: no line.
    const char* searchText = nullptr;
    /// Re-read the level at every candidate and post the found lines by level.
    bool levels = true;
    /// Own-block rule: false = by level (see the contract), true = Enable.
    bool enableOwnBlock = false;
    /// Text of a failed allocation.
    const char* allocText = "Not Enough Available memory.";
    /// The page's code: corrects the page read (bytes long, as PageFromWords
    /// gives it) in place and answers the bits corrected, or -1 when the code
    /// fails (the page is then refused). Null: the page has no code to check.
    int (*check)(const BadBlockMgr& mgr, u8* page, u32 bytes) = nullptr;
    /// The mirror ("1tbB" at the signature's offset) serves a socket whose main tables all failed.
    bool mirror = false;
    /// Candidate i is page 0 of block m_dev_blocks - 1 - i (the tables' own
    /// top-down order) instead of m_dev_blocks - 4 + i.
    bool topDown = false;
    /// The own-block rule selects or deselects the block read instead of
    /// logical block m_dev_blocks - 1.
    bool ownRuleOnBlockRead = false;
    /// On 16-bit devices the table page was written with the bytes of each
    /// word exchanged after its code: the check takes the page as read, the
    /// signature and the map are read with the exchange undone.
    bool exchangedOn16 = false;

    static constexpr u32 kQuarterPage = 0xFFFFFFFFu;
};

class TableReadBack {
public:
    static constexpr int kCandidates = 4;

    explicit TableReadBack(const ReadBackForm& form) : m_form(form) {}

    /// Takes the page buffers and the info (once). False after error 553.
    bool allocate(BadBlockMgr& mgr);
    /// Socket s's page buffer (null before allocate): schemes build their table pages in it too.
    u8* page(unsigned s) const { return m_pages[s].data(); }

    int begin(BadBlockMgr& mgr);
    int query(const BadBlockMgr& mgr, int i, int& blk, int& page) const;
    int analyze(BadBlockMgr& mgr, int i, u16** pages);
    bool finish(BadBlockMgr& mgr, u8* map);

    int foundIndex() const { return m_found; }
    u32 foundBlock(unsigned s) const { return m_foundBlock[s]; }
    /// The level last read (0 until the host has the setting).
    u32 level() const { return m_level; }
    /// Reads the level ("Debug Messages in Eventlog"); the value stays when the host lacks it.
    void readLevel(BadBlockMgr& mgr);
    /// Sets the level a scheme read (or preset) itself.
    void setLevel(u32 level) { m_level = level; }

    /// The block candidate i names (i below kCandidates, device of at least kCandidates blocks).
    u32 candidate(const BadBlockMgr& mgr, int i) const;

private:
    void ownBlock(BadBlockMgr& mgr, unsigned s, u32 b, int i);

    ReadBackForm m_form;
    HostArray<u8> m_pages[BadBlockMgr::MAX_SOCKET_NUM];
    HostArray<u8> m_info;
    HostArray<u8> m_mirrorInfo;
    int m_found = -1;
    u32 m_foundBlock[BadBlockMgr::MAX_SOCKET_NUM] = {0, 0, 0, 0};
    /// Per socket: a main table was taken (true) / only mirrors (false, m_foundBlock set).
    bool m_mainFound[BadBlockMgr::MAX_SOCKET_NUM] = {false, false, false, false};
    u32 m_level = 0;
};

/// The table style's half of a scheme that reads its tables back: the six
/// operations of the protocol, answered by a TableReadBack of the scheme's form.
template <class Base>
class ReadBackScheme : public Base {
public:
    template <class... Args>
    explicit ReadBackScheme(const ReadBackForm& form, Args&&... args)
        : Base(std::forward<Args>(args)...), m_readBack(form) {}

    BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override { return m_readBack.begin(*this); }
    int BB_TableQueryPage(int i, int& blk, int& page) override { return m_readBack.query(*this, i, blk, page); }
    int BB_TableAnalyzeResult(int i, u16** pages) override { return m_readBack.analyze(*this, i, pages); }
    int BB_TableGetNumPages() override { return TableReadBack::kCandidates; }
    bool BB_GetBadBlockInfo(u8* map) override { return m_readBack.finish(*this, map); }

    const TableReadBack& readBack() const { return m_readBack; }

protected:
    TableReadBack m_readBack;
};

}  // namespace mpf
