#include "BBMgr_PAN_No_Map.h"

#include <cstdio>

#include "BBMgrPlatform.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_PAN_No_Map";
}

BBMGR_REGISTER_SCHEME(PanNoMap, 127, "PAN No Map style", kFile, &BBMgrPAN_No_Map::Construct)

const BBMgrPAN_No_Map::BootArea BBMgrPAN_No_Map::findNumBootBlocks[3] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

BBMgrPAN_No_Map::BBMgrPAN_No_Map(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                 u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                 u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                 u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    for (const BootArea& row : findNumBootBlocks) {
        if (row.mainWords != m_page_size || row.pagesPerBlock != m_pages_per_blk) continue;
        N = row.blocks;
        R = row.reserve;
        break;
    }
    if (N == 0) {
        // No boot area: N and R stay 0, there are no maps and nothing is programmed.
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, "Device with these parameters is not found in table");
        return;
    }
    for (auto& map : m_map) {
        map.resize(N);
        for (u32 j = 0; j < N; ++j) map[j] = j;
    }
}

BadBlockMgr* BBMgrPAN_No_Map::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrPAN_No_Map>(params); }

void BBMgrPAN_No_Map::Initialize() {
    BadBlockMgr::Initialize();
    if (N > m_dev_blocks) {
        // A device smaller than the boot area: its blocks would be mapped past
        // the device's end. Nothing is mapped or programmed.
        const unsigned boot = N;
        N = R = 0;
        for (auto& map : m_map) map.clear();
        mpf::RefuseTable(*this, nullptr, 553, __LINE__, kFile,
                         "PAN No Map style: the boot area of %u blocks does not fit a device of %u blocks", boot,
                         static_cast<unsigned>(m_dev_blocks));
        return;
    }
    for (u32 block = N - R; block < m_dev_blocks; ++block) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, block, false);
}

BadBlockMgr::u32 BBMgrPAN_No_Map::NumBlocksProgGet() { return m_img_blocks < N - R ? m_img_blocks : N - R; }

BadBlockMgr::u32 BBMgrPAN_No_Map::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgrPAN_No_Map::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = log < m_map[s].size() ? m_map[s][log] : kNoBlock;
}

int BBMgrPAN_No_Map::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 n = BadBlockNum[s];
        // Every listed bad block counts here, also those above the boot area.
        if (n > R) {
            char text[80];
            std::snprintf(text, sizeof text, "Too many bad blocks in SKT%d (%d bad blks)",
                          static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(n));
            m_prog_api_p->EvtLogPost(text);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
        }
        BuildMap(s);
    }
    return result;
}

void BBMgrPAN_No_Map::BuildMap(u32 s) {
    std::vector<u32>& map = m_map[s];
    for (u32 j = 0; j < map.size(); ++j) map[j] = j;
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = BadBlockNum[s];
    // The list is ascending: the k-th entry is the k-th bad block of the data part
    // as long as it lies below N - R.
    for (u32 k = 0; k < n && list[k].bad_blk < N - R; ++k) {
        // Down from N - 1 - k, passing over the bad blocks at or above f.
        long long f = static_cast<long long>(N) - 1 - k;
        for (u32 i = n; i-- > 0;) {
            const u32 g = list[i].bad_blk;
            if (g < N && g >= f) --f;
        }
        if (f < static_cast<long long>(N - R)) {
            // The reserve is used up: the block gets no place (it would land on
            // a data block) and the engine leaves it out on this socket.
            m_prog_api_p->ErrorThrow(40, __LINE__, kFile, "Too many bad blocks in Device");
            map[list[k].bad_blk] = kNoBlock;
            continue;
        }
        map[list[k].bad_blk] = static_cast<u32>(f);
    }
}

BBMgrPAN_No_Map::~BBMgrPAN_No_Map() { bbmgr_platform::DebugText("BBMgrPAN_No_Map: dtor\n"); }
