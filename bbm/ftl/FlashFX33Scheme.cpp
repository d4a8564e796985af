#include "ftl/FlashFX33Scheme.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrImagePage.h"
#include "BBMgrPlatform.h"
#include "Hamming512.h"
#include "ftl/FtlSupport.h"
#include "mpf/PartitionMap.h"

namespace ftl {

using mpf::kNoBlock;

// --- spare fields -------------------------------------------------------------------------------

void CompleteHeaderSpare(std::uint8_t* page, std::uint32_t mainBytes, std::uint32_t spareBytes,
                         std::uint32_t wordSize, const HeaderSpare& spare) {
    if (!spare.on) return;
    std::uint8_t* const sp = page + mainBytes;
    const auto put = [&](std::uint64_t at, std::uint8_t v) {
        if (at < spareBytes) sp[at] = v;
    };
    if (wordSize == 2) SwapBuff(page, mainBytes + spareBytes);
    for (const HeaderSpare::Byte& b : spare.fixed) put(b.at, b.value);
    const std::uint32_t sectors = mainBytes / 512;
    for (std::uint32_t k = 0; k < sectors; ++k) {
        const std::uint32_t e = NANDCalcSwEcc(page + 512 * k, 512);
        for (std::uint32_t i = 0; i < 3; ++i)
            put(std::uint64_t{spare.eccPos} + 3 * k + i, static_cast<std::uint8_t>(~(e >> (8 * i))));
    }
    if (spare.spareEcc) {
        // The code of the spare bytes before it, as they stand now, in a frame of FF.
        std::uint8_t frame[512];
        std::memset(frame, 0xFF, sizeof frame);
        const std::uint32_t covered = spare.covers < spareBytes ? spare.covers : spareBytes;
        std::memcpy(frame, sp, covered < sizeof frame ? covered : sizeof frame);
        const std::uint32_t e2 = NANDCalcSwEcc(frame, sizeof frame);
        const auto t0 = static_cast<std::uint8_t>(~e2), t1 = static_cast<std::uint8_t>(~(e2 >> 8)),
                   t2 = static_cast<std::uint8_t>(~(e2 >> 16));
        const std::uint64_t at = std::uint64_t{spare.eccPos} + 3 * sectors;
        put(at, t0);
        put(at + 1, static_cast<std::uint8_t>((t1 >> 4) | (t2 << 4)));
    }
    if (wordSize == 2) SwapBuff(page, mainBytes + spareBytes);
}

// --- construction and set-up ------------------------------------------------------------------------

FlashFX33Scheme::FlashFX33Scheme(const Fx33Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                 u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p,
                                 u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_variant(variant) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_HeaderPhyBlock[s] = dev_blocks - 2;
        m_HeaderPhyBlockNext[s] = dev_blocks - 1;
    }
}

FlashFX33Scheme::~FlashFX33Scheme() { bbmgr_platform::DebugText("%s", m_variant.dtorText); }

void FlashFX33Scheme::Refuse(u32 code, u16 line, const char* format, ...) {
    m_refused = true;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_prog_api_p->ErrorThrow(code, line, m_variant.file, text);
}

void FlashFX33Scheme::Initialize() {
    m_refused = false;
    m_built = 0;
    const u32 D = m_dev_blocks;
    u32 b = 0;
    if (!m_prog_api_p->SFValueGet("BB: max allowed", &b) || b >= D) b = (D * m_variant.per1024) / 1024u;
    m_blk_bad_max = b;
    m_ReservedAreaBlocks = b + 2;
    bbmgr_platform::DebugText("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", static_cast<unsigned>(b),
                              static_cast<unsigned>(m_ReservedAreaBlocks));
    m_prog_api_p->SFValueGet("Serial Number", &m_serial_number);
    bbmgr_platform::DebugText("Serial Number = 0x%X\n", static_cast<unsigned>(m_serial_number));
    BadBlockMgr::Initialize();

    m_hdr_bytes = DbbmHeaderBytes(m_ReservedAreaBlocks);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_hdr_buf[s].empty()) m_hdr_buf[s].assign(m_hdr_bytes + m_full_page_bytes, 0xFF);
        if (m_page_buf[s].empty()) m_page_buf[s].assign(m_full_page_bytes, 0xFF);
    }
    if (m_img_blocks > D) return Refuse(553, __LINE__, "Image blks exceed device blks");
    // The header needs its two blocks inside the reserved area, and the image its header block.
    if (b < 2 || m_ReservedAreaBlocks > D)
        return Refuse(553, __LINE__, "A reserved area of %u blocks cannot hold the two header blocks",
                      static_cast<unsigned>(b));
    if (m_img_blocks < m_variant.headerFromEnd)
        return Refuse(553, __LINE__, "Image blks (%u) leave no block for the header",
                      static_cast<unsigned>(m_img_blocks));

    const u32 hdrLog = HeaderLogBlock();
    if (m_img_blocks < D)
        Post(*this,
             "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, Please "
             "note the block#%dth within your data file have to be empty, otherwise this BBM CANNOT work "
             "properly!\n",
             static_cast<int>(m_img_blocks), static_cast<int>(D), static_cast<int>(hdrLog));
    Post(*this,
         "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block reserved "
         "area!\n",
         static_cast<int>(D - b), static_cast<int>(D - 1));
    for (u32 blk = D; blk-- > D - b;)
        if (blk < m_img_blocks && blk != hdrLog) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, blk, false);
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, hdrLog, true);
    m_prog_api_p->SectorSelectCommit();
    Post(*this, "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

bool FlashFX33Scheme::ImageOwns(u32 blk) const {
    // The image's own blocks below the reserved area keep their data; the
    // header's logical block goes to a header block instead.
    return blk < m_img_blocks && blk < m_dev_blocks - m_blk_bad_max && blk != HeaderLogBlock();
}

// --- the engine's questions -----------------------------------------------------------------------------

void FlashFX33Scheme::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = kNoBlock;
    if (m_refused || log >= m_dev_blocks) return;
    if (log == HeaderLogBlock()) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
            if (Built(s)) phys[s] = HeaderBlock(s);
        bbmgr_platform::DebugText("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n",
                                  static_cast<int>(phys[0]), static_cast<int>(phys[1]), static_cast<int>(phys[2]),
                                  static_cast<int>(phys[3]));
        return;
    }
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!Built(s)) continue;
        phys[s] = log;
        for (u32 i = 0; i < BadBlockNum[s]; ++i) {
            if (m_bad_blk_list[s][i].bad_blk != log) continue;
            // A bad block of the reserved area stands for itself in the header; it is never addressed.
            phys[s] = m_bad_blk_list[s][i].rep_blk == log ? kNoBlock : m_bad_blk_list[s][i].rep_blk;
            break;
        }
    }
}

void FlashFX33Scheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    u8* const image = data[0];
    if (m_refused || image == nullptr) return;
    const u32 main = m_mainarea_sz_bytes;
    if (blk != HeaderLogBlock() || main == 0 || page > m_hdr_bytes / main) {
        LeaveOutUnbuilt(m_built, mode, data);
        return;
    }
    // A header page: the image's page with its main area replaced by the header's bytes.
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] = nullptr;
        if (!Built(s)) continue;
        u8* const out = m_page_buf[s].data();
        std::memcpy(out, image, m_full_page_bytes);
        std::memcpy(out, m_hdr_buf[s].data() + std::size_t(page) * main, main);
        CompleteHeaderSpare(out, main, m_spare_sz_bytes, m_dev_word_size, m_spare);
        data[s] = out;
    }
}

// --- the headers ----------------------------------------------------------------------------------------

int FlashFX33Scheme::BadBlocksReadNotify() {
    m_built = 0;
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || m_refused) return result;
    u8 placed = 0;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const DbbmPlacement p = PlaceDbbm(m_bad_blk_list[s], BadBlockNum[s], m_dev_blocks, m_blk_bad_max,
                                          m_ReservedAreaBlocks, [this](u32 blk) { return ImageOwns(blk); });
        switch (p.fault) {
            case DbbmPlacement::Fault::None:
                m_HeaderPhyBlockNext[s] = p.highest;
                m_HeaderPhyBlock[s] = p.below;
                placed = static_cast<u8>(placed | (1u << s));
                continue;
            case DbbmPlacement::Fault::NoHighest:
                Post(*this, "FAILED to found m_HeaderPhyBlockNext at dut%d", static_cast<int>(s));
                break;
            case DbbmPlacement::Fault::NoBelow:
                Post(*this, "FAILED to found m_HeaderPhyBlock at dut%d", static_cast<int>(s));
                break;
            case DbbmPlacement::Fault::NoReplacement:
                Post(*this, "FAILED to found a replacement block for block %d at dut%d", static_cast<int>(p.unplaced),
                     static_cast<int>(s));
                break;
        }
        if (!FailSocket(*this, s)) return 1;
    }
    m_built = placed;
    return BMPBufferGenerate();
}

int FlashFX33Scheme::BMPBufferGenerate() {
    const u32 D = m_dev_blocks;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!Built(s)) continue;
        if (m_hdr_buf[s].size() < m_hdr_bytes) {
            m_built = 0;
            m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "NO enough memory gotten\n");
            return 15;
        }
        std::vector<std::pair<u32, u32>> entries;
        for (u32 i = 0; i < BadBlockNum[s]; ++i)
            entries.push_back({m_bad_blk_list[s][i].rep_blk, m_bad_blk_list[s][i].bad_blk & 0x0FFFFFFFu});
        entries.push_back({m_HeaderPhyBlock[s], m_HeaderPhyBlock[s] | kDbbmHeaderBlock});
        entries.push_back({m_HeaderPhyBlockNext[s], m_HeaderPhyBlockNext[s] | kDbbmHeaderBlock});
        DbbmFields f;
        f.devBlocks = D;
        f.described = m_ReservedAreaBlocks;
        f.pagesPerBlock = m_pages_per_blk;
        f.mainBytes = m_mainarea_sz_bytes;
        f.serial = m_serial_number;
        f.headerBlock = m_variant.headerInHighest ? m_HeaderPhyBlock[s] : m_HeaderPhyBlockNext[s];
        WriteDbbmHeader(m_hdr_buf[s].data(), f, entries, m_dev_word_size == 2);
    }
    return 0;
}

}  // namespace ftl
