// "MTK WCT/SE2/CS5 Style V310" (see BBMgr_MTK_WCT_V310.h).
#include "BBMgr_MTK_WCT_V310.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "BBMgrPlatform.h"
#include "ftl/MtkSectorPages.h"
#include "mpf/ProgramSelection.h"

using mtk::kNoBlock;
using u32 = BadBlockMgr::u32;

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_WCT_V310";
constexpr u32 kFlagTable = 0x01, kFlagFs = 0x04, kFlagU = 0x10, kFlagFromPage1 = 0x20, kFlagRotate = 0x40,
              kFlagB = 0x80;
constexpr u32 kMaxEntries = 256;  ///< boot regions or images an image may list
}  // namespace

BBMGR_REGISTER_SCHEME(MTK_WCT_V310, 232, "MTK WCT/SE2/CS5 Style V310", kFile, &BBMgr_MTK_WCT_V310::Construct)

BBMgr_MTK_WCT_V310::BBMgr_MTK_WCT_V310(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                       u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                       u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                       u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                     die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgr_MTK_WCT_V310::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_MTK_WCT_V310>(params);
}

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() {
    if (m_rmark_pattern != nullptr) m_prog_api_p->MemFree(m_rmark_pattern);
}

// =============================================================================
// Initialisation: the image's header and tables, buffers, the selection
// =============================================================================

bool BBMgr_MTK_WCT_V310::Refuse(u16 line, const char* text) {
    // Nothing may be programmed from a refused image, whether or not the host
    // ends the operation with the error.
    m_refused = true;
    mpf::DeselectAll(*this);
    if (text != nullptr) m_prog_api_p->ErrorThrow(553, line, kFile, text);
    return false;
}

bool BBMgr_MTK_WCT_V310::GetImageData(u64 offset, u8* buf, u32 len, bool pageAware) {
    const u32 main = m_mainarea_sz_bytes, full = m_full_page_bytes;
    if (offset >= u64{m_dev_blocks} * m_pages_per_blk * full || buf == nullptr || len == 0) {
        bbmgr_platform::DebugText("offset %d pbuf 0x%X size %d\n", static_cast<int>(offset), 0u, static_cast<int>(len));
        return Refuse(__LINE__, "Invalid parameter for GetImageData.\n");
    }
    u32 got = 0;
    if (pageAware) {
        while (got < len) {
            const u32 inPage = static_cast<u32>(offset % full);
            if (inPage < main) {
                const u32 n = std::min(len - got, main - inPage);
                if (!mtk::ReadImage(*this, offset, buf + got, n)) break;
                got += n;
            }
            offset += full - inPage;
        }
    } else if (mtk::ReadImage(*this, offset, buf, len)) {
        got = len;
    }
    if (got < len) return Refuse(__LINE__, "Size unmatch.\n");
    if (m_dev_word_size == 2) SwapBuff(buf, len & ~1u);
    return true;
}

bool BBMgr_MTK_WCT_V310::ReadWords(u64 offset, u32 count, bool pageAware, std::vector<u32>& out) {
    out.assign(count, 0);
    if (count == 0) return true;
    std::vector<u8> bytes(u64{count} * 4);
    if (!GetImageData(offset, bytes.data(), static_cast<u32>(bytes.size()), pageAware)) return false;
    for (u32 i = 0; i < count; ++i) out[i] = LoadLE32(&bytes[4 * i]);
    return true;
}

void BBMgr_MTK_WCT_V310::EnableBlocks(u32 first, u32 end) {
    for (u32 b = first; b < end && b < m_dev_blocks; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
}

void BBMgr_MTK_WCT_V310::Initialize() {
    BadBlockMgr::Initialize();
    m_refused = false;
    for (auto& r : m_mark_result) {
        if (!r.allocate(m_prog_api_p, m_dev_blocks)) {
            Refuse(__LINE__, "Not enough memory for the MTK V310 read-back maps");
            return;
        }
        std::memset(r.data(), 0, m_dev_blocks);  // nothing read back yet
    }
    mpf::DeselectAll(*this);
    if (!mtk::SectorsFit(m_mainarea_sz_bytes, m_full_page_bytes - m_mainarea_sz_bytes)) {
        Refuse(__LINE__, "MTK V310 pages need 16 spare bytes for every 512 main bytes.");
        return;
    }
    if (!ReadHeader()) return;
    if (m_codeImageCnt > 0 && !InitCodeData()) return;
    if (m_fsImageCnt > 0 && !InitFSData()) return;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s].allocate(m_prog_api_p, m_dev_blocks) ||
            !m_dwRemapIdxMap[s].allocate(m_prog_api_p, m_dev_blocks) ||
            !m_blk_used[s].allocate(m_prog_api_p, m_dev_blocks)) {
            Refuse(__LINE__, "Not enough memory for the MTK V310 block maps");
            return;
        }
        for (u32 b = 0; b < m_dev_blocks; ++b) m_dwBlockMap[s][b] = m_dwRemapIdxMap[s][b] = kNoBlock;
        std::memset(m_blk_used[s].data(), 0, m_dev_blocks);
        m_fs_changed_bytes[s].assign(m_dev_blocks, 0);
        m_fs_map_copy[s].assign(m_fs_regions.size(), {});
        for (u32 q = 0; q < m_fs_regions.size(); ++q) {
            const u32 pages = (m_fs_regions[q].h.mapping_table_size + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
            m_fs_map_copy[s][q].assign(u64{pages} * m_full_page_bytes, 0);
        }
    }
    if (!m_page_buf.ready() && !m_page_buf.Take(m_prog_api_p, m_full_page_bytes, kFile, "MTK V310 page")) {
        Refuse(__LINE__, nullptr);
        return;
    }
    m_page_buf.Fill(0xFF);
    if (!m_work_page.allocate(m_prog_api_p, m_full_page_bytes) ||
        !m_converted.allocate(m_prog_api_p, m_full_page_bytes)) {
        Refuse(__LINE__, "Not enough memory for the MTK V310 work pages");
        return;
    }
    for (const tImage& e : m_boot_image) EnableBlocks(e.start, e.start + e.count);
    for (u32 k = 0; k < m_codeImageCnt; ++k) EnableBlocks(mImage[k].start, mImage[k].start + mImage[k].count);
    if (m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, 0)) {
        Refuse(__LINE__, "DummyBlk shouldn't be programmed!");
        return;
    }
    EnableBlocks(0, 1);
    m_prog_api_p->SectorSelectCommit();
    if (m_rmark_pattern == nullptr) {
        char* text = nullptr;
        if (m_prog_api_p->SFStringGet("MTK: Rmark pattern", &text) && text != nullptr) {
            bbmgr_platform::DebugText("MTK: Rmark pattern: %s\n", text);
            m_rmark_pattern = text;
        } else {
            m_rmark_pattern = static_cast<char*>(m_prog_api_p->MemAlloc(sizeof "REMARKED BLOCK"));
            if (m_rmark_pattern == nullptr) {
                Refuse(__LINE__, "Not enough memory for the MTK remark text");
                return;
            }
            std::memcpy(m_rmark_pattern, REMARK_PATTERN, sizeof "REMARKED BLOCK");
        }
        m_rmark_len = static_cast<u32>(std::strlen(m_rmark_pattern));
        // The remark text ends before the BI at byte 512.
        if (m_rmark_len >= mtk::kSectorMain) {
            Refuse(__LINE__, "MTK: Rmark pattern is longer than 511 characters.");
            return;
        }
    }
    u32 bi = m_good_bi[1];
    if (m_prog_api_p->SFValueGet("MTK: Rmark pattern BI", &bi)) {
        bbmgr_platform::DebugText("MTK: Rmark pattern BI: 0x%X\n", static_cast<unsigned>(bi));
        m_good_bi[1] = static_cast<u16>(bi);
    }
}

bool BBMgr_MTK_WCT_V310::ReadHeader() {
    std::vector<u32> w;
    if (!ReadWords(0, 12, true, w)) return false;
    const u32 pageSize = w[0] & 0xFFFF, blockSize = w[0] >> 16, ioWidth = w[2] & 0xFF, featureSet = w[2] >> 8;
    const u32 fdmVer = w[3] & 0xFFFF, eccVer = w[3] >> 16, imexVer = w[4];
    bbmgr_platform::DebugText("BBMgr_MTK_WCT_V310::Initialize() pageSize %d fdmVer %d \n", static_cast<int>(pageSize),
                              static_cast<int>(fdmVer));
    if (featureSet != 0 || fdmVer != 0x500 || eccVer != 3 || imexVer != 1) {
        bbmgr_platform::DebugText("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n",
                                  featureSet, fdmVer, eccVer, imexVer);
        return Refuse(__LINE__, "IM File is not supported");
    }
    if (blockSize != ((m_pages_per_blk * m_mainarea_sz_bytes) >> 10) || pageSize != m_mainarea_sz_bytes ||
        ioWidth != m_dev_width) {
        bbmgr_platform::DebugText("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n",
                                  blockSize, pageSize, ioWidth);
        return Refuse(__LINE__, "IM File is unmatch with device");
    }
    const u32 bootCnt = w[11] & 0xFFFF, imageCnt = w[11] >> 16;
    if (bootCnt > kMaxEntries || imageCnt > kMaxEntries) return Refuse(__LINE__, "IM File Error.\n");
    const u32 logical = NumBlocksProgGet();
    auto readTable = [&](u32 offset, u32 count, std::vector<tImage>& out) {
        std::vector<u32> v;
        if (!ReadWords(offset, 4 * count, true, v)) return false;
        out.clear();
        for (u32 i = 0; i < count; ++i) {
            const tImage e{v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
            // Every entry inside the blocks the job programs.
            if (u64{e.start} + e.count > logical || e.reserve > m_dev_blocks)
                return Refuse(__LINE__, "IM File Error.\n");
            out.push_back(e);
        }
        return true;
    };
    if (!readTable(w[8], bootCnt, m_boot_image) || !readTable(w[9], imageCnt, mImage)) return false;
    m_codeImageCnt = imageCnt;
    for (u32 i = 0; i < imageCnt; ++i)
        if (mImage[i].flags & kFlagFs) {
            m_codeImageCnt = i;
            break;
        }
    m_fsImageCnt = imageCnt - m_codeImageCnt;
    bbmgr_platform::DebugText("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n",
                              static_cast<int>(m_codeImageCnt), static_cast<int>(m_fsImageCnt));
    std::vector<u32> size;
    if (!ReadWords(w[10], 1, true, size)) return false;
    if (size[0] > m_dev_blocks) return Refuse(__LINE__, "IM File Error.\n");
    bbmgr_platform::DebugText("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %d \n", static_cast<int>(size[0]));
    if (!ReadWords(u64{w[10]} + 4, size[0], true, m_ctrlInfo)) return false;
    for (u32 b : m_ctrlInfo)
        if (b >= m_dev_blocks) return Refuse(__LINE__, "IM File Error.\n");
    return true;
}

bool BBMgr_MTK_WCT_V310::InitCodeData() {
    const u32 n = m_codeImageCnt;
    m_u_image_idx = -1;
    for (u32 i = 0; i < n; ++i) {
        if ((mImage[i].flags & kFlagB) && i != n - 1) return Refuse(__LINE__, "B-Image is not the last code image");
        if (mImage[i].flags & kFlagU) {
            if (mImage[n - 1].flags & kFlagB)
                m_u_image_idx = static_cast<int>(i);
            else if (i != n - 1)
                return Refuse(__LINE__, "U-Image is not the last code image");
        }
    }
    std::vector<u32> cbr;
    if (!ReadWords(u64{mImage[0].start} * m_pages_per_blk * m_full_page_bytes + 20, 1, true, cbr)) return false;
    m_normalCBRBlockCount = cbr[0];
    bbmgr_platform::DebugText("BBMgr_MTK_WCT_V310::InitCodeData() m_normalCBRBlockCount %d\n",
                              static_cast<int>(m_normalCBRBlockCount));
    tImage& cbrImage = mImage[0];
    if (cbrImage.count == 0 || m_normalCBRBlockCount == 0 || u64{2} * m_normalCBRBlockCount > cbrImage.count ||
        u64{cbrImage.start} + 2 * u64{m_normalCBRBlockCount} > NumBlocksProgGet())
        return Refuse(__LINE__, "Invalid mImage[0] blocks");
    cbrImage.reserve = cbrImage.count;
    cbrImage.count = 2 * m_normalCBRBlockCount;
    return true;
}

bool BBMgr_MTK_WCT_V310::InitFSData() {
    bbmgr_platform::DebugText("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
    const u32 blockMain = m_pages_per_blk * m_mainarea_sz_bytes;
    const u64 blockBytes = u64{m_pages_per_blk} * m_full_page_bytes;
    m_fs_regions.clear();
    for (u32 k = m_codeImageCnt; k < mImage.size(); ++k) {
        const u64 end = u64{mImage[k].start} + mImage[k].count;
        for (u64 p = mImage[k].start; p < end;) {
            Region r{static_cast<u32>(p), {}, {}, 0};
            std::vector<u32> words;
            if (!ReadWords(p * blockBytes, mtk::kFdm5HeaderBytes / 4, false, words)) return false;
            u8 raw[mtk::kFdm5HeaderBytes];
            for (u32 i = 0; i < words.size(); ++i) StoreLE32(raw + 4 * i, words[i]);
            r.h = mtk::ParseFdm5Header(raw);
            if (r.h.PhysicalBlkNum == 0 || r.h.PhysicalBlkNum > m_dev_blocks || r.h.mapping_table_size == 0)
                return Refuse(__LINE__, "IM File Error.\n");
            r.T = static_cast<u32>((u64{r.h.mapping_table_size} + blockMain - 1) / blockMain);
            if (!ReadWords(p * blockBytes + mtk::kFdm5HeaderBytes, r.h.PhysicalBlkNum, false, r.table)) return false;
            const u64 next = p + r.h.W + r.T + u64{r.h.DataBlknum};
            if (next > end || mtk::CheckFdm5Region(r.h, r.table, m_dev_blocks, r.T * blockMain) != nullptr)
                return Refuse(__LINE__, "IM File Error.\n");
            EnableBlocks(static_cast<u32>(p + r.h.W), static_cast<u32>(next));
            m_fs_regions.push_back(std::move(r));
            p = next;
        }
    }
    return true;
}

// =============================================================================
// Power-up: the read-back, the per-socket maps and records
// =============================================================================

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 b = 0; b < m_dev_blocks && m_dwBlockMap[s] && m_dwRemapIdxMap[s]; ++b)
            m_dwBlockMap[s][b] = m_dwRemapIdxMap[s][b] = kNoBlock;
        if (m_blk_used[s]) std::memset(m_blk_used[s].data(), 0, m_dev_blocks);
    }
    m_page_buf.Fill(0xFF);
}

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) {
    page = i / 2;
    const u32 q = static_cast<u32>(i) % 2;
    const u32 w = BI_OFFSET[q] / m_dev_word_size;
    if (expect == nullptr || mask == nullptr || w + 1 >= m_page_size + m_spare_sz) return 0;
    if (m_dev_word_size == 1) {
        expect[w] = m_good_bi[q] & 0xFF;
        expect[w + 1] = m_good_bi[q] >> 8;
        mask[w] = mask[w + 1] = 0xFF00;
    } else if (m_dev_word_size == 2) {
        expect[w] = m_good_bi[q];
        mask[w] = 0;
    } else {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Unsupported data width");
    }
    return 1;
}

BadBlockMgr::u32 BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int i, int blk, u16* result) {
    if (blk < 0 || static_cast<u32>(blk) >= m_dev_blocks || result == nullptr) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Parament Error");
        return 0;
    }
    const u32 q = static_cast<u32>(i) % 2;
    const u32 w = BI_OFFSET[q] / m_dev_word_size;
    u32 r = 0;
    if (m_dev_word_size == 1)
        r = result[w] & result[w + 1];
    else if (m_dev_word_size == 2)
        r = result[w];
    else
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Unsupported data width");
    if (m_mark_result[q]) m_mark_result[q][static_cast<u32>(blk)] = static_cast<u8>(r);
    return r & 0xFFu;
}

bool BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(u8* info) {
    if (!m_mark_result[0] || !m_mark_result[1] || info == nullptr) return false;
    u8 active = 0, fresh = 0, before = 0, undecided = 0;
    char text[120];
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_prog_api_p->SocketStateGet(static_cast<u16>(4 - s)) != 1) {
            bbmgr_platform::DebugText("Socket %d is not active !\n", static_cast<int>(4 - s));
            continue;
        }
        active |= static_cast<u8>(1u << s);
        bool decided = false;
        for (u32 b = m_dev_blocks; b-- > 0 && !decided;) {
            if (((m_mark_result[0][b] >> s) & 1u) == 0) {
                fresh |= static_cast<u8>(1u << s);
                decided = true;
            } else if (((m_mark_result[1][b] >> s) & 1u) == 0) {
                before |= static_cast<u8>(1u << s);
                m_mark_result[0][b] &= static_cast<u8>(~(1u << s));  // the dummy block is not bad
                decided = true;
            }
        }
        if (!decided) {
            undecided |= static_cast<u8>(1u << s);
            std::snprintf(text, sizeof text,
                          "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x%X on socket %d\n",
                          static_cast<unsigned>(m_good_bi[1]), static_cast<int>(4 - s));
            m_prog_api_p->EvtLogPost(text);
        }
    }
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((undecided >> s) & 1u)
            bbmgr_platform::DebugText("we are exception here,Exception of disable re-program socket %d\n",
                                      static_cast<int>(s));
    if (fresh != 0 && before != 0) {
        std::snprintf(text, sizeof text, "BYTE %d will to disable re-program ones\n", static_cast<int>(before));
        m_prog_api_p->EvtLogPost(text);
        if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::PROGRAM, before, 0, 1)) bbmgr_platform::DebugText("Exception\n ");
    }
    if (active == 0 || fresh != 0 || undecided != 0) return false;
    std::memcpy(info, m_mark_result[0].data(), m_dev_blocks);
    return true;
}

bool BBMgr_MTK_WCT_V310::FailSocket(unsigned s, const char* text) {
    if (text != nullptr) m_prog_api_p->EvtLogPost(text);
    return m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

bool BBMgr_MTK_WCT_V310::NotEnough(unsigned s) {
    char text[64];
    std::snprintf(text, sizeof text, "Not enough blocks on SKT %d \n", static_cast<int>(SocketNumChange(s + 1)));
    m_prog_api_p->EvtLogPost(text);
    return false;
}

int BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    if (m_refused || !m_dwBlockMap[MAX_SOCKET_NUM - 1] || !m_blk_used[MAX_SOCKET_NUM - 1]) return 0;
    for (unsigned s = 0; s < MAX_SOCKET_NUM && result == 0; ++s) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_dwBlockMap[s][b] = m_dwRemapIdxMap[s][b] = kNoBlock;
        std::memset(m_blk_used[s].data(), 0, m_dev_blocks);
        std::fill(m_fs_changed_bytes[s].begin(), m_fs_changed_bytes[s].end(), 0u);
        for (u32 k = 0; k < BadBlockNum[s]; ++k)
            if (m_bad_blk_list[s][k].bad_blk < m_dev_blocks) m_blk_used[s][m_bad_blk_list[s][k].bad_blk] = 1;
        if (MapSocket(s)) continue;
        // A failed socket gets no map: nothing lands on it.
        for (u32 b = 0; b < m_dev_blocks; ++b) m_dwBlockMap[s][b] = m_dwRemapIdxMap[s][b] = kNoBlock;
        std::fill(m_fs_changed_bytes[s].begin(), m_fs_changed_bytes[s].end(), 0u);
        if (!FailSocket(s, nullptr)) result = 1;
    }
    return result;
}

bool BBMgr_MTK_WCT_V310::MapSocket(unsigned s) {
    if (!MakeLastGoodBlockTable(s) || !MakeBootRemapTable(s) || !MakeCodeRemapTable(s) || !MakeFSRemapTable(s))
        return false;
    // Whatever the image says, no physical block takes two logical blocks.
    std::vector<bool> taken(m_dev_blocks, false);
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        const u32 p = m_dwBlockMap[s][b];
        if (p == kNoBlock) continue;
        if (p >= m_dev_blocks || taken[p] || (m_blk_used[s][p] && b != 0)) {
            char text[96];
            std::snprintf(text, sizeof text, "MTK placement gives block %d twice, on SKT %d \n", static_cast<int>(p),
                          static_cast<int>(SocketNumChange(s + 1)));
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        taken[p] = true;
    }
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable(unsigned s) {
    for (u32 b = m_dev_blocks; b-- > 0;)
        if (!m_blk_used[s][b]) {
            m_blk_used[s][b] = 1;
            m_dwBlockMap[s][0] = b;
            return true;
        }
    return NotEnough(s);
}

bool BBMgr_MTK_WCT_V310::MakeBootRemapTable(unsigned s) {
    const u32 ppb = m_pages_per_blk;
    const std::vector<u32>& list = m_ctrlInfo;
    SocketRecords& rec = m_rec[s];
    rec.boot.assign(m_boot_image.size(), {});
    u64 j = 0;
    for (u32 i = 0; i < m_boot_image.size(); ++i) {
        const tImage& e = m_boot_image[i];
        for (u32 k = e.start; k < e.start + e.count; ++k) {
            if (i == 0) {
                while (j < m_dev_blocks && m_blk_used[s][j]) ++j;
                if (j >= m_dev_blocks) return NotEnough(s);
                m_dwBlockMap[s][k] = m_dwRemapIdxMap[s][k] = static_cast<u32>(j++);
            } else {
                while (j < list.size() && m_blk_used[s][list[j]]) ++j;
                if (j >= list.size()) return NotEnough(s);
                m_dwBlockMap[s][k] = list[j];
                m_dwRemapIdxMap[s][k] = static_cast<u32>(j++);
            }
        }
        if (i == 0 && e.count > 0) {
            const u32 lastPhys = m_dwBlockMap[s][e.start + e.count - 1];
            for (u32 n = 0; n < list.size(); ++n)
                if (list[n] == lastPhys) {
                    j = n + 1;
                    break;
                }
        }
        Record& r = rec.boot[i];
        r.start = static_cast<u32>(i == 0 || e.count == 0 ? (i == 0 ? u64{e.start} * ppb : j * ppb)
                                                          : u64{m_dwRemapIdxMap[s][e.start]} * ppb);
        r.last = static_cast<u32>(j * ppb - 1);
        r.reserveEnd = e.reserve != 0 ? r.start + e.reserve * ppb : static_cast<u32>(j * ppb);
        // A region may not run past its reserve into the next one.
        if (i > 0 && e.reserve != 0 && r.last >= r.reserveEnd) return NotEnough(s);
        j = r.reserveEnd / ppb;
    }
    rec.B1 = rec.boot.size() > 1 ? rec.boot[1].start : 0;
    rec.BE = rec.boot.empty() ? 0 : rec.boot.back().reserveEnd;
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeCodeRemapTable(unsigned s) {
    if (m_codeImageCnt == 0) return true;
    const u32 ppb = m_pages_per_blk;
    const std::vector<u32>& list = m_ctrlInfo;
    SocketRecords& rec = m_rec[s];
    u32* map = m_dwBlockMap[s].data();
    u32* idx = m_dwRemapIdxMap[s].data();
    rec.X = rec.BE / ppb;
    rec.CE = rec.X + mImage[0].reserve - 1;
    rec.code.assign(m_codeImageCnt, {});
    u64 j = rec.X;
    for (u32 k = 0; k < m_codeImageCnt; ++k) {
        const tImage& e = mImage[k];
        u64 y = j + 2 * u64{m_normalCBRBlockCount};
        for (u32 L = e.start; L < e.start + e.count; ++L) {
            if (k == 0) {
                if (j >= list.size()) return NotEnough(s);
                if (!m_blk_used[s][list[j]]) {
                    map[L] = list[j];
                } else {
                    // A bad primary CBR block is taken over by the next good backup block.
                    while (y < list.size() && m_blk_used[s][list[y]]) ++y;
                    if (y >= list.size()) return NotEnough(s);
                    map[L] = list[y++];
                }
            } else {
                while (j < list.size() && m_blk_used[s][list[j]]) ++j;
                if (j >= list.size()) return NotEnough(s);
                map[L] = list[j];
            }
            idx[L] = static_cast<u32>(j++);
            if ((e.flags & kFlagRotate) && L > e.start) {
                std::swap(map[e.start], map[L]);
                std::swap(idx[e.start], idx[L]);
            }
        }
        Record& r = rec.code[k];
        if (k == 0) {
            r.start = rec.X * ppb;
            j = y;
        } else {
            r.start = rec.code[k - 1].reserveEnd + 1;
        }
        r.last = static_cast<u32>(j * ppb - 1);
        r.reserveEnd = (e.reserve != 0 ? r.start + e.reserve * ppb : static_cast<u32>(j * ppb)) - 1;
        // An image may not run past its reserve into the next one.
        if (e.reserve != 0 && r.last > r.reserveEnd) return NotEnough(s);
        j = (u64{r.reserveEnd} + 1) / ppb;
    }
    return true;
}

void BBMgr_MTK_WCT_V310::Put16Table(u8* copy, u32 q, u16 v) const {
    const u32 main = m_mainarea_sz_bytes;
    const u64 at = (u64{q / main} * m_full_page_bytes + q % main) & ~u64{1};
    if (m_dev_word_size == 2) {
        copy[at] = static_cast<u8>(v >> 8);  // one device word, high byte first
        copy[at + 1] = static_cast<u8>(v);
    } else {
        StoreLE16(copy + at, v);
    }
}

bool BBMgr_MTK_WCT_V310::MakeFSRemapTable(unsigned s) {
    bbmgr_platform::DebugText("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", static_cast<int>(s));
    const u32 ppb = m_pages_per_blk, main = m_mainarea_sz_bytes;
    const u64 blockBytes = u64{ppb} * m_full_page_bytes;
    for (u32 q = 0; q < m_fs_regions.size(); ++q) {
        const Region& r = m_fs_regions[q];
        std::vector<u8>& copy = m_fs_map_copy[s][q];
        if (!mtk::ReadImage(*this, u64{r.mapBlock()} * blockBytes, copy.data(), static_cast<u32>(copy.size())))
            return Refuse(__LINE__, "Size unmatch.\n");
        const mtk::Fdm5Placement fs = mtk::PlaceFdm5Region([&](u32 b) { return m_blk_used[s][b] != 0; }, r.h,
                                                           r.table, mtk::Fdm5Rules{r.T, false, true});
        if (!fs.fits || !fs.mapFits) return NotEnough(s);
        for (u32 u = 0; u < r.h.DataBlknum; ++u) m_dwBlockMap[s][r.mapBlock() + r.T + u] = fs.data[u];
        for (u32 n = 0; n < r.T; ++n) m_dwBlockMap[s][r.mapBlock() + n] = fs.map[n];
        for (const mtk::Fdm5Remap& m : fs.remaps) {
            Put16Table(copy.data(), 2 * m.u, static_cast<u16>(m.row));
            Put16Table(copy.data(), r.h.mapping_table_size - mtk::kFdm5NextRowBytes + 2 * m.group,
                       static_cast<u16>(m.row + 1));
        }
        if (!fs.remaps.empty()) {
            const u32 blockMain = ppb * main;
            for (u32 n = 0; n < r.T; ++n) {
                const u32 rest = r.h.mapping_table_size - n * blockMain;
                m_fs_changed_bytes[s][r.mapBlock() + n] = rest < blockMain ? rest : blockMain;
            }
        }
    }
    return true;
}

void BBMgr_MTK_WCT_V310::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = Phys(s, log);
        // A block without a place is left out on that socket (never the last device block).
        if (phys[s] == kNoBlock && s == 0) bbmgr_platform::DebugText("unused %d blk has called\n", static_cast<int>(log));
    }
}

BadBlockMgr::u32 BBMgr_MTK_WCT_V310::Phys(unsigned s, u32 log) const {
    return log < m_dev_blocks && m_dwBlockMap[s & 3u] ? m_dwBlockMap[s & 3u][log] : kNoBlock;
}

// =============================================================================
// Pages
// =============================================================================

void BBMgr_MTK_WCT_V310::Put32(u8* page, u32 at, u32 v) const {
    // The target reads little-endian values from the byte stream; a 16-bit
    // device holds the low half in the first word.
    if (m_dev_word_size == 2) {
        page[at] = static_cast<u8>(v >> 8);
        page[at + 1] = static_cast<u8>(v);
        page[at + 2] = static_cast<u8>(v >> 24);
        page[at + 3] = static_cast<u8>(v >> 16);
    } else {
        StoreLE32(page + at, v);
    }
}

bool BBMgr_MTK_WCT_V310::BuildPage(unsigned s, u32 blk, u32 page, u8* work) {
    const u32 ppb = m_pages_per_blk, main = m_mainarea_sz_bytes;
    const SocketRecords& rec = m_rec[s];
    enum class Rule { None, Brlyt, Cbr, List, Space, Index, Mapping } rule = Rule::None;
    u32 indexImage = 0;
    if (!m_boot_image.empty() && m_boot_image[0].count != 0 && blk == m_boot_image[0].start && page == 1) {
        rule = Rule::Brlyt;
    } else if (m_codeImageCnt > 0 && mImage[0].count != 0 && blk == mImage[0].start) {
        rule = page == 0 ? Rule::Cbr : page == 2 ? Rule::List : page == 3 ? Rule::Space : Rule::None;
    }
    for (u32 k = 1; k < m_codeImageCnt; ++k) {
        const tImage& e = mImage[k];
        if (e.start != blk || (e.flags & (kFlagTable | kFlagRotate)) == 0) continue;
        const u32 p0 = (e.flags & kFlagFromPage1) ? 1 : 0;
        if (page < p0 || u64{page - p0} * (main / 4) >= e.count) {
            rule = Rule::None;
        } else {
            rule = Rule::Index;
            indexImage = k;
        }
    }
    const u32 q = m_fs_changed_bytes[s].empty() ? 0 : m_fs_changed_bytes[s][blk];
    u32 region = 0;
    if (q > 0 && u64{page} * main < q) {
        for (region = 0; region < m_fs_regions.size(); ++region) {
            const Region& r = m_fs_regions[region];
            if (blk >= r.mapBlock() && blk < r.mapBlock() + r.T) break;
        }
        if (region >= m_fs_regions.size()) {
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Algo logic error!.\n");
            return false;
        }
        bbmgr_platform::DebugText("PageDataGet disk %d region %d\n", 0, static_cast<int>(region));
        rule = Rule::Mapping;
    }
    if (rule == Rule::None) return false;
    auto blocks = [&](const Record& r, u32 reserve) {
        const u32 first = r.start / ppb, last = r.last / ppb;
        return std::array<u32, 3>{first, last, reserve != 0 ? first + reserve - 1 : last};
    };
    switch (rule) {
        case Rule::Brlyt:
            Put32(work, 12, rec.B1);
            Put32(work, 16, rec.BE);
            for (u32 i = 1; i < rec.boot.size(); ++i) {
                Put32(work, 28 + 20 * (i - 1), rec.boot[i].start);
                Put32(work, 32 + 20 * (i - 1), rec.boot[i].reserveEnd);
            }
            break;
        case Rule::Cbr:
            Put32(work, 64, rec.X);
            break;
        case Rule::List: {
            Put32(work, 20, rec.X - 1);
            Put32(work, 24, rec.X);
            Put32(work, 28, rec.CE);
            const u32 lim = m_codeImageCnt - ((mImage[m_codeImageCnt - 1].flags & kFlagB) ? 1 : 0);
            for (u32 k = 1; k < lim; ++k) {
                if (mImage[k].flags & kFlagU) continue;
                Put32(work, 16 * k + 36, rec.code[k].start);
                Put32(work, 16 * k + 40, rec.code[k].reserveEnd);
            }
            break;
        }
        case Rule::Space: {
            for (u32 r = 0; r < 20; ++r) {
                const u32 k = r + 1;
                if (k >= m_codeImageCnt || (mImage[k].flags & (kFlagU | kFlagB))) continue;
                const auto v = blocks(rec.code[k], mImage[k].reserve);
                const u32 at = r < 10 ? 8 + 12 * r : 24 + 12 * r;
                for (u32 i = 0; i < 3; ++i) Put32(work, at + 4 * i, v[i]);
            }
            const int u = m_u_image_idx;
            const bool uOn = u >= 0 && static_cast<u32>(u) < m_codeImageCnt;
            Put32(work, 128, uOn ? rec.code[static_cast<u32>(u)].start / ppb : 0xFFFFFFFFu);
            Put32(work, 132, uOn ? rec.code[static_cast<u32>(u)].last / ppb : 0xFFFFFFFFu);
            const bool bOn = (mImage[m_codeImageCnt - 1].flags & kFlagB) != 0;
            Put32(work, 136, bOn ? rec.code[m_codeImageCnt - 1].start / ppb : 0xFFFFFFFFu);
            Put32(work, 140, bOn ? rec.code[m_codeImageCnt - 1].last / ppb : 0xFFFFFFFFu);
            // The sum over the 67 values as the target reads them.
            u8 le[268];
            std::memcpy(le, work, sizeof le);
            if (m_dev_word_size == 2) SwapBuff(le, sizeof le);
            Put32(work, 268, mtk::SumLE32(le, 67));
            break;
        }
        case Rule::Index: {
            const tImage& e = mImage[indexImage];
            const u32 p0 = (e.flags & kFlagFromPage1) ? 1 : 0, per = main / 4;
            const u32 first = (page - p0) * per;
            for (u32 n = 0; n < per && first + n < e.count; ++n) {
                const u64 l = u64{e.start} + 1 + first + n;
                Put32(work, 4 * n, l < m_dev_blocks ? m_dwRemapIdxMap[s][l] : kNoBlock);
            }
            break;
        }
        case Rule::Mapping: {
            const Region& r = m_fs_regions[region];
            const u64 at = (u64{blk - r.mapBlock()} * ppb + page) * m_full_page_bytes;
            const std::vector<u8>& copy = m_fs_map_copy[s][region];
            if (at + m_full_page_bytes > copy.size()) {
                m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Algo logic error!.\n");
                return false;
            }
            std::memcpy(work, copy.data() + at, m_full_page_bytes);
            break;
        }
        case Rule::None:
            break;
    }
    return true;
}

void BBMgr_MTK_WCT_V310::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    const u8* const image = data[0];
    if (image == nullptr || !m_page_buf.ready() || !m_work_page || !m_converted) return;
    const u32 main = m_mainarea_sz_bytes, spare = m_full_page_bytes - main;
    const bool wide = m_dev_word_size == 2;
    mtk::ConvertFormat(m_converted.data(), image, main, spare);
    if (blk == 0) {
        // The dummy block: the remark page, every other page erased.
        if (page == 0)
            mtk::PutRemarkPage(m_converted.data(), m_full_page_bytes, m_rmark_pattern, m_rmark_len, m_good_bi[1], wide);
        else
            std::memset(m_converted.data(), 0xFF, m_full_page_bytes);
    }
    // Every page goes out per socket: even an unbuilt page is a converted copy,
    // never the image's own bytes (which a gang page must be for the streaming path).
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] = m_converted.data();
        if (Phys(s, blk) == kNoBlock) {
            data[s] = nullptr;
            continue;
        }
        if (blk == 0) continue;
        std::memcpy(m_work_page.data(), image, m_full_page_bytes);
        if (!BuildPage(s, blk, page, m_work_page.data())) continue;
        mtk::ConvertFormat(m_page_buf[s], m_work_page.data(), main, spare);
        mtk::SealSectors(m_page_buf[s], m_full_page_bytes, wide);
        data[s] = m_page_buf[s];
    }
}
