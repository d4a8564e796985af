#include "BBMgr_Skip_HCC_EFFS.h"

#include <array>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_HCC_EFFS";
constexpr std::uint32_t kMainBytes = 2048;
constexpr std::uint32_t kListAt = 10;
constexpr std::uint32_t kCodeAt = 2052;
constexpr std::uint32_t kTrailerAt = 2056;
constexpr std::uint8_t kSignature[4] = {0x42, 0x23, 0x1A, 0xBB};
constexpr std::uint8_t kTrailer[4] = {0x53, 0x74, 0x98, 0x78};
constexpr std::uint32_t kChecksumPoly = 0x84088000u;

/// The checksum's register after eight bits of one byte, byte at a time.
constexpr std::array<std::uint32_t, 256> MakeChecksumTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1u) ? (r >> 1) ^ kChecksumPoly : r >> 1;
        t[i] = r;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kChecksumTable = MakeChecksumTable();
}  // namespace

BBMGR_REGISTER_SCHEME(SkipHccEffs, 166, "Skip HCC EFFS", kFile, &BBMgr_Skip_HCC_EFFS::Construct)

BBMgr_Skip_HCC_EFFS::BBMgr_Skip_HCC_EFFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                         u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                         u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                         u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_page_bytes(m_dev_word_size * (m_page_size + m_spare_sz)) {}

BadBlockMgr* BBMgr_Skip_HCC_EFFS::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_HCC_EFFS>(params);
}

void BBMgr_Skip_HCC_EFFS::Initialize() {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMainBytes || m_page_bytes < kTrailerAt + 4) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile,
                                 "Skip HCC EFFS needs pages of 2048 main bytes and at least 12 spare bytes");
        return;
    }
    if (!bbm_pages::ListFitsPage(*this, (kMainBytes - kListAt) / 2, kFile)) return;
    m_pages.Take(m_prog_api_p, m_page_bytes, kFile, "bad block page");
}

// --- the bad block page ---------------------------------------------------------------

BadBlockMgr::u32 BBMgr_Skip_HCC_EFFS::Checksum(const u8* data, u32 len) {
    u32 r = 1;
    for (u32 i = 0; i < len; ++i) r = (r >> 8) ^ kChecksumTable[(r ^ data[i]) & 0xFFu];
    return r;
}

BadBlockMgr::u32 BBMgr_Skip_HCC_EFFS::PageCode(const u8* data, u32 len) {
    // The term of bit n is 0xFFFF x (n + 1): it grows by 0xFFFF per bit.
    u32 code = 0;
    u32 term = 0x0000FFFFu;
    for (u32 i = 0; i < len; ++i) {
        for (u32 bit = 0; bit < 8; ++bit, term += 0x0000FFFFu)
            if ((data[i] >> bit) & 1u) code ^= term;
    }
    return code;
}

void BBMgr_Skip_HCC_EFFS::BuildPage(u32 s) {
    u8* page = m_pages[s];
    std::memset(page, 0xFF, m_pages.bytes());
    std::memcpy(page, kSignature, sizeof kSignature);
    std::memcpy(page + kTrailerAt, kTrailer, sizeof kTrailer);
    const u32 n = BadBlockNum[s];
    StoreLE16(page + 8, static_cast<u16>(n));
    for (u32 k = 0; k < n; ++k) StoreLE16(page + kListAt + 2 * k, static_cast<u16>(m_bad_blk_list[s][k].bad_blk));
    // The code covers the checksum, so the checksum comes first.
    StoreLE32(page + 4, Checksum(page + 8, kMainBytes - 8));
    StoreLE32(page + kCodeAt, PageCode(page, kMainBytes));
}

int BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (m_pages.ready())
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) BuildPage(s);
    return result;
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (blk == 0 && page + 1 == m_pages_per_blk) {
        m_pages.Hand(mode, data);
        return;
    }
    BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
}

BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() {
    bbmgr_platform::DebugText("BBMgr_Skip_HCC_EFFS: dtor\n");
    m_pages.Release();
}
