// The relocation table that PXA3xx-class ("Monahans") boot ROMs read, and the
// one engine of the schemes that write it.
//
// What the target expects on every socket's device:
//  - Every image block in its own place; the reserved pool at the device end
//    is left out of programming.
//  - The socket's bad blocks sent to replacement blocks of the pool: listed
//    bad block j (ascending) goes to the (j + 1)-th block that is not bad,
//    counted down from the block below the pool's top (or, for one variant, up
//    from the pool's start).
//  - The table in the last page of block 0:
//        bytes 0-1   "NR" (the device word 0x524E)
//        bytes 2-3   count of the socket's bad blocks
//        4 + 4j      bad block j, 6 + 4j its replacement (0xFFFF for a block of
//                    the pool itself or above it: no replacement)
//        then 0xFF up to room for one entry per reserved block, and the
//        image's own bytes of that page to its end (spare area included).
//    Every field is one 16-bit device word, stored so that the device reads
//    the same on both buses: low byte first on 8-bit devices, high byte first
//    in a 16-bit page buffer (which holds each word high byte first).
//  - Optionally a code over the table page in its spare area; each variant
//    has its own (TableCode).
// Nothing is read back: a device programmed before is scanned like a new one
// and its table rewritten.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace rba {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

/// No block: a replacement the count could not find inside the device, and the
/// translation of a block left unmapped.
inline constexpr u32 kNoBlock = 0xFFFFFFFFu;

/// Replacement of listed bad block j (list ascending, n entries): the
/// (j + 1)-th block below `top` that is not listed, found as the fixed point of
/// r = top - c1 - c2 (c1: listed blocks at or below bad block j, c2: listed
/// blocks in [r, top)). kNoBlock when the count runs below block 0.
u32 ReplacementDownward(const BadBlockMgr::BadBlkTable* list, u32 n, u32 j, u32 top);

/// Replacement of listed bad block j counted upward: the (j + 1)-th block from
/// `start` on that is not listed, found as the fixed point of
/// r = start + c1 - 1 + c2 (c2: listed blocks in [start, r]). kNoBlock when it
/// would lie at or above `limit`.
u32 ReplacementUpward(const BadBlockMgr::BadBlkTable* list, u32 n, u32 j, u32 start, u32 limit);

/// Which host settings give the reserved pool.
enum class PoolForm : u8 {
    /// "MON: Number of Reserved blocks" (mandatory), "MON: Next Block of
    /// Reserved Area", "Spare area" switching the code, and "MON: Force filling
    /// FF to reserved bad block tables".
    Monahans,
    /// "RBA area: Number of blocks" (mandatory), "Reserved block direction",
    /// "RBA area: Start block"; the code is always written.
    BootRom,
};

/// The spare-area code of the table page.
enum class TableCode : u8 {
    Monahans6,         ///< ECC_Monahans_6BYTE of each 512-byte sector k at spare 40 + 6k
    OnChipFF,          ///< 0xFF in spare 16k + 8 .. 16k + 15; every block carries on-chip ECC
    OmapSwitch,        ///< the first "OMAP ECC Block Cnt" blocks without on-chip ECC: Monahans6 when block 0 is one
    Atmel,             ///< ECC_Monahans_2_3BByte at spare 40 + 6k; "ECC Byte Swap Enable"
    BootRomBch,        ///< CalBootRomEcc over the page buffer as it stands, reversed into spare 32..61
    BootRomBchDevice,  ///< the same over the page in device byte order (a pair-swapped copy on 16-bit)
};

/// What one scheme of the family is.
struct RelocationVariant {
    const char* file;       ///< source file name in raised errors
    const char* className;  ///< in the debug lines of Initialize and the destructor
    PoolForm pool;
    TableCode code;
};

/// The family's engine. Every scheme of the family is this class with its
/// variant record.
class RelocationScheme : public BadBlockMgr {
public:
    RelocationScheme(const RelocationVariant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                     u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                     u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                     u32 bbmark_offset);

    /// Settings, geometry and pool checks, the pool left out of programming,
    /// the per-socket buffers. Any refusal raises 553 and leaves nothing to
    /// program (NumBlocksProgGet answers 0).
    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override { BlockNumTranslate(log, phys, 0); }
    /// min(image blocks, device blocks - reserved blocks); 0 once refused.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    /// The base checks, then each socket's replacements and table page.
    int BadBlocksReadNotify() override;
    /// The image page; the socket's table page (image bytes behind the table
    /// copied in, then the code) for the last page of block 0; nothing for the
    /// 23 pages below it with forced-FF tables.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    u8 QueryExpOnChipECCState(int blk) override;
    ~RelocationScheme() override;
    /// Per socket: the block itself, its replacement when it is a listed bad
    /// block with one, unmapped (kNoBlock) when it is listed without one.
    /// `start` is not used. A block at or above the device raises 40.
    virtual void BlockNumTranslate(u32 log, u32* phys, u32 start);

    /// The table page of socket s as BadBlocksReadNotify built it (before the
    /// image bytes and the code); null when the socket has none.
    const u8* TablePage(unsigned s) const { return m_built[s] ? m_table_page[s] : nullptr; }
    /// First block whose table entry reads 0xFFFF: the pool's start.
    u32 PoolStart() const { return m_next_reserved_blk - m_num_reserved_blks; }

    u32 m_num_reserved_blks;                ///< blocks of the reserved pool
    u32 m_next_reserved_blk;                ///< the block just above the pool
    bool m_update_ecc = false;              ///< write the table page's code
    bool m_force_ff_tables = false;         ///< leave the 23 pages below the table page unprogrammed
    u32 m_rba_start;                        ///< first block of the pool for upward replacement
    bool m_reserve_downward = true;         ///< replacements counted down from the pool's top
    bool m_ecc_byte_swap = false;           ///< Atmel code in plain order on 16-bit devices
    std::int32_t m_omap_ecc_blocks = 1;     ///< leading blocks without on-chip ECC
    u32* m_rep_blks[MAX_SOCKET_NUM] = {};   ///< per socket: replacement of listed bad block j
    u8* m_table_page[MAX_SOCKET_NUM] = {};  ///< per socket: one full page

private:
    bool Refuse(std::uint16_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool ReadMonahansPool();
    bool ReadBootRomPool();
    bool ReadReservedCount(const char* setting);
    bool PoolClearOfImage();
    bool AllocateBuffers();
    /// Replacements and table page of socket s; false when the socket failed.
    bool BuildSocket(unsigned s, int& result);
    bool FailSocket(unsigned s, int& result, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void WriteWord(u8* page, u32 offset, u32 value) const;
    /// The table page of socket s for the engine: the image's bytes behind the
    /// table, then the code. Null when the socket has no table.
    u8* FinishTablePage(unsigned s, const u8* image);
    void PlaceCode(u8* page);
    void PlaceSectorCodes(u8* page, bool atmel);
    bool PlaceBootRomCode(u8* page, bool deviceOrder);

    RelocationVariant m_variant;
    bool m_refused = false;
    u32 m_rep_capacity = 0;  ///< entries of each m_rep_blks buffer
    bool m_built[MAX_SOCKET_NUM] = {};
};

}  // namespace rba
