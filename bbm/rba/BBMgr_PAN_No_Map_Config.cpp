#include "BBMgr_PAN_No_Map_Config.h"

#include <cstdio>

#include "BBMgrPlatform.h"
#include "rba/ReplacementBlocks.h"
#include "skip/BBMgr_PAN_No_Map.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_PAN_No_Map_Config";
}  // namespace

BBMGR_REGISTER_SCHEME(PanNoMapConfig, 169, "PAN No Map Config style", kFile, &BBMgrPAN_No_Map_Config::Construct)

BadBlockMgr* BBMgrPAN_No_Map_Config::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrPAN_No_Map_Config>(params);
}

void BBMgrPAN_No_Map_Config::Initialize() {
    BadBlockMgr::Initialize();
    m_NumBootBlocks = m_BootReserve = 0;
    for (auto& map : m_BootMap) map.clear();
    // The same boot areas as "PAN No Map style".
    u32 blocks = 0, reserve = 0;
    for (const auto& row : BBMgrPAN_No_Map::findNumBootBlocks) {
        if (row.mainWords != m_page_size || row.pagesPerBlock != m_pages_per_blk) continue;
        blocks = row.blocks;
        reserve = row.reserve;
        break;
    }
    if (blocks == 0) {
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, "Device with these parameters is not found in table");
        return;
    }
    if (blocks > m_dev_blocks) {
        char text[96];
        std::snprintf(text, sizeof text, "Boot Storage Area of %u blocks exceeds the device's %u blocks",
                      static_cast<unsigned>(blocks), static_cast<unsigned>(m_dev_blocks));
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, text);
        return;
    }
    m_NumBootBlocks = blocks;
    m_BootReserve = reserve;
    m_MaxBootBad = reserve;
    u32 allowed = m_MaxBootBad;
    if (m_prog_api_p->SFValueGet("# of Allowable Bad Blocks in Boot Area", &allowed)) m_MaxBootBad = allowed;
    for (auto& map : m_BootMap) {
        map.resize(m_NumBootBlocks);
        for (u32 i = 0; i < m_NumBootBlocks; ++i) map[i] = i;
    }
    for (u32 b = m_NumBootBlocks - m_BootReserve; b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
}

BadBlockMgr::u32 BBMgrPAN_No_Map_Config::NumBlocksProgGet() {
    const u32 data = m_NumBootBlocks - m_BootReserve;
    return m_img_blocks < data ? m_img_blocks : data;
}

void BBMgrPAN_No_Map_Config::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = log < m_BootMap[s].size() ? m_BootMap[s][log] : rba::kNoReplacement;
}

bool BBMgrPAN_No_Map_Config::FailSocket(unsigned s, int& result, const char* text) {
    m_prog_api_p->EvtLogPost(text);
    if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
    return false;
}

int BBMgrPAN_No_Map_Config::BadBlocksReadNotify() {
    // The maps are built whatever the framework's checks answered.
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_BootMap[s].empty()) continue;
        u32 count = 0;
        for (u32 j = 0; j < BadBlockNum[s]; ++j)
            if (m_bad_blk_list[s][j].bad_blk < m_NumBootBlocks) ++count;
        if (count > m_MaxBootBad) {
            char text[96];
            std::snprintf(text, sizeof text, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
                          static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(count));
            FailSocket(s, result, text);
        }
        if (!BuildMap(s)) {
            char text[96];
            std::snprintf(text, sizeof text, "Too many bad blocks in Device: no reserve block left on SKT%d",
                          static_cast<int>(SocketNumChange(s + 1)));
            FailSocket(s, result, text);
        }
    }
    return result;
}

bool BBMgrPAN_No_Map_Config::BuildMap(unsigned s) {
    std::vector<u32>& map = m_BootMap[s];
    for (u32 i = 0; i < map.size(); ++i) map[i] = i;
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = BadBlockNum[s];
    const u32 data = m_NumBootBlocks - m_BootReserve;
    bool placed = true;
    // The list is ascending: entry m is the m-th bad block as long as it lies in the data part.
    for (u32 m = 0; m < n && list[m].bad_blk < data; ++m) {
        const u32 r = rba::NthUnlisted(list, n, m, m_NumBootBlocks - 1, rba::Toward::Down, data, m_NumBootBlocks);
        // Past the reserve the count would land on a data block: no place.
        map[list[m].bad_blk] = r;
        if (r == rba::kNoReplacement) placed = false;
    }
    return placed;
}

BBMgrPAN_No_Map_Config::~BBMgrPAN_No_Map_Config() {
    bbmgr_platform::DebugText("BBMgrPAN_No_Map_Config: dtor\n");
}
