// The replacement-table schemes: a reserved block area (RBA) at the top of
// the device replaces, per socket, every bad block below it, and a table page
// (`RBA4LGETable`) in one or two table blocks lists each bad block with its
// replacement, for the target to read at boot. One engine serves the family;
// each scheme is a record (Record) of what differs:
//  - the layout from the device size (Layout): RBA, table blocks, the blocks
//    the image may use, the candidates counted down from the top, which bad
//    blocks get a replacement and which are the table's entries;
//  - how `dwBadBlkCnt` counts (replacements made and candidates passed over,
//    or the listed blocks below a limit and the candidates passed over);
//  - where the table copies live (fixed blocks, the lowest and highest good
//    blocks of a window, physical block 0, or searched around the RBA start);
//  - the table form: 16-bit (signature 0x817E, little-endian, 0xFF fill),
//    32-bit big-endian (0x8192A5A7, 0x00 fill) or 32-bit little-endian in
//    528-byte sectors (0x8192A5A6); and the spare code of the table page.
//
// Every socket's tables are rebuilt at each power-up. A socket is failed (an
// event-log line and the host's failure report, operation 6) when it has more
// bad blocks than the reserve allows, when a bad block that needs a
// replacement gets none, when a table copy has no good block, or when its
// table does not fit the page; a failed socket's blocks that have no sound
// place translate to no block (0xFFFFFFFF) and get no data, so nothing of it
// ever lands on block 0, on a bad block or on a table copy.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "SocketBuffers.h"

namespace rtable {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

/// No physical block: the engine leaves the socket out.
inline constexpr u32 kNoBlock = 0xFFFFFFFFu;

enum class Form : u8 {
    Le16,         ///< 0x817E, u16 fields low byte first; page 0xFF
    Be32,         ///< 0x8192A5A7, u32 fields most significant byte first; main area 0x00
    Le32Sectors,  ///< 0x8192A5A6, u32 fields low byte first, in the data parts of 528-byte sectors
};

enum class Count : u8 {
    MadeAndPassed,    ///< replacements made plus listed candidates passed over
    BelowAndPassed,   ///< listed blocks below Layout::countBelow plus candidates passed over
};

enum class Copies : u8 {
    Fixed,         ///< table copies on their own logical blocks (a bad one fails the socket)
    Window,        ///< first: lowest good from tableBlk[0] up to windowTop - 1; second: highest good from windowTop down
    PhysicalZero,  ///< one copy, on physical block 0
    Around,        ///< first: lowest good from tableBlk[0] below tableBlk[1]; second: highest good from tableBlk[1] down
};

enum class Code : u8 {
    Hamming,   ///< 3-byte Hamming code of main bytes 0..511 at spare bytes 6..8
    BrcmBch,   ///< GF(2^14) BCH per 512-byte sector, message closed by chunk bytes 0..8, at chunk bytes 9..15
    SectorRs,  ///< GF(2^10) Reed-Solomon per 528-byte sector at its spare bytes 6..15
    BcmBch,    ///< GF(2^13) BCH per 512-byte sector, message closed by nine 0xFF, at chunk bytes 9..15
};

/// The fixed blocks of one device.
struct Layout {
    u32 rbaStart = 0;        ///< `m_usRBAStart`
    int rbaBlocks = 0;       ///< `m_rba_blocks` (negative: the device is too small)
    u32 ubaStart = 0;        ///< `m_uba_start`: logical block k sits on physical ubaStart + k
    u32 tableBlk[2] = {0, 0};
    u32 copies = 2;          ///< table copies (1 or 2)
    u32 windowTop = 0;       ///< Copies::Window: the highest block of the copies' window
    u32 numBlocks = 0;       ///< NumBlocksProgGet
    u32 firstCandidate = 0;  ///< replacements are counted down from here ...
    u32 lowestCandidate = 0; ///< ... to here
    u32 replaceBelow = 0;    ///< listed blocks below it need a replacement
    u32 entriesBelow = 0;    ///< listed blocks below it are the table's entries
    u32 countBelow = 0;      ///< Count::BelowAndPassed: the count starts with the listed blocks below it
    u32 deselectFrom = 0;    ///< blocks deselectFrom .. D - 1 are taken out of programming
    u32 userStart = 0;       ///< the user area's first block, as the event log shows it
};

struct Record {
    const char* className;  ///< for the destructor's debug line
    const char* file;       ///< the registration's file name, for errors
    Form form;
    Count count;
    Copies copies;
    Code code;
    bool blankPages;   ///< the table blocks' other pages are the blank page (else the image's)
    bool ownChecks;    ///< own bad block checks in place of the framework's (bad block 0 allowed)
    bool block0Check;  ///< a bad block 0 fails the socket in the map step
    bool selectTablesFirst;  ///< select the tables, then take the RBA out (else the other way round)
    Layout (*layout)(u32 devBlocks, u32 mainBytes);
};

/// The LGE window layout: the image below `tableStart`, the two copies in the
/// window tableStart .. rbaStart - 1, the RBA from rbaStart to the end.
Layout LgeWindowLayout(u32 devBlocks, u32 tableStart, u32 rbaStart);

class Scheme : public BadBlockMgr {
public:
    Scheme(const Record& record, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
           u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
           u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_refused ? 0 : m_layout.numBlocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    ~Scheme() override;

    // What the socket's tables hold (for the tests and the debug trace).
    const Layout& layout() const { return m_layout; }
    const u8* tablePage(unsigned s) const { return m_tables[s]; }
    const u8* blankPage() const { return m_blank; }
    u32 badBlkCnt(unsigned s) const { return m_cnt[s & 3u]; }
    u32 reDirectBlkIdx(unsigned s) const { return m_redirect[s & 3u]; }
    /// Physical block of table copy i (kNoBlock when it has none).
    u32 copyBlock(unsigned s, unsigned i) const { return m_copy[s & 3u][i & 1u]; }
    bool socketFailed(unsigned s) const { return m_failed[s & 3u]; }

protected:
    /// The record's layout is set again (a derived scheme with other fixed blocks).
    void UseRecord(const Record& record) { m_rec = &record; }

private:
    u32 Signature() const;
    void Fail(unsigned s, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool Listed(unsigned s, u32 blk) const;
    /// The job programs image data into logical block `log`.
    bool Programmed(u32 log) const;
    bool OwnChecks();
    void MapBlocks();
    void MapSocket(unsigned s);
    void PlaceCopies(unsigned s, u32* map);
    void BMPBufferGenerate();
    void BuildTable(unsigned s);
    void SpareCode(u8* page) const;
    void BuildBlankPage();
    bool IsTableBlock(u32 blk) const;
    u32 StreamBytes() const;

    const Record* m_rec;
    Layout m_layout;
    bool m_refused = false;
    u32 m_main_bytes;
    bbm_pages::SocketBuffers m_tables{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_maps{bbm_pages::SocketBuffers::From::Host};
    u8* m_blank = nullptr;
    bool m_built = false;
    bool m_failed[MAX_SOCKET_NUM] = {};
    u32 m_cnt[MAX_SOCKET_NUM] = {};
    u32 m_redirect[MAX_SOCKET_NUM] = {};
    u32 m_copy[MAX_SOCKET_NUM][2] = {};
};

}  // namespace rtable
