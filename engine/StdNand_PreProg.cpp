// Pre-programmed blocks: blocks that a scheme needs written before the main
// pass, at physical places it chooses per socket. At the first program after a
// power-up each is programmed and verified from the image (through the scheme's
// page data over a one-block window), taken out of the host's program selection
// so that the main pass leaves it alone, and selected again at power-down.
#include <algorithm>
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
    PreProgFlagsReserve(static_cast<u32>(count) + 5);
    const u32 blockBytes = m_PageBytes * m_PagesPerBlock;
    // Without the image size no block can be told inside or past the image:
    // programming them all as erased would lose the image's data silently.
    const char* sizeText = m_FlashProgAPI_p->JobInfoStrGet(18);
    if (sizeText == nullptr) {
        RaiseError(553, __LINE__, "User data image size not available: no block pre-programmed");
        return 6;
    }
    const u64 imageSize = std::strtoull(sizeText, nullptr, 10);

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

    // Sector addresses count bus words; the image size counts bytes.
    const bool oddWidth = m_DataWidth % 8 != 0;
    const auto toBytes = [&](u64 words) { return oddWidth ? (words / 8) * m_DataWidth : words * (m_DataWidth / 8u); };
    int result = 0;
    for (int i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg() && result == 0; ++i) {
        u32 phys[kSockets] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        const u32 b = m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys);
        char text[96];
        std::snprintf(text, sizeof text, "PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", static_cast<int>(b),
                      static_cast<unsigned>(imageSize));
        Post(text);
        // The sector's place in the image; a block past the sector table lies past the image.
        const bool known = m_DevSectors_p != nullptr && b < m_DevBlocks;
        const u64 start = known ? toBytes(m_DevSectors_p[b].StartAddr) : ~u64(0) / 2;
        if (start >= imageSize) {
            std::memset(buf.get(), 0xFF, blockBytes);
            // Out of the main pass too, until power-down: a host window that covers
            // the device would program it a second time.
            if (m_FlashProgAPI_p->SectorSelectGet(1, b)) {
                m_FlashProgAPI_p->SectorSelectSet(1, b, false);
                if (m_pPreProgDeselected != nullptr && static_cast<u32>(i) < m_PreProgDeselectedEntries)
                    m_pPreProgDeselected[i] = 1;
            }
        } else {
            if (!m_FlashProgAPI_p->SectorSelectGet(1, b)) continue;
            if (oddWidth)
                dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
            // A block that straddles the image's end holds the image's tail, then erased bytes.
            const u32 inImage = static_cast<u32>(std::min<u64>(blockBytes, imageSize - start));
            std::memset(buf.get() + inImage, 0xFF, blockBytes - inImage);
            u8* dst = buf.get();
            if (m_FlashProgAPI_p->ImageBufGet(static_cast<u32>(start), &dst, inImage) < inImage) {
                RaiseError(552, __LINE__, "ImageBufGet Failed");
                result = 6;
                break;
            }
            m_FlashProgAPI_p->SectorSelectSet(1, b, false);
            // A block beyond the flag table (no memory to grow it) gets no flag.
            if (m_pPreProgDeselected != nullptr && static_cast<u32>(i) < m_PreProgDeselectedEntries)
                m_pPreProgDeselected[i] = 1;
        }
        if (m_FlashProgAPI_p->SysEventCheck() != 0) {
            result = 1;
            break;
        }
        win.setBegAddr(u64(b) * blockBytes);
        win.beg_sector = b;
        // A logical number beyond every scheme bound: the scheme's physical blocks stand.
        BlockPlace at = PlaceBlock(0xFFFFFFFFu, phys);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        result = OnEachDieOf(at, [&] {
            if (ProgramBlock_Std(win, b, at.dieBlk) != 0) return 6;
            // The block's last page may still be programming: its status first, so that
            // a failure there is that page's program failure, not a verify failure.
            if (CollectPendingProgram(at.dieBlk) != 0) return 6;
            if (VerifyBlock_Std(win, b, at.dieBlk) != 0) return 11;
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

// The flags were taken for the scheme's count at initialisation; a scheme that
// names more blocks now gets a larger table, so that each block taken out of the
// selection is put back at power-down.
void StdNand::PreProgFlagsReserve(u32 entries) {
    if (entries <= m_PreProgDeselectedEntries) return;
    u8* grown = static_cast<u8*>(m_FlashProgAPI_p->MemAlloc(entries));
    if (grown == nullptr) {
        RaiseError(553, __LINE__, "No enough memory for m_pPreProgDeselected");
        return;
    }
    std::memset(grown, 0, entries);
    if (m_pPreProgDeselected != nullptr) {
        std::memcpy(grown, m_pPreProgDeselected, m_PreProgDeselectedEntries);
        m_FlashProgAPI_p->MemFree(m_pPreProgDeselected);
    }
    m_pPreProgDeselected = grown;
    m_PreProgDeselectedEntries = entries;
}

void StdNand::PreProgVeriBlocksFlagRestore() {
    if (m_pPreProgDeselected == nullptr || m_bb_mgr_p == nullptr) return;
    const int count = m_bb_mgr_p->GetNumBlocksPreProg();
    for (int i = 0; i < count && static_cast<u32>(i) < m_PreProgDeselectedEntries; ++i) {
        u32 phys[kSockets] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        const u32 b = m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys);
        if (b < m_ImgBlocks && m_pPreProgDeselected[i] == 1) {
            m_FlashProgAPI_p->SectorSelectSet(1, b, true);
            m_pPreProgDeselected[i] = 0;
        }
    }
}
