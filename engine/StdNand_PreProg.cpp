// Pre-programmed blocks: blocks that a scheme needs written before the main
// pass, at physical places it chooses per socket. At the first program after a
// power-up each is programmed and verified from the image (through the scheme's
// page data over a one-block window), taken out of the host's program selection
// so that the main pass leaves it alone, and selected again at power-down.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BadBlockMgr.h"
#include "StdNand.h"
#include "dbgprintf.h"

int StdNand::PreProgVeriBlocks() {
    const int count = m_bb_mgr_p->GetNumBlocksPreProg();
    if (count <= 0) return 0;
    dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    m_bProgPending = false;
    const u32 blockBytes = m_PageBytes * m_PagesPerBlock;
    const char* sizeText = m_FlashProgAPI_p->JobInfoStrGet(18);
    const u64 imageSize = sizeText != nullptr ? std::strtoull(sizeText, nullptr, 10) : 0;
    // The flags were taken for the scheme's count at initialisation, with 5 to spare.
    const int flagEntries = count + 5;

    HostBlock buf(m_FlashProgAPI_p, blockBytes);
    if (buf.get() == nullptr) {
        RaiseError(553, __LINE__, "No Enough Memory!");
        return 6;
    }
    ImagePageInfo win{};
    win.beg_data_p = buf.get();
    win.end_data_p = buf.get() + blockBytes - 1;
    win.num_sectors = 1;
    win.stream_pos = ~u64(0);

    const u32 unitBytes = m_DataWidth / 8u;
    int result = 0;
    for (int i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg() && result == 0; ++i) {
        u32 phys[kSockets] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        const u32 b = m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys);
        char text[96];
        std::snprintf(text, sizeof text, "PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", static_cast<int>(b),
                      static_cast<unsigned>(imageSize));
        Post(text);
        // The sector's place in the image (bus words); a block past the sector table lies past the image.
        const bool known = m_DevSectors_p != nullptr && b < m_DevBlocks;
        const u64 start = known ? m_DevSectors_p[b].StartAddr : ~u64(0) / 2;
        const u64 size = known ? u64(m_DevSectors_p[b].EndAddr) - m_DevSectors_p[b].StartAddr + 1 : 0;
        if (start + size > imageSize) {
            std::memset(buf.get(), 0xFF, blockBytes);
        } else {
            if (!m_FlashProgAPI_p->SectorSelectGet(1, b)) continue;
            u32 offset;
            if (m_DataWidth % 8 == 0) {
                offset = static_cast<u32>(start * unitBytes);
            } else {
                dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
                offset = static_cast<u32>((start / 8) * m_DataWidth);
            }
            u8* dst = buf.get();
            if (m_FlashProgAPI_p->ImageBufGet(offset, &dst, blockBytes) < blockBytes)
                RaiseError(552, __LINE__, "ImageBufGet Failed");
            m_FlashProgAPI_p->SectorSelectSet(1, b, false);
            if (m_pPreProgDeselected != nullptr && i < flagEntries) m_pPreProgDeselected[i] = 1;
        }
        if (m_FlashProgAPI_p->SysEventCheck() != 0) {
            result = 1;
            break;
        }
        win.setBegAddr(u64(b) * blockBytes);
        win.beg_sector = b;
        // A logical number beyond every scheme bound: the scheme's physical blocks stand.
        u32 dieBlk[kSockets] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        u32 die[kSockets] = {0, 0, 0, 0};
        BlockNumTranslate(0xFFFFFFFFu, phys, dieBlk, die);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        result = OnEachDieOf(die, [&] {
            if (ProgramBlock_Std(win, b, dieBlk) != 0) return 6;
            if (VerifyBlock_Std(win, b, dieBlk) != 0) return 11;
            return 0;
        });
    }
    if (result != 0) return result;
    result = ProgStatusCheck();
    if (result != 0) return result;
    SwitchToDie(0, nullptr);
    if (ResetDevice() != 0) return 6;
    CELow();
    return 0;
}

void StdNand::PreProgVeriBlocksFlagRestore() {
    if (m_pPreProgDeselected == nullptr || m_bb_mgr_p == nullptr) return;
    const int count = m_bb_mgr_p->GetNumBlocksPreProg();
    for (int i = 0; i < count; ++i) {
        u32 phys[kSockets] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        const u32 b = m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys);
        if (b < m_ImgBlocks && m_pPreProgDeselected[i] == 1) {
            m_FlashProgAPI_p->SectorSelectSet(1, b, true);
            m_pPreProgDeselected[i] = 0;
        }
    }
}
