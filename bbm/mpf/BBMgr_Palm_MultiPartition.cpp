#include "BBMgr_Palm_MultiPartition.h"

#include <algorithm>
#include <cstdio>

#include "BBMgrPlatform.h"
#include "mpf/PartitionMap.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Palm_MultiPartition";
constexpr BadBlockMgr::u32 kNoBlock = 0xFFFFFFFFu;
}  // namespace

BBMGR_REGISTER_SCHEME(PalmMultiPartition, 93, "Palm MultiPartition", kFile, &BBMgr_PalmMP::Construct)

void BBMgr_PalmMP::Announce(const char* line) { bbmgr_platform::DebugText("%s", line); }

BadBlockMgr* BBMgr_PalmMP::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_PalmMP>(params); }

void BBMgr_PalmMP::Initialize() {
    BadBlockMgr::Initialize();
    const struct {
        const char* name;
        u32* value;
        const char* missing;
    } settings[] = {
        {"PMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB, "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        {"PMP: Tokens Parition MaxBB", &m_dwTokensMaxBB, "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        {"PMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
         "Missed PMP: Tokens Parition Physical Block starts'"},
        {"PMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
         "Missed PMP: OS Image Parition Physical Block starts'"},
    };
    m_layoutValid = false;
    bool read = true;
    for (const auto& s : settings) {
        if (m_prog_api_p->SFValueGet(s.name, s.value)) continue;
        *s.value = 0;
        read = false;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, s.missing);
    }
    const u32 bmb = m_dwBootCodeMaxBB, tmb = m_dwTokensMaxBB, ts = m_dwTokensPhyStartBlock,
              os = m_dwOSImagePhyStartBlock;
    bool valid = read;
    if (valid && bmb > ts) {
        valid = false;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
    }
    // The partitions in order and on the device: without it the reserve ranges
    // below would wrap round.
    if (valid && (os <= ts || os >= m_dev_blocks)) {
        valid = false;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile,
                                 "ERROR: the OS image partition must start after the tokens partition, on the device");
    }
    if (valid && tmb >= os - ts) {
        valid = false;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile,
                                 "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
    }
    if (valid) {
        for (u32 b = ts - bmb; b < ts; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
        for (u32 b = os - tmb; b < os; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
        m_prog_api_p->SectorSelectCommit();
        m_layoutValid = true;
    } else {
        // Nothing may be programmed from a layout the host was told is wrong.
        mpf::DeselectAll(*this);
    }
    bbmgr_platform::DebugText("BBMgr_PalmMP::Initialize ()\n");
    bbmgr_platform::DebugText("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(bmb),
                              static_cast<int>(tmb), static_cast<int>(ts), static_cast<int>(os));
}

BadBlockMgr::u32 BBMgr_PalmMP::NumBlocksProgGet() {
    const u64 room = u64{m_dev_blocks} + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
    const u64 n = room > m_blk_bad_max ? room - m_blk_bad_max : 0;
    return static_cast<u32>(std::min<u64>(m_img_blocks, n));
}

bool BBMgr_PalmMP::IsReserve(u32 log) const {
    const u32 ts = m_dwTokensPhyStartBlock, os = m_dwOSImagePhyStartBlock;
    return (log < ts && log >= ts - m_dwBootCodeMaxBB) || (log < os && log >= os - m_dwTokensMaxBB);
}

BadBlockMgr::u32 BBMgr_PalmMP::TopGoodBlock() {
    const u32 floor = NumBlocksProgGet();
    for (u32 p = m_dev_blocks; p-- > floor;) {
        bool bad = false;
        for (unsigned s = 0; s < MAX_SOCKET_NUM && !bad; ++s) bad = mpf::IsListedBad(*this, s, p);
        if (!bad) return p;
    }
    m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Too many BadBlocks ERROR: Please use another chip to load!");
    // Never a block of the OS image partition for a reserve.
    return kNoBlock;
}

void BBMgr_PalmMP::BlockNumTranslate(u32 log, u32* phys) {
    if (!m_layoutValid || log >= m_dev_blocks) {
        std::fill(phys, phys + MAX_SOCKET_NUM, kNoBlock);
        return;
    }
    if (IsReserve(log)) {
        const u32 p = TopGoodBlock();
        std::fill(phys, phys + MAX_SOCKET_NUM, p);
        return;
    }
    const u32 start = log < m_dwTokensPhyStartBlock ? 0 : log < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                                                          : m_dwOSImagePhyStartBlock;
    BlockNumTranslate_Skip(log, phys, start);
}

int BBMgr_PalmMP::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    if (!m_layoutValid) return 0;
    int result = 0;
    const u32 ts = m_dwTokensPhyStartBlock, os = m_dwOSImagePhyStartBlock;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 boot = ts > 0 ? mpf::CountBad(*this, s, 0, ts - 1) : 0;
        const u32 tokens = mpf::CountBad(*this, s, ts, os - 1);
        const char* format = nullptr;
        u32 count = 0;
        if (boot > m_dwBootCodeMaxBB) {
            format = "There are too many bad blocks#%d in bootcode partition on DUT%d \n";
            count = boot;
        } else if (tokens > m_dwTokensMaxBB) {
            format = "There are too many bad blocks#%d in tokens partition on DUT%d \n";
            count = tokens;
        }
        if (format == nullptr) continue;
        char text[128];
        std::snprintf(text, sizeof text, format, static_cast<int>(count), static_cast<int>(s));
        m_prog_api_p->EvtLogPost(text);
        if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
    }
    return result;
}

BBMgr_PalmMP::~BBMgr_PalmMP() { bbmgr_platform::DebugText("BBMgr_PalmMP: dtor\n"); }
