// Program and verify through the Quick-Lance streaming engine.
//
// The image need not pass through the controller's memory: the streaming engine
// loads it from the host's mass storage in 512-byte units into the FPGA's page
// RAM, used as a ring, and the sequencer programs or compares each page from
// there. The stream carries the window page after page, so every page of the
// window is taken from it in order whether the page is programmed or not: a
// block the host did not select and the blocks past the scheme's block count
// are read through as well (the latter at the end, when the pass started at a
// new stream position). Pages with per-socket data go out through the
// processor, as on the sequencer path.
//
// Failures go straight to the host's failure report, with the page's own
// address. A pass at a new stream position streams the whole window whatever
// the host answers, and ends with the failure code when the host asked to stop.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "dbgprintf.h"
#include "hw/Bus.h"

namespace {
constexpr std::uint8_t kPseudoFill = 0xDE;
constexpr int kStreamUnit = 512;
constexpr int kBufferBytes = 0x2000;
}  // namespace

int StdNand::QL_Seek(u64 pos, int& fill, int& required, int& /*spare*/, u32& ramAddr) {
    m_NandAPI_p->SD_MassStorageWaitDone();
    u64 state = 0, cur = 0, extra = 0;
    m_FlashProgAPI_p->MassStorageCtrl(1, &state, &cur, &extra);
    if (state != 1) {
        RaiseError(552, __LINE__, nullptr);
        return 0;
    }
    if (cur != pos) {
        dbgprintf("StdNand::PV_QL: runnning Seek\n");
        u64 one = 1, at = pos, zero = 0;
        if (!m_FlashProgAPI_p->MassStorageCtrl(3, &one, &at, &zero)) {
            RaiseError(689, __LINE__, nullptr);
            return 0;
        }
    }
    // The engine has preloaded one buffer from the position on.
    fill = kBufferBytes;
    required = 0;
    ramAddr = 0;
    if (m_NandAPI_p->QL_MassStorageGetCurrentBRAMBuffer() == 1) {
        fill += kBufferBytes;
        required += kBufferBytes;
        ramAddr += kBufferBytes;
    }
    m_NandAPI_p->SD_MassStorageWaitDone();
    m_NandAPI_p->QL_MassStorageSetAddrWrapMode(1);
    m_NandAPI_p->QL_MassStorageSetBRAMAddr(static_cast<u32>(fill));
    return 1;
}

int StdNand::PV_QL(ImagePageInfo& img, DEV_OP_E op) {
    if (op != PROGRAM && op != VERIFY) {
        RaiseError(32, __LINE__, nullptr);
        return 6;
    }
    const int failCode = op == PROGRAM ? 6 : 11;
    const char* const label = op == PROGRAM ? "Program" : "Verify ";
    const u32 firstBlk = img.beg_sector;
    const u32* curOp = m_FlashProgAPI_p->CurOpPtrGet();
    const u32 limit = (curOp != nullptr && *curOp == HostOp::READ) ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    const u64 windowEnd = u64(firstBlk) + img.num_sectors;
    const u64 end = std::min<u64>(windowEnd, limit);
    dbgprintf("StdNand::PV_QL runs blk %d to %d\n", static_cast<int>(firstBlk), static_cast<int>(end) - 1);

    const u64 pos = img.stream_pos == ~u64(0) ? img.begAddr() : img.stream_pos;
    const bool newPos = pos != m_QLStreamPos;
    int fill = 0, required = 0, spare = 0;
    u32 ramAddr = 0;
    int result = 0;
    // A stream that cannot be positioned gives no page of this window.
    const bool positioned = QL_Seek(pos, fill, required, spare, ramAddr) == 1;
    if (!positioned) result = failCode;

    // Page RAM levels: `required` covers the pages taken or about to be taken.
    u32 loaded = 0;
    const u64 windowPages = u64(img.num_sectors) * m_PagesPerBlock;
    u64 covered = 0, taken = 0;
    bool levelsOk = true;
    auto cover = [&](u64 page) {
        while (covered <= page && levelsOk) {
            required += static_cast<int>(m_PageBytes);
            ++covered;
            if (fill >= required) continue;
            const int units = (required - fill + kStreamUnit - 1) / kStreamUnit;
            m_NandAPI_p->SD_MassStorageWaitDone();
            m_NandAPI_p->SD_MassStorageLoad(units);
            fill += units * kStreamUnit;
            loaded += static_cast<u32>(units);
        }
    };
    auto blockLevelsCheck = [&] {
        if (fill == required) return;
        RaiseError(32, __LINE__, "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
        levelsOk = false;
    };
    // A page of the stream that no operation uses: through the ring all the same.
    auto passOver = [&](u8* scratch) {
        cover(taken);
        if (scratch != nullptr) m_NandAPI_p->QL_CopyBRAMBuffer(scratch, m_PageBytes, ramAddr, true);
        ramAddr += m_PageBytes;
        ++taken;
        if (taken % m_PagesPerBlock == 0) blockLevelsCheck();
    };
    // A block left out: its pages are in the stream all the same (nothing is pending between blocks).
    auto passOverBlock = [&](const BlockPlace& at) {
        for (u32 d = 0; d < NumDies(); ++d)
            if (CheckDieExist(d, at.die))
                for (u32 p = 0; p < m_PagesPerBlock; ++p) passOver(nullptr);
    };

    if (result == 0 && ResetDevice() != 0) result = 6;
    CELow();
    if (result == 0 && m_FlashProgAPI_p->SysEventCheck() != 0) result = 1;
    if (u64(firstBlk) < end)
        dbgprintf("StdNand::%s_QL() blk %d to %d\n", label, static_cast<int>(firstBlk), static_cast<int>(end) - 1);
    m_NandAPI_p->SM_Clear();

    bool stopAsked = false;  // the host answered false during a new-position pass
    // The host's answer to a failure report: a new-position pass goes on regardless.
    auto report = [&](u32 b, u32 page, u8 res, const char* text) {
        if (SmReport(b, page, res, op, true, text)) return true;
        if (newPos) {
            stopAsked = true;
            return true;
        }
        return false;
    };
    u64 blk = firstBlk;
    {
        SmPageLoop loop(*this);
        bool second = false;
        for (; blk < end && result == 0 && levelsOk; ++blk) {
            const u32 b = static_cast<u32>(blk);
            if (m_FlashProgAPI_p->SysEventCheck() != 0) {
                result = 1;
                break;
            }
            if (!m_FlashProgAPI_p->SectorSelectGet(1, static_cast<u32>(b + m_SectorOffset))) {
                passOverBlock(PlaceBlock(b));
                continue;
            }
            if (op == VERIFY) {
                SmPortDummyRead();
                m_PageErrBitsLimit =
                    std::min(m_PageErrorBitsAllowed, m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b)));
                for (int i = 0; i < kSockets; ++i)
                    m_BlockErrBitsLeft[i] = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
            }
            BlockPlace at = PlaceBlock(b);
            if ((::ActiveDUTMaskGet() & 0x0F & ~at.sitOut) == 0) {
                // No active socket can address the block: every one sits it out.
                passOverBlock(at);
                continue;
            }
            const u32 skip = (op == VERIFY && QueryExpOnChipECCState(static_cast<int>(b)) != 0) ? m_SpareWords : 0;
            SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
            result = OnEachDieOf(at, [&] {
                SmPortDummyRead();
                m_NandAPI_p->SM_SetSwitchMask(2, 0);
                CompareMaskSet(m_DataCompMask);
                const u64 blockStart = taken;
                cover(taken);
                int code = 0;
                for (u32 p = 0; p < m_PagesPerBlock && code == 0; ++p) {
                    const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
                    if (words != m_PageWords) {
                        RaiseError(553, __LINE__, "QL des not support  partial page yet\n");
                        code = failCode;
                        break;
                    }
                    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                    u8* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
                    m_bb_mgr_p->PageDataGet(b, p, mode, data, img);
                    if (mode == BadBlockMgr::DATA_MODE_GANG) {
                        // The sequencer takes the stream: the page must be the image's own.
                        // No data leaves the page unprogrammed (its place in the stream is still taken).
                        const u8* own = img.beg_data_p + ((u64(b) * m_PagesPerBlock + p) * m_PageBytes - img.begAddr());
                        if (data[0] != nullptr && data[0] != own) {
                            dbgprintf("This special BBM might can't run with QL\n");
                            RaiseError(553, __LINE__, "buf_p != data_pp[0]");
                            code = failCode;
                            break;
                        }
                    } else if (mode == BadBlockMgr::DATA_MODE_SET) {
                        // Per-socket data must not come from the window: ask again over a
                        // window that holds no image (its own mode and data).
                        ImagePageInfo pseudo{};
                        CreatePseudoImagePageInfo(pseudo, static_cast<int>(b), static_cast<int>(p));
                        if (pseudo.beg_data_p != nullptr) {
                            BadBlockMgr::DATA_MODE_E pseudoMode = BadBlockMgr::DATA_MODE_GANG;
                            u8* pseudoData[kSockets] = {nullptr, nullptr, nullptr, nullptr};
                            m_bb_mgr_p->PageDataGet(b, p, pseudoMode, pseudoData, pseudo);
                            DestroyPseudoImagePageInfo(pseudo);
                            // A scheme may build its per-socket pages from the window it is
                            // given, in buffers of its own: the page's real answer once more.
                            m_bb_mgr_p->PageDataGet(b, p, mode, data, img);
                        }
                    } else {
                        RaiseError(553, __LINE__, nullptr);
                        code = failCode;
                        break;
                    }
                    if (!RefuseUnaddressableData(op, b, p, at.dieBlk, mode, data)) {
                        if (!newPos) {
                            code = failCode;
                            break;
                        }
                        stopAsked = true;
                    }

                    if (!SmAddressSet(op, b, at.dieBlk, p, second)) {
                        code = failCode;
                        break;
                    }
                    const u32 prev = m_SmPendingPage;
                    if (!report(b, prev, SmTakeResult(true), "Prog/Verify fail @ blk %d, page %d\n")) {
                        code = failCode;
                        break;
                    }
                    m_NandAPI_p->SD_MassStorageWaitDone();
                    if (mode == BadBlockMgr::DATA_MODE_GANG && data[0] == nullptr) {
                        // nothing to program or compare
                    } else if (mode == BadBlockMgr::DATA_MODE_GANG) {
                        m_NandAPI_p->QL_StartOp(op, words - skip, ramAddr, true, newPos, second);
                        m_bSmPending = true;
                        m_SmPendingPage = p;
                    } else {
                        // Sockets without data sit the page out (its place in the stream is still taken).
                        const u8 mask = CheckDutlife(mode, data) & 0x0F;
                        SocketRestriction only(*this, mask == 0 ? 0x0F : mask);
                        int r = 0;
                        if (mask != 0 && only.ok())
                            r = op == PROGRAM ? SmProgramSetPage(b, at.dieBlk, p, data, words, 0)
                                              : SmVerifySetPage(b, at.dieBlk, p, data, words - skip, 0);
                        if (r != 0 && !newPos) code = r;
                        if (r != 0 && newPos) stopAsked = true;
                    }
                    if (p + 1 < m_PagesPerBlock) cover(taken + 1);
                    ramAddr += m_PageBytes;
                    ++taken;
                    second = !second;
                }
                const u32 prev = m_SmPendingPage;
                const u8 res = SmTakeResult(true);
                if (code == 0 && !report(b, prev, res, "Final Prog/Verify fail @ blk %d, page %d\n")) code = failCode;
                if (code == 0 && taken - blockStart == m_PagesPerBlock) blockLevelsCheck();
                m_NandAPI_p->SM_ResetSwitchMask();
                return code;
            });
        }
    }

    // The rest of the window is still in the stream: a pass at a new position reads it through.
    if (newPos && taken < windowPages && levelsOk && positioned) {
        dbgprintf("StdNand::%s_QL() blk %d to %d - Calc CRC\n", label, static_cast<int>(blk),
                  static_cast<int>(windowEnd) - 1);
        // Into a page of the engine's own: the host's window is not the engine's to write.
        HostBlock scratch(m_FlashProgAPI_p, m_PageBytes);
        if (scratch.get() == nullptr) RaiseError(553, __LINE__, "No Enough Memory!");
        while (taken < windowPages && levelsOk) passOver(scratch.get());
    }

    m_NandAPI_p->SD_MassStorageWaitDone();
    m_NandAPI_p->QL_MassStorageSetAddrWrapMode(0);
    m_NandAPI_p->SD_MassStorageSetNumPages(16);
    m_NandAPI_p->SM_ResetSwitchMask();
    m_QLStreamPos = pos;
    if (loaded != 0) {
        u64 one = 1, at = pos + u64(loaded) * kStreamUnit, zero = 0;
        m_FlashProgAPI_p->MassStorageCtrl(2, &one, &at, &zero);
    }
    if (result == 0 && stopAsked) result = failCode;
    if (result == 0) result = ProgStatusCheck();
    if (ResetDevice() != 0) result = 6;
    return result;
}

void StdNand::CreatePseudoImagePageInfo(ImagePageInfo& w, int block, int page) {
    w = ImagePageInfo{};
    auto* buf = static_cast<u8*>(m_FlashProgAPI_p->MemAlloc(m_PageBytes));
    if (buf == nullptr) {
        RaiseError(32, __LINE__, "assert failed: impi.beg_data_p != NULL");
        return;
    }
    std::memset(buf, kPseudoFill, m_PageBytes);
    const u64 addr = (u64(block) * m_PagesPerBlock + u64(page)) * m_PageBytes;
    dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", block, page, static_cast<unsigned>(addr));
    w.beg_data_p = buf;
    w.end_data_p = buf + m_PageBytes - 1;
    w.setBegAddr(addr);
    w.beg_sector = static_cast<u32>(block);
    w.num_sectors = 1;
    const u8 flags[5] = {0, 1, 1, 1, 0};
    std::memcpy(w.host_flags, flags, sizeof flags);
    w.data_source = 1;
    w.stream_pos = addr;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& w) {
    if (w.beg_data_p == nullptr) return;
    // The scheme must leave the window as it was: a scheme that writes its
    // per-socket data into the window patches bytes that the stream never carries.
    auto untouched = [&](const u8* from, u32 n) {
        for (u32 k = 0; k < n; ++k)
            if (from[k] != kPseudoFill) return false;
        return true;
    };
    const u32 n = std::min<u32>(8, m_PageBytes);
    if (!untouched(w.beg_data_p, n)) RaiseError(552, __LINE__, "QL not compatible with this BBM\n");
    if (!untouched(w.beg_data_p + m_PageBytes - n, n)) RaiseError(552, __LINE__, "QL not compatible with this BBM\n");
    m_FlashProgAPI_p->MemFree(w.beg_data_p);
    w.beg_data_p = nullptr;
    w.end_data_p = nullptr;
}
