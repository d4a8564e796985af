#include "rba/XsrScheme.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "BBMgrPlatform.h"
#include "Hamming512.h"
#include "HostByteOrder.h"
#include "ImagePageInfo.h"
#include "rba/XsrPartitions.h"
#include "rba/XsrReplacement.h"

using bbmgr_platform::DebugText;

namespace xsr {

namespace {
constexpr u32 kBootBlocks = 8;  ///< the boot area of the boot-area form: blocks 0 to 7

/// Slices of the host work space, in the order the target's tools lay them out.
constexpr Slot kWorkSpaceOrder[kSlots] = {kSlotUpcb, kSlotParti, kSlotUMap, kSlotLMap,
                                          kSlotLpcb, kSlotEpia,  kSlotUpcb2};
constexpr u32 kWorkSpacePages = kSlots * BadBlockMgr::MAX_SOCKET_NUM;

int SlotOf(Src src) {
    switch (src) {
        case Src::Upcb: return kSlotUpcb;
        case Src::Parti: return kSlotParti;
        case Src::Lpcb: return kSlotLpcb;
        case Src::UMap: case Src::UMapHead: return kSlotUMap;
        case Src::LMap: case Src::LMapHead: return kSlotLMap;
        case Src::Upcb2: return kSlotUpcb2;
        case Src::Epia: return kSlotEpia;
        default: return -1;
    }
}
}  // namespace

XsrScheme::XsrScheme(const XsrRecord& rec, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                     u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                     u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                     u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_width(dev_width),
      m_PageBufBytes(m_full_page_bytes),
      m_rec(rec) {
    std::memset(m_EpiaInfo, 0xFF, sizeof m_EpiaInfo);
    if (m_rec.ctorLine) DebugText("%s::ctor\n", m_rec.className);
}

XsrScheme::~XsrScheme() { DebugText("%s: dtor\n", m_rec.className); }

void XsrScheme::Raise(u32 code, u16 line, const char* text) { m_prog_api_p->ErrorThrow(code, line, m_rec.file, text); }

void XsrScheme::Post(const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_prog_api_p->EvtLogPost(text);
}

// =============================================================================
// Initialize
// =============================================================================

Geometry XsrScheme::PageGeometry(bool* known) const {
    *known = true;
    if (m_page_size == 512 && m_dev_word_size == 1) return Geometry::Small8;
    if (m_page_size == 512 && m_dev_word_size == 2) return Geometry::Small16;
    if (m_page_size == 1024 && m_dev_word_size == 2) return Geometry::Word1024;
    if (m_page_size == 2048 && m_dev_word_size == 1) return Geometry::Word2048;
    *known = false;
    return Geometry::Count;
}

const PagePlan* XsrScheme::Plan() const {
    bool known = false;
    const Geometry g = PageGeometry(&known);
    return known ? m_rec.plans[static_cast<int>(g)] : nullptr;
}

bool XsrScheme::CheckGeometry() {
    // The control pages exist for four page forms; any other device is refused
    // here, before anything is programmed.
    if (m_page_size == 256) {
        Raise(552, __LINE__, "Under development.");
        return false;
    }
    bool known = false;
    const Geometry g = PageGeometry(&known);
    if (!known) {
        if (m_page_size == 1024 || m_page_size == 2048) {
            char text[120];
            std::snprintf(text, sizeof text, "Control pages are not defined for %u-word pages on a %u-bit bus",
                          static_cast<unsigned>(m_page_size), static_cast<unsigned>(m_dev_width));
            Raise(553, __LINE__, text);
        } else {
            DebugText("m_page_size = %d\n", static_cast<int>(m_page_size));
            Raise(552, __LINE__, "Not defined spare area.");
        }
        return false;
    }
    const int gi = static_cast<int>(g);
    if (m_rec.plans[gi] == nullptr) {
        Raise(m_rec.unservedCode[gi], __LINE__, m_rec.unservedText[gi]);
        return false;
    }
    const u32 need = g == Geometry::Small8 ? 16u : g == Geometry::Small16 ? 32u : 4u * kField;
    if (m_spare_sz_bytes < need) {
        char text[120];
        std::snprintf(text, sizeof text, "Spare area of %u bytes is too small for the control pages (%u needed)",
                      static_cast<unsigned>(m_spare_sz_bytes), static_cast<unsigned>(need));
        Raise(553, __LINE__, text);
        return false;
    }
    return true;
}

bool XsrScheme::ReadPartitionSettings() {
    switch (m_rec.partitions) {
        case PartitionList::None: return true;
        case PartitionList::Counted: {
            if (!Setting("NumOfPartEntry", &m_partition_num)) return false;
            if (m_partition_num > kMaxPartitions) {
                char text[120];
                std::snprintf(text, sizeof text, "NumOfPartEntry = %u: the partition page holds at most %u entries",
                              static_cast<unsigned>(m_partition_num), static_cast<unsigned>(kMaxPartitions));
                Raise(553, __LINE__, text);
                return false;
            }
            for (u32 i = 0; i < m_partition_num; ++i)
                if (!ReadPartition(*this, i + 1, &m_partitions[i], m_rec.file)) return false;
            m_partitionsRead = m_partition_num;
            return true;
        }
        case PartitionList::UntilMissingCount:
        case PartitionList::UntilMissing: {
            if (m_rec.partitionDebugLines) DebugText("OK1\n");
            const PartitionsRead list = ReadPartitionsUntilMissing(*this, m_rec.file, m_rec.partitionDebugLines);
            if (m_rec.partitionDebugLines) DebugText("OK1\n");
            for (u32 i = 0; i < kMaxPartitions; ++i) m_partitions[i] = list.entries[i];
            m_partitionsRead = list.count;
            m_partition_num =
                m_rec.partitions == PartitionList::UntilMissingCount ? CountedPartitions(list) : list.count;
            DebugText("m_partition_num = %d\n", static_cast<int>(m_partition_num));
            // The count stands for partition 1 at block 0 plus the others with a
            // start and a length; when partition 1 starts elsewhere, or there is
            // none, it names an entry that no setting gave (and 32 of them do not
            // fit the page). Such a table is refused rather than written.
            if (m_partition_num > m_partitionsRead) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "Partition table counts %u partitions but %u are given (partition 1 must start at "
                              "block 0)",
                              static_cast<unsigned>(m_partition_num), static_cast<unsigned>(m_partitionsRead));
                Raise(553, __LINE__, text);
                return false;
            }
            return true;
        }
    }
    return true;
}

bool XsrScheme::ReadEpia() {
    if (!Setting("EPIAID", &m_EpiaID) || !Setting("EPIASize", &m_EpiaSize)) return false;
    std::memset(m_EpiaInfo, 0xFF, sizeof m_EpiaInfo);
    const char* names[2] = {"EPIAInf1", "EPIAInf2"};
    for (u32 t = 0; t < 2; ++t) {
        char* text = nullptr;
        if (!m_prog_api_p->SFStringGet(names[t], &text) || text == nullptr) continue;
        // The text with its terminating zero, at most the field.
        const std::size_t n = strnlen(text, kEpiaTextBytes);
        std::memcpy(m_EpiaInfo + kEpiaTextBytes * t, text, n < kEpiaTextBytes ? n + 1 : kEpiaTextBytes);
        m_prog_api_p->MemFree(text);
    }
    return true;
}

bool XsrScheme::TakeBuffers() {
    m_PageBufBytes = m_full_page_bytes;
    const u32 bytes = m_PageBufBytes;
    bool wanted[kSlots] = {true, m_rec.partitionPage != PartitionPage::None, true, true, true, m_rec.upcb2Page,
                           m_rec.epia};
    for (u32 j = 0; j < kSlots; ++j)
        for (auto& p : m_slot[j]) p = nullptr;

    u32 heapPages = MAX_SOCKET_NUM + 1 + (m_rec.emptyMapPage ? 1u : 0u);
    if (!m_rec.workSpace)
        for (u32 j = 0; j < kSlots; ++j) heapPages += wanted[j] ? MAX_SOCKET_NUM : 0u;
    if (m_heap.size() != std::size_t(heapPages) * bytes) {
        try {
            m_heap.assign(std::size_t(heapPages) * bytes, 0xFF);
        } catch (const std::bad_alloc&) {
            m_heap.clear();
            Raise(553, __LINE__, "Not enough memory for the control pages");
            return false;
        }
    }
    u8* next = m_heap.data();
    const auto take = [&] {
        u8* p = next;
        next += bytes;
        return p;
    };
    for (auto& c : m_ComposePage) c = take();
    m_BlankPage = take();
    m_EmptyMapPage = m_rec.emptyMapPage ? take() : nullptr;

    if (m_rec.workSpace) {
        void* where = nullptr;
        const u32 size = m_prog_api_p->WorkSpaceGet(&where);
        if (where == nullptr || static_cast<u64>(size) < static_cast<u64>(kWorkSpacePages) * bytes) {
            char text[140];
            std::snprintf(text, sizeof text, "Host work space of %u bytes cannot hold the %u control pages (%u bytes)",
                          static_cast<unsigned>(size), static_cast<unsigned>(kWorkSpacePages),
                          static_cast<unsigned>(kWorkSpacePages * bytes));
            Raise(545, __LINE__, text);
            return false;
        }
        u8* base = static_cast<u8*>(where);
        for (u32 j = 0; j < kSlots; ++j)
            for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
                if (wanted[kWorkSpaceOrder[j]]) m_slot[kWorkSpaceOrder[j]][s] = base + std::size_t(j * 4 + s) * bytes;
    } else {
        for (u32 j = 0; j < kSlots; ++j)
            if (wanted[j])
                for (auto& p : m_slot[j]) p = take();
    }
    for (u32 j = 0; j < kSlots; ++j)
        for (u8* p : m_slot[j])
            if (p != nullptr) std::memset(p, 0xFF, bytes);
    std::memset(m_heap.data(), 0xFF, m_heap.size());
    return true;
}

bool XsrScheme::CheckLayout() {
    bool ok = true;
    // Every check runs (a host that returns gets each failed one raised).
    const auto check = [&](bool failed, u16 line, const char* text) {
        if (!failed) return;
        ok = false;
        Raise(553, line, text);
    };
    const u64 dev = m_dev_blocks, img = m_img_blocks, uba = m_usUBAStartNo, rba = m_usRBAStartNo;
    const u64 rbaEnd = rba + m_usRBABlkAmount;
    const u64 unlocked = m_UnlockedAreaStartBlk;
    char text[160];
    if (m_rec.bootArea) {
        check(img > dev, __LINE__, "Image blks exceed device blks");
        check(rbaEnd > dev, __LINE__, "RBA area exceeds device size.");
        check(unlocked < kBootBlocks, __LINE__, "Start of second partition is below UBA start");
        check(unlocked >= rba, __LINE__, "Start of second partition overlaps with RBA area");
        check(m_dwBootLoaderBlks >= kBootBlocks, __LINE__, "bootloader block size overlaps with XSR area");
        // The control blocks follow the image blocks in the logical numbering and
        // start the RBA in the physical one: both only when the image ends with the RBA.
        if (ok && img != rbaEnd) {
            std::snprintf(text, sizeof text, "Image blks (%u) must end with the RBA area (block %u)",
                          static_cast<unsigned>(img), static_cast<unsigned>(rbaEnd));
            check(true, __LINE__, text);
        }
        return ok;
    }
    check(img > dev, __LINE__, "Image blks exceed device blks");
    check(uba >= dev, __LINE__, "UBA area exceeds device size.");
    check(rbaEnd > dev, __LINE__, "RBA area exceeds device size.");
    check(rbaEnd != dev, __LINE__, "RBA area is not at the end of the device");
    check(rba <= uba && uba <= rbaEnd, __LINE__, "UBA start block is in RBA area.");
    check(unlocked < uba, __LINE__, "Start of second partition is below UBA start");
    check(unlocked >= rba, __LINE__, "Start of second partition overlaps with RBA area");
    // The image blocks are what the image holds beside the RBA and below the UBA.
    if (ok && img <= m_usRBABlkAmount + uba) {
        std::snprintf(text, sizeof text, "Image blks (%u) leave no image block beside the RBA (%u) and the UBA start (%u)",
                      static_cast<unsigned>(img), static_cast<unsigned>(m_usRBABlkAmount),
                      static_cast<unsigned>(uba));
        check(true, __LINE__, text);
    }
    return ok;
}

void XsrScheme::SelectControlBlocks() {
    if (m_rec.selection == Selection::BootArea) {
        for (u32 b = m_dwBootLoaderBlks; b < kBootBlocks; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
        for (u32 b = m_usRBAStartNo; b < m_usRBAStartNo + 6; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
        for (u32 b = m_usRBAStartNo + 6; b < m_dev_blocks; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    } else {
        for (u32 b = m_usDataBlkAmount; b < m_usDataBlkAmount + ControlBlocks(); ++b) {
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_ERASE, b, true);
        }
    }
    m_prog_api_p->SectorSelectCommit();
}

void XsrScheme::Initialize() {
    m_ready = false;
    if (!CheckGeometry()) return;
    if (!ReadPartitionSettings()) return;
    if (!Setting("Unlocked area: Start block", &m_UnlockedAreaStartBlk)) return;
    u32 amount = 0;
    if (!Setting("RBA area: Number of blocks", &amount)) return;
    // The control blocks come out of the RBA: the bad blocks it can take are
    // what is left, and an RBA without room for them is no RBA.
    if (amount < ControlBlocks()) {
        char text[120];
        std::snprintf(text, sizeof text, "RBA area of %u blocks cannot hold the %u control blocks",
                      static_cast<unsigned>(amount), static_cast<unsigned>(ControlBlocks()));
        Raise(553, __LINE__, text);
        return;
    }
    m_blk_bad_max = amount - ControlBlocks();
    BadBlockMgr::Initialize();
    if (!TakeBuffers()) return;

    if (!Setting("RBA area: Start block", &m_usRBAStartNo) || !Setting("RBA area: Number of blocks", &m_usRBABlkAmount))
        return;
    if (m_rec.bootArea) {
        if (!Setting("BootCode SizeBlock", &m_dwBootLoaderBlks)) return;
        Post("m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d", static_cast<int>(m_usRBAStartNo),
             static_cast<int>(m_usRBABlkAmount), static_cast<int>(m_dwBootLoaderBlks));
    } else {
        Post("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
             static_cast<int>(m_usRBABlkAmount));
        if (!Setting("UBA area: Start block", &m_usUBAStartNo)) return;
        Post("m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
    }
    if (m_rec.osSettings) {
        // Both must be present; the target's layout does not use them.
        u32 unused = 0;
        if (!Setting("OS: Start block", &unused) || !Setting("OS: Number of blocks", &unused)) return;
    }
    Post("m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
    if (!ReadSchemeSettings()) return;
    if (m_rec.epia && !ReadEpia()) return;
    if (!CheckLayout()) return;

    m_usDataBlkAmount = m_img_blocks - m_usRBABlkAmount - (m_rec.bootArea ? 0u : m_usUBAStartNo);
    SelectControlBlocks();
    m_ready = true;
}

// =============================================================================
// Counts and translation
// =============================================================================

BadBlockMgr::u32 XsrScheme::NumBlocksProgGet() { return m_ready ? m_usDataBlkAmount + ControlBlocks() : 0u; }

BadBlockMgr::u32 XsrScheme::NumBlocksReadGet() {
    if (!m_ready) return 0;
    return m_rec.readsControlBlocks ? m_usDataBlkAmount + ControlBlocks() : m_usDataBlkAmount;
}

BadBlockMgr::u32 XsrScheme::NumWordsProgPerPageGet(u32 blk, u32 page) {
    // The control blocks always carry their spare areas (layouts and codes).
    if (m_spare_area_prog != 0 || blk >= m_usDataBlkAmount) return m_page_size + m_spare_sz;
    return m_page_size;
}

BadBlockMgr::u32 XsrScheme::NumWordsReadPerPageGet(u32 blk, u32 page) {
    return m_spare_area_prog != 0 ? m_page_size + m_spare_sz : m_page_size;
}

BadBlockMgr::u32 XsrScheme::ControlBlock(u32 s, u32 k) const {
    if (s >= MAX_SOCKET_NUM || k >= ControlBlocks() || !m_built[s]) return kNoBlock;
    return m_cb[s][k];
}

const BadBlockMgr::u8* XsrScheme::SlotPage(u32 slot, u32 s) const {
    if (slot >= kSlots || s >= MAX_SOCKET_NUM) return nullptr;
    return m_slot[slot][s];
}

BadBlockMgr::u32 XsrScheme::Replaced(u32 s, u32 p) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    for (u32 i = 0; list != nullptr && i < BadBlockNum[s]; ++i)
        if (list[i].bad_blk == p) return list[i].rep_blk;
    return p;
}

void XsrScheme::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = kNoBlock;
    if (log >= NumBlocksProgGet()) {
        Raise(40, __LINE__, nullptr);
        return;
    }
    if (log >= m_usDataBlkAmount) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = ControlBlock(s, log - m_usDataBlkAmount);
        return;
    }
    TranslateImageBlock(log, phys);
}

void XsrScheme::TranslateImageBlock(u32 log, u32* phys) {
    const u64 p = static_cast<u64>(log) + m_usUBAStartNo;
    if (p >= m_dev_blocks) {
        Raise(553, __LINE__, "effective block number exceeds device size");
        return;
    }
    // A socket without its replacements (turned away at the scan) gets no block.
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_built[s] ? Replaced(s, static_cast<u32>(p)) : kNoBlock;
}

// =============================================================================
// Replacement rules and page building
// =============================================================================

int XsrScheme::BadBlocksReadNotify() {
    // A list the framework cuts back (more bad blocks than the RBA takes) no
    // longer names the socket's bad blocks: that socket gets nothing built.
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_refused[s] = BadBlockNum[s] > m_blk_bad_max;
        m_built[s] = false;
    }
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    if (ScreenSockets() != 0) return 1;
    return PCBBufferGenerate();
}

int XsrScheme::CalculateReplacementBlks() {
    int fail = 0;
    const bool six = m_rec.layout == Layout::SixBlock;
    const ReplacementArea area{m_dev_blocks, m_usRBAStartNo, m_UnlockedAreaStartBlk,
                               m_rec.bootArea ? kBootBlocks : 0u, six ? 4u : 2u, six ? 2u : 1u};
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_computed[s] = false;
        if (m_refused[s] || m_bad_blk_list[s] == nullptr) continue;
        const u32 n = BadBlockNum[s];
        if (n > m_blk_bad_max) {
            Post("Reserved block array too small, need:%d blocks on DUT%d \n", static_cast<int>(n),
                 static_cast<int>(s + 1));
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) fail = 1;
            continue;
        }
        u32 up[4] = {}, down[2] = {};
        if (!PlaceReplacements(area, m_bad_blk_list[s], n, up, down)) {
            Raise(552, __LINE__, "RBA table overflow");
            return 1;
        }
        if (six) {
            const u32 cb[6] = {up[0], up[1], up[2], up[3], down[0], down[1]};
            std::memcpy(m_cb[s], cb, sizeof cb);
            DebugText(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", static_cast<int>(s),
                      static_cast<int>(up[2]), static_cast<int>(s), static_cast<int>(down[0]));
        } else {
            m_cb[s][0] = up[0];
            m_cb[s][1] = up[1];
            m_cb[s][2] = down[0];
        }
        m_computed[s] = true;
    }
    return fail;
}

bool XsrScheme::BuildPartTable() {
    if (m_rec.partitionPage == PartitionPage::None) return true;
    if (!m_rec.convertStartSize) {
        for (u32 i = 0; i < m_partition_num; ++i) m_PartTable[i] = m_partitions[i];
        return true;
    }
    const u32 blockBytes = m_pages_per_blk * m_page_size * m_dev_word_size;
    return ConvertToBlocks(*this, m_partitions, m_partition_num, blockBytes, m_PartTable, m_rec.file);
}

int XsrScheme::PCBBufferGenerate() {
    for (bool& b : m_built) b = false;
    if (!m_ready || Plan() == nullptr) {
        Post("%s: not initialised, no control pages built", m_rec.className);
        return 1;
    }
    if (!BuildPartTable()) return 1;
    int fail = CalculateReplacementBlks();
    if (fail != 0) return fail;

    bool known = false;
    const Geometry g = PageGeometry(&known);
    const bool large = g == Geometry::Word1024 || g == Geometry::Word2048;
    // Entries the page plan programs per area: the one part of small pages;
    // on large pages the two parts that the composed map pages carry.
    const u32 programmed = kMapEntriesPerPart * (m_rec.mapParts > 1 && large ? 2u : 1u);
    const MapArea unlocked{m_UnlockedAreaStartBlk, m_usRBAStartNo};
    const MapArea locked{m_rec.bootArea ? kBootBlocks : 0u, m_UnlockedAreaStartBlk};
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_computed[s]) continue;
        const u32 n = BadBlockNum[s];
        u32 tooMany = n > m_rec.mapLimit ? n : 0u;
        // A replacement that no map page tells the target of would leave it
        // reading a bad block: such a socket fails like one over the limit.
        if (tooMany == 0) {
            const u32 inUnlocked = AreaEntries(m_bad_blk_list[s], n, unlocked);
            const u32 inLocked = AreaEntries(m_bad_blk_list[s], n, locked);
            if (inUnlocked > programmed) tooMany = inUnlocked;
            if (inLocked > programmed) tooMany = inLocked;
        }
        if (tooMany != 0) {
            Post("Map table is too small for %d blocks on DUT%d \n", static_cast<int>(tooMany), static_cast<int>(s + 1));
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) fail = 1;
            continue;
        }
        BuildSocketPages(s);
        m_built[s] = true;
    }
    return fail;
}

void XsrScheme::WriteSpare(u8* page, u8 kind) {
    u8* spare = page + m_mainarea_sz_bytes;
    bool known = false;
    const Geometry g = PageGeometry(&known);
    const u32 rbaPage = m_usRBAStartNo * m_pages_per_blk;
    const u32 address = kind == 0 ? rbaPage : kind == 2 ? (m_dev_blocks - 1) * m_pages_per_blk : rbaPage + 2;
    const u8 smallKind = kind > 4 ? 4 : kind;
    switch (g) {
        case Geometry::Small8: SmallPageSpare(page, spare, smallKind, address); break;
        case Geometry::Small16:
            if (m_rec.spare16 == Spare16::SmallLayout) SmallPageSpare(page, spare, smallKind, address);
            else if (m_rec.spare16 == Spare16::Pattern) SmallPageSpare16(spare);
            else std::memset(spare, 0xFF, m_spare_sz_bytes);
            break;
        default: LargePageSpare(page, spare, m_rec.largeCode, m_dev_word_size == 2); break;
    }
    ApplyHostByteOrder(m_prog_api_p, m_dev_word_size, page, m_PageBufBytes);
}

void XsrScheme::BuildSocketPages(u32 s) {
    const u32 bytes = m_PageBufBytes;
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = BadBlockNum[s];
    const bool six = m_rec.layout == Layout::SixBlock;
    const u32 upcb1 = six ? m_cb[s][2] : m_cb[s][0];
    const u32 upcb2 = six ? m_cb[s][3] : m_cb[s][1];
    const u32 lpcbNamed = six ? (m_rec.lpcbNamesSecond ? m_cb[s][5] : m_cb[s][4]) : m_cb[s][2];
    const u32 parts = std::min(m_rec.mapParts, m_mainarea_sz_bytes / kSector);
    for (auto& slot : m_slot)
        if (slot[s] != nullptr) std::memset(slot[s], 0xFF, bytes);

    BuildPcbHeader(m_slot[kSlotUpcb][s], "ULOCKPCH", upcb2);
    WriteSpare(m_slot[kSlotUpcb][s], kSlotUpcb);
    if (u8* p = m_slot[kSlotParti][s]) {
        if (m_rec.partitionPage == PartitionPage::Parti) BuildPartiPage(p, m_mainarea_sz_bytes, m_PartTable, m_partition_num);
        else BuildXsrPartitionPage(p, m_PartTable, m_partition_num);
        WriteSpare(p, kSlotParti);
    }
    BuildPcbHeader(m_slot[kSlotLpcb][s], "LOCKPCHD", lpcbNamed);
    WriteSpare(m_slot[kSlotLpcb][s], kSlotLpcb);
    BuildBlockMap(m_slot[kSlotUMap][s], parts, 0x01, list, n, MapArea{m_UnlockedAreaStartBlk, m_usRBAStartNo},
                  m_usRBAStartNo);
    WriteSpare(m_slot[kSlotUMap][s], kSlotUMap);
    BuildBlockMap(m_slot[kSlotLMap][s], parts, m_rec.lockedMapTag, list, n,
                  MapArea{m_rec.bootArea ? kBootBlocks : 0u, m_UnlockedAreaStartBlk}, m_usRBAStartNo);
    WriteSpare(m_slot[kSlotLMap][s], kSlotLMap);
    if (u8* p = m_slot[kSlotUpcb2][s]) {
        BuildPcbHeader(p, "ULOCKPCH", upcb1);
        WriteSpare(p, kSlotUpcb2);
    }
    if (u8* p = m_slot[kSlotEpia][s]) {
        BuildEpiaPage(p, m_EpiaID, m_EpiaSize, m_EpiaInfo);
        WriteSpare(p, kSlotEpia);
    }
    if (m_EmptyMapPage != nullptr) {
        // Shared by every socket: rebuilt whole, so each build gives the same page.
        std::memset(m_EmptyMapPage, 0xFF, bytes);
        BuildBlockMap(m_EmptyMapPage, 1, 0x01, list, 0, MapArea{0, 0}, m_usRBAStartNo);
        WriteSpare(m_EmptyMapPage, 5);
    }
}

// =============================================================================
// Page plan
// =============================================================================

const BadBlockMgr::u8* XsrScheme::SourceBuf(Src src, u32 s) const {
    if (src == Src::EmptyMap) return m_EmptyMapPage != nullptr ? m_EmptyMapPage : m_BlankPage;
    const int slot = SlotOf(src);
    if (slot < 0 || m_slot[slot][s] == nullptr) return m_BlankPage;
    return m_slot[slot][s];
}

void XsrScheme::ComposeSector(u8* out, u32 q, const SectorFrom& from, u32 s) {
    u8* sector = out + kSector * q;
    u8* field = out + m_mainarea_sz_bytes + kField * q;
    switch (from.sector) {
        case Src::None: break;
        case Src::Marker:
            std::memset(sector, 0xFF, kSector);
            sector[4] = 0x01;
            sector[5] = 0xF8;
            sector[6] = sector[7] = 0x00;
            break;
        case Src::UMapHead:
        case Src::LMapHead:
            std::memset(sector, 0xFF, kSector);
            std::memcpy(sector, SourceBuf(from.sector, s), 4);
            break;
        default: std::memcpy(sector, SourceBuf(from.sector, s) + kSector * from.part, kSector); break;
    }
    switch (from.field) {
        case Src::None: break;
        case Src::Marker:
            std::memset(field, 0xFF, kField);
            field[4] = 0xFE;
            break;
        default: std::memcpy(field, SourceBuf(from.field, s) + m_mainarea_sz_bytes, kField); break;
    }
    if (from.stamp) EccGen_S(sector, field + 8);
}

BadBlockMgr::u8* XsrScheme::Doubled(Src src, u32 s) {
    u8* c = m_ComposePage[s];
    std::memcpy(c, SourceBuf(src, s), m_PageBufBytes);
    std::memcpy(c + kSector, c, kSector);
    return c;
}

const BadBlockMgr::u8* XsrScheme::BasePage(u32 k, u32 blk, u32 page, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_GANG;
    u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    return data[0];
}

void XsrScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        Raise(40, __LINE__, nullptr);
        return;
    }
    if (blk < m_usDataBlkAmount) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    const u32 k = blk - m_usDataBlkAmount;
    const PagePlan* plan = Plan();
    if (plan == nullptr) return;  // refused at Initialize
    if (blk == 511 && m_rec.layout == Layout::SixBlock) DebugText("block_num = 511, blk_num = %d\n", static_cast<int>(k));
    const PlanRow* row = plan->Find(k, page);
    const Answer answer = row != nullptr ? row->answer : Answer::Blank;

    const u8* per[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    bool gang = false;
    switch (answer) {
        case Answer::Blank:
        case Answer::BlankGang:
            // Per socket also where the target's tools hand the blank page to all
            // sockets at once: the streaming path takes only the image's own pages
            // in gang mode, and the bytes are the same.
            for (auto& p : per) p = m_BlankPage;
            break;
        case Answer::Image: {
            const u8* image = BasePage(k, blk, page, info);
            if (image == nullptr) return;
            gang = true;
            for (auto& p : per) p = image;
            break;
        }
        case Answer::Whole:
            for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) per[s] = SourceBuf(row->source, s);
            break;
        case Answer::Doubled:
            for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
                if (m_built[s]) per[s] = Doubled(row->source, s);
            break;
        case Answer::Composed: {
            const u8* base = nullptr;
            if (row->imageBase) {
                base = BasePage(k, blk, page, info);
                if (base == nullptr) return;
            }
            for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
                if (!m_built[s]) continue;
                u8* c = m_ComposePage[s];
                if (base != nullptr) std::memcpy(c, base, m_PageBufBytes);
                else std::memset(c, 0xFF, m_PageBufBytes);
                for (u32 q = 0; q < 4; ++q) ComposeSector(c, q, row->s[q], s);
                per[s] = c;
            }
            break;
        }
    }
    if (FinishesPages()) {
        gang = false;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!m_built[s] || per[s] == nullptr) continue;
            if (per[s] != m_ComposePage[s]) std::memcpy(m_ComposePage[s], per[s], m_PageBufBytes);
            FinishPage(m_ComposePage[s]);
            per[s] = m_ComposePage[s];
        }
    }
    Hand(mode, data, per);
    if (gang && mode == DATA_MODE_SET) {
        bool all = true;
        for (bool b : m_built) all = all && b;
        if (all) {
            mode = DATA_MODE_GANG;
            for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = data[0];
        }
    }
}

void XsrScheme::Hand(DATA_MODE_E& mode, u8** data, const u8* const* perSocket) {
    // A socket that was turned away gets no page.
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_built[s] ? const_cast<u8*>(perSocket[s]) : nullptr;
}

}  // namespace xsr
