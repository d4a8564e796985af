#include "BBMgr_SAM_PocketMory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BchEngine.h"
#include "mpf/ProgramSelection.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_SAM_PocketMory";
constexpr BadBlockMgr::u32 kNone = 0xFFFFFFFFu;

// Context offsets.
constexpr BadBlockMgr::u32 kEntries = 4, kCount = 144, kHalfCount = 150, kTable = 152, kBitmap = 1752,
                           kSlotBytes = 2008, kSlotCode = 140;

bool Bits(BadBlockMgr::u32 v, int from) { return ((v >> from) & 0xFu) != 0; }

}  // namespace

BBMGR_REGISTER_SCHEME(SAM_PocketMory, 111, "Samsung PocketMory Filesystem", kFile,
                      &BBMgr_SAMSUNG_Pocketmory::Construct)

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_SAMSUNG_Pocketmory>(params);
}

void BBMgr_SAMSUNG_Pocketmory::enc_reg(int length, const u8* data, u8* out) {
    bch::T4TimesXPlus1().Encode(data, static_cast<std::size_t>(length), out);
}

bool BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(u32 block, unsigned s) const {
    for (u32 k = 0; k < BadBlockNum[s]; ++k)
        if (m_bad_blk_list[s][k].bad_blk == block) return false;
    return true;
}

bool BBMgr_SAMSUNG_Pocketmory::Refuse(u16 line, const char* text) {
    m_ready = false;
    mpf::RefuseTable(*this, nullptr, 553, line, kFile, "%s", text);
    return false;
}

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    bbmgr_platform::DebugText("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();
    m_ready = false;
    m_mapped = false;
    char name[40];
    const char* fields[4] = {"Start", "End", "Length", "Option"};
    u32* into[4] = {m_pm_start, m_pm_end, m_pm_length, m_pm_option};
    for (int f = 0; f < 4; ++f)
        for (u32 i = 0; i < kParts; ++i) {
            std::snprintf(name, sizeof name, "PocketMory %u %s", static_cast<unsigned>(i + 1), fields[f]);
            if (m_prog_api_p->SFValueGet(name, &into[f][i])) continue;
            // Missing: nothing stays selected, whether or not the host returns from the error.
            mpf::DeselectAll(*this);
            SFValueGetPrivate(name, &into[f][i], __LINE__, kFile);
            return;
        }
    const u32 o1 = m_pm_option[0];
    m_dwTotBankNum = (Bits(o1, 24) ? 2u : 1u) * (Bits(o1, 28) ? 2u : 1u);
    m_planes = Bits(o1, 16) ? 2u : 1u;
    bbmgr_platform::DebugText("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));

    // The layout, checked whole before anything is selected.
    if (m_pages_per_blk <= kSlotPage)
        { Refuse(__LINE__, "PocketMory: blocks of fewer than 127 pages have no page 126 for the context slots"); return; }
    const u32 mainBytes = m_page_sz_bytes - m_spare_sz_bytes;
    if (!((mainBytes == 2048 && m_spare_sz_bytes >= 64) || (mainBytes == 4096 && m_spare_sz_bytes >= 128)))
        { Refuse(__LINE__, "PocketMory: the spare layout serves pages of 2048 + 64 or 4096 + 128 bytes only"); return; }
    for (u32 i = 0; i < kParts; ++i) {
        if (m_pm_end[i] == kNone) m_pm_end[i] = BankBlocks() - 1;  // to the end of the bank
        if (m_pm_end[i] >= m_dev_blocks) { Refuse(__LINE__, "Partition End Address exceeds device size."); return; }
    }
    if (m_pm_end[6] >= BankBlocks())
        { Refuse(__LINE__, "Partition End Address exceeds device size. (partition 7 must end within its bank)"); return; }
    for (u32 i = 0; i < kParts; ++i) {
        const u64 dataEnd = u64{m_pm_start[i]} + m_pm_length[i];
        const u64 next = i + 1 < kParts ? m_pm_start[i + 1] : u64{m_pm_end[6]} + 1;
        if (m_pm_start[i] > m_pm_end[i] + u64{1} || dataEnd > next || dataEnd > u64{m_pm_end[i]} + 1) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "PocketMory: partition %u (start %u, end %u, length %u) is out of order or its data "
                          "reach past its end or the next partition",
                          static_cast<unsigned>(i + 1), static_cast<unsigned>(m_pm_start[i]),
                          static_cast<unsigned>(m_pm_end[i]), static_cast<unsigned>(m_pm_length[i]));
            Refuse(__LINE__, text);
            return;
        }
    }
    if (m_pm_start[5] - m_pm_start[4] > 2 * kSlots || m_pm_start[5] == m_pm_start[4])
        { Refuse(__LINE__, "PocketMory: the context partition 5 must span 1 to 8 blocks (four slots)"); return; }
    if (m_pm_start[6] - m_pm_start[5] > kTableEntries)
        { Refuse(__LINE__, "PocketMory: the reserved area is longer than the context's 800 table entries"); return; }

    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        m_bank_log_base[b] = b * (m_pm_end[6] + 1);
        m_bank_phys_base[b] = b * BankBlocks();
    }
    // Pads: the blocks before each partition's start not covered by the previous one's data; the tail of 7.
    m_dwPad[0] = m_pm_start[0];
    for (u32 i = 1; i < 6; ++i) m_dwPad[i] = m_pm_start[i] - (m_pm_start[i - 1] + m_pm_length[i - 1]);
    m_dwPad[6] = m_pm_end[6] - (m_pm_start[6] + m_pm_length[6]) + 1;

    const u32 last = std::min(m_img_blocks, m_dev_blocks);
    auto sel = [&](u32 blk, bool on) {
        if (blk < last) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, blk, on);
    };
    for (u32 i = kParts; i-- > 0;) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            const u32 lb = m_bank_log_base[b];
            bbmgr_platform::DebugText("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(b),
                                      static_cast<int>(lb), static_cast<int>(i), static_cast<int>(m_dwPad[i]));
            if (i == 6) {
                for (u32 x = m_pm_start[6] + m_pm_length[6]; x <= m_pm_end[6]; ++x) sel(lb + x, false);
            } else {
                for (u32 x = m_pm_start[i] - m_dwPad[i]; x < m_pm_start[i]; ++x) sel(lb + x, false);
            }
            sel(lb + m_pm_start[4], true);
        }
        // The system blocks, which carry the slot page (a pad may have covered them).
        for (u32 b = 0; b < m_dwTotBankNum; ++b) sel(m_bank_log_base[b], true);
    }
    m_prog_api_p->SectorSelectCommit();

    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_blk_map[s].allocate(m_prog_api_p, m_dev_blocks) ||
            !m_vfl_cxt[s].allocate(m_prog_api_p, kMaxBanks * kCxtBytes)) {
            Refuse(__LINE__, "PocketMory: not enough host memory for the block maps and contexts");
            return;
        }
        std::fill(m_blk_map[s].data(), m_blk_map[s].data() + m_dev_blocks, kNone);
        std::memset(m_vfl_cxt[s].data(), 0xFF, kMaxBanks * kCxtBytes);
        m_page_buf[s].reset(new (std::nothrow) u8[m_page_sz_bytes]);
        if (!m_page_buf[s]) {
            Refuse(__LINE__, "PocketMory: not enough memory for the page buffers");
            return;
        }
    }
    m_ready = true;
}

const BadBlockMgr::u8* BBMgr_SAMSUNG_Pocketmory::Context(unsigned s, u32 b) const {
    if (!m_mapped || s >= MAX_SOCKET_NUM || b >= m_dwTotBankNum || !m_vfl_cxt[s]) return nullptr;
    return m_vfl_cxt[s].data() + b * kCxtBytes;
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs(unsigned s, u32 b) {
    u8* c = m_vfl_cxt[s].data() + b * kCxtBytes;
    const u32 pb = m_bank_phys_base[b];
    auto bad = [&](u32 x) { return !CheckInitialBad(pb + x, s); };
    std::memset(c, 0xFF, kCxtBytes);
    StoreLE32(c, b);
    for (u32 k = 0; k < 10; ++k) StoreLE16(c + kEntries + 2 * k, static_cast<u16>(m_pm_start[6] / m_planes + k));
    StoreLE16(c + 134, 0);
    StoreLE32(c + 136, 0xFFFFFFFFu);
    StoreLE32(c + kSlotCode, 3);
    std::memset(c + 146, 0, 4);
    std::memset(c + kTable, 0, 2 * kTableEntries);
    std::memset(c + kSlotBytes, 0, kSlots);
    u32 count = 0;
    auto entry = [&](u32 n, u16 v) { StoreLE16(c + kTable + 2 * n, v); };
    auto record = [&](u32& n, u32 x) {
        if (n < kTableEntries) entry(n, static_cast<u16>(x));
        ++n;
        ++count;
        c[kBitmap + (x >> 6)] &= static_cast<u8>(~(1u << (7 - ((x >> 3) & 7))));
    };
    for (u32 x = m_pm_start[5]; x < m_pm_start[6]; ++x) {
        const bool isBad = bad(x);
        entry(x - m_pm_start[5], isBad ? 0xFFFF : 0);
        count += isBad;
    }
    u32 n = 0;
    for (u32 x = m_pm_start[3]; x < m_pm_start[4]; ++x)
        if (bad(x)) record(n, x);
    // A slot stands for the blocks S_5 + 2a and S_5 + 2a + 1 (one in each plane on two-plane devices); it is bad
    // when either of them is, and absent past the partition.
    for (u32 a = 0; a < kSlots; ++a) {
        bool slotBad = SlotBlock(a) >= m_pm_start[5];
        for (u32 x = SlotBlock(a); x < SlotBlock(a) + 2 && x < m_pm_start[5]; ++x) slotBad = slotBad || bad(x);
        c[kSlotBytes + a] = slotBad ? 1 : 0;
        count += slotBad && SlotBlock(a) < m_pm_start[5];
    }
    for (u32 x = m_pm_start[6]; x < BankBlocks(); ++x)
        if (bad(x)) record(n, x);
    StoreLE16(c + kCount, static_cast<u16>(count));
    StoreLE16(c + kHalfCount, static_cast<u16>(m_planes == 1 ? count : (count + 1) / 2));
}

bool BBMgr_SAMSUNG_Pocketmory::FailSocket(unsigned s, const char* format, u32 value) {
    char text[120];
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
    m_prog_api_p->EvtLogPost(text);
    return m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

bool BBMgr_SAMSUNG_Pocketmory::MapBlocks(unsigned s) {
    u32* map = m_blk_map[s].data();
    std::fill(map, map + m_dev_blocks, kNone);
    const u32* S = m_pm_start;
    const u32* E = m_pm_end;
    const u32* L = m_pm_length;
    const u32 dut = SocketNumChange(s + 1);
    std::vector<bool> fixed(m_dev_blocks, false);  // entries placed by a rule, kept over the identity
    auto place = [&](u32 log, u32 phys) {
        if (log < m_dev_blocks) {
            map[log] = phys;
            fixed[log] = true;
        }
    };
    bool ok = true;
    for (u32 b = 0; b < m_dwTotBankNum && ok; ++b) {
        const u32 lb = m_bank_log_base[b], pb = m_bank_phys_base[b];
        auto good = [&](u32 x) { return CheckInitialBad(pb + x, s); };
        auto badIn = [&](u32 from, u32 to) {
            u32 n = 0;
            for (u32 x = from; x <= to; ++x) n += !good(x);
            return n;
        };
        // Identity within the bank's logical span.
        for (u32 k = 0; k <= E[6]; ++k)
            if (lb + k < m_dev_blocks && !fixed[lb + k]) map[lb + k] = pb + k;
        // Spare blocks of the TOC and of the reserved area (the layout checks keep E_i + 1 >= S_i + L_i).
        if (u64{badIn(S[1], E[1])} + L[1] > u64{E[1]} + 1 - S[1])
            FailSocket(s, "Not enough blocks in TOC on DUT%d \n", dut);
        if (u64{badIn(S[3], E[3])} + badIn(S[6], E[6]) + S[5] > E[5])
            FailSocket(s, "Not enough blocks in VFS reserved area on DUT%d \n", dut);
        // TOC: its first good block.
        for (u32 x = S[1]; x <= E[1]; ++x)
            if (good(x)) {
                place(lb + S[1], pb + x);
                break;
            }
        // Paired blocks: every pair of logical blocks on the next pair of good blocks, all within the partition.
        u32 l = S[2];
        for (u32 x = S[2]; x + 1 <= E[2] && l < S[2] + L[2]; x += 2)
            if (good(x) && good(x + 1)) {
                place(lb + l, pb + x);
                place(lb + l + 1, pb + x + 1);
                l += 2;
            }
        for (u32 k = l; k <= E[2]; ++k) place(lb + k, kNone);
        if (l < S[2] + L[2]) {
            FailSocket(s, "Not enough blocks in paired block area on DUT%d \n", dut);
            ok = false;
        }
        // Partitions 4 and 7: a bad block on the reserved block of its table entry.
        const u8* c = m_vfl_cxt[s].data() + b * kCxtBytes;
        for (u32 part : {3u, 6u}) {
            for (u32 x = S[part]; x < S[part] + L[part]; ++x) {
                if (good(x)) {
                    place(lb + x, pb + x);
                    continue;
                }
                u32 n = 0;
                while (n < kTableEntries && (c[kTable + 2 * n] | (c[kTable + 2 * n + 1] << 8)) != static_cast<int>(x)) ++n;
                const u32 rep = S[5] + n;
                if (n < kTableEntries && rep < S[6] && good(rep)) {
                    place(lb + x, pb + rep);
                } else {
                    place(lb + x, kNone);
                    FailSocket(s, "Not enough blocks in VFS reserved area on DUT%d \n", dut);
                    ok = false;
                }
            }
        }
        // Context block: the first good slot; the other blocks of the partition hold nothing.
        for (u32 x = S[4]; x < S[5]; ++x) place(lb + x, kNone);
        u8* cx = m_vfl_cxt[s].data() + b * kCxtBytes;
        u32 a = 0;
        while (a < kSlots && cx[kSlotBytes + a] != 0) ++a;
        if (a == kSlots) {
            FailSocket(s, "No good VFL context block on DUT%d \n", dut);
            ok = false;
        } else {
            place(lb + S[4], pb + SlotBlock(a));
            StoreLE32(cx + kSlotCode, (a + 3) & 3);
        }
    }
    // No physical block twice and nothing on a bad block: a rule's placement wins over the identity.
    std::vector<bool> taken(m_dev_blocks, false);
    for (u32 log = 0; log < m_dev_blocks; ++log)
        if (fixed[log] && map[log] != kNone) taken[map[log]] = true;
    for (u32 log = 0; log < m_dev_blocks; ++log) {
        if (fixed[log] || map[log] == kNone) continue;
        if (map[log] >= m_dev_blocks || taken[map[log]] || !CheckInitialBad(map[log], s)) map[log] = kNone;
        else taken[map[log]] = true;
    }
    return ok;
}

int BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    m_mapped = false;
    if (!m_ready) return 0;
    int result = 0;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            if (CheckInitialBad(m_bank_phys_base[b], s)) continue;
            char text[96];
            std::snprintf(text, sizeof text, "System block is bad, %d bad block in socket %d \n",
                          static_cast<int>(m_bank_phys_base[b]), static_cast<int>(SocketNumChange(s + 1)));
            m_prog_api_p->EvtLogPost(text);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
        }
    }
    if (result != 0) return result;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u32 b = 0; b < m_dwTotBankNum; ++b) MakeVFLCxtLs(s, b);
    m_mapped = true;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) MapBlocks(s);
    return 0;
}

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = m_mapped && log < m_dev_blocks && m_blk_map[s] ? m_blk_map[s][log] : kNone;
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const u8* main, u8* spare, int flag) const {
    const u32 mainBytes = m_page_sz_bytes - m_spare_sz_bytes;
    std::memset(spare, 0xFF, m_spare_sz_bytes);
    spare[1] = 0x00;
    u32 sectors, first, tail;
    if (mainBytes == 2048) {
        sectors = 4, first = 16, tail = 48;
    } else if (mainBytes == 4096) {
        sectors = 8, first = 24, tail = 88;
    } else {
        return;
    }
    spare[8] = flag == 1 ? 0x00 : 0xFF;
    for (u32 i = 0; i < sectors; ++i) {
        enc_reg(512, main + 512 * i, spare + first + 8 * i);
        spare[first + 8 * i + 7] = 0x00;
    }
    u8 block[512];
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, spare + 4, tail - 4);
    enc_reg(512, block, spare + tail);
    spare[tail + 7] = 0x00;
    std::memcpy(spare + tail + 8, spare + tail, 8);
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if (data[0] == nullptr) return;  // the page was refused
    const u32 mainBytes = m_page_sz_bytes - m_spare_sz_bytes;
    if (m_mapped) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            const bool slots = blk == m_bank_log_base[b] && page == kSlotPage;
            const bool cxt = blk == m_bank_log_base[b] + m_pm_start[4] && page == 0;
            if (!slots && !cxt) continue;
            mode = DATA_MODE_SET;
            for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
                u8* p = m_page_buf[s].get();
                const u8* c = m_vfl_cxt[s].data() + b * kCxtBytes;
                if (slots) {
                    std::memset(p, 0xFF, mainBytes);
                    std::memcpy(p, c + kSlotBytes, kSlots);
                } else {
                    std::memset(p, 0x00, mainBytes);
                    std::memcpy(p, c, kCxtBytes);
                }
                MakeSpareData(p, p + mainBytes, cxt ? 1 : 0);
                data[s] = p;
            }
            return;
        }
    }
    if (std::all_of(data[0], data[0] + m_page_sz_bytes, [](u8 v) { return v == 0xFF; })) {
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    }
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_blk_map[s].reset();
        m_vfl_cxt[s].reset();
        m_page_buf[s].reset();
    }
    bbmgr_platform::DebugText("BBMgr_SAMSUNG_Pocketmory: dtor\n");
}
