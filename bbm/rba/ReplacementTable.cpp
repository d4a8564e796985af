#include "ReplacementTable.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BBMgrImagePage.h"
#include "BBMgrPlatform.h"
#include "BchBrcm.h"
#include "BchRba4Bcm.h"
#include "Hamming512.h"
#include "ReedSolomonSector528.h"
#include "mpf/ProgramSelection.h"

namespace rtable {
namespace {

constexpr u32 kSectorData = 512;
constexpr u32 kChunk = 16;

void PutLe(u8* at, u32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<u8>(v >> (8 * i));
}

void PutBe(u8* at, u32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<u8>(v >> (8 * (bytes - 1 - i)));
}

}  // namespace

Layout LgeWindowLayout(u32 d, u32 tableStart, u32 rbaStart) {
    Layout l;
    l.rbaStart = rbaStart;
    l.rbaBlocks = static_cast<int>(d) - static_cast<int>(rbaStart);
    l.tableBlk[0] = tableStart;
    l.tableBlk[1] = tableStart + 1;
    l.windowTop = rbaStart - 1;
    l.numBlocks = tableStart + 2;
    l.firstCandidate = d - 1;
    l.lowestCandidate = rbaStart;
    l.replaceBelow = rbaStart;
    l.entriesBelow = rbaStart;
    l.countBelow = tableStart;
    l.deselectFrom = tableStart;
    return l;
}

Scheme::Scheme(const Record& record, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
               u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
               u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_rec(&record),
      m_main_bytes(m_mainarea_sz_bytes) {}

Scheme::~Scheme() {
    bbmgr_platform::DebugText("%s: dtor\n", m_rec->className);
    if (m_blank != nullptr && m_prog_api_p != nullptr) m_prog_api_p->MemFree(m_blank);
    m_blank = nullptr;
}

u32 Scheme::Signature() const {
    switch (m_rec->form) {
        case Form::Le16: return 0x817Eu;
        case Form::Be32: return 0x8192A5A7u;
        case Form::Le32Sectors: return 0x8192A5A6u;
    }
    return 0;
}

// --- initialisation ----------------------------------------------------------------------

void Scheme::Initialize() {
    const u32 d = m_dev_blocks;
    m_layout = m_rec->layout(d, m_main_bytes);
    const Layout& l = m_layout;
    bbmgr_platform::DebugText("%d , %d \n", static_cast<int>(l.tableBlk[0]), static_cast<int>(l.tableBlk[1]));
    char text[120];
    std::snprintf(text, sizeof text, "Device Total Blocks=%d, Reserved Area Blocks = %d", static_cast<int>(d),
                  l.rbaBlocks);
    m_prog_api_p->EvtLogPost(text);
    std::snprintf(text, sizeof text, "User Block Start=%d", static_cast<int>(l.userStart));
    m_prog_api_p->EvtLogPost(text);

    // A layout that does not fit the device is refused before anything is
    // selected: every block is taken out of the job and none translates.
    const char* refusal = nullptr;
    if (m_img_blocks > d) refusal = "Image blks exceed device blks";
    else if (l.ubaStart >= d) refusal = "UBA area exceeds device size.";
    else if (l.rbaBlocks <= 0 || l.rbaStart >= d || l.rbaStart + static_cast<u32>(l.rbaBlocks) > d)
        refusal = "RBA area exceeds device size.";
    else if (l.ubaStart >= l.rbaStart && l.rbaStart + static_cast<u32>(l.rbaBlocks) >= l.ubaStart)
        refusal = "UBA start block is in RBA area.";
    else if (m_rec->form == Form::Le32Sectors &&
             u64{(m_main_bytes + kSectorData - 1) / kSectorData} * rs528::kSectorBytes > m_full_page_bytes)
        refusal = "The page has no room for its 528-byte sectors.";
    else if (m_rec->form != Form::Le32Sectors && m_rec->code != Code::Hamming &&
             u64{(m_main_bytes + kSectorData - 1) / kSectorData} * kChunk > m_spare_sz_bytes)
        refusal = "The spare area has no room for a 16-byte code chunk per 512-byte sector.";
    else if (m_rec->code == Code::Hamming && (m_main_bytes < kSectorData || m_spare_sz_bytes < 9))
        refusal = "The page has no room for the table's code.";
    if (refusal != nullptr) {
        m_refused = true;
        mpf::DeselectAll(*this);
        m_prog_api_p->ErrorThrow(553, __LINE__, m_rec->file, refusal);
        return;
    }

    m_blk_bad_max = std::min<u32>(m_blk_bad_max, static_cast<u32>(l.rbaBlocks));
    BadBlockMgr::Initialize();

    if (!m_maps.Take(m_prog_api_p, 4u * d, m_rec->file, "the block maps")) return;
    std::memset(m_maps[0], 0xFF, 4u * d);
    for (u32 s = 1; s < MAX_SOCKET_NUM; ++s) std::memset(m_maps[s], 0xFF, 4u * d);
    if (!m_tables.Take(m_prog_api_p, m_full_page_bytes, m_rec->file, "the table pages")) return;
    m_tables.Fill(m_rec->form == Form::Le16 ? 0xFF : 0x00);
    if (m_rec->blankPages && m_blank == nullptr) {
        m_blank = static_cast<u8*>(m_prog_api_p->MemAlloc(m_full_page_bytes));
        if (m_blank == nullptr) {
            m_prog_api_p->ErrorThrow(553, __LINE__, m_rec->file, "No enough space for malloc m_PBankpage.");
            return;
        }
        BuildBlankPage();
    }

    const auto selectTables = [&] {
        for (u32 i = 0; i < l.copies; ++i) {
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, l.tableBlk[i], 1);
            bbmgr_platform::DebugText("%d devices set enabled for BBT program\n", static_cast<int>(l.tableBlk[i]));
        }
        m_prog_api_p->SectorSelectCommit();
    };
    const auto deselectRba = [&] {
        for (u32 b = l.deselectFrom; b < d; ++b)
            if (!IsTableBlock(b)) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
        m_prog_api_p->SectorSelectCommit();
    };
    if (m_rec->selectTablesFirst) {
        selectTables();
        deselectRba();
    } else {
        deselectRba();
        selectTables();
    }
}

bool Scheme::IsTableBlock(u32 blk) const {
    for (u32 i = 0; i < m_layout.copies; ++i)
        if (blk == m_layout.tableBlk[i]) return true;
    return false;
}

void Scheme::BuildBlankPage() {
    if (m_rec->form == Form::Le32Sectors) {
        std::memset(m_blank, 0x00, m_full_page_bytes);
        const u32 sectors = (m_main_bytes + kSectorData - 1) / kSectorData;
        for (u32 i = 0; i < sectors; ++i) std::memset(m_blank + rs528::kSectorBytes * i + kSectorData, 0xFF, 16);
    } else {
        std::memset(m_blank, 0x00, m_main_bytes);
        std::memset(m_blank + m_main_bytes, 0xFF, m_full_page_bytes - m_main_bytes);
    }
    SpareCode(m_blank);
}

// --- power-up: checks, maps, tables ----------------------------------------------------------

void Scheme::Fail(unsigned s, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_prog_api_p->EvtLogPost(text);
    // Every reason goes to the event log; the socket is reported once.
    if (m_failed[s]) return;
    m_failed[s] = true;
    (void)m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

bool Scheme::Listed(unsigned s, u32 blk) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = std::min(BadBlockNum[s], m_blk_bad_max + 1);
    if (list == nullptr) return false;
    const BadBlkTable* end = list + n;
    const BadBlkTable* at =
        std::lower_bound(list, end, blk, [](const BadBlkTable& e, u32 b) { return e.bad_blk < b; });
    return at != end && at->bad_blk == blk;
}

bool Scheme::Programmed(u32 log) const {
    return log < m_img_blocks && m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, log);
}

bool Scheme::OwnChecks() {
    bool stop = false;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        char text[120];
        text[0] = '\0';
        if (BadBlockNum[s] > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks",
                          static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(BadBlockNum[s] + 1));
            BadBlockNum[s] = m_blk_bad_max;
        } else {
            for (u32 k = 0; k < BadBlockNum[s]; ++k) {
                const u32 b = m_bad_blk_list[s][k].bad_blk;
                if (b != 0 && b >= m_needed_good_blk_start && b < m_needed_good_blk_start + m_needed_good_blk_size) {
                    std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%d",
                                  static_cast<int>(SocketNumChange(s + 1)));
                    break;
                }
            }
        }
        if (text[0] == '\0') continue;
        m_prog_api_p->EvtLogPost(text);
        if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1))
            stop = true;
    }
    return stop;
}

int Scheme::BadBlocksReadNotify() {
    const int result = m_rec->ownChecks ? (OwnChecks() ? 1 : 0) : BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || m_refused || !m_maps.ready() || !m_tables.ready()) return result;
    MapBlocks();
    BMPBufferGenerate();
    m_built = true;
    return result;
}

void Scheme::MapBlocks() {
    bbmgr_platform::DebugText("MapBlocks()\n");
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_failed[s] = false;
        m_copy[s][0] = m_copy[s][1] = kNoBlock;
        bbmgr_platform::DebugText("BadBlockNum[%d] = %d\n", static_cast<int>(s), static_cast<int>(BadBlockNum[s]));
        MapSocket(s);
    }
}

void Scheme::MapSocket(unsigned s) {
    const Layout& l = m_layout;
    const u32 d = m_dev_blocks;
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    u32* map = reinterpret_cast<u32*>(m_maps[s]);
    BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = BadBlockNum[s];
    for (u32 k = 0; k < n; ++k) list[k].rep_blk = 0;

    // More bad blocks than the framework's list keeps: the device's bad blocks
    // are not all known, so no block of it is a sound place.
    if (n > m_blk_bad_max || m_bad_blk_found[s] > n) {
        Fail(s, "Not enough blocks for reserved %d on DUT%d \n", static_cast<int>(std::max(n, m_bad_blk_found[s])),
             dut);
        std::fill(map, map + d, kNoBlock);
        m_cnt[s] = 0;
        m_redirect[s] = d - 1;
        return;
    }
    if (m_rec->block0Check && Listed(s, 0)) Fail(s, "0 block is bad block on DUT%d \n", dut);

    // Replacements, counted down from the top; listed candidates are passed over.
    u32 made = 0, passed = 0, last = kNoBlock;
    u32 cand = l.firstCandidate;
    for (u32 k = 0; k < n; ++k) {
        if (list[k].bad_blk >= l.replaceBelow) break;
        while (cand >= l.lowestCandidate && cand != kNoBlock && Listed(s, cand)) {
            --cand;
            ++passed;
        }
        if (cand < l.lowestCandidate || cand == kNoBlock) break;
        list[k].rep_blk = cand;
        last = cand;
        ++made;
        bbmgr_platform::DebugText(
            "Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%d, RelocatedBlock#%d\n", dut,
            static_cast<int>(list[k].bad_blk), static_cast<int>(cand));
        --cand;
    }
    u32 below = 0;
    for (u32 k = 0; k < n; ++k)
        if (list[k].bad_blk < l.countBelow) ++below;
    m_cnt[s] = m_rec->count == Count::MadeAndPassed ? made + passed : below + passed;
    m_redirect[s] = last != kNoBlock ? last - 1 : d - 1;

    // A bad block that needs a place of its own and has none fails the socket.
    const auto needs = [&](u32 b) {
        return b < l.replaceBelow || (b < l.deselectFrom && !IsTableBlock(b) && Programmed(b));
    };
    for (u32 k = 0; k < n; ++k)
        if (needs(list[k].bad_blk) && list[k].rep_blk == 0)
            Fail(s, "No replacement block for bad block %d on DUT%d", static_cast<int>(list[k].bad_blk), dut);

    // Block map: logical k on ubaStart + k, or on its replacement.
    u32 at = 0;
    for (u32 k = 0; k < d; ++k) {
        const u32 b = l.ubaStart + k;
        if (b >= d) {
            map[k] = kNoBlock;
            continue;
        }
        while (at < n && list[at].bad_blk < b) ++at;
        if (at < n && list[at].bad_blk == b) {
            // A reserved block that needs no place keeps its own number (it is
            // never programmed); one that needs a place and has none gets no block.
            map[k] = list[at].rep_blk != 0 ? list[at].rep_blk : needs(b) || IsTableBlock(b) ? kNoBlock : b;
            bbmgr_platform::DebugText("Skt#%d: Reserved alloc Blk#%d to Blk#%d\n", dut, static_cast<int>(b),
                                      static_cast<int>(map[k]));
        } else {
            map[k] = b;
        }
    }
    PlaceCopies(s, map);
    for (u32 k = 0; k < d; ++k)
        if (map[k] != k) bbmgr_platform::DebugText("Log Block#%d\t Phy Block#%d\n", static_cast<int>(k), static_cast<int>(map[k]));
}

void Scheme::PlaceCopies(unsigned s, u32* map) {
    const Layout& l = m_layout;
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    const auto good = [&](u32 b) { return !Listed(s, b); };
    u32 first = kNoBlock, second = kNoBlock;
    switch (m_rec->copies) {
        case Copies::Fixed:
            for (u32 i = 0; i < l.copies; ++i) {
                if (good(l.tableBlk[i])) {
                    (i == 0 ? first : second) = l.tableBlk[i];
                } else {
                    Fail(s, "Not enough blocks for bad block table area %d on DUT%d \n",
                         static_cast<int>(l.tableBlk[i]), dut);
                }
            }
            break;
        case Copies::Window:
        case Copies::Around: {
            const u32 top = m_rec->copies == Copies::Window ? l.windowTop : l.tableBlk[1];
            for (u32 b = l.tableBlk[0]; b < top && first == kNoBlock; ++b)
                if (good(b)) first = b;
            if (first != kNoBlock)
                for (u32 b = top; b > first && second == kNoBlock; --b)
                    if (good(b)) second = b;
            if (first == kNoBlock || second == kNoBlock)
                Fail(s, "Not enough blocks for bad block table area %d on DUT%d \n",
                     static_cast<int>(l.tableBlk[0]), dut);
            break;
        }
        case Copies::PhysicalZero:
            if (good(0)) first = 0;
            break;
    }
    m_copy[s][0] = first;
    m_copy[s][1] = l.copies > 1 ? second : kNoBlock;

    // An image block whose own block a moved copy takes has no place left.
    for (u32 i = 0; i < l.copies; ++i) {
        const u32 c = m_copy[s][i];
        if (c == kNoBlock) continue;
        for (u32 k = 0; k < l.numBlocks; ++k) {
            if (map[k] != c || IsTableBlock(k)) continue;
            map[k] = kNoBlock;
            if (Programmed(k))
                Fail(s, "Block %d of the image has no block beside the table copy on DUT%d", static_cast<int>(k), dut);
        }
    }
    for (u32 i = 0; i < l.copies; ++i) {
        map[l.tableBlk[i]] = m_copy[s][i];
        bbmgr_platform::DebugText("%d ==> %d\n", static_cast<int>(l.tableBlk[i]), static_cast<int>(m_copy[s][i]));
    }
}

u32 Scheme::StreamBytes() const { return m_rec->form == Form::Le16 ? 4u : 12u; }

void Scheme::BMPBufferGenerate() {
    bbmgr_platform::DebugText("%s::BMPBufferGenerate()\n", m_rec->className);
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) BuildTable(s);
}

void Scheme::BuildTable(unsigned s) {
    const Layout& l = m_layout;
    u8* page = m_tables[s];
    const u32 n = std::min(BadBlockNum[s], m_blk_bad_max);
    const bool le16 = m_rec->form == Form::Le16;
    const u32 entry = le16 ? 4u : 8u;
    const u32 width = le16 ? 2u : 4u;
    const bool sectors = m_rec->form == Form::Le32Sectors;
    const u32 sectorCount = (m_main_bytes + kSectorData - 1) / kSectorData;
    const u32 room = sectors ? sectorCount * kSectorData : m_main_bytes;

    // The table as a stream: header, the entries, the room of the other listed blocks.
    const u32 bytes = StreamBytes() + entry * n;
    if (u64{bytes} > room) {
        Fail(s, "Replacement table of %d bad blocks does not fit the table page on DUT%d", static_cast<int>(n),
             static_cast<int>(SocketNumChange(s + 1)));
        m_copy[s][0] = m_copy[s][1] = kNoBlock;
        u32* map = reinterpret_cast<u32*>(m_maps[s]);
        for (u32 i = 0; i < l.copies; ++i) map[l.tableBlk[i]] = kNoBlock;
        return;
    }
    std::vector<u8> stream(bytes, le16 ? 0xFF : 0x00);
    const auto put = [&](u32 at, u32 v) {
        if (m_rec->form == Form::Be32) PutBe(&stream[at], v, static_cast<int>(width));
        else PutLe(&stream[at], v, static_cast<int>(width));
    };
    if (le16) {
        stream[0] = 0x81;
        stream[1] = 0x7E;
        PutLe(&stream[2], m_cnt[s], 2);
    } else {
        put(0, Signature());
        put(4, m_cnt[s]);
        put(8, m_redirect[s]);
    }
    u32 at = StreamBytes();
    for (u32 k = 0; k < n; ++k) {
        const BadBlkTable& e = m_bad_blk_list[s][k];
        if (e.bad_blk >= l.entriesBelow) continue;
        put(at, le16 ? (e.bad_blk & 0xFFFFu) : e.bad_blk);
        put(at + width, le16 ? (e.rep_blk & 0xFFFFu) : e.rep_blk);
        at += entry;
    }

    if (sectors) {
        std::memset(page, 0x00, m_full_page_bytes);
        for (u32 i = 0; i < sectorCount; ++i) std::memset(page + rs528::kSectorBytes * i + kSectorData, 0xFF, 16);
        for (u32 t = 0; t < bytes; ++t) page[rs528::kSectorBytes * (t / kSectorData) + t % kSectorData] = stream[t];
    } else {
        std::memset(page, le16 ? 0xFF : 0x00, m_main_bytes);
        std::memset(page + m_main_bytes, 0xFF, m_full_page_bytes - m_main_bytes);
        std::memcpy(page, stream.data(), bytes);
    }
    SpareCode(page);
}

void Scheme::SpareCode(u8* page) const {
    u8* spare = page + m_main_bytes;
    switch (m_rec->code) {
        case Code::Hamming:
            EccGen_S(page, spare + 6);
            break;
        case Code::BrcmBch:
            brcm_bch::ChunkSpareCode(page, spare, static_cast<int>(m_main_bytes));
            break;
        case Code::BcmBch:
            bcm_bch::SpareCode(page, spare, static_cast<int>(m_main_bytes));
            break;
        case Code::SectorRs: {
            const u32 sectors = (m_main_bytes + kSectorData - 1) / kSectorData;
            for (u32 i = 0; i < sectors; ++i) {
                u8* sector = page + rs528::kSectorBytes * i;
                rs528::CalculateECC(sector, sector + kSectorData);
            }
            break;
        }
    }
}

// --- translation and page data ----------------------------------------------------------------

void Scheme::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32* map = reinterpret_cast<const u32*>(m_maps[s]);
        phys[s] = (m_built && map != nullptr && log < m_dev_blocks) ? map[log] : kNoBlock;
    }
}

void Scheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    const bool table = IsTableBlock(blk) && !m_refused;
    if (!table || (!m_rec->blankPages && page != 0 && blk < m_img_blocks)) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    } else if (table && !m_rec->blankPages) {
        // A table block beyond the image: its other pages stay erased.
        mode = DATA_MODE_GANG;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    }
    if (table && page == 0) {
        bbmgr_platform::DebugText("Map Block = %d\n", static_cast<int>(blk));
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            const unsigned i = blk == m_layout.tableBlk[0] ? 0u : 1u;
            data[s] = m_built && m_copy[s][i] != kNoBlock ? m_tables[s] : nullptr;
        }
        return;
    }
    if (table && m_rec->blankPages) {
        // The scheme's own page for every socket: a gang page must be the
        // image's own for the engine's streaming path.
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_blank;
    }
    // A socket on which the block has no place gets no data.
    u32 phys[MAX_SOCKET_NUM];
    BlockNumTranslate(blk, phys);
    bool all = true;
    for (u32 p : phys) all = all && p != kNoBlock;
    if (all) return;
    u8* const shared = mode == DATA_MODE_GANG ? data[0] : nullptr;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (mode == DATA_MODE_GANG) data[s] = shared;
        if (phys[s] == kNoBlock) data[s] = nullptr;
    }
    mode = DATA_MODE_SET;
}

}  // namespace rtable
