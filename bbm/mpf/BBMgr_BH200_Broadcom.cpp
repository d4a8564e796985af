#include "BBMgr_BH200_Broadcom.h"

#include <algorithm>

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_BH200_Broadcom";
constexpr BadBlockMgr::u32 kWindowXor = 0x1FC00000u;
constexpr BadBlockMgr::u32 kWindowBytes = 0x20000000u;  ///< the target window the remapping covers
}  // namespace

BBMGR_REGISTER_SCHEME(BH200_Broadcom, 86, "BroadCom XOR Remapping", kFile, &BBMgr_BH200_Broadcom::Construct)

BadBlockMgr* BBMgr_BH200_Broadcom::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_BH200_Broadcom>(params);
}

BBMgr_BH200_Broadcom::u32 BBMgr_BH200_Broadcom::StartOffsetFor(u64 deviceBytes) {
    if (deviceBytes <= 0x8000000u) return 0x18000000u;
    if (deviceBytes <= 0x10000000u) return 0x10000000u;
    return 0;
}

// Both in unsigned 32-bit arithmetic, as the target's own address decoder has it.
BBMgr_BH200_Broadcom::u32 BBMgr_BH200_Broadcom::TargetBlock(u32 b) const {
    const u32 bytes = BlockBytes();
    return bytes == 0 ? 0 : (((b * bytes) ^ kWindowXor) - m_dwStartOffset) / bytes;
}
BBMgr_BH200_Broadcom::u32 BBMgr_BH200_Broadcom::DeviceBlock(u32 x) const {
    const u32 bytes = BlockBytes();
    return bytes == 0 ? 0 : ((x * bytes + m_dwStartOffset) ^ kWindowXor) / bytes;
}

void BBMgr_BH200_Broadcom::ComputeStartOffset() {
    m_dwStartOffset = StartOffsetFor(u64{BlockBytes()} * m_dev_blocks);
}

void BBMgr_BH200_Broadcom::Initialize() {
    BadBlockMgr::Initialize();
    m_file = kFile;
    m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    const bool usable = LoadTable(mpf::QmpForm(), kFile);
    ComputeStartOffset();
    bbmgr_platform::DebugText("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks),
                              m_dwStartOffset);
    if (usable) m_deselected = mpf::SelectGapsAndTail(*this, m_table);
    AllocateMaps(kFile);
    // One entry more than the allowance: the framework's lists hold that many.
    for (auto& list : m_remapped) {
        if (list) continue;
        if (!list.allocate(m_prog_api_p, m_blk_bad_max + 1)) {
            mpf::Raise(*this, 553, __LINE__, kFile, "Not enough host memory for the remapped bad block lists");
            break;
        }
    }
}

int BBMgr_BH200_Broadcom::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    ComputeStartOffset();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_remappedNum[s] = 0;
        if (!m_remapped[s] || m_bad_blk_list[s] == nullptr) continue;
        const u32 n = std::min(BadBlockNum[s], m_remapped[s].size());
        for (u32 k = 0; k < n; ++k) m_remapped[s][k] = BadBlkTable{TargetBlock(m_bad_blk_list[s][k].bad_blk), 0};
        // The shared walk expects an ascending list; the remapping reorders it.
        std::sort(m_remapped[s].data(), m_remapped[s].data() + n,
                  [](const BadBlkTable& a, const BadBlkTable& b) { return a.bad_blk < b.bad_blk; });
        m_remappedNum[s] = n;
    }
    MapInTargetNumbering();
    return 0;
}

void BBMgr_BH200_Broadcom::MapInTargetNumbering() {
    if (!maps().allocated()) return;
    // The shared map builder reads the framework's lists: it is given the
    // remapped ones for the build and the socket's own back on every exit.
    BadBlkTable* own[MAX_SOCKET_NUM];
    u32 ownNum[MAX_SOCKET_NUM];
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        own[s] = m_bad_blk_list[s];
        ownNum[s] = BadBlockNum[s];
        m_bad_blk_list[s] = m_remapped[s] ? m_remapped[s].data() : nullptr;
        BadBlockNum[s] = m_remappedNum[s];
    }
    struct Restore {
        BBMgr_BH200_Broadcom& self;
        BadBlkTable** own;
        u32* ownNum;
        ~Restore() {
            for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
                self.m_bad_blk_list[s] = own[s];
                self.BadBlockNum[s] = ownNum[s];
            }
        }
    } restore{*this, own, ownNum};

    // A partition that starts beyond the window the remapping covers is left
    // without blocks: where the target expects it is open.
    const u32 windowBlocks = BlockBytes() == 0 ? 0 : kWindowBytes / BlockBytes();
    m_mapRules.walk = [this, windowBlocks](unsigned s, u32, const mpf::Partition& p, u32* map) {
        if (p.start >= windowBlocks) return;
        mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, p.end, p.start, p.start, p.end}, map);
    };
    MapBlocks();

    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_maps.socket(s);
        for (u32 b = 0; b < m_maps.blocks(); ++b) {
            if (map[b] == mpf::kNoBlock) continue;
            const u32 d = DeviceBlock(map[b]);
            // On a device that is not a whole window the turn-back can leave it.
            map[b] = d < m_dev_blocks ? d : mpf::kNoBlock;
        }
    }
}

std::vector<BBMgr_BH200_Broadcom::u32> BBMgr_BH200_Broadcom::RemappedBad(unsigned s) const {
    std::vector<u32> out;
    for (u32 k = 0; k < m_remappedNum[s]; ++k) out.push_back(m_remapped[s][k].bad_blk);
    return out;
}

BBMgr_BH200_Broadcom::~BBMgr_BH200_Broadcom() {
    bbmgr_platform::DebugText("BBMgr_BH200_Broadcom: dtor\n");
    for (auto& list : m_remapped) list.reset();
}
