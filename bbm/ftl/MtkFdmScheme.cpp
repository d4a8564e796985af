// The engine of the MediaTek file-transfer layouts (see MtkFdmScheme.h).
#include "MtkFdmScheme.h"

#include <cstdio>
#include <string>

#include "BBMgrPlatform.h"
#include "MtkFdm4.h"
#include "MtkTablePages.h"
#include "mpf/ProgramSelection.h"

namespace mtk {

FdmScheme::FdmScheme(const FdmRecord& record, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                     u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                     u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                     die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_rec(record) {
    for (u32 k = 0; k < kPartitions; ++k) {
        m_part_start[k] = kUnused;
        m_part_size[k] = m_part_code_flag[k] = m_part_m_flag[k] = m_part_max_blocks[k] = 0;
    }
    m_spare.fsSectors = 2;
    m_spare.writeValue = true;
    bbmgr_platform::DebugText("%s: ctor\n", m_rec.className);
}

FdmScheme::~FdmScheme() { bbmgr_platform::DebugText("%s: dtor\n", m_rec.className); }

// =============================================================================
// Initialisation: settings, checks, buffers, the program selection
// =============================================================================

bool FdmScheme::Refuse(u16 line, const char* text) {
    // Nothing may be programmed from a refused layout, whether or not the host
    // ends the operation with the error.
    m_refused = true;
    mpf::DeselectAll(*this);
    if (text != nullptr) m_prog_api_p->ErrorThrow(553, line, m_rec.file, text);
    return false;
}

void FdmScheme::Initialize() {
    BadBlockMgr::Initialize();
    m_refused = false;
    ReadSettings();
    if (m_refused) return;
    if (!CheckLayout()) return;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_blk_map[s]) {
            if (!m_blk_map[s].allocate(m_prog_api_p, m_dev_blocks)) {
                Refuse(__LINE__, "Not enough memory for the MTK block maps");
                return;
            }
            for (u32 b = 0; b < m_dev_blocks; ++b) m_blk_map[s][b] = kNoBlock;
        }
    }
    if (!m_page_buf.ready()) {
        if (!m_page_buf.Take(m_prog_api_p, m_full_page_bytes, m_rec.file, "MTK page")) {
            Refuse(__LINE__, nullptr);
            return;
        }
        m_page_buf.Fill(0xFF);
    }
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) m_BadBlksInRegion[s].assign(m_fs_present ? m_region_num : 0, 0);
    SelectBlocks();
}

void FdmScheme::ReadSettings() {
    bool fsTaken = false;
    m_fs_present = false;
    m_FS_Start = 0;
    m_region_num = m_logical_blk_num = m_Codepart_num = 0;
    for (u32 k = 0; k < kPartitions; ++k) {
        const u32 n = k + 1;
        struct Field {
            const char* what;
            u32* into;
        };
        const Field fields[] = {{"Start", &m_part_start[k]},
                                {"Size", &m_part_size[k]},
                                {"CodeFlag", &m_part_code_flag[k]},
                                {m_rec.flagName, &m_part_m_flag[k]},
                                {"Max blocks", &m_part_max_blocks[k]}};
        for (const Field& f : fields) {
            if (!m_rec.fdm45 && f.into == &m_part_max_blocks[k]) continue;
            const std::string name = PartitionSetting(n, f.what);
            if (!SFValueGetPrivate(name.c_str(), f.into, __LINE__, m_rec.file)) {
                Refuse(__LINE__, nullptr);  // the missing setting was raised
                return;
            }
        }
        if (m_part_start[k] != kUnused && m_part_start[k] > m_dev_blocks) {
            Refuse(__LINE__, "Partition Address exceeds device size.");
            return;
        }
        if (!fsTaken && m_part_code_flag[k] == 0) {
            fsTaken = true;
            m_fs_present = m_part_start[k] != kUnused;
            m_FS_Start = m_fs_present ? m_part_start[k] : m_dev_blocks;
            // The partitions before it are code partitions whether the FS partition is used or not.
            m_Codepart_num = k;
            if (m_fs_present) {
                m_region_num = m_part_size[k] >> 8;
                m_logical_blk_num = m_rec.fdm45 ? m_part_max_blocks[k] : m_part_m_flag[k];
            }
            if (m_rec.debugTexts)
                bbmgr_platform::DebugText("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n",
                                          static_cast<int>(m_region_num), static_cast<int>(m_logical_blk_num),
                                          static_cast<int>(m_Codepart_num));
        }
    }
    if (m_rec.fdm45) {
        if (!SFValueGetPrivate("Version", &m_version, __LINE__, m_rec.file) ||
            !SFValueGetPrivate("Feature set", &m_feature_set, __LINE__, m_rec.file)) {
            Refuse(__LINE__, nullptr);
            return;
        }
    }
    if (!fsTaken) Refuse(__LINE__, "No MTK partition has CodeFlag 0: the table names no file-system partition.");
}

u32 FdmScheme::ChainEnd() const {
    u32 n = 2;
    while (n < kPartitions && m_part_code_flag[n] == 1) ++n;
    // Chained partitions are code partitions: never the FS partition or one behind it.
    return n < m_Codepart_num ? n : (m_Codepart_num > 2 ? m_Codepart_num : 2);
}

u32 FdmScheme::ChainStart() const {
    const u32 n = ChainEnd();
    u32 h = 2;
    while (h < n && m_part_max_blocks[h] == 0) ++h;
    return h;
}

bool FdmScheme::CheckLayout() {
    char text[160];
    if (!LayoutFits(m_mainarea_sz_bytes, m_full_page_bytes - m_mainarea_sz_bytes))
        return Refuse(__LINE__, "The MTK spare layouts need pages of 2048 + 64 or 512 + 16 bytes.");
    m_code_end = 0;
    for (u32 k = 0; k < kPartitions; ++k) {
        if (!Used(k)) continue;
        if (u64{m_part_start[k]} + m_part_size[k] > m_dev_blocks) {
            std::snprintf(text, sizeof text, "Partition Address exceeds device size. (partition %u ends past block %u)",
                          static_cast<unsigned>(k + 1), static_cast<unsigned>(m_dev_blocks - 1));
            return Refuse(__LINE__, text);
        }
        if (k < m_Codepart_num && m_part_start[k] + m_part_size[k] > m_code_end)
            m_code_end = m_part_start[k] + m_part_size[k];
    }
    if (Chained()) {
        const u32 n = ChainEnd(), h = ChainStart();
        for (u32 k = h - 1; h < n && k < n; ++k) {
            if (!Used(k) || m_part_size[k] == 0) {
                std::snprintf(text, sizeof text, "MTK Partition %u is part of the partition chain but not in use.",
                              static_cast<unsigned>(k + 1));
                return Refuse(__LINE__, text);
            }
            u32 before = 0;  // the code partitions' end in front of k
            for (u32 j = 0; j < k; ++j)
                if (Used(j) && m_part_start[j] + m_part_size[j] > before) before = m_part_start[j] + m_part_size[j];
            if (k >= h && m_part_start[k] < before) {
                std::snprintf(text, sizeof text, "MTK Partition %u overlaps the partitions in front of it.",
                              static_cast<unsigned>(k + 1));
                return Refuse(__LINE__, text);
            }
        }
    }
    if (!m_fs_present) return true;
    const u32 R = m_region_num, L = m_logical_blk_num;
    if (m_code_end > m_FS_Start) return Refuse(__LINE__, "The MTK code partitions run into the file-system partition.");
    if (u64{m_FS_Start} + u64{kFdm4RegionBlocks} * R > m_dev_blocks)
        return Refuse(__LINE__, "The MTK file-system regions run past the device.");
    if (u64{L} > u64{kFdm4UsableBlocks} * R) {
        std::snprintf(text, sizeof text, "The image has %u file-system blocks, the %u regions hold at most %u.",
                      static_cast<unsigned>(L), static_cast<unsigned>(R), static_cast<unsigned>(kFdm4UsableBlocks * R));
        return Refuse(__LINE__, text);
    }
    if (u64{m_FS_Start} + L + R > NumBlocksProgGet())
        return Refuse(__LINE__, "The MTK file-system and pattern blocks run past the device's logical blocks.");
    const u64 blockBytes = u64{m_pages_per_blk} * m_page_sz_bytes;
    if (!ReadImageLE32(*this, (u64{m_FS_Start} + L + R) * blockBytes, L, m_table))
        return Refuse(__LINE__, "IM File Error. (the logical number table lies past the image's end)");
    u32 at = 0;
    if (!CheckFdm4Table(m_table, &at)) {
        std::snprintf(text, sizeof text, "IM File Error. (logical number table entry %u is not above entry %u)",
                      static_cast<unsigned>(at), static_cast<unsigned>(at - 1));
        return Refuse(__LINE__, text);
    }
    return true;
}

void FdmScheme::SelectBlocks() {
    FlashProgAPI* api = m_prog_api_p;
    for (u32 k = 0; k < m_Codepart_num; ++k)
        if (Used(k)) api->SectorSelectSet(SECTOR_SEL_PROGRAM, m_part_start[k], true);
    if (Chained()) {
        // Logical blocks that no placed range holds have no block: never program them.
        const u32 n = ChainEnd(), h = ChainStart();
        std::vector<bool> mapped(m_FS_Start, false);
        const u32 skipTo = h < n ? h : n;
        for (u32 k = 0; k < skipTo && k < m_Codepart_num; ++k)
            if (Used(k))
                for (u32 b = 0; b < m_part_start[k] + m_part_size[k] && b < m_FS_Start; ++b) mapped[b] = true;
        for (u32 k = h; k < n; ++k)
            for (u32 b = m_part_start[k]; b < m_part_start[k] + m_part_size[k] && b < m_FS_Start; ++b) mapped[b] = true;
        for (u32 b = 0; b < m_FS_Start; ++b)
            if (!mapped[b]) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    }
    if (!m_fs_present) {
        if (Chained()) api->SectorSelectCommit();
        return;
    }
    const u32 L = m_logical_blk_num, R = m_region_num;
    for (u32 j = 0; j < R; ++j) api->SectorSelectSet(SECTOR_SEL_PROGRAM, m_FS_Start + L + j, true);
    for (u32 b = m_code_end; b < m_FS_Start; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    if (m_rec.debugTexts)
        bbmgr_platform::DebugText("nBlk = %d, m_FS_Start = %d\n", static_cast<int>(m_code_end),
                                  static_cast<int>(m_FS_Start));
    for (u32 b = m_FS_Start + L + R; b < m_dev_blocks; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    if (m_rec.debugTexts)
        bbmgr_platform::DebugText("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(m_FS_Start + L + R),
                                  static_cast<int>(m_dev_blocks));
    api->SectorSelectCommit();
}

// =============================================================================
// Power-up: the checks and the per-socket maps
// =============================================================================

bool FdmScheme::FailSocket(unsigned s, const char* text) {
    m_prog_api_p->EvtLogPost(text);
    return m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

int FdmScheme::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u32 b = 0; b < m_dev_blocks && m_blk_map[s]; ++b) m_blk_map[s][b] = kNoBlock;
    if (m_refused || !m_blk_map[MAX_SOCKET_NUM - 1]) return 0;
    char text[160];
    u8 failed = 0;
    const Fdm4FsArea fs{m_FS_Start, m_region_num, m_logical_blk_num};
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!TooManyBadBlocks(*this, s, m_fs_present ? &fs : nullptr, text, sizeof text)) continue;
        failed |= static_cast<u8>(1u << s);
        if (!FailSocket(s, text)) result = 1;
    }
    if (result != 0) return result;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((failed >> s) & 1u) continue;  // a failed socket gets no map: nothing lands on it
        std::vector<u32> map;
        if (!MapSocket(s, map)) {
            failed |= static_cast<u8>(1u << s);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
            continue;
        }
        for (u32 b = 0; b < m_dev_blocks; ++b) m_blk_map[s][b] = map[b];
    }
    return result;
}

bool FdmScheme::MapSocket(unsigned s, std::vector<u32>& map) {
    char text[160];
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    map.assign(m_dev_blocks, kNoBlock);
    const GoodBlocks good(*this, s);
    const u32 limit = m_fs_present ? m_FS_Start : m_dev_blocks;
    if (Chained()) {
        if (!MapCodeChained(s, map)) return false;
    } else {
        // Logical i onto the socket's i-th good block from block 0, below the FS area.
        u32 p = good.atOrAfter(0);
        for (u32 i = 0; i < m_FS_Start; ++i) {
            if (p == kNoBlock || p >= limit) {
                if (i < m_code_end) {
                    std::snprintf(text, sizeof text, "Code partitions run into the FS area (block %d), on DUT%d \n",
                                  static_cast<int>(limit), dut);
                    m_prog_api_p->EvtLogPost(text);
                    return false;
                }
                break;  // a gap block without a place: it is not programmed
            }
            map[i] = p;
            p = good.atOrAfter(p + 1);
        }
    }
    if (m_fs_present) {
        const u32 L = m_logical_blk_num, R = m_region_num;
        const Fdm4Placement fs = PlaceFdm4(good, m_FS_Start, R, m_table);
        m_BadBlksInRegion[s] = fs.bad;
        for (u32 j = 0; j < R && m_rec.debugTexts; ++j)
            bbmgr_platform::DebugText("m_BadBlksInRegion[%d][%d] = %d\n", static_cast<int>(s), static_cast<int>(j),
                                      static_cast<int>(fs.bad[j]));
        if (!fs.fits) {
            std::snprintf(text, sizeof text,
                          "FS logical block %d (number %d) has no place in the FS area, on DUT%d \n",
                          static_cast<int>(m_FS_Start + fs.misfit),
                          static_cast<int>(fs.misfit < m_table.size() ? m_table[fs.misfit] : 0), dut);
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        for (u32 l = 0; l < L; ++l) map[m_FS_Start + l] = fs.data[l];
        for (u32 j = 0; j < R; ++j) {
            map[m_FS_Start + L + j] = fs.pattern[j];
            if (m_rec.debugTexts)
                bbmgr_platform::DebugText("Make Pattern blk %d ==> %d\n", static_cast<int>(m_FS_Start + L + j),
                                          static_cast<int>(fs.pattern[j]));
        }
    }
    // Whatever the settings, no physical block takes two logical blocks.
    std::vector<bool> taken(m_dev_blocks, false);
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        if (map[b] == kNoBlock) continue;
        if (map[b] >= m_dev_blocks || taken[map[b]] || good.bad(map[b])) {
            std::snprintf(text, sizeof text, "MTK placement gives block %d twice, on DUT%d \n",
                          static_cast<int>(map[b]), dut);
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        taken[map[b]] = true;
    }
    return true;
}

bool FdmScheme::MapCodeChained(unsigned s, std::vector<u32>& map) {
    char text[160];
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    const GoodBlocks good(*this, s);
    const u32 limit = m_fs_present ? m_FS_Start : m_dev_blocks;
    const u32 n = ChainEnd(), h = ChainStart();
    const u32 skipTo = h < n ? h : n;
    u32 skipEnd = 0;
    for (u32 k = 0; k < skipTo && k < m_Codepart_num; ++k)
        if (Used(k) && m_part_start[k] + m_part_size[k] > skipEnd) skipEnd = m_part_start[k] + m_part_size[k];
    if (skipEnd > m_FS_Start) skipEnd = m_FS_Start;
    auto place = [&](u32 logFirst, u32 count, u32 physFrom, u32 bound) {
        u32 p = good.atOrAfter(physFrom);
        for (u32 i = 0; i < count; ++i) {
            if (p == kNoBlock || p >= bound) return false;
            map[logFirst + i] = p;
            p = good.atOrAfter(p + 1);
        }
        return true;
    };
    auto runsOut = [&](u32 k) {
        std::snprintf(text, sizeof text, "MTK Partition %d runs past block %d, on DUT%d \n", static_cast<int>(k + 1),
                      static_cast<int>(limit), dut);
        m_prog_api_p->EvtLogPost(text);
        return false;
    };
    if (!place(0, skipEnd, 0, limit)) return runsOut(skipTo - 1);
    for (u32 k = h; k < n; ++k) {
        const u32 prevFirst = map[m_part_start[k - 1]];
        const u32 prevLast = map[m_part_start[k - 1] + m_part_size[k - 1] - 1];
        const u64 from = m_part_max_blocks[k - 1] != 0 ? u64{prevFirst} + m_part_max_blocks[k - 1] : u64{prevLast} + 1;
        if (from > prevLast) {
            // The reservation holds the previous partition.
        } else {
            std::snprintf(text, sizeof text, "MTK Partition %d reaches MTK Partition %d (block %d), on DUT%d \n",
                          static_cast<int>(k), static_cast<int>(k + 1), static_cast<int>(from), dut);
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        if (from >= limit || !place(m_part_start[k], m_part_size[k], static_cast<u32>(from), limit)) return runsOut(k);
    }
    return true;
}

void FdmScheme::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = log < m_dev_blocks && m_blk_map[s] ? m_blk_map[s][log] : kNoBlock;
        // A block without a place is left out on that socket (never the last device block).
        if (phys[s] == kNoBlock)
            bbmgr_platform::DebugText("unused %d blk in %d has called\n", static_cast<int>(log), static_cast<int>(s));
    }
}

u32 FdmScheme::Phys(unsigned s, u32 log) const {
    return log < m_dev_blocks && m_blk_map[s & 3u] ? m_blk_map[s & 3u][log] : kNoBlock;
}

// =============================================================================
// Pages
// =============================================================================

void FdmScheme::FinishSpare(u8* buf, bool fs, u32 value) const {
    const u32 main = m_mainarea_sz_bytes;
    if (m_rec.fdm45 && m_version == 2)
        SetSpareAreaValues_Ver2(buf, buf + main, main, fs, m_spare);
    else
        SetSpareAreaValues(buf, buf + main, main, m_full_page_bytes - main, fs, value, m_spare);
}

void FdmScheme::BuildPartition1Map(unsigned s, u8* buf) const {
    u16 values[kPieceMapValues];
    for (u32 j = 1; j <= kPieceMapValues; ++j)
        values[j - 1] = j < m_part_size[0] ? static_cast<u16>(Phys(s, j)) : 0;
    PutPieceBlockMap(buf, values);
    FinishSpare(buf, false, 0);
}

void FdmScheme::BuildPartitionList(unsigned s, u8* buf) const {
    for (u32 j = 1; j <= 10; ++j) {
        u8* at = buf + 8 + 8 * (j - 1);
        StoreLE32(at, j < m_Codepart_num && Used(j) ? Phys(s, m_part_start[j]) : 0);
        PutTag(at + 4, m_part_m_flag[j] == 1, m_rec.fdm45 && m_part_m_flag[j] == 2);
    }
    if (m_rec.fdm45)
        StoreLE32(buf + 88, m_Codepart_num - 1);
    else
        StoreLE16(buf + 88, static_cast<u16>(m_Codepart_num - 1));
    FinishSpare(buf, false, 0);
}

void FdmScheme::BuildFotaSpacePage(unsigned s, u8* buf) const {
    StoreLE32(buf + 4, m_Codepart_num - 2);
    for (u32 r = 0; r < 14; ++r) {
        const u32 k = 2 + r;
        u8* at = buf + (r < 10 ? 8 + 12 * r : 144 + 12 * (r - 10));
        if (k < m_Codepart_num && Used(k)) {
            const u32 first = Phys(s, m_part_start[k]);
            const u32 last = Phys(s, m_part_start[k] + m_part_size[k] - 1);
            PutSpaceRecord(at, {first, last, m_part_max_blocks[k] != 0 ? first + m_part_max_blocks[k] - 1 : last});
        } else {
            std::memset(at, 0, 12);
        }
    }
    std::memset(buf + 128, 0xFF, 16);
    std::memset(buf + 192, 0, 76);
    StoreLE32(buf + 268, SumLE32(buf, 67));
    FinishSpare(buf, false, 0);
}

void FdmScheme::BuildFotaListPage(unsigned s, u8* buf) const {
    for (u32 k = 2; k <= 11; ++k) {
        u8* at = buf + 8 + 8 * (k - 2);
        StoreLE32(at, k < m_Codepart_num && Used(k) ? Phys(s, m_part_start[k]) : 0);
        PutTag(at + 4, m_part_m_flag[k] == 1, m_part_m_flag[k] == 2);
    }
    StoreLE32(buf + 88, m_Codepart_num - 2);
    FinishSpare(buf, false, 0);
}

u32 FdmScheme::BlockMapPartition(u32 blk) const {
    for (u32 k = 0; k < m_Codepart_num; ++k)
        if (Used(k) && m_part_start[k] == blk && m_part_m_flag[k] == 1 && m_part_code_flag[k] == 1) return k;
    return kPartitions;
}

void FdmScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    u8* const image = data[0];
    if (image == nullptr) return;
    u32 phys[MAX_SOCKET_NUM];
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Phys(s, blk);
    const u32 main = m_mainarea_sz_bytes;
    // A page of the scheme's own, built per socket; a socket without a block gets none.
    auto build = [&](auto&& fields) {
        if (!m_page_buf.ready()) return;
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (phys[s] == kNoBlock) {
                data[s] = nullptr;
                continue;
            }
            BuildPage(*this, m_page_buf[s], image, [&](u8* buf) { fields(s, buf); });
            data[s] = m_page_buf[s];
        }
    };
    const u32 L = m_logical_blk_num, R = m_region_num;
    if (blk == 0 && page == 0) {
        build([&](unsigned s, u8* buf) { BuildPartition1Map(s, buf); });
    } else if (blk < m_FS_Start) {
        const bool listBlock = Used(1) && blk == m_part_start[1];
        const u32 k = BlockMapPartition(blk);
        if (!Chained() && listBlock && page == m_pages_per_blk - 1) {
            build([&](unsigned s, u8* buf) { BuildPartitionList(s, buf); });
        } else if (Chained() && listBlock && page == 0) {
            // The header's spare stays the image's.
            build([&](unsigned, u8* buf) { PutListHeader(buf); });
        } else if (Chained() && listBlock && page == 1) {
            build([&](unsigned s, u8* buf) { BuildFotaSpacePage(s, buf); });
        } else if (Chained() && listBlock && page == 2) {
            build([&](unsigned s, u8* buf) { BuildFotaListPage(s, buf); });
        } else if (k < kPartitions) {
            const TablePage t = BlockTablePage(page, main, m_part_size[k]);
            if (t.table)
                build([&](unsigned s, u8* buf) {
                    for (u32 e = 0; e < t.count; ++e)
                        StoreLE32(buf + 4 * e, Phys(s, m_part_start[k] + 1 + t.first + e));
                    FinishSpare(buf, false, 0);
                });
        }
    } else if (m_fs_present && page == 0 && blk >= m_FS_Start + L && blk < m_FS_Start + L + R) {
        const u32 region = blk - (m_FS_Start + L);
        build([&](unsigned s, u8* buf) {
            const u32 bad = region < m_BadBlksInRegion[s].size() ? m_BadBlksInRegion[s][region] : 0;
            const u32 value = bad + 12;
            if (m_rec.debugTexts)
                bbmgr_platform::DebugText("m_BadBlksInRegion[%d][%d] = %d (%d)\n", static_cast<int>(s),
                                          static_cast<int>(region), static_cast<int>(bad), static_cast<int>(value));
            PutPatternValue(buf, value);
            FinishSpare(buf, true, value);
        });
    }
    if (mode == DATA_MODE_GANG) {
        bool all = true;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) all = all && phys[s] != kNoBlock;
        if (!all) {
            mode = DATA_MODE_SET;
            for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = phys[s] == kNoBlock ? nullptr : image;
        }
    }
}

}  // namespace mtk
