#include "BBMgr_MPF_BTTS.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BchBtss.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MPF_BTTS";

constexpr std::uint8_t kListMagic[4] = {0xBA, 0xDD, 0xB1, 0x0C};
constexpr std::uint16_t kCrcInit = 0x4F4E;

// Status page fields (main-area offsets).
constexpr std::uint32_t kStatusVersionAt = 6;  // 00 01 00 01
constexpr std::uint32_t kStatusZerosAt = 10;   // six 0x00
constexpr std::uint32_t kStatusZeros2At = 1266;  // four 0x00
constexpr std::uint32_t kStatusCrcAt = 2020;   // the CRC of the bytes before it

// Each 512-byte unit's 13 parity bytes go to spare byte 4 + 14 q.
constexpr std::uint32_t kUnits = 4;
constexpr std::uint32_t kUnitBytes = 512;
constexpr std::uint32_t kCodeAt = 4;
constexpr std::uint32_t kCodeStride = 14;
}  // namespace

BBMGR_REGISTER_SCHEME(MPF_BTTS, 237, "Skip MPF BTSS", kFile, &BBMgr_MPF_BTTS::Construct)

BadBlockMgr* BBMgr_MPF_BTTS::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_BTTS>(params); }

void BBMgr_MPF_BTTS::Initialize() {
    BadBlockMgr::Initialize();
    m_file = kFile;
    m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    m_workSpace = nullptr;
    m_workSpaceSize = 0;

    // The pages' layout needs this device's page: refuse any other before a
    // block is selected, so that nothing is programmed from a layout that does not fit.
    const u32 listRoom = (m_mainarea_sz_bytes >= 8 ? m_mainarea_sz_bytes - 8 : 0) / 2;
    if (m_mainarea_sz_bytes < kMainBytes || m_spare_sz_bytes < kSpareBytes) {
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                   "Page of %u main and %u spare bytes not supported: the bad block list and status pages need "
                   "%u and %u",
                   static_cast<unsigned>(m_mainarea_sz_bytes), static_cast<unsigned>(m_spare_sz_bytes),
                   static_cast<unsigned>(kMainBytes), static_cast<unsigned>(kSpareBytes));
    } else if (m_blk_bad_max + 1 > listRoom) {
        // A socket lists up to m_blk_bad_max + 1 blocks; each must fit its page.
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                   "BB: max allowed %u is too high: the bad block list page holds at most %u blocks",
                   static_cast<unsigned>(m_blk_bad_max), static_cast<unsigned>(listRoom));
    } else if (LoadTable(mpf::QmpAttributeForm(), kFile)) {
        mpf::SelectDataOnly(*this, m_table);
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, 0, true);  // the pages of block 0
        m_prog_api_p->SectorSelectCommit();
    }

    void* where = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&where);
    // Two full pages per socket; on this device exactly the minimum.
    const u32 needed = std::max(kWorkSpaceMin, 2 * MAX_SOCKET_NUM * m_page_sz_bytes);
    if (where == nullptr || size < needed) {
        m_prog_api_p->ErrorThrow(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
    } else {
        m_workSpace = static_cast<u8*>(where);
        m_workSpaceSize = size;
    }
    AllocateMaps(kFile);
}

void BBMgr_MPF_BTTS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (blk != 0 || page > kListCopies) {
        PartitionScheme::PageDataGet(blk, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = SocketPage(s, page < kListCopies ? 0 : 1);
}

int BBMgr_MPF_BTTS::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) {
        MapBlocks();
        MapBlockZero();
    }
    if (m_workSpace != nullptr) {
        SetWorkSpace_FF();
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) BuildPages(s);
    }
    return result;
}

void BBMgr_MPF_BTTS::MapBlockZero() {
    if (m_table.refused() || !m_maps.allocated() || m_dev_blocks == 0) return;
    for (u32 j = 0; j < m_table.count(); ++j)
        if (m_table[j].used() && m_table[j].start == 0) return;  // the partition's map places it
    // Block 0 is no partition's: no logical block but 0 can be on it. A socket
    // whose block 0 is bad has failed the framework's checks already.
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        if (!mpf::IsListedBad(*this, s, 0)) m_maps.socket(s)[0] = 0;
}

BadBlockMgr::u8* BBMgr_MPF_BTTS::SocketPage(unsigned s, u32 which) const {
    if (m_workSpace == nullptr || s >= MAX_SOCKET_NUM) return nullptr;
    return m_workSpace + (2 * s + which) * m_page_sz_bytes;
}

BadBlockMgr::u16 BBMgr_MPF_BTTS::CalcCRC(const u8* data, u32 length) {
    return SwapEndian(Crc16Msb8005(data, length, kCrcInit));
}

void BBMgr_MPF_BTTS::PutWordIntoWorkspace(u16 value, u32 offset) {
    if (m_workSpace == nullptr || offset > m_workSpaceSize || m_workSpaceSize - offset < 2) return;
    StoreBE16(m_workSpace + offset, value);
}

void BBMgr_MPF_BTTS::SetWorkSpace_FF() {
    if (m_workSpace != nullptr) std::memset(m_workSpace, 0xFF, m_workSpaceSize);
}

void BBMgr_MPF_BTTS::BuildPages(unsigned s) {
    const u32 list = 2 * s * m_page_sz_bytes;
    const u32 status = list + m_page_sz_bytes;
    // Initialize refuses a count that does not fit the page; never read past the list.
    const u32 n = std::min(BadBlockNum[s], m_blk_bad_max + 1);

    std::memcpy(m_workSpace + list, kListMagic, sizeof kListMagic);
    PutWordIntoWorkspace(static_cast<u16>(n), list + 4);
    for (u32 j = 0; j < n; ++j) PutWordIntoWorkspace(static_cast<u16>(m_bad_blk_list[s][j].bad_blk), list + 6 + 2 * j);
    PutWordIntoWorkspace(CalcCRC(m_workSpace + list, 6 + 2 * n), list + 6 + 2 * n);
    PutCodes(list);

    std::memcpy(m_workSpace + status, "STAT", 4);
    PutWordIntoWorkspace(static_cast<u16>(n), status + 4);
    PutWordIntoWorkspace(0x0001, status + kStatusVersionAt);
    PutWordIntoWorkspace(0x0001, status + kStatusVersionAt + 2);
    std::memset(m_workSpace + status + kStatusZerosAt, 0x00, 6);
    std::memset(m_workSpace + status + kStatusZeros2At, 0x00, 4);
    PutWordIntoWorkspace(CalcCRC(m_workSpace + status, kStatusCrcAt), status + kStatusCrcAt);
    PutCodes(status);
}

void BBMgr_MPF_BTTS::PutCodes(u32 offset) {
    u8* page = m_workSpace + offset;
    u8* spare = page + m_mainarea_sz_bytes;
    for (u32 q = 0; q < kUnits; ++q) {
        codeparams cp{};
        decparams dp{};
        initialize_BCH(&cp, &dp);  // a fresh code context for every unit
        bch_compute_checks(&cp, page + kUnitBytes * q, spare + kCodeAt + kCodeStride * q);
    }
}

BBMgr_MPF_BTTS::~BBMgr_MPF_BTTS() { bbmgr_platform::DebugText("BBMgr_MPF_BTTS: dtor\n"); }
