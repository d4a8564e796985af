// The one engine of the FlashFX Pro 3.0 block-map schemes (the 3.0 and 4.1
// layers, the Marvell and OMAP variants, the TI layout with boot images in
// front): the image fills the user area block for block from block 0, a
// reserve area at the top replaces each socket's bad blocks, and two map pages
// (FlashFX3Map.h) tell the flash layer where the reserve begins and which
// reserve block stands in for which bad block. Each socket gets its own
// replacements and its own two map pages; the image data is the same for all.
//
// Logical blocks 0 to m_bmp_log_blk - 1 are the user blocks, m_bmp_log_blk and
// the next one the two map copies (page 0 the socket's map page, every other
// page programmed with 0xFF). A scheme is a Fx3Variant record (reserve rule,
// walk, special mark pattern, spare fields) plus, where it truly differs, an
// override.
//
// A socket whose bad blocks the map cannot take is reported failed and left
// unbuilt: it gets no block and no page, and the other sockets are
// programmed. A device the layout cannot serve is refused at Initialize (553)
// and nothing is programmed.
#pragma once

#include <cstdint>
#include <vector>

#include "BadBlockMgr.h"
#include "ftl/FlashFX3Map.h"

namespace ftl {

/// A target's fields in the spare area of page 0 of each map block.
struct Fx3Spare {
    enum class Code : u8 {
        None,
        DclTwice,  ///< DclEccGenerate of each 512-byte sector, 3 bytes, at code1 + 3k and at code2 + 3k
        Monahans,  ///< the Monahans 6-byte code of each 512-byte sector at code1 + 6k
    };
    bool on = false;           ///< false: the spare area stays all FF
    u32 markAt = 0xFFFFFFFFu;  ///< spare byte set to markValue; none when at or past the spare area
    u8 markValue = 0xFF;
    /// On a 16-bit device: the mark is written in the flash layer's byte order
    /// (between the two exchanges of the page's byte pairs) rather than before them.
    bool markInLayerOrder = false;
    Code code = Code::None;
    u32 code1 = 0;
    u32 code2 = 0;
};

/// Completes page 0 of a map block in place with the fields of `spare`. On a
/// 16-bit device the software code is computed and stored in the flash layer's
/// byte order (the page's byte pairs exchanged around it); every write stays
/// inside the spare area.
void CompleteFx3Spare(u8* page, u32 mainBytes, u32 spareBytes, u32 wordSize, const Fx3Spare& spare);

/// What a scheme of the family states about itself.
struct Fx3Variant {
    const char* file;        ///< source file name of its errors
    const char* className;   ///< the class named in the destructor's debug line
    bool ownReserve;         ///< reserve of (D x 24) / 1024 blocks; else the engine's "BB: max allowed"
    bool fromTop;            ///< the walk from the top; else the 3.0 layer's pair search
    bool specialMark;        ///< the 16-bit special bad-block-mark pattern
    Fx3Spare spare;          ///< the map pages' spare fields
};

class FlashFX3Scheme : public BadBlockMgr {
public:
    FlashFX3Scheme(const Fx3Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                   u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                   u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// The user blocks and the two map blocks (0 for a refused device).
    u32 NumBlocksProgGet() override;
    /// The user blocks only.
    u32 NumBlocksReadGet() override;
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The framework's checks; when they pass, BMPBufferGenerate.
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    bool HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override { return m_special_bbmark; }
    ~FlashFX3Scheme() override;

    /// Builds every socket's map and both map pages from this power-up's bad
    /// block lists: 0, or 1 when the host answered false to a failure report
    /// (or no map could be built at all).
    virtual int BMPBufferGenerate();
    /// Builds one socket's map into `map` (FF on entry) and its replacements;
    /// answers the block of the second map copy, or -1 when the socket's bad
    /// blocks do not fit (after the event-log line and the failure report).
    virtual int BlockMapGenerate(int socket, u32* map, bool fromTop);

    /// InsertParityBit of the map page's fields; a position outside the value
    /// raises 553 "parity bit location invalid" and leaves it untouched.
    bool InsertParityBit(u16& value, int mode, int pos);
    bool InsertParityBit(u32& value, int mode, int pos);

    /// The page buffer of socket s's map copy (0 or 1): a full page.
    u8* MapPage(u32 s, u32 copy) { return m_bmp_page[s & 3u][copy & 1u].data(); }
    /// True when socket s's map stands (after a power-up).
    bool Built(u32 s) const { return ((m_built >> s) & 1u) != 0; }
    bool Refused() const { return m_refused; }

    u32 m_rba_start = 0;       ///< first block of the reserve area
    u32 m_rba_size = 0;        ///< blocks of the reserve area
    u32 m_uba_start = 0;       ///< first block of the user area
    u32 m_bmp_log_blk = 0;     ///< logical block of the first map copy = user blocks
    u32 m_page_buf_bytes = 0;  ///< bytes of one full page
    u32 m_bmp_phys_blk[MAX_SOCKET_NUM] = {0, 0, 0, 0};  ///< per socket: the first map copy's block
    u16* m_special_bbmark = nullptr;  ///< 16-bit special mark pattern (host memory) or null
    Fx3Spare m_spare;  ///< the map pages' spare fields (settings may change them in Initialize)

protected:
    /// The Initialize steps after the reserve is sized and the framework
    /// initialised: page buffers, the reserve area, the layout checks (a failed
    /// one refuses the device), the user blocks and the two map blocks selected.
    void InitializeLayout();
    /// Refuses the device: 553 with the formatted text; nothing is programmed.
    void Refuse(u16 line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    /// The map page's header fields.
    virtual Fx3Fields MapFields() const;
    /// The blocks the map describes.
    virtual Fx3Area MapArea() const;
    /// The blocks below the map area are placed by the scheme (none here): a
    /// socket's translation of log below it, true when the scheme answered.
    virtual bool TranslateFront(u32 log, u32* phys) { return false; }
    /// Counts of entries in a map of this page.
    u32 MapEntries() const { return Fx3MapEntries(m_mainarea_sz_bytes); }

    const Fx3Variant m_variant;
    bool m_refused = false;  ///< Initialize refused the device
    u8 m_built = 0;          ///< bit s: socket s's map stands
    u8 m_skip = 0;           ///< bit s: socket s was refused before the maps are built
    bool m_stop = false;     ///< a failure report of this power-up was answered false

private:
    /// The two count checks of a socket before its map is built: false when
    /// refused (event-log line and failure report).
    bool AcceptSocket(u32 s);
    /// Posts the line for a socket that cannot be placed and reports it.
    void RefuseSocket(u32 s, const char* format, unsigned a, unsigned b);

    std::vector<u8> m_bmp_page[MAX_SOCKET_NUM][2];
    std::vector<u8> m_blank_page;
};

}  // namespace ftl
