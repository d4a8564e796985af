#include "QualcommEfs.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "BBMgrPlatform.h"
#include "mpf/ProgramSelection.h"

void QualcommEfsScheme::Initialize() {
    BadBlockMgr::Initialize();
    const char* file = m_variant->file;
    // A missing setting keeps its default.
    m_prog_api_p->SFValueGet(m_devStartName, &m_dev_fs_start);
    m_prog_api_p->SFValueGet(m_imgStartName, &m_img_fs_start);
    m_prog_api_p->SFValueGet(m_bootSizeName, &m_boot_size);
    const u32 b = m_boot_size, i = m_img_fs_start, d = m_dev_fs_start;

    m_layoutValid = false;
    if (b > m_dev_blocks || i >= m_dev_blocks || d >= m_dev_blocks) {
        mpf::Raise(*this, 553, __LINE__, file,
                   "EFS settings past the device: boot size %u, image FS start %u, device FS start %u (%u blocks)",
                   b, i, d, m_dev_blocks);
    } else if (d < b) {
        mpf::Raise(*this, 553, __LINE__, file, "Device FS start %u is below the Boot/Code Partition Size %u.", d, b);
    } else {
        m_layoutValid = true;
        if (i > d) {
            m_prog_api_p->ErrorThrow(553, __LINE__, file, "Device FS start is less than the Image FS start.");
        } else {
            m_fs_padding = d - b;
        }
    }
    m_efs_map.allocate(*this, m_dev_blocks, file);
    if (!m_layoutValid) {
        // Nothing may be programmed from settings the host was told are wrong.
        mpf::DeselectAll(*this);
        return;
    }
    for (u32 blk = b; blk < i; ++blk) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, blk, false);
}

std::string QualcommEfsScheme::CheckSocket(unsigned s) const {
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    const u32 d = m_dev_fs_start;
    char text[160];
    switch (m_variant->check) {
        case EfsCheck::StartGoodAndPaddingBelow:
            if (mpf::IsListedBad(*this, s, d)) {
                std::snprintf(text, sizeof text, "Device FS Start block is bad on DUT %d.", dut);
                return text;
            }
            if (d > 0 && mpf::CountBad(*this, s, 0, d - 1) > m_fs_padding) break;
            return {};
        case EfsCheck::PaddingUpToStart:
            if (mpf::CountBad(*this, s, 0, d) > m_fs_padding) break;
            return {};
        case EfsCheck::TotalWithinPadding:
            if (BadBlockNum[s] > m_fs_padding) {
                std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                              static_cast<int>(BadBlockNum[s]), dut);
                return text;
            }
            return {};
    }
    std::snprintf(text, sizeof text,
                  "There are too many bad blocks before the FS start on the device need:%d blocks of padding on "
                  "DUT%d \n",
                  static_cast<int>(m_fs_padding), dut);
    return text;
}

int QualcommEfsScheme::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    int result = 0;
    if (m_layoutValid) {
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            const std::string text = CheckSocket(s);
            if (text.empty()) continue;
            m_prog_api_p->EvtLogPost(text.c_str());
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
        }
    }
    if (result == 0) MapBlocks();
    return result;
}

void QualcommEfsScheme::MapBlocks() {
    if (!m_efs_map.allocated()) return;
    const u32 blocks = m_efs_map.blocks();
    const u32 b = m_boot_size, i = m_img_fs_start, d = m_dev_fs_start;
    const u32 n = NumBlocksProgGet();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_efs_map.socket(s);
        std::fill(map, map + blocks, mpf::kNoBlock);
        if (!m_layoutValid) continue;
        // The boot partition, and the gap after it, stay below D; the EFS
        // area stays on the device.
        if (b > 0) mpf::MapSkipRun(*this, s, mpf::SkipRun{0, b - 1, 0, 0, d - 1}, map);
        if (m_variant->mapsGap && i > b) {
            const u32 from = b == 0 ? 0 : (map[b - 1] == mpf::kNoBlock ? d : map[b - 1] + 1);
            if (from < d) mpf::MapSkipRun(*this, s, mpf::SkipRun{b, i - 1, from, from, d - 1}, map);
            for (u32 blk = b; blk < i; ++blk)
                if (map[blk] == mpf::kNoBlock) m_prog_api_p->SectorSelectSet(SECTOR_SEL_ERASE, blk, false);
        }
        const u32 efs = std::max(b, i);
        if (efs < n) mpf::MapSkipRun(*this, s, mpf::SkipRun{efs, n - 1, d, d, m_dev_blocks - 1}, map);
    }
}
