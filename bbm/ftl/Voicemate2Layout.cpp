#include "ftl/Voicemate2Layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrImagePage.h"
#include "BBMgrPlatform.h"
#include "Voicemate2Ecc.h"
#include "ftl/FtlSupport.h"

namespace {
using voicemate2::EntryKind;
using voicemate2::kGroupBlocks;
using voicemate2::kRunsStart;
using u32 = BadBlockMgr::u32;
using u64 = BadBlockMgr::u64;

constexpr char kName[] = "Voicemate2";
constexpr u32 kNameBytes = 10;
/// Where the entries, the two codes and the bad block list lie in the page.
constexpr u32 kEntriesAt = 10, kCode0At = 124, kHalf1At = 128, kCode1At = 252, kBadListAt = 256;
constexpr u32 kGroupEntry = 100, kBadEntry = 200, kBadEntries = 200;
/// Group positions of the six copied blocks (slots j = 0..5).
constexpr u32 kGroupCopied[6] = {0, 1, 2, 3, 68, 69};
/// Group positions whose words are addresses: slots 0, 1 and 4 (codes in 2, 3 and 5).
constexpr u32 kTableSlots[3] = {0, 1, 4};
constexpr u32 kCodeSlots[3] = {2, 3, 5};
}  // namespace

Voicemate2Layout::Voicemate2Layout(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                   u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                   u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                   u32 dev_area_size, u32 bbmark_offset, const voicemate2::Voicemate2Form& form)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_page_bytes(m_main_bytes + m_spare_bytes),
      m_form(form),
      m_block_bytes(m_page_bytes * m_pages_per_blk),
      m_addr_block(m_main_bytes * m_pages_per_blk) {
    m_runs_end_log = kRunsStart;
    for (u32 i = 0; i < m_form.runCount; ++i) m_runs_end_log += m_form.runLen[i];
}

Voicemate2Layout::~Voicemate2Layout() {
    for (u8*& page : m_mgmt_page_p) {
        if (page != nullptr) m_prog_api_p->MemFree(page);
        page = nullptr;
    }
}

// --- initialisation -----------------------------------------------------------------------

void Voicemate2Layout::Refuse(u16 line, const char* text) {
    m_refused = true;
    m_prog_api_p->ErrorThrow(553, line, m_form.file, text);
}

u32 Voicemate2Layout::Slots() const {
    u32 slots = m_form.groupSlotBase + 30 * m_groups;
    for (u32 t = 0; t < m_form.tableCount; ++t) slots = std::max(slots, m_form.tables[t].slotBase + 10);
    return slots;
}

bool Voicemate2Layout::ReadBlock(u32 blk, u32 slot) {
    const u64 offset = static_cast<u64>(blk) * m_block_bytes;
    u8* buf = Slot(slot);
    if (offset > 0xFFFFFFFFu ||
        m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &buf, m_block_bytes) < m_block_bytes) {
        char text[96];
        std::snprintf(text, sizeof text, "ImageBufGet Failed: the image does not hold block %u of the layout",
                      static_cast<unsigned>(blk));
        Refuse(__LINE__, text);
        return false;
    }
    return true;
}

void Voicemate2Layout::Initialize() {
    BadBlockMgr::Initialize();
    m_refused = true;
    m_failed = m_placed = 0;

    m_groups = m_form.groups;
    if (m_form.groupSetting != nullptr) {
        u32 value = 0;
        if (!SFValueGetPrivate(m_form.groupSetting, &value, __LINE__, m_form.file)) return;
        if (value < m_form.groupsMin || value > m_form.groupsMax) {
            Refuse(__LINE__, m_form.groupRangeText);
            return;
        }
        m_groups = value;
    }
    m_lang_cnt = m_groups;

    // The groups lie below the top region and above the last skip region's
    // start; on a smaller device their first block would wrap round.
    const u32 lastStart = m_form.skipStarts[m_form.skipStartCount - 1];
    const u64 need = static_cast<u64>(lastStart) + m_form.topBlocks + static_cast<u64>(kGroupBlocks) * m_groups;
    if (m_dev_blocks < need) {
        char text[128];
        std::snprintf(text, sizeof text, "The Voicemate2 layout needs a device of at least %u blocks, this one has %u",
                      static_cast<unsigned>(need), static_cast<unsigned>(m_dev_blocks));
        Refuse(__LINE__, text);
        return;
    }
    if (m_main_bytes < kBadListAt || static_cast<u64>(m_dev_blocks) * m_addr_block > 0xFFFFFFFFu) {
        Refuse(__LINE__, "The Voicemate2 management page needs 256 main bytes and 32-bit byte addresses");
        return;
    }
    m_group0 = m_dev_blocks - m_form.topBlocks - kGroupBlocks * m_groups;

    for (u8*& page : m_mgmt_page_p) {
        if (page == nullptr) page = static_cast<u8*>(m_prog_api_p->MemAlloc(m_page_bytes));
        if (page == nullptr) {
            Refuse(__LINE__, "MemAlloc failed: no host memory for the Voicemate2 management pages");
            return;
        }
    }

    void* where = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&where);
    const u64 wsNeed = static_cast<u64>(Slots()) * m_block_bytes;
    if (where == nullptr || size < wsNeed) {
        m_ws_p = nullptr;
        char text[112];
        std::snprintf(text, sizeof text, "Work Space not large enough: the Voicemate2 layout needs %llu bytes, %u given",
                      static_cast<unsigned long long>(wsNeed), static_cast<unsigned>(where == nullptr ? 0u : size));
        Refuse(__LINE__, text);
        return;
    }
    m_ws_p = static_cast<u8*>(where);
    for (u32 g = 0; g < m_groups; ++g) {
        for (u32 j = 0; j < 6; ++j)
            if (!ReadBlock(GroupStart(g) + kGroupCopied[j], GroupSlot(g, j))) return;
    }
    for (u32 t = 0; t < m_form.tableCount; ++t) {
        const voicemate2::TableBlock& tb = m_form.tables[t];
        if (!ReadBlock(tb.logBlk, tb.slotBase) || !ReadBlock(tb.logBlk + 1, tb.slotBase + 1)) return;
    }

    // Logical block 65 carries the second management page.
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, kRunsStart, 1);
    m_prog_api_p->SectorSelectCommit();
    m_refused = false;
}

// --- the socket's blocks -------------------------------------------------------------------

bool Voicemate2Layout::Listed(u32 s, u32 blk) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    if (list == nullptr) return false;
    for (u32 i = 0; i < BadBlockNum[s]; ++i)
        if (list[i].bad_blk == blk) return true;
    return false;
}

u32 Voicemate2Layout::FirstGood(u32 s, u32 x) const {
    while (x < m_dev_blocks && Listed(s, x)) ++x;
    return x;
}

u32 Voicemate2Layout::Run(u32 s, u32 x, u32 k) const {
    u64 b = x;
    while (b + k <= m_dev_blocks) {
        u32 next = 0;
        for (u32 d = 0; d < k; ++d)
            if (Listed(s, static_cast<u32>(b + d))) next = d + 1;
        if (next == 0) return static_cast<u32>(b);
        b += next;  // past the highest bad block of the window
    }
    return m_dev_blocks;
}

u32 Voicemate2Layout::NthGood(u32 s, u32 x, u32 k, u32 end) const {
    u64 p = static_cast<u64>(x) + k;
    u64 b = x;
    for (;;) {
        u32 count = 0;
        const BadBlkTable* list = m_bad_blk_list[s];
        for (u32 i = 0; list != nullptr && i < BadBlockNum[s]; ++i)
            if (list[i].bad_blk >= b && list[i].bad_blk <= p) ++count;
        if (count == 0) break;
        b = p + 1;
        p += count;
    }
    return p < end ? static_cast<u32>(p) : kNoBlock;
}

bool Voicemate2Layout::GroupTranslate(u32 s, u32 log, u32& phys) const {
    if (log < m_group0 || log >= m_group0 + kGroupBlocks * m_groups) return false;
    const u32 g = (log - m_group0) / kGroupBlocks, q = (log - m_group0) % kGroupBlocks, L = GroupStart(g);
    const u32 A = m_lang_blk[s][g][0], B = m_lang_blk[s][g][1];
    if (q < 2)
        phys = A + q;
    else if (q < 4)
        phys = B + q - 2;
    else if (q < 68)
        phys = NthGood(s, B + 2, q - 4, L + 68);
    else
        phys = NthGood(s, L + 68, q - 68, L + kGroupBlocks);
    return true;
}

u32 Voicemate2Layout::Translate(u32 s, u32 log) const {
    const u8 bit = static_cast<u8>(1u << s);
    if (m_refused || (m_placed & bit) == 0 || (m_failed & bit) != 0 || log >= m_dev_blocks) return kNoBlock;
    if (log == 0) return NthGood(s, 0, 0, 1);
    if (log < kRunsStart) return NthGood(s, 1, log - 1, kRunsStart);
    if (log < m_runs_end_log) {
        u32 o = log - kRunsStart;
        for (u32 i = 0; i < m_form.runCount; ++i) {
            if (o < m_form.runLen[i]) return m_region_blk[s][i] + o;
            o -= m_form.runLen[i];
        }
    }
    // The gap: every logical block of it would land on the gap block, which
    // takes only its own.
    if (log <= m_form.gapBlock) return log == m_form.gapBlock && !Listed(s, log) ? log : kNoBlock;
    for (u32 i = 0; i < m_form.skipStartCount; ++i) {
        const u32 from = m_form.skipStarts[i];
        const u32 end = i + 1 < m_form.skipStartCount ? m_form.skipStarts[i + 1] : m_group0;
        if (log < from) return kNoBlock;
        if (log < end) return NthGood(s, from, log - from, end);
    }
    u32 phys = kNoBlock;
    if (GroupTranslate(s, log, phys)) return phys;
    const u32 top = m_dev_blocks - m_form.topBlocks;
    return log >= top ? NthGood(s, top, log - top, m_dev_blocks) : kNoBlock;
}

void Voicemate2Layout::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Translate(s, log);
}

BadBlockMgr::u32 Voicemate2Layout::NumBlocksProgGet() { return m_refused ? 0u : m_dev_blocks; }

BadBlockMgr::u32 Voicemate2Layout::NumBlocksReadGet() { return NumBlocksProgGet(); }

// --- the management page and the copies ------------------------------------------------------

void Voicemate2Layout::StoreEntry(u32 s, u32 index, u32 blk) {
    u32 at = 0;
    if (index < kGroupEntry)
        at = kEntriesAt + 4 * index;
    else if (index < kBadEntry)
        at = kHalf1At + 4 * (index - kGroupEntry);
    else
        at = kBadListAt + 4 * (index % kBadEntry);
    if (at + 4 <= m_main_bytes) StoreBE32(m_mgmt_page_p[s] + at, blk * m_addr_block);
}

u32 Voicemate2Layout::EntryBlock(u32 s, const voicemate2::Entry& e) const {
    switch (e.kind) {
        case EntryKind::Block: return e.arg;
        case EntryKind::FirstGood: return FirstGood(s, e.arg);
        case EntryKind::RunStart: return m_region_blk[s][e.arg];
        case EntryKind::RunEnd: return m_region_blk[s][e.arg] + m_form.runLen[e.arg];
        case EntryKind::DevMinus: return m_dev_blocks - e.arg;
    }
    return 0;
}

void Voicemate2Layout::ResetPage(u32 s) {
    u8* page = m_mgmt_page_p[s];
    if (page == nullptr) return;
    std::memset(page, 0xFF, m_page_bytes);
    std::memcpy(page, kName, kNameBytes);
    for (u32 i = 0; i < m_form.entryCount; ++i) {
        const voicemate2::Entry& e = m_form.entries[i];
        if (e.kind == EntryKind::Block || e.kind == EntryKind::DevMinus) StoreEntry(s, i, EntryBlock(s, e));
    }
}

void Voicemate2Layout::ResetCopies(u32 s) {
    if (m_ws_p == nullptr) return;
    for (u32 g = 0; g < m_groups; ++g)
        for (u32 j = 0; j < 6; ++j) std::memcpy(Slot(GroupSlot(g, 6 * (s + 1) + j)), Slot(GroupSlot(g, j)), m_block_bytes);
    for (u32 t = 0; t < m_form.tableCount; ++t) {
        const u32 base = m_form.tables[t].slotBase;
        std::memcpy(Slot(base + 2 + 2 * s), Slot(base), m_block_bytes);
        std::memcpy(Slot(base + 3 + 2 * s), Slot(base + 1), m_block_bytes);
    }
}

void Voicemate2Layout::NewDevicesNotify() {
    BBMgr_Skip::NewDevicesNotify();
    m_failed = m_placed = 0;
    if (m_refused) return;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        ResetPage(s);
        ResetCopies(s);
    }
}

bool Voicemate2Layout::PlaceSocket(u32 s) {
    u32 x = kRunsStart;
    for (u32 i = 0; i < m_form.runCount; ++i) {
        m_region_blk[s][i] = Run(s, x, m_form.runLen[i]);
        x = m_region_blk[s][i] + m_form.runLen[i];
        if (x > m_form.gapBlock) return false;  // the runs would reach the gap block
    }
    for (u32 g = 0; g < m_groups; ++g) {
        const u32 L = GroupStart(g);
        const u32 A = Run(s, L, 2);
        const u32 B = A + 4 <= L + 68 ? Run(s, A + 2, 2) : m_dev_blocks;
        if (B + 2 > L + 68) return false;  // the pairs would reach the group's block 68
        const u32 C = FirstGood(s, L + 68);
        if (C >= L + kGroupBlocks || FirstGood(s, C + 1) >= L + kGroupBlocks) return false;
        m_lang_blk[s][g][0] = A;
        m_lang_blk[s][g][1] = B;
    }
    return true;
}

void Voicemate2Layout::BuildPage(u32 s) {
    u8* page = m_mgmt_page_p[s];
    ResetPage(s);
    for (u32 i = 0; i < m_form.entryCount; ++i) StoreEntry(s, i, EntryBlock(s, m_form.entries[i]));
    // Each code covers its half with its own four bytes still FF.
    StoreBE32(page + kCode0At, tools_calculate_ecc(page, kHalf1At));
    for (u32 g = 0; g < m_groups; ++g) {
        const u32 L = GroupStart(g), e = kGroupEntry + 6 * g;
        const u32 C = FirstGood(s, L + 68);
        StoreEntry(s, e, m_lang_blk[s][g][0]);
        StoreEntry(s, e + 1, m_lang_blk[s][g][1]);
        StoreEntry(s, e + 2, L + 68);
        StoreEntry(s, e + 5, L + kGroupBlocks);
        StoreEntry(s, e + 3, C);
        StoreEntry(s, e + 4, FirstGood(s, C + 1));
    }
    StoreBE32(page + kCode1At, tools_calculate_ecc(page + kHalf1At, kHalf1At));
    u32 bad[kBadEntries];
    const u32 n = std::min(BadBlockNum[s], kBadEntries);
    for (u32 m = 0; m < n; ++m) bad[m] = m_bad_blk_list[s][m].bad_blk;
    std::sort(bad, bad + n);
    for (u32 m = 0; m < n; ++m) StoreEntry(s, kBadEntry + m, bad[m]);
}

template <class Target>
void Voicemate2Layout::Repoint(u32 s, u32 src, u32 copy, u32 codeCopy, Target target) {
    const u8* from = Slot(src);
    u8* to = Slot(copy);
    u8* code = Slot(codeCopy);
    for (u32 off = 0; off + 4 <= m_block_bytes; off += 4) {
        const u32 v = LoadBE32(from + off);
        if (v == 0xFFFFFFFFu) continue;
        const u32 b = v / m_addr_block;
        if (b >= m_dev_blocks) continue;  // no block of this device: not an address to move
        const u32 p = target(b);
        if (p == kNoBlock || p == b) continue;
        StoreBE32(to + off, v + m_addr_block * (p - b));
        StoreBE32(code + off, tools_calculate_ecc(to + off, 4));
    }
}

int Voicemate2Layout::BadBlocksReadNotify() {
    const int base = BBMgr_Skip::BadBlocksReadNotify();
    if (base != 0 || m_refused) return base;
    int result = 0;
    m_failed = m_placed = 0;
    const u32 room = std::min(kBadEntries, (m_main_bytes - kBadListAt) / 4);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u8 bit = static_cast<u8>(1u << s);
        const bool fits = BadBlockNum[s] <= room;
        if (!fits || !PlaceSocket(s)) {
            ftl::Post(*this,
                      fits ? "The Voicemate2 regions do not fit between the bad blocks on Skt%d"
                           : "Too many bad blocks for the Voicemate2 management page on Skt%d",
                      static_cast<int>(SocketNumChange(s + 1)));
            m_failed = static_cast<u8>(m_failed | bit);
            if (!ftl::FailSocket(*this, s)) result = 1;
            continue;
        }
        m_placed = static_cast<u8>(m_placed | bit);
        BuildPage(s);
        ResetCopies(s);
        for (u32 g = 0; g < m_groups; ++g) {
            for (u32 t = 0; t < 3; ++t)
                Repoint(s, GroupSlot(g, kTableSlots[t]), GroupSlot(g, 6 * (s + 1) + kTableSlots[t]),
                        GroupSlot(g, 6 * (s + 1) + kCodeSlots[t]), [&](u32 b) { return Translate(s, b); });
        }
        for (u32 t = 0; t < m_form.tableCount; ++t) {
            const voicemate2::TableBlock& tb = m_form.tables[t];
            const u32 into = m_region_blk[s][tb.run] + tb.offset;
            Repoint(s, tb.slotBase, tb.slotBase + 2 + 2 * s, tb.slotBase + 3 + 2 * s, [into](u32) { return into; });
        }
    }
    return result;
}

// --- page data -------------------------------------------------------------------------------

void Voicemate2Layout::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (m_refused) {
        mode = DATA_MODE_SET;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        return;
    }
    // The copy slot of socket s for this block, when the block has copies.
    int slotOf = -1;  // slot for socket 0; socket s adds stride x s
    u32 stride = 0;
    for (u32 t = 0; t < m_form.tableCount; ++t) {
        const voicemate2::TableBlock& tb = m_form.tables[t];
        if (blk == tb.logBlk || blk == tb.logBlk + 1) {
            slotOf = static_cast<int>(tb.slotBase + 2 + (blk - tb.logBlk));
            stride = 2;
        }
    }
    if (blk >= m_group0 && blk < m_group0 + kGroupBlocks * m_groups) {
        const u32 g = (blk - m_group0) / kGroupBlocks, q = (blk - m_group0) % kGroupBlocks;
        if (q < 4 || q == 68 || q == 69) {
            slotOf = static_cast<int>(GroupSlot(g, 6 + (q < 4 ? q : q - 64)));
            stride = 6;
        }
    }
    const bool mgmt = (blk == 0 || blk == kRunsStart) && page == 0;
    if (mgmt || slotOf >= 0) {
        mode = DATA_MODE_SET;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
            const u8 bit = static_cast<u8>(1u << s);
            data[s] = nullptr;
            if ((m_placed & bit) == 0 || (m_failed & bit) != 0 || page >= m_pages_per_blk) continue;
            data[s] = mgmt ? m_mgmt_page_p[s]
                           : Slot(static_cast<u32>(slotOf) + stride * s) + static_cast<std::size_t>(page) * m_page_bytes;
        }
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    ftl::LeaveOutUnbuilt(static_cast<u8>(m_placed & ~m_failed), mode, data);
}
