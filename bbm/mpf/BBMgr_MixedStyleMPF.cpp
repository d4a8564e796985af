#include "BBMgr_MixedStyleMPF.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "BBMgrPlatform.h"
#include "BitErrorCorrector.h"
#include "BuildAnnouncement.h"
#include "FlashBbt.h"
#include "mpf/PartitionMap.h"
#include "mpf/ProgramSelection.h"
#include "mpf/TablePlacement.h"
#include "mpf/TableReadBack.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MixedStyleMPF";
constexpr BadBlockMgr::u32 kUnused = 0xFFFFFFFFu;
constexpr BadBlockMgr::u32 kNoBlock = 0xFFFFFFFFu;
/// The table page's units: 512 data bytes and 16 spare bytes each.
constexpr BadBlockMgr::u32 kUnit = 528;
constexpr BadBlockMgr::u32 kUnitData = 512;
constexpr BadBlockMgr::u32 kSignatureAt = 514;  ///< in unit 0
constexpr BadBlockMgr::u32 kVersionAt = 512;    ///< in unit 1
constexpr BadBlockMgr::u32 kCheckAt = 518;
constexpr BadBlockMgr::u32 kBlocksPerUnit = 4 * kUnitData;

}  // namespace

BBMGR_REGISTER_SCHEME(MixedStyleMPF, 156, "Mixed style Multiple Partition", kFile, &BBMgr_MixedStyleMPF::Construct)

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                         u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                         u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                         u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_parts{},
      m_code(rs1024::Code::Instance()) {
    for (u32 j = 0; j < kPartitions; ++j) {
        m_parts.datafile[j] = m_parts.start[j] = m_parts.end[j] = kUnused;
        m_parts.style[j] = 1;
    }
    bbmgr_platform::DebugText("BBMgr_MixedStyleMPF: construct\n");
}

BadBlockMgr* BBMgr_MixedStyleMPF::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_MixedStyleMPF>(params);
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() { bbmgr_platform::DebugText("BBMgr_MixedStyleMPF: dtor\n"); }

bool BBMgr_MixedStyleMPF::IsPartitionUsed(u32 j) const {
    return j < kPartitions && m_parts.start[j] != kUnused && m_parts.length[j] != 0 && m_parts.length[j] != kUnused;
}

BBMgr_MixedStyleMPF::u32 BBMgr_MixedStyleMPF::FindPartition(u32 blk) const {
    for (u32 j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const u32 start = m_parts.start[j], end = m_parts.end[j], length = m_parts.length[j];
        if (m_parts.style[j] == 2) {
            // The partition's last `length` blocks, in the image's numbering.
            const u64 e = u64(blk) + start - m_parts.datafile[j];
            if (e >= start && e <= end && e + length > end) return j;
        } else if (blk >= m_parts.datafile[j] && u64(blk) < u64(m_parts.datafile[j]) + length) {
            return j;
        }
    }
    return kNoPartition;
}

void BBMgr_MixedStyleMPF::Initialize() {
    bbmgr::DebugBuildTime();
    BadBlockMgr::Initialize();
    m_tableBlock = kNoTableBlock;
    m_swap = false;
    m_disturbDecided = false;
    bool buffers = true;
    for (auto& p : m_pages) buffers = p.allocate(m_prog_api_p, m_full_page_bytes) && buffers;
    buffers = m_swapBuf.allocate(m_prog_api_p, m_full_page_bytes) && buffers;
    if (!buffers)
        mpf::Raise(*this, 553, __LINE__, kFile, "Not enough host memory for the bad block table page buffers");

    const bool usable = ReadPartitions() && CheckPartitions();
    if (usable) {
        char line[200];
        for (u32 j = 0; j < kPartitions; ++j) {
            if (!IsPartitionUsed(j)) continue;
            int n = std::snprintf(line, sizeof line,
                                  "Partition#%d: start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ",
                                  static_cast<int>(j), m_parts.start[j], m_parts.end[j], m_parts.length[j],
                                  static_cast<int>(m_parts.datafile[j]));
            if (m_parts.noPadding[j]) n += std::snprintf(line + n, sizeof line - n, "NO PADDING ");
            std::snprintf(line + n, sizeof line - n, "style = 0x%X, maxBB = #%d [IN BLOCK]\n", m_parts.style[j],
                          static_cast<int>(m_parts.maxBB[j]));
            m_prog_api_p->EvtLogPost(line);
        }
        m_prog_api_p->EvtLogPost(
            "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");
        SelectBlocks();
        DecideSwap();
    }

    if (!m_BadBlockInfo_p.allocate(m_prog_api_p, m_dev_blocks))
        bbmgr_platform::Assert(m_prog_api_p, 32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
    else
        std::memset(m_BadBlockInfo_p.data(), 0, m_dev_blocks);

    m_bbmarkLocation = (m_full_page_bytes / kUnit) * kUnit - 15;
    m_bbmarkmask = 0xFF00;
    if (m_dev_word_size == 2) {
        m_prog_api_p->EvtLogPost(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
            "under 16bit mode.\n");
    }

    const u32 perPage = 4 * m_mainarea_sz_bytes;
    m_BBTablepagesPerBlock = perPage == 0 ? 1 : (m_dev_blocks + perPage - 1) / perPage;
    m_BBTablepages = 0;
    for (u32 j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j) || (m_parts.style[j] != 2 && m_parts.style[j] != 3)) continue;
        m_BBTablepages = m_BBTablepagesPerBlock * m_parts.length[j];
        break;
    }
    bbmgr_platform::DebugText("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n",
                              static_cast<int>(m_BBTablepagesPerBlock), static_cast<int>(m_BBTablepages));
    char text[80];
    std::snprintf(text, sizeof text, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                  static_cast<int>((m_bbmarkLocation - m_mainarea_sz) / m_dev_word_size),
                  static_cast<unsigned>(m_bbmarkmask));
    m_prog_api_p->EvtLogPost(text);
}

mpf::PartitionForm BBMgr_MixedStyleMPF::Form() {
    mpf::PartitionForm f = mpf::QmpForm(kPartitions);
    f.mandatory = false;           // every setting is optional ...
    f.absentKeepsDefault = true;   // ... and an absent one keeps its default
    f.lengthMarksUnused = true;    // a partition without data is unused, whatever its start
    f.ordered = false;             // any order, unused entries anywhere, but no overlap
    f.extraNames = {"QMP Partition %u Style", "QMP Partition %u Attribute", "QMP Partition %u maxBB", nullptr};
    f.entryName = "QMP Partition %u";
    return f;
}

bool BBMgr_MixedStyleMPF::ReadPartitions() {
    mpf::PartitionTable table;
    const bool usable = mpf::LoadPartitions(*this, Form(), table, kFile, [this] { Refuse(); });
    for (u32 j = 0; j < kPartitions; ++j) {
        const mpf::Partition& p = table[j];
        const u32 start = p.start, end = p.end, length = p.length;
        u32 style = p.extra[kStyle];
        const u32 attribute = p.extra[kAttribute];
        u32 limit = p.extra[kMaxBB];
        const bool haveStyle = style != kUnused;
        const bool haveAttribute = attribute != kUnused;
        bool noPadding = false;
        if (!haveStyle) {
            if (haveAttribute && (attribute & 0xFFu) != 0xFFu) {
                style = attribute & 0x7Fu;
                noPadding = (attribute & 0x80u) != 0;
            } else {
                style = 1;
            }
        }
        if (limit == kUnused) {
            if (haveAttribute && (attribute >> 16) != 0xFFFFu) {
                limit = attribute >> 16;
            } else if (style == 0) {
                limit = end - start;
            } else if (style == 3) {
                limit = end == start ? 0 : end - start - 1;
            } else {
                limit = end - start - length + 1;
            }
        }
        m_parts.datafile[j] = start;
        m_parts.start[j] = start;
        m_parts.end[j] = end;
        m_parts.length[j] = length;
        m_parts.style[j] = style;
        m_parts.maxBB[j] = limit;
        m_parts.noPadding[j] = noPadding;
    }
    return usable;
}

void BBMgr_MixedStyleMPF::Refuse() {
    for (u32 j = 0; j < kPartitions; ++j) {
        m_parts.start[j] = m_parts.datafile[j] = kUnused;
        m_parts.length[j] = 0;
    }
    mpf::DeselectAll(*this);
}

bool BBMgr_MixedStyleMPF::CheckPartitions() {
    // The toolkit has checked the ends, starts, lengths and overlaps on the
    // device; what is left is the scheme's own: the styles and the image blocks.
    char text[200] = "";
    for (u32 j = 0; j < kPartitions && text[0] == '\0'; ++j) {
        if (IsPartitionUsed(j) && m_parts.style[j] > 3)
            std::snprintf(text, sizeof text, "QMP Partition %d style 0x%X is not supported", static_cast<int>(j + 1),
                          m_parts.style[j]);
    }
    if (text[0] == '\0') {
        // No padding: the image leaves out the partition's reserve, so every
        // partition above it starts lower in the image.
        for (u32 j = 0; j < kPartitions; ++j) {
            if (!IsPartitionUsed(j) || !m_parts.noPadding[j]) continue;
            const u32 pad = m_parts.end[j] - m_parts.start[j] - m_parts.length[j] + 1;
            for (u32 k = 0; k < kPartitions; ++k)
                if (IsPartitionUsed(k) && m_parts.start[k] > m_parts.start[j]) m_parts.datafile[k] -= pad;
        }
        // Each image block must belong to one partition only.
        auto first = [&](u32 j) {
            return m_parts.style[j] == 2 ? m_parts.datafile[j] + (m_parts.end[j] - m_parts.start[j] + 1) - m_parts.length[j]
                                         : m_parts.datafile[j];
        };
        for (u32 j = 0; j < kPartitions && text[0] == '\0'; ++j) {
            if (!IsPartitionUsed(j)) continue;
            for (u32 k = 0; k < j; ++k) {
                if (!IsPartitionUsed(k)) continue;
                const u32 a = first(j), b = first(k);
                if (a >= b + m_parts.length[k] || b >= a + m_parts.length[j]) continue;
                std::snprintf(text, sizeof text,
                              "QMP Partition %d takes image blocks %u to %u, which QMP Partition %d's (%u to %u) "
                              "overlap: check its Attribute (no padding)",
                              static_cast<int>(j + 1), a, a + m_parts.length[j] - 1, static_cast<int>(k + 1), b,
                              b + m_parts.length[k] - 1);
                break;
            }
        }
    }
    if (text[0] == '\0') return true;
    Refuse();
    mpf::Raise(*this, 553, __LINE__, kFile, "%s", text);
    return false;
}

void BBMgr_MixedStyleMPF::SelectBlocks() {
    const u32 blocks = NumBlocksProgGet();
    for (u32 b = 0; b < blocks; ++b) {
        const u32 p = FindPartition(b);
        if (p == kNoPartition) {
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
            m_prog_api_p->SectorSelectCommit();
        } else if (m_parts.style[p] == 2 || m_parts.style[p] == 3) {
            m_tableBlock = b;
            bbmgr_platform::DebugText("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
            m_prog_api_p->SectorSelectCommit();
        }
    }
}

void BBMgr_MixedStyleMPF::DecideSwap() {
    // Programming the table block first in place of block 0 needs block 0 to be
    // programmed at all (else the table block's turn never comes) and the table
    // block's page in the image (else block 0's turn, at the table block, never comes).
    m_swap = false;
    if (m_tableBlock == kNoTableBlock || m_tableBlock == 0 || !m_swapBuf) return;
    if (FindPartition(0) == kNoPartition || !m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, 0)) {
        bbmgr_platform::DebugText("Block 0 is not programmed: table block #%d keeps its turn\n",
                                  static_cast<int>(m_tableBlock));
        return;
    }
    const u64 last = (u64(m_tableBlock) * m_pages_per_blk + m_pages_per_blk - 1) * m_page_sz_bytes;
    u8* buf = m_swapBuf.data();
    if (last + m_page_sz_bytes > 0xFFFFFFFFu ||
        m_prog_api_p->ImageBufGet(static_cast<u32>(last), &buf, m_page_sz_bytes) != m_page_sz_bytes) {
        bbmgr_platform::DebugText("Table block #%d lies past the image: it keeps its turn\n",
                                  static_cast<int>(m_tableBlock));
        return;
    }
    m_swap = true;
}

bool BBMgr_MixedStyleMPF::SwapOperation() const {
    const u32* op = m_prog_api_p->CurOpPtrGet();
    return op != nullptr && (*op == HostOp::PROGRAM || *op == HostOp::VERIFY);
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(u32 blk, u32* phys) {
    if (m_swap && (blk == 0 || blk == m_tableBlock) && SwapOperation()) blk = blk == 0 ? m_tableBlock : 0;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = kNoBlock;
    const u32 p = FindPartition(blk);
    // A block in no partition has no place: unmapped, for the engine to leave
    // out (the streaming path places the blocks it passes over too).
    if (p == kNoPartition) return;
    const u32 e = Candidate(p, blk);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = e;
    switch (m_parts.style[p]) {
        case 0:
        case 3:
            return;
        case 1:
            BlockNumTranslate_Skip(e, phys, m_parts.start[p]);
            // A socket short of good blocks has no block for the data past its partition's end.
            for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
                if (phys[s] > m_parts.end[p]) phys[s] = kNoBlock;
            return;
        case 2:
            Skip_Rev(e, phys, m_parts.end[p]);
            for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
                if (phys[s] < m_parts.start[p]) phys[s] = kNoBlock;
            return;
        default:
            for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = kNoBlock;
            m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
            return;
    }
}

void BBMgr_MixedStyleMPF::Skip_Rev(u32 log, u32* phys, u32 top) {
    // Logical `log` is table top - log of an area reaching down to block 0.
    mpf::TableArea area;
    area.top = top;
    area.lowest = 0;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = log;
    if (log > top) return;
    mpf::ShortageRule below;
    below.action = mpf::ShortageRule::Action::Raise;
    below.code = 40;
    below.file = kFile;
    below.activeOnly = true;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 x = mpf::TableBlock(*this, s, area, top - log);
        phys[s] = x < m_dev_blocks ? x : kNoBlock;
        if (phys[s] == kNoBlock) mpf::ApplyShortage(*this, s, below);
    }
}

void BBMgr_MixedStyleMPF::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    u32 b = blk;
    if (m_swap && (blk == 0 || blk == m_tableBlock) && SwapOperation()) {
        // The other block's page, from the image, for every socket.
        b = blk == 0 ? m_tableBlock : 0;
        const u64 offset = (u64(page) + u64(b) * m_pages_per_blk) * m_page_sz_bytes;
        u8* buf = m_swapBuf.data();
        mode = DATA_MODE_SET;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        if (offset + m_page_sz_bytes > 0xFFFFFFFFu ||
            m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &buf, m_page_sz_bytes) != m_page_sz_bytes) {
            m_prog_api_p->ErrorThrow(552, __LINE__, kFile, "ImageBufGet Failed");
            return;
        }
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = buf;
    } else {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    }
    const u32 p = FindPartition(b);
    if (p == kNoPartition) return;
    const u32 e = Candidate(p, b);
    const u32 style = m_parts.style[p];
    if (style == 0 || style == 3) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!mpf::IsListedBad(*this, s, e)) continue;
            if (mode == DATA_MODE_GANG)
                for (u32 k = 1; k < MAX_SOCKET_NUM; ++k) data[k] = data[0];
            mode = DATA_MODE_SET;
            data[s] = nullptr;
        }
    }
    if ((style == 2 || style == 3) && u64(m_dev_blocks) >= u64(page) * 4 * m_mainarea_sz_bytes)
        BuildTablePage(page, e, mode, data);
}

void BBMgr_MixedStyleMPF::BuildTablePage(u32 page, u32 e, DATA_MODE_E& mode, u8** data) {
    if (mode == DATA_MODE_GANG)
        for (u32 k = 1; k < MAX_SOCKET_NUM; ++k) data[k] = data[0];
    mode = DATA_MODE_SET;
    const char* signature = e == m_dev_blocks - 1 ? flash_bbt::kMainSignature : flash_bbt::kMirrorSignature;
    const u32 units = m_full_page_bytes / kUnit;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (data[s] == nullptr) continue;  // a socket left out for a bad block stays out
        u8* buf = m_pages[s].data();
        if (buf == nullptr) {
            data[s] = nullptr;  // no buffer for its table: the page is not written
            continue;
        }
        std::memcpy(buf, data[s], m_full_page_bytes);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        std::memcpy(buf + kSignatureAt, signature, 4);
        for (u32 v = 0; v < units; ++v) {
            u8* unit = buf + kUnit * v;
            std::memset(unit, 0xFF, kUnitData);
            if (v == 1) unit[kVersionAt] = flash_bbt::kVersion;
            const u64 g = u64(v) * kBlocksPerUnit + u64(page) * 4 * m_mainarea_sz_bytes;
            if (m_dev_blocks >= g) {
                for (u32 k = 0; k < BadBlockNum[s]; ++k) {
                    const u32 bad = m_bad_blk_list[s][k].bad_blk;
                    if (bad >= g && bad < g + kBlocksPerUnit) flash_bbt::MarkBad(unit, kUnitData, static_cast<u32>(bad - g));
                }
            }
            m_code.CheckBytes(unit, unit + kCheckAt);
        }
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        data[s] = buf;
    }
}

int BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    char text[120];
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32 count[kPartitions] = {};
        for (u32 k = 0; k < BadBlockNum[s]; ++k) {
            const u32 b = m_bad_blk_list[s][k].bad_blk;
            for (u32 j = 0; j < kPartitions; ++j) {
                if (!IsPartitionUsed(j) || b < m_parts.start[j] || b > m_parts.end[j]) continue;
                ++count[j];
                break;
            }
        }
        for (u32 j = 0; j < kPartitions; ++j) {
            if (!IsPartitionUsed(j)) continue;
            u32 allowed = m_parts.maxBB[j];
            // A skipping partition also needs room for its data on the socket's good blocks.
            const u32 reserve = m_parts.end[j] - m_parts.start[j] + 1 - m_parts.length[j];
            if ((m_parts.style[j] == 1 || m_parts.style[j] == 2) && reserve < allowed) allowed = reserve;
            if (count[j] <= allowed) continue;
            std::snprintf(text, sizeof text,
                          "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(count[j]), static_cast<int>(j), static_cast<int>(s),
                          static_cast<int>(allowed));
            m_prog_api_p->EvtLogPost(text);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::BADBLOCK, static_cast<u8>(1u << s), 0, 1)) return 1;
        }
    }
    return 0;
}

bool BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
    if (!m_disturbDecided && m_bbm_initialized != 0) {
        m_disturbDecided = true;
        m_disturb = false;
        for (u32 j = 0; j < kPartitions; ++j)
            if (IsPartitionUsed(j) && (m_parts.style[j] == 0 || m_parts.style[j] == 3)) m_disturb = true;
    }
    return m_disturb;
}

BB_MARK_STYLE_E BBMgr_MixedStyleMPF::BB_QueryStyle() {
    for (u32 j = 0; j < kPartitions; ++j)
        if (IsPartitionUsed(j) && (m_parts.style[j] == 2 || m_parts.style[j] == 3)) return BBMARK_TABLE;
    return BBMARK_DEFAULT;
}

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (int& v : m_validPage) v = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p.data(), 0, m_dev_blocks);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || static_cast<u32>(i) >= m_BBTablepages) return 0;
    const u32 a = static_cast<u32>(i) / m_BBTablepagesPerBlock;
    for (u32 j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j) || (m_parts.style[j] != 2 && m_parts.style[j] != 3)) continue;
        page = static_cast<int>(static_cast<u32>(i) % m_BBTablepagesPerBlock);
        blk = static_cast<int>(m_parts.style[j] == 3 ? m_parts.start[j] + a
                                                     : m_parts.end[j] - m_BBTablepages / m_BBTablepagesPerBlock + a + 1);
        bbmgr_platform::DebugText("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", blk,
                                  page);
        return 1;
    }
    return 0;
}

int BBMgr_MixedStyleMPF::CorrectUnit(u8* unit) const {
    static const ecc::BitErrorCorrector code(kUnitData, rs1024::kCheckBytes, 2, [](const u8* m, u8* c) {
        rs1024::Code::Instance().CheckBytes(m, c);
    });
    return code.Correct(unit, unit + kCheckAt);
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int i, u16** pages) {
    if (i < 0 || static_cast<u32>(i) >= m_BBTablepages || pages == nullptr || !m_BadBlockInfo_p) return 0;
    const u16 active = bbmgr_platform::ActiveDUTMask();
    const u32 p = static_cast<u32>(i) % m_BBTablepagesPerBlock;
    const u32 units = m_full_page_bytes / kUnit;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || pages[s] == nullptr || !m_pages[s]) continue;
        u8* buf = m_pages[s].data();
        std::memset(buf, 0xFF, m_full_page_bytes);
        mpf::PageFromWords(*this, pages[s], buf, m_full_page_bytes);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        bool intact = true;
        for (u32 v = 0; v < units && intact; ++v) {
            const u64 g = u64(v) * kBlocksPerUnit + u64(p) * 4 * m_mainarea_sz_bytes;
            if (m_dev_blocks < g) break;
            u8* unit = buf + kUnit * v;
            // What the unit's code corrects is corrected before anything of it is
            // believed (the unit is left as read when its code fails).
            const int fixed = CorrectUnit(unit);
            if (std::memcmp(unit + kSignatureAt, flash_bbt::kMainSignature, 4) != 0 &&
                std::memcmp(unit + kSignatureAt, flash_bbt::kMirrorSignature, 4) != 0) {
                bbmgr_platform::DebugText("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
                intact = false;
                break;
            }
            if (fixed < 0) {
                bbmgr_platform::DebugText("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
                intact = false;
                break;
            }
            for (u32 byte = 0; byte < kUnitData; ++byte) {
                if (unit[byte] == 0xFF) continue;
                for (u32 f = 0; f < 4; ++f) {
                    if (((unit[byte] >> (2 * f)) & 3u) == 3u) continue;  // 11: good
                    const u64 b = g + 4u * byte + f;
                    if (b < m_dev_blocks) m_BadBlockInfo_p[static_cast<u32>(b)] |= static_cast<u8>(1u << s);
                }
            }
            if (static_cast<int>(p) > m_validPage[s]) m_validPage[s] = static_cast<int>(p);
        }
    }
    return 1;
}

bool BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(u8* info) {
    if (info == nullptr || !m_BadBlockInfo_p) return false;
    const u16 active = bbmgr_platform::ActiveDUTMask();
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) && m_validPage[s] < static_cast<int>(m_BBTablepagesPerBlock) - 1) return false;
    std::memcpy(info, m_BadBlockInfo_p.data(), m_dev_blocks);
    return true;
}
