// The one engine of the FlashFX Pro 3.3 header schemes (3.3, its BCM5892
// variant and FlashFX Tera): the image is placed block for block, each
// socket's bad blocks at or below D - B are replaced from the top of the device
// down, and one logical block of the image carries the dBBM header
// (DbbmHeader.h) in the main area of its first page(s), on one of the socket's
// two highest good blocks; the spare area of a header page is the image's
// unless the target adds fields of its own (HeaderSpare). The blocks D - B to
// D - 1 are the operator's reserved area: they are taken out of the program
// selection, the header block put in.
//
// A socket without two good header blocks or a replacement for one of its bad
// blocks is reported failed and left unbuilt (no block, no page); a device the
// layout cannot serve is refused at Initialize.
#pragma once

#include <cstdint>
#include <vector>

#include "BadBlockMgr.h"
#include "ftl/DbbmHeader.h"

namespace ftl {

/// A target's fields in the spare area of the header pages (on the image's
/// spare bytes): fixed bytes, the code of each 512-byte sector of the main
/// area, and optionally a short code of the spare bytes before it.
struct HeaderSpare {
    struct Byte {
        std::uint8_t at;
        std::uint8_t value;
    };
    bool on = false;
    std::vector<Byte> fixed;     ///< written first
    std::uint32_t eccPos = 0;    ///< NANDCalcSwEcc of sector k, complemented, low byte first, at eccPos + 3k
    bool spareEcc = false;       ///< a two-byte code of spare bytes 0 .. covers - 1 after the sector codes
    std::uint32_t covers = 0;
};

/// Completes a header page in place; on a 16-bit device the fields go in the
/// flash layer's byte order (the page exchanged around them). Every write stays
/// inside the spare area.
void CompleteHeaderSpare(std::uint8_t* page, std::uint32_t mainBytes, std::uint32_t spareBytes,
                         std::uint32_t wordSize, const HeaderSpare& spare);

/// What a scheme of the family states about itself.
struct Fx33Variant {
    const char* file;
    const char* dtorText;        ///< the destructor's debug line
    std::uint32_t per1024;       ///< default B: (D x per1024) / 1024
    std::uint32_t headerFromEnd; ///< the header's logical block: image blocks - this
    bool headerInHighest;        ///< header in the highest good block, offset 36 naming the one below (else the reverse)
};

class FlashFX33Scheme : public BadBlockMgr {
public:
    FlashFX33Scheme(const Fx33Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                    u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                    u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_refused ? 0u : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    ~FlashFX33Scheme() override;
    /// Builds every placed socket's header: 0, or 15 when a header buffer is missing.
    virtual int BMPBufferGenerate();

    /// The logical block of the header.
    u32 HeaderLogBlock() const { return m_img_blocks - m_variant.headerFromEnd; }
    /// The block that receives socket s's header.
    u32 HeaderBlock(u32 s) const {
        return m_variant.headerInHighest ? m_HeaderPhyBlockNext[s & 3u] : m_HeaderPhyBlock[s & 3u];
    }
    /// Socket s's header bytes (H + a full page, FF beyond the header).
    const u8* Header(u32 s) const { return m_hdr_buf[s & 3u].data(); }
    bool Built(u32 s) const { return ((m_built >> s) & 1u) != 0; }
    bool Refused() const { return m_refused; }

    u32 m_hdr_bytes = 0;           ///< H
    u32 m_ReservedAreaBlocks = 0;  ///< R = B + 2
    u32 m_serial_number = 0;       ///< "Serial Number"
    u32 m_HeaderPhyBlock[MAX_SOCKET_NUM];      ///< per socket: the good block below the highest
    u32 m_HeaderPhyBlockNext[MAX_SOCKET_NUM];  ///< per socket: the highest good block
    HeaderSpare m_spare;  ///< the header pages' spare fields

protected:
    /// Refuses the device: `code` with the text; nothing is programmed.
    void Refuse(u32 code, u16 line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    /// The blocks of the described area that the image itself uses.
    bool ImageOwns(u32 blk) const;

    const Fx33Variant m_variant;
    bool m_refused = false;
    u8 m_built = 0;

private:
    std::vector<u8> m_hdr_buf[MAX_SOCKET_NUM];
    std::vector<u8> m_page_buf[MAX_SOCKET_NUM];
};

}  // namespace ftl
