// The engine of the MediaTek WCT layouts (see MtkWctScheme.h).
#include "MtkWctScheme.h"

#include <cstdio>
#include <string>

#include "BBMgrPlatform.h"
#include "MtkFdm4.h"
#include "MtkTablePages.h"
#include "mpf/ProgramSelection.h"

namespace mtk {

WctScheme::WctScheme(const WctRecord& record, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                     u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                     u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                     die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_rec(record) {
    for (u32 k = 0; k < kPartitions; ++k) {
        m_dwPartitionStartBlock[k] = kUnused;
        m_dwPartitionSize[k] = m_dwPartitionAttribute[k] = m_dwPartitionMaxblocks[k] = 0;
    }
    if (m_rec.debugTexts) bbmgr_platform::DebugText("%s: ctor\n", m_rec.className);
}

WctScheme::~WctScheme() {
    if (m_rec.debugTexts) bbmgr_platform::DebugText("%s: dtor\n", m_rec.className);
}

const std::vector<Fdm5Remap>& WctScheme::Remaps(unsigned s, u32 q) const {
    static const std::vector<Fdm5Remap> none;
    return q < m_remaps[s & 3u].size() ? m_remaps[s & 3u][q] : none;
}

// =============================================================================
// Initialisation: settings, checks, buffers, the program selection
// =============================================================================

bool WctScheme::Refuse(u16 line, const char* text) {
    // Nothing may be programmed from a refused layout, whether or not the host
    // ends the operation with the error.
    m_refused = true;
    mpf::DeselectAll(*this);
    if (text != nullptr) m_prog_api_p->ErrorThrow(553, line, m_rec.file, text);
    return false;
}

bool WctScheme::Setting(const char* name, u32* into) {
    // The target's tool has no defaults: a setting the host lacks is an error.
    if (SFValueGetPrivate(name, into, __LINE__, m_rec.file)) return true;
    return Refuse(__LINE__, nullptr);
}

void WctScheme::Initialize() {
    if (m_rec.debugTexts) bbmgr_platform::DebugText("%s: Initialize\n", m_rec.className);
    BadBlockMgr::Initialize();
    m_refused = false;
    if (!ReadSettings() || !CheckLayout()) return;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s].allocate(m_prog_api_p, m_dev_blocks) ||
            !m_dwRemapIdxMap[s].allocate(m_prog_api_p, m_dev_blocks)) {
            Refuse(__LINE__, "Not enough memory for the MTK block maps");
            return;
        }
        for (u32 b = 0; b < m_dev_blocks; ++b) m_dwBlockMap[s][b] = m_dwRemapIdxMap[s][b] = kNoBlock;
        m_BadBlksInRegion[s].assign(m_region_num, 0);
        m_remaps[s].assign(m_regions.size(), {});
    }
    if (!m_page_buf.ready()) {
        if (!m_page_buf.Take(m_prog_api_p, m_full_page_bytes, m_rec.file, "MTK page")) {
            Refuse(__LINE__, nullptr);
            return;
        }
        m_page_buf.Fill(0xFF);
    }
    SelectBlocks();
    if (m_rec.debugTexts) bbmgr_platform::DebugText("end of %s: Initialize\n", m_rec.className);
}

bool WctScheme::ReadSettings() {
    m_fs_present = m_fs_start_p_read = false;
    m_logical_blk_num = m_region_num = 0;
    m_u_image_part = -1;
    if (!Setting("FMD Version", &m_fmd_version) || !Setting("ECC Version", &m_ecc_version) ||
        !Setting("Feature set", &m_Feature) || !Setting("Map Table Offset", &m_map_table_offset))
        return false;
    if (F() == 0) return Refuse(__LINE__, "MTK WCT: Feature set 0 places no code partition (1, 2 or 3 expected).");
    m_spare.fsSectors = 4;
    m_spare.writeValue = !Fmd5();
    if (F() == 1) {
        u32 blocks = 0;
        if (!Setting("Ex-Header Block", &blocks) || !Setting("Ex-Header Addr", &m_ex_addr)) return false;
        m_ex_header0 = blocks & 0xFFFFu;
        m_ex_header1 = blocks >> 16;
        m_FS_Start_L = m_dev_blocks;
    } else {
        if (!Setting("FielSystem Start Block", &m_FS_Start_L)) return false;
        if (m_FS_Start_L == kUnused) {
            m_FS_Start_L = m_dev_blocks;
        } else {
            m_fs_present = true;
            std::vector<u32> l;
            if (!ReadImageLE32(*this, m_map_table_offset, 1, l))
                return Refuse(__LINE__, "IM File Error. (the map table lies past the image's end)");
            m_logical_blk_num = l[0];
            if (!Setting("FielSystem Start Physical Block", &m_FS_Start_P) ||
                !Setting("FileSystem Physical number of Blocks", &m_FS_num_blocks))
                return false;
            m_fs_start_p_read = true;
        }
    }
    if (!Setting("Max Partitions", &m_max_partitions)) return false;
    if (m_max_partitions == 0) return Refuse(__LINE__, "Image Error: Number of Partitions set to 0.");
    if (m_max_partitions > kPartitions) return Refuse(__LINE__, "Image Error: Number of Partitions above 16.");
    m_num_code_partitions = m_max_partitions;
    bool fsTaken = false;
    for (u32 i = 0; i < m_max_partitions; ++i) {
        struct Field {
            const char* what;
            u32* into;
        };
        const Field fields[] = {{"Start", &m_dwPartitionStartBlock[i]},
                                {"Size", &m_dwPartitionSize[i]},
                                {"Attribute", &m_dwPartitionAttribute[i]},
                                {"Max Blks", &m_dwPartitionMaxblocks[i]}};
        for (const Field& f : fields) {
            const std::string name = "MTK Partition " + std::to_string(i) + " " + f.what;
            if (!Setting(name.c_str(), f.into)) return false;
        }
        if (m_dwPartitionStartBlock[i] != kUnused && m_dwPartitionStartBlock[i] > m_dev_blocks)
            return Refuse(__LINE__, "Partition Address exceeds device size.");
        if (F() == 1 && !fsTaken && (m_dwPartitionAttribute[i] & kAttrFs) != 0) {
            fsTaken = true;
            m_num_code_partitions = i;
            m_fs_present = true;
        }
    }
    if (F() == 1 && !fsTaken)
        return Refuse(__LINE__, "MTK WCT: Feature set 1 needs a partition with attribute bit 2 (the file system).");
    const u32 nc = m_num_code_partitions;
    if (nc == 0) return Refuse(__LINE__, "MTK WCT: partition 0 is the file system; there is no code partition.");
    for (u32 i = 0; i + 1 < nc && F() == 1; ++i) {
        const u32 a = m_dwPartitionAttribute[i];
        const bool bLast = (m_dwPartitionAttribute[nc - 1] & kAttrBImage) != 0;
        if (m_rec.v306 && (a & kAttrBImage) != 0) return Refuse(__LINE__, "B-Image is not the last code image");
        if ((a & kAttrUImage) != 0) {
            if (m_rec.v306 && bLast)
                m_u_image_part = static_cast<int>(i);
            else
                return Refuse(__LINE__, "U-Image is not the last code image");
        }
    }
    if (F() == 1) m_FS_Start_L = Used(nc) ? m_dwPartitionStartBlock[nc] : m_dev_blocks;
    return true;
}

bool WctScheme::CheckLayout() {
    char text[200];
    const u32 nc = m_num_code_partitions;
    const u32 logical = NumBlocksProgGet();
    if (!LayoutFits(m_mainarea_sz_bytes, m_full_page_bytes - m_mainarea_sz_bytes))
        return Refuse(__LINE__, "The MTK spare layouts need pages of 2048 + 64 or 512 + 16 bytes.");
    // Code partitions: all in use, in order, none over another, all below the file system.
    m_code_end = 0;
    for (u32 k = 0; k < nc; ++k) {
        const u32 start = m_dwPartitionStartBlock[k], size = m_dwPartitionSize[k];
        if (!Used(k) || size == 0 || u64{start} + size > logical || start < m_code_end) {
            std::snprintf(text, sizeof text,
                          "MTK Partition %u (start %u, %u blocks) is not a code partition in order below block %u.",
                          static_cast<unsigned>(k), static_cast<unsigned>(start), static_cast<unsigned>(size),
                          static_cast<unsigned>(logical));
            return Refuse(__LINE__, text);
        }
        m_code_end = start + size;
    }
    m_header_blks = m_dwPartitionStartBlock[0];
    if (m_code_end > m_FS_Start_L) return Refuse(__LINE__, "The MTK code partitions run into the file system.");
    if (F() == 1) {
        const u32 main = m_mainarea_sz_bytes, a = m_ex_addr / main, o = m_ex_addr % main;
        if (m_ex_header0 >= logical || m_ex_header1 >= logical || a >= m_pages_per_blk ||
            (o + kExHeaderBytes > main && a + 1 >= m_pages_per_blk))
            return Refuse(__LINE__, "MTK WCT: the ex-header blocks or address lie outside the device's blocks.");
        m_ex_image.assign(kExHeaderBytes, 0xFF);
        if (!ReadExRecord(m_ex_header0, m_ex_image.data()))
            return Refuse(__LINE__, "IM File Error. (the ex-header record lies past the image's end)");
    }
    if (!m_fs_present) return true;
    if (Fmd5()) return ReadFdm5Regions();
    if (F() == 1) return true;  // FDM 4 under feature set 1: every socket fails at power-up
    const u32 L = m_logical_blk_num, R = m_region_num = m_FS_num_blocks >> 8;
    if (R == 0 || u64{m_FS_Start_P} + u64{kFdm4RegionBlocks} * R > m_dev_blocks)
        return Refuse(__LINE__, "The MTK file-system regions are empty or run past the device.");
    if (u64{L} > u64{kFdm4UsableBlocks} * R) {
        std::snprintf(text, sizeof text, "The image has %u file-system blocks, the %u regions hold at most %u.",
                      static_cast<unsigned>(L), static_cast<unsigned>(R), static_cast<unsigned>(kFdm4UsableBlocks * R));
        return Refuse(__LINE__, text);
    }
    if (u64{m_FS_Start_L} + L + R > logical)
        return Refuse(__LINE__, "The MTK file-system and pattern blocks run past the device's logical blocks.");
    if (m_map_table_offset < m_full_page_bytes)
        return Refuse(__LINE__, "IM File Error. (no pattern page in front of the map table)");
    m_pattern_data.assign(m_full_page_bytes, 0xFF);
    if (!ReadImage(*this, u64{m_map_table_offset} - m_full_page_bytes, m_pattern_data.data(), m_full_page_bytes) ||
        !ReadImageLE32(*this, u64{m_map_table_offset} + 4, L, m_fdm4_table))
        return Refuse(__LINE__, "IM File Error. (the map table lies past the image's end)");
    u32 at = 0;
    if (!CheckFdm4Table(m_fdm4_table, &at)) {
        std::snprintf(text, sizeof text, "IM File Error. (map table entry %u is not above entry %u)",
                      static_cast<unsigned>(at), static_cast<unsigned>(at - 1));
        return Refuse(__LINE__, text);
    }
    return true;
}

bool WctScheme::ReadFdm5Regions() {
    char text[200];
    const u32 main = m_mainarea_sz_bytes, spare = m_full_page_bytes - main;
    const u32 logical = NumBlocksProgGet();
    // The block list, from main-area addresses; it ends at its first entry past the device.
    m_block_list.clear();
    for (u32 i = 0; i < m_dev_blocks; ++i) {
        const u64 a = u64{m_map_table_offset} + 4 + 4 * u64{i};
        std::vector<u32> e;
        if (!ReadImageLE32(*this, a + (a / main) * spare, 1, e) || e[0] >= m_dev_blocks) break;
        m_block_list.push_back(e[0]);
    }
    // The disks: feature set 1 the file-system partitions, else one of L blocks.
    struct Disk {
        u32 start, size;
    };
    std::vector<Disk> disks;
    if (F() == 1) {
        for (u32 k = m_num_code_partitions; k < m_max_partitions; ++k)
            if (Used(k) && m_dwPartitionSize[k] != 0) disks.push_back({m_dwPartitionStartBlock[k], m_dwPartitionSize[k]});
    } else {
        disks.push_back({m_FS_Start_L, m_logical_blk_num});
    }
    m_regions.clear();
    const u64 blockBytes = u64{m_pages_per_blk} * m_full_page_bytes;
    for (u32 d = 0; d < disks.size(); ++d) {
        const u64 end = u64{disks[d].start} + disks[d].size;
        if (end > logical) return Refuse(__LINE__, "IM File Error. (a file-system disk runs past the device's blocks)");
        for (u64 p = disks[d].start; p < end;) {
            Region r{d, static_cast<u32>(p), {}, {}};
            std::vector<u32> words;
            if (!ReadImageLE32(*this, p * blockBytes, kFdm5HeaderBytes / 4, words))
                return Refuse(__LINE__, "IM File Error. (a region header lies past the image's end)");
            u8 raw[kFdm5HeaderBytes];
            for (u32 w = 0; w < words.size(); ++w) StoreLE32(raw + 4 * w, words[w]);
            r.h = ParseFdm5Header(raw);
            const u32 n = r.h.PhysicalBlkNum <= m_dev_blocks ? r.h.PhysicalBlkNum : 0;
            if (!ReadImageLE32(*this, p * blockBytes + kFdm5HeaderBytes, n, r.table))
                return Refuse(__LINE__, "IM File Error. (a region table lies past the image's end)");
            const char* why = CheckFdm5Region(r.h, r.table, m_dev_blocks, m_pages_per_blk * main);
            const u64 next = p + r.h.W + 1 + u64{r.h.DataBlknum};
            if (why == nullptr && next > end) why = "it runs past its disk";
            if (why != nullptr) {
                std::snprintf(text, sizeof text, "IM File Error. (region %u at block %u: %s)",
                              static_cast<unsigned>(m_regions.size()), static_cast<unsigned>(p), why);
                return Refuse(__LINE__, text);
            }
            m_regions.push_back(std::move(r));
            p = next;
        }
    }
    m_region_num = static_cast<u32>(m_regions.size());
    return true;
}

void WctScheme::SelectBlocks() {
    FlashProgAPI* api = m_prog_api_p;
    for (u32 b = 0; b < m_header_blks; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    api->SectorSelectCommit();
    if (m_fs_present && Fmd5()) {
        for (const Region& r : m_regions) {
            for (u32 b = r.start; b < r.start + r.h.W; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
            api->SectorSelectSet(SECTOR_SEL_PROGRAM, r.mapBlock(), true);
        }
        api->SectorSelectCommit();
    } else if (m_fs_present && F() != 1) {
        const u32 L = m_logical_blk_num, R = m_region_num;
        for (u32 j = 0; j < R; ++j) api->SectorSelectSet(SECTOR_SEL_PROGRAM, m_FS_Start_L + L + j, true);
        api->SectorSelectCommit();
        for (u32 b = m_FS_Start_L + L + R; b < m_dev_blocks; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
        api->SectorSelectCommit();
    }
    const u32 nc = m_num_code_partitions;
    for (u32 i = 0; i < nc; ++i) {
        api->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dwPartitionStartBlock[i], true);
        const u32 to = i + 1 < nc ? m_dwPartitionStartBlock[i + 1] : m_FS_Start_L;
        for (u32 b = m_dwPartitionStartBlock[i] + m_dwPartitionSize[i]; b < to && b < m_dev_blocks; ++b)
            api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
        api->SectorSelectCommit();
    }
}

// =============================================================================
// Power-up: the checks and the per-socket maps
// =============================================================================

void WctScheme::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    // Each power-up starts without the previous devices' replacements.
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        for (auto& region : m_remaps[s]) region.clear();
}

bool WctScheme::FailSocket(unsigned s, const char* text) {
    if (text != nullptr) m_prog_api_p->EvtLogPost(text);
    return m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

int WctScheme::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 b = 0; b < m_dev_blocks && m_dwBlockMap[s] && m_dwRemapIdxMap[s]; ++b)
            m_dwBlockMap[s][b] = m_dwRemapIdxMap[s][b] = kNoBlock;
        for (auto& region : m_remaps[s]) region.clear();
    }
    if (m_refused || !m_dwBlockMap[MAX_SOCKET_NUM - 1] || !m_dwRemapIdxMap[MAX_SOCKET_NUM - 1]) return 0;
    char text[160];
    u8 failed = 0;
    const bool fdm4Fs = m_fs_present && F() != 1 && !Fmd5();
    const Fdm4FsArea fs{m_FS_Start_P, m_region_num, m_logical_blk_num};
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!TooManyBadBlocks(*this, s, fdm4Fs ? &fs : nullptr, text, sizeof text)) continue;
        failed |= static_cast<u8>(1u << s);
        if (!FailSocket(s, text)) result = 1;
    }
    if (result != 0) return result;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((failed >> s) & 1u) continue;  // a failed socket gets no map: nothing lands on it
        std::vector<u32> map, idx;
        if (!MapSocket(s, map, idx)) {
            for (auto& region : m_remaps[s]) region.clear();
            if (!FailSocket(s, nullptr)) result = 1;
            continue;
        }
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            m_dwBlockMap[s][b] = map[b];
            m_dwRemapIdxMap[s][b] = idx[b];
        }
    }
    return result;
}

bool WctScheme::MapSocket(unsigned s, std::vector<u32>& map, std::vector<u32>& idx) {
    char text[160];
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    map.assign(m_dev_blocks, kNoBlock);
    idx.assign(m_dev_blocks, kNoBlock);
    const GoodBlocks good(*this, s);
    if (Fmd5() ? !MapCodeFdm5(s, good, map, idx) : !MapCodeFdm4(s, good, map)) return false;
    if (m_fs_present && !MapFs(s, good, map)) return false;
    // Whatever the settings and the image say, no physical block takes two logical blocks.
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

bool WctScheme::MapCodeFdm4(unsigned s, const GoodBlocks& good, std::vector<u32>& map) {
    char text[160];
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    const u32 nc = m_num_code_partitions;
    // Code stays below the file-system area.
    const u32 limit = m_fs_present && m_fs_start_p_read ? m_FS_Start_P : m_dev_blocks;
    auto runsOut = [&](u32 blk) {
        std::snprintf(text, sizeof text, "FS Image start after %d, on DUT%d, currently %d \n",
                      static_cast<int>(m_FS_Start_P), dut, static_cast<int>(blk));
        m_prog_api_p->EvtLogPost(text);
        return false;
    };
    // Logical first .. end - 1 onto the good blocks from block 0, `skip` of them left free.
    auto skipPlace = [&](u32 first, u32 end, u32 skip) {
        for (u32 l = first; l < end; ++l) {
            const u32 p = good.nth(0, l - m_header_blks + skip);
            if (p == kNoBlock || p >= limit) {
                if (l < m_code_end) return runsOut(p == kNoBlock ? m_dev_blocks : p);
                break;  // a gap block without a place: it is not programmed
            }
            map[l] = p;
        }
        return true;
    };
    u32 i = nc;
    if (F() == 3) return skipPlace(m_header_blks, m_FS_Start_L, 0);
    for (u32 k = F() == 2 ? 2 : 4; k < nc; ++k)
        if (m_dwPartitionMaxblocks[k] != 0) {
            i = k;
            break;
        }
    const u32 end = i < nc ? m_dwPartitionStartBlock[i] : m_FS_Start_L;
    if (F() == 2) {
        if (!skipPlace(m_header_blks, end, 0)) return false;
    } else {
        // Five blocks are left free in front of partition 3.
        const u32 p3 = nc > 3 && m_dwPartitionStartBlock[3] < end ? m_dwPartitionStartBlock[3] : end;
        if (!skipPlace(m_header_blks, p3, 0) || !skipPlace(p3, end, 5)) return false;
    }
    for (u32 k = i; k < nc; ++k) {
        const u32 prevFirst = map[m_dwPartitionStartBlock[k - 1]], prevLast = map[PartLast(k - 1)];
        const u32 maxblk = m_dwPartitionMaxblocks[k - 1];
        const u64 from = maxblk != 0 ? u64{prevFirst} + maxblk : u64{prevLast} + 1;
        if (from <= prevLast) {
            std::snprintf(text, sizeof text, "MTK Partition %d reaches MTK Partition %d (block %d), on DUT%d \n",
                          static_cast<int>(k - 1), static_cast<int>(k), static_cast<int>(from), dut);
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        u32 p = from < m_dev_blocks ? good.atOrAfter(static_cast<u32>(from)) : kNoBlock;
        for (u32 l = m_dwPartitionStartBlock[k]; l <= PartLast(k); ++l) {
            if (p == kNoBlock || p >= limit) return runsOut(p == kNoBlock ? m_dev_blocks : p);
            map[l] = p;
            p = good.atOrAfter(p + 1);
        }
    }
    return true;
}

bool WctScheme::MapCodeFdm5(unsigned s, const GoodBlocks& good, std::vector<u32>& map, std::vector<u32>& idx) {
    char text[160];
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    const u32 nc = m_num_code_partitions;
    const std::vector<u32>& list = m_block_list;
    u32 p = good.atOrAfter(0);
    for (u32 l = m_header_blks; l <= PartLast(0); ++l) {
        if (p == kNoBlock) {
            std::snprintf(text, sizeof text, "MTK Partition 0 runs past the device, on DUT%d \n", dut);
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        map[l] = idx[l] = p;  // partition 0 is counted in physical blocks
        p = good.atOrAfter(p + 1);
    }
    u64 x = list.size();
    for (u32 i = 0; i < list.size(); ++i)
        if (list[i] == map[PartLast(0)]) {
            x = i + 1;
            break;
        }
    if (x > list.size() && nc > 1) {
        std::snprintf(text, sizeof text, "MTK block list does not hold block %d, on DUT%d \n",
                      static_cast<int>(map[PartLast(0)]), dut);
        m_prog_api_p->EvtLogPost(text);
        return false;
    }
    for (u32 k = 1; k < nc; ++k) {
        const u32 start = m_dwPartitionStartBlock[k];
        const u32 maxblk = m_dwPartitionMaxblocks[k - 1];
        if (k >= 2 && maxblk != 0) {
            x = u64{idx[m_dwPartitionStartBlock[k - 1]]} + maxblk;
            if (x <= idx[PartLast(k - 1)]) {
                std::snprintf(text, sizeof text, "MTK Partition %d reaches MTK Partition %d (list index %d), on DUT%d \n",
                              static_cast<int>(k - 1), static_cast<int>(k), static_cast<int>(x), dut);
                m_prog_api_p->EvtLogPost(text);
                return false;
            }
        }
        // Five list positions are left free in front of partition 3.
        if (nc > 3 && m_dwPartitionStartBlock[3] == m_dwPartitionStartBlock[k - 1] + m_dwPartitionSize[k - 1]) x += 5;
        for (u32 l = start; l <= PartLast(k); ++l) {
            while (x < list.size() && good.bad(list[x])) ++x;
            if (x >= list.size()) {
                std::snprintf(text, sizeof text, "MTK block list ends in MTK Partition %d, on DUT%d \n",
                              static_cast<int>(k), dut);
                m_prog_api_p->EvtLogPost(text);
                return false;
            }
            map[l] = list[x];
            idx[l] = static_cast<u32>(x);
            ++x;
        }
        if (m_rec.v306 && (m_dwPartitionAttribute[k] & kAttrRotated) != 0 && m_dwPartitionSize[k] > 1) {
            // The target reads the partition's blocks rotated by one.
            const u32 m0 = map[start], i0 = idx[start];
            for (u32 l = start; l < PartLast(k); ++l) {
                map[l] = map[l + 1];
                idx[l] = idx[l + 1];
            }
            map[PartLast(k)] = m0;
            idx[PartLast(k)] = i0;
        }
    }
    return true;
}

bool WctScheme::MapFs(unsigned s, const GoodBlocks& good, std::vector<u32>& map) {
    char text[160];
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    if (!Fmd5()) {
        if (F() == 1) {
            m_prog_api_p->EvtLogPost("Format 3 does not use FMD4x \n");
            return false;
        }
        const u32 L = m_logical_blk_num, R = m_region_num;
        const Fdm4Placement fs = PlaceFdm4(good, m_FS_Start_P, R, m_fdm4_table);
        m_BadBlksInRegion[s] = fs.bad;
        if (!fs.fits) {
            std::snprintf(text, sizeof text, "FS logical block %d has no place in the FS area, on DUT%d \n",
                          static_cast<int>(m_FS_Start_L + fs.misfit), dut);
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        for (u32 j = 0; j < L; ++j) map[m_FS_Start_L + j] = fs.data[j];
        for (u32 r = 0; r < R; ++r) map[m_FS_Start_L + L + r] = fs.pattern[r];
        return true;
    }
    for (u32 q = 0; q < m_regions.size(); ++q) {
        const Region& r = m_regions[q];
        const Fdm5Placement fs = PlaceFdm5Region([&](u32 b) { return good.bad(b); }, r.h, r.table, Fdm5Rules{1, true, false});
        if (!fs.fits) {
            std::snprintf(text, sizeof text, "Found too many bad blocks on DUT%d, region %d has no reserve block left \n",
                          dut, static_cast<int>(q));
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        for (u32 u = 0; u < r.h.DataBlknum; ++u) map[r.mapBlock() + 1 + u] = fs.data[u];
        if (r.disk == 0 && m_fs_start_p_read && r.h.DataBlknum > 0 && fs.data[0] < m_FS_Start_P) {
            std::snprintf(text, sizeof text, "FS Image start after %d, on DUT%d, currently %d \n",
                          static_cast<int>(m_FS_Start_P), dut, static_cast<int>(fs.data[0]));
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        if (!fs.mapFits) {
            std::snprintf(text, sizeof text, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n", dut);
            m_prog_api_p->EvtLogPost(text);
            return false;
        }
        map[r.mapBlock()] = fs.map[0];
        m_remaps[s][q] = fs.remaps;
    }
    return true;
}

void WctScheme::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = Phys(s, log);
        // A block without a place is left out on that socket (never the last device block).
        if (phys[s] == kNoBlock && s == 0 && m_rec.debugTexts)
            bbmgr_platform::DebugText("unused %d blk has called\n", static_cast<int>(log));
    }
}

u32 WctScheme::Phys(unsigned s, u32 log) const {
    return log < m_dev_blocks && m_dwBlockMap[s & 3u] ? m_dwBlockMap[s & 3u][log] : kNoBlock;
}

u32 WctScheme::Block(unsigned s, u32 log) const {
    if (!Fmd5()) return Phys(s, log);
    return log < m_dev_blocks && m_dwRemapIdxMap[s & 3u] ? m_dwRemapIdxMap[s & 3u][log] : kNoBlock;
}

// =============================================================================
// Pages
// =============================================================================

WctPartitionView WctScheme::View(unsigned s) const {
    WctPartitionView v;
    v.start = m_dwPartitionStartBlock;
    v.size = m_dwPartitionSize;
    v.attr = m_dwPartitionAttribute;
    v.maxblk = m_dwPartitionMaxblocks;
    v.nc = m_num_code_partitions;
    v.feature = F();
    v.v306 = m_rec.v306;
    v.uImage = m_u_image_part;
    v.block = [this, s](u32 log) { return Block(s, log); };
    return v;
}

void WctScheme::FinishSpare(u8* buf, bool table, u32 value) const {
    const u32 main = m_mainarea_sz_bytes;
    if (m_ecc_version == 2)
        SetSpareAreaValues_Ver2(buf, buf + main, main, table, m_spare);
    else
        SetSpareAreaValues(buf, buf + main, main, m_full_page_bytes - main, table, value, m_spare);
}

bool WctScheme::ReadExRecord(u32 blk, u8* out) {
    const u32 main = m_mainarea_sz_bytes, a = m_ex_addr / main, o = m_ex_addr % main;
    const u64 page = (u64{blk} * m_pages_per_blk + a) * m_full_page_bytes;
    const u32 first = o + kExHeaderBytes <= main ? kExHeaderBytes : main - o;
    if (!ReadImage(*this, page + o, out, first)) return false;
    if (first < kExHeaderBytes && !ReadImage(*this, page + m_full_page_bytes, out + first, kExHeaderBytes - first))
        return false;
    if (m_dev_word_size == 2) SwapBuff(out, kExHeaderBytes);
    return true;
}

u32 WctScheme::TablePartition(u32 blk) const {
    const u32 from = F() == 3 ? 2 : F() == 2 ? 3 : 4;
    const u32 flags = m_rec.v306 && F() == 1 ? (kAttrMFlash | kAttrRotated) : kAttrMFlash;
    for (u32 k = from; k < m_num_code_partitions; ++k)
        if (m_dwPartitionStartBlock[k] == blk && (m_dwPartitionAttribute[k] & flags) != 0) return k;
    return kPartitions;
}

void WctScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    u8* const image = data[0];
    if (image == nullptr) return;
    u32 phys[MAX_SOCKET_NUM];
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Phys(s, blk);
    // A page of the scheme's own, built per socket from `from`; a socket without a block gets none.
    auto build = [&](const u8* from, auto&& fields) {
        if (!m_page_buf.ready()) return;
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (phys[s] == kNoBlock) {
                data[s] = nullptr;
                continue;
            }
            BuildPage(*this, m_page_buf[s], from, [&](u8* buf) { fields(s, buf); });
            data[s] = m_page_buf[s];
        }
    };
    BuildRules(blk, page, image, build);
    if (mode == DATA_MODE_GANG) {
        bool all = true;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) all = all && phys[s] != kNoBlock;
        if (!all) {
            mode = DATA_MODE_SET;
            for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = phys[s] == kNoBlock ? nullptr : image;
        }
    }
}

template <class Build>
void WctScheme::BuildRules(u32 blk, u32 page, const u8* image, Build&& build) {
    const u32 main = m_mainarea_sz_bytes;
    const u32 nc = m_num_code_partitions;
    const u32 listBlock = F() == 1 ? m_dwPartitionStartBlock[2] : m_dwPartitionStartBlock[1];
    const bool hasList = F() == 1 ? nc > 2 : nc > 1;
    if (blk == m_header_blks && page == 0) {
        build(image, [&](unsigned s, u8* buf) {
            if (F() == 1) {
                u8 record[kExHeaderBytes];
                std::memcpy(record, m_ex_image.data(), kExHeaderBytes);
                FillExHeader(record, View(s), m_ex_header0 == 0);
                XorPieceWord(buf, ExHeaderXor(record));
            }
            u16 values[kPieceMapValues];
            for (u32 j = 1; j <= kPieceMapValues; ++j) {
                const u32 l = m_header_blks + j;
                values[j - 1] = nc > 1 && l < m_dwPartitionStartBlock[1] ? static_cast<u16>(Phys(s, l)) : 0;
            }
            PutPieceBlockMap(buf, values);
            FinishSpare(buf, false, 0);
        });
    } else if (blk < m_FS_Start_L) {
        const u32 a = m_ex_addr / main, o = m_ex_addr % main;
        const bool exBlock = F() == 1 && (blk == m_ex_header0 || blk == m_ex_header1);
        const u32 b = m_rec.v306 ? (o + kExHeaderBytes > main ? a + 1 : a) : (m_ex_addr + kExHeaderBytes) / main;
        if (exBlock) {
            if (page != a && page != b) return;
            u8 own[kExHeaderBytes];
            const u8* source = m_ex_image.data();
            if (m_rec.v306) {
                // Each block completes the record that its own image pages hold.
                if (!ReadExRecord(blk, own)) return;
                source = own;
            }
            build(image, [&](unsigned s, u8* buf) {
                u8 record[kExHeaderBytes];
                std::memcpy(record, source, kExHeaderBytes);
                FillExHeader(record, View(s), m_ex_header0 == 0);
                const u32 head = o + kExHeaderBytes <= main ? kExHeaderBytes : main - o;
                if (page == a) std::memcpy(buf + o, record, head);
                if (page == b && b != a) std::memcpy(buf, record + head, kExHeaderBytes - head);
                FinishSpare(buf, false, 0);
            });
        } else if (hasList && blk == listBlock && F() == 3 && page == m_pages_per_blk - 1) {
            build(image, [&](unsigned s, u8* buf) {
                PutWctListPage(buf, View(s));
                FinishSpare(buf, false, 0);
            });
        } else if (hasList && blk == listBlock && F() != 3 && page <= 2) {
            build(image, [&](unsigned s, u8* buf) {
                if (page == 0) {
                    PutListHeader(buf);  // its spare stays the image's
                    return;
                }
                if (page == 1)
                    PutWctSpacePage(buf, View(s));
                else
                    PutWctListPage(buf, View(s));
                FinishSpare(buf, false, 0);
            });
        } else if (const u32 k = TablePartition(blk); k < kPartitions) {
            const bool fromPage1 = (m_dwPartitionAttribute[k] & kAttrTableFromPage1) != 0;
            if (fromPage1 && page == 0) return;
            const TablePage t = BlockTablePage(fromPage1 ? page - 1 : page, main, m_dwPartitionSize[k]);
            if (t.table)
                build(image, [&](unsigned s, u8* buf) {
                    for (u32 e = 0; e < t.count; ++e)
                        StoreLE32(buf + 4 * e, Block(s, m_dwPartitionStartBlock[k] + 1 + t.first + e));
                    FinishSpare(buf, false, 0);
                });
        }
    } else if (m_fs_present && Fmd5()) {
        for (u32 q = 0; q < m_regions.size(); ++q) {
            const Region& r = m_regions[q];
            if (r.mapBlock() != blk || u64{page} * main >= r.h.mapping_table_size) continue;
            build(image, [&](unsigned s, u8* buf) {
                PutFdm5Rows(buf, page * main, main, r.h.mapping_table_size, Remaps(s, q));
                FinishSpare(buf, true, 0);
            });
            break;
        }
    } else if (m_fs_present && F() != 1 && page == 0 && blk >= m_FS_Start_L + m_logical_blk_num &&
               blk < m_FS_Start_L + m_logical_blk_num + m_region_num) {
        const u32 region = blk - (m_FS_Start_L + m_logical_blk_num);
        build(m_pattern_data.data(), [&](unsigned s, u8* buf) {
            const u32 value = (region < m_BadBlksInRegion[s].size() ? m_BadBlksInRegion[s][region] : 0) + 12;
            PutPatternValue(buf, value);
            FinishSpare(buf, true, value);
        });
    }
}

}  // namespace mtk
