#include "BBMgr_Skip_Avaya.h"

#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BchAvaya.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Avaya";
constexpr const char* kNames[BBMgr_Skip_Avaya::kEntries] = {"boot1", "boot2", "ctrl",  "nvdata", "k0",
                                                            "k1",    "root0", "root1", "AvayaFS"};
constexpr unsigned kSockets = BadBlockMgr::MAX_SOCKET_NUM;
/// The head buffer: four heads and the room the target's buffer has after them.
constexpr std::uint32_t kHeadBuffer = 1812;
}  // namespace

BBMGR_REGISTER_SCHEME(Skip_Avaya, 267, "Skip Avaya", kFile, &BBMgr_Skip_Avaya::Construct)

BadBlockMgr* BBMgr_Skip_Avaya::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_Avaya>(params);
}

void BBMgr_Skip_Avaya::Initialize() {
    BadBlockMgr::Initialize();
    // Missing settings leave their partition unused; a table that is there is checked.
    mpf::PartitionForm form = mpf::QmpForm();
    form.mandatory = false;
    if (mpf::LoadPartitions(*this, form, m_table, kFile, [this] { mpf::DeselectAll(*this); }))
        m_deselected = mpf::SelectGapsAndTail(*this, m_table);
    m_blocksize = m_pages_per_blk * m_mainarea_sz_bytes;
    bbmgr_platform::DebugText("m_blocksize = 0x%X\n", static_cast<unsigned>(m_blocksize));
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, 0, true);
    m_prog_api_p->SectorSelectCommit();

    for (u32 j = 0; j + 1 < m_table.count() && m_table[j + 1].used(); ++j) {
        const mpf::Partition& a = m_table[j];
        const mpf::Partition& b = m_table[j + 1];
        if (b.start == a.end + 1) continue;
        m_prog_api_p->EvtLogPost("BBMgr_Skip_Avaya::Initialize===> Partition table check failed!");
        char text[128];
        std::snprintf(text, sizeof text, "Partition %d start %d not contiguous with Parition %d end %d\n",
                      static_cast<int>(j + 1), static_cast<int>(b.start), static_cast<int>(j), static_cast<int>(a.end));
        m_prog_api_p->EvtLogPost(text);
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        break;
    }

    if (!m_head) {
        if (m_head.allocate(m_prog_api_p, kHeadBuffer)) {
            std::memset(m_head.data(), 0, kHeadBytes * kSockets);
        } else {
            mpf::Raise(*this, 553, __LINE__, kFile, "Not enough host memory for the partition heads (%u bytes)",
                       static_cast<unsigned>(kHeadBuffer));
        }
    }
    if (!m_pages.ready() && m_pages.Take(m_prog_api_p, m_full_page_bytes + 100, kFile, "the partition head pages"))
        m_pages.Fill(0xFF);
}

bool BBMgr_Skip_Avaya::GenerateHead() {
    m_headReady = false;
    if (!m_head) return false;
    std::memset(m_head.data(), 0, kHeadBytes * kSockets);
    for (u32 e = 0; e < kEntries; ++e) {
        if (e < m_table.count() && m_table[e].used()) continue;
        // An unused partition's end would translate beyond the device.
        mpf::Raise(*this, 40, __LINE__, kFile, "The partition head needs partitions 1 to %u: partition %u is not set",
                   static_cast<unsigned>(kEntries), static_cast<unsigned>(e + 1));
        return false;
    }
    // Translations of every start and end the head needs; an error (a block
    // beyond the device) leaves the heads unwritten.
    u32 first[kSockets];
    u32 last[kEntries][kSockets];
    BBMgr_Skip::BlockNumTranslate(m_table[0].start, first);
    for (u32 e = 0; e < kEntries; ++e) BBMgr_Skip::BlockNumTranslate(m_table[e].end, last[e]);
    for (unsigned i = 0; i < kSockets; ++i) {
        bool past = first[i] >= m_dev_blocks;
        for (u32 e = 0; e < kEntries; ++e) past = past || last[e][i] >= m_dev_blocks;
        if (past) return false;  // the translation raised 40 for that socket
    }
    for (unsigned i = 0; i < kSockets; ++i) {
        u8* head = m_head.data() + kHeadBytes * i;
        StoreLE32(head, kMagic);
        StoreLE32(head + 4, kEntries);
        u32 start = first[i] * m_blocksize;
        for (u32 e = 0; e < kEntries; ++e) {
            u8* entry = head + 8 + 28 * e;
            if (e > 0) start += LoadLE32(entry - 28 + 8);  // right after the previous partition's room
            const u32 a = e == 0 ? first[i] : (m_blocksize != 0 ? start / m_blocksize : 0);
            StoreLE32(entry, start);
            StoreLE32(entry + 4, m_table[e].length * m_blocksize);
            StoreLE32(entry + 8, (last[e][i] - a + 1) * m_blocksize);
            std::strncpy(reinterpret_cast<char*>(entry + 12), kNames[e], 16);
        }
    }
    m_headReady = true;
    return true;
}

int BBMgr_Skip_Avaya::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) GenerateHead();
    return result;
}

void BBMgr_Skip_Avaya::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if (blk != 0 || page != 0) return;
    mode = DATA_MODE_SET;
    const u32 main = m_mainarea_sz_bytes;
    const u32 spare = m_full_page_bytes - main;
    for (unsigned i = 0; i < kSockets; ++i) {
        u8* buf = m_pages[i];
        // Without a head for this power-up the page is not written.
        data[i] = m_headReady ? buf : nullptr;
        if (buf == nullptr || !m_headReady) continue;
        std::memset(buf, 0xFF, m_full_page_bytes);
        std::memcpy(buf, m_head.data() + kHeadBytes * i, kHeadBytes);
        buf[main + 1] = 0x85;
        buf[main + 2] = 0x19;
        // A BCH code over each 512-byte quarter; pages too small for quarters of
        // 512 bytes get none (the code would read past the page).
        if (main / 4 < 512 || spare / 4 < 3 + 13) continue;
        for (u32 q = 0; q < 4; ++q) avaya_bch::bch_ecc(buf + q * (main / 4), 512, buf + main + q * (spare / 4) + 3, 13, 8);
    }
}

BBMgr_Skip_Avaya::~BBMgr_Skip_Avaya() {
    m_pages.Release();
    m_head.reset();
}
