// Bad block detection. The engine builds one map for all sockets at once: one
// byte per physical block, bit i set when the block is bad on socket i. It reads
// the factory marks itself (the default scan: only the mark words of the mark
// pages, through the gang port), or lets the scheme name the pages to read and
// judge them (the mark-page and the table protocols). The special mark pattern
// is read here on the device and in the image.
#include "StdNand.h"

#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "dbgprintf.h"
#include "hw/Bus.h"

namespace {
// Bit i of the mask prints as socket number 4 - i, highest bit first: mask 0x9 appends "1, 4, ".
// The text must already be terminated, since each number is added at its current end and cut off
// when the buffer is full.
void AppendSocketList(char* text, std::size_t size, std::uint32_t mask) {
    for (int i = 3; i >= 0; --i) {
        if (mask & (1u << i)) {
            const std::size_t len = std::strlen(text);
            if (len < size) std::snprintf(text + len, size - len, "%d, ", 4 - i);
        }
    }
}

/// A host buffer seen as 16-bit words (host memory is aligned for any word).
std::uint16_t* Words(const StdNand::HostBlock& b) { return static_cast<std::uint16_t*>(static_cast<void*>(b.get())); }

/// Compare mask of a pattern code: the bits that are not compared.
std::uint16_t PatternMask(std::uint16_t code) {
    // A set bit is left out of the comparison. Codes 1 and 2 compare the whole word, 3 and 4 only
    // its low byte, 5 and 6 only its high byte. Callers sort out codes outside 1 to 6 beforehand.
    if (code <= 2) return 0x0000;
    if (code <= 4) return 0xFF00;
    return 0x00FF;
}
}  // namespace

// --- mark pages -----------------------------------------------------------------------------

int StdNand::GetBBMarkPages(int block) {
    // Three option bits each name one mark page: 0x40 the first of the block, 0x20 the last but
    // one, 0x10 the last. With none set the marks are in pages 0 and 1, hence 2. Bits 0x50 also
    // give 2, but for the first and the last page.
    const std::uint32_t bits = m_DevParms_p->AlgOptions & 0x70;
    if (bits == 0) return 2;
    return ((bits & 0x40) ? 1 : 0) + ((bits & 0x20) ? 1 : 0) + ((bits & 0x10) ? 1 : 0);
}

// Turns the running number k, from 0 up to GetBBMarkPages() - 1, into a page of the block. The
// tests depend on their order: with bits 0x70 and 64 pages per block, k = 0 gives page 0, k = 2 is
// the last number and gives 63, and k = 1 falls through to 62.
int StdNand::GetRealBBMarkPage(int block, int k) {
    const std::uint32_t bits = m_DevParms_p->AlgOptions & 0x70;
    if (bits == 0) return k;
    if ((bits & 0x40) && k == 0) return 0;
    if ((bits & 0x10) && k == GetBBMarkPages(block) - 1) return static_cast<int>(m_PagesPerBlock) - 1;
    if (bits & 0x20) return static_cast<int>(m_PagesPerBlock) - 2;
    return k;
}

// --- the map ----------------------------------------------------------------------------------

void StdNand::AddNewBadBlocksToTable(std::uint8_t* map) {
    // Without a map or the lists of new marks there is nothing to merge, and the call ends without
    // an error.
    if (map == nullptr || m_pMarkCnt == nullptr || m_pMarkLists == nullptr) return;
    // The bit is ORed in, so a block that is already bad on other sockets keeps their bits.
    OnEachNewBadBlock(::ActiveDUTMaskGet(), "",
                      [&](int i, std::uint32_t b) { map[b] = static_cast<std::uint8_t>(map[b] | (1u << i)); });
}

// True means the block number is out of range and error 40 has been raised, so the caller must not
// use it as an index. Blocks count from 0, so a number equal to m_DevBlocks is already beyond the
// device.
bool StdNand::NewBadBlockBeyondDevice(int socket, std::uint32_t block, const char* beyondTail) {
    if (block < m_DevBlocks) return false;
    char text[100];
    std::snprintf(text, sizeof text, "Block %u to be marked bad on DUT%d is beyond the device%s",
                  static_cast<unsigned>(block), socket + 1, beyondTail);
    RaiseError(40, __LINE__, text);
    return true;
}

// False means "not known to be bad": it is also the answer when no map exists or the socket number
// is 4 or more. A map byte of 0x05 makes the block bad on sockets 0 and 2 only.
bool StdNand::IsBlockBad(std::uint32_t socket, std::uint32_t block) {
    if (block >= m_DevBlocks) {
        ::ExcErrorMsg(32, __LINE__, "..\\stdnand", "assert failed: nBlockNum<m_DevBlocks");
        // The range test comes before the map is indexed; an out-of-range block is reported and
        // then answered as not bad.
        return false;
    }
    if (m_PrimaryBadBlockInfo_p == nullptr || socket >= 4) return false;
    return (m_PrimaryBadBlockInfo_p[block] >> socket) & 1;
}

// --- the special mark pattern on the device ------------------------------------------------

std::uint16_t StdNand::SpecialBBmarkCompare(const std::uint16_t* pattern) {
    // The caller must have opened the page at the column of the first pattern word, because each
    // pattern entry consumes one word from the device. The mask is saved here since the loop
    // changes it for each code.
    const std::uint16_t savedMask = m_CompMask_p[0];
    bool special = false;
    std::uint32_t type = 0;
    // With a flag type set, the words are compared with the configured flag instead of the
    // caller's value. A match then means bad, the reverse of the plain comparison. If the flag
    // itself is not configured, the error is raised and the plain comparison goes on.
    if (SettingGet("Bad Block Flag Type", &type) && type != 0) {
        std::uint32_t flag = 0;
        if (SettingGet("Special BB flag", &flag)) {
            CompareValueSet(static_cast<std::uint16_t>(flag));
            special = true;
        } else {
            RaiseError(552, __LINE__, "Cannot find Special BB mark");
        }
    }
    std::uint16_t hostActive = 0;
    if (special) {
        // The host numbers its sockets the other way round: bit i belongs to host socket 4 - i.
        // The mask is needed because inverting the compare result would otherwise report empty
        // sockets as bad.
        for (int i = 0; i < 4; ++i)
            if (m_FlashProgAPI_p->SocketStateGet(static_cast<std::uint32_t>(4 - i)) == 1)
                hostActive = static_cast<std::uint16_t>(hostActive | (1u << i));
    }

    std::uint16_t result = 0;
    // The first compared word sets the result directly. Starting from 0 without this, an AND code
    // in first place could never yield a bad socket.
    bool started = false;
    // A pattern that lacks its end code is never walked past one page of words.
    for (std::uint32_t idx = 0; pattern != nullptr && idx < m_PageWords && pattern[idx] != SPBBMARK_END; ++idx) {
        const std::uint16_t code = pattern[idx];
        if (code < 1 || code > 6) {
            // Skipping the read would leave the device one word behind the pattern, and later
            // codes would judge the wrong words.
            GangRead();  // the word is read and ignored
            continue;
        }
        // The mask has to be in place before the read, because the comparison is part of
        // GangRead(), which answers with one fail bit per socket.
        CompareMaskSet(PatternMask(code));
        std::uint16_t r = static_cast<std::uint16_t>(GangRead() & 0xF);
        if (special) r = static_cast<std::uint16_t>(~r & hostActive & 0xF);
        if (!started) {
            // Words are folded strictly left to right, odd codes by AND and even codes by OR.
            // Codes 2, 2, 1 with fail bits 0x1, 0x4, 0x4 give 0x1, then 0x5, then 0x4: only the
            // socket of bit 2 is bad.
            result = r;
            started = true;
        } else if (code & 1) {
            result &= r;
        } else {
            result |= r;
        }
        // An odd code that clears the last bit settles the page as good on all sockets; entries
        // after it are not read, even if they are OR codes.
        if ((code & 1) && result == 0) break;
    }
    CompareMaskSet(savedMask);
    // The compare value is left at 0xFFFF and not at what the caller had set, so a caller that
    // needs another value must set it again before its next read.
    CompareValueSet(0xFFFF);
    return result;
}

// --- the image's own marks -----------------------------------------------------------------------

void StdNand::CheckImageBadBlkmark(std::uint32_t words, std::uint8_t** data, std::uint32_t mode,
                                   std::uint32_t block, std::uint32_t page, const std::uint16_t* pattern) {
    // Data no longer than the main area carries no spare bytes, so it has no mark to check.
    if (m_bImageMarkPass || words <= m_MainWords || data == nullptr) return;
    const std::uint32_t wordBytes = m_DataWidth / 8;
    const std::uint32_t dataBytes = words * wordBytes;
    const std::uint32_t spareStart = m_MainWords * wordBytes;
    const bool flag = m_FlashProgAPI_p->HostFlagGet(8);
    // Gang mode has one image for all sockets. Otherwise there is one buffer per socket, and a
    // null entry is skipped.
    const int buffers = mode == BadBlockMgr::DATA_MODE_GANG ? 1 : 4;

    for (int s = 0; s < buffers; ++s) {
        const std::uint8_t* d = data[s];
        if (d == nullptr) continue;
        char text[200];
        if (pattern != nullptr) {
            int state = 0;  // 0 undecided, 1 good, -1 bad
            bool orSeen = false;
            std::uint32_t idx = 0;
            for (; pattern[idx] != SPBBMARK_END; ++idx) {
                // Only bytes inside the page data are looked at.
                const std::uint32_t pos = spareStart + idx * wordBytes;
                // Positions are in bytes: on a 16-bit device with 1024 main words the spare area
                // starts at byte 2048, and pattern entry 5 lies at 2058. Data that ends earlier
                // ends the walk with whatever has been decided so far.
                if (pos >= dataBytes) break;
                const std::uint16_t code = pattern[idx];
                if (code < 1 || code > 6) continue;
                bool allOnes;
                if (code <= 2) {
                    if (pos + 1 >= dataBytes) break;
                    allOnes = d[pos] == 0xFF && d[pos + 1] == 0xFF;
                } else if (code <= 4) {
                    const std::uint32_t at = pos + (m_DataWidth == 16 ? 1 : 0);
                    if (at >= dataBytes) break;
                    allOnes = d[at] == 0xFF;
                } else {
                    allOnes = d[pos] == 0xFF;
                }
                // An odd code decides for good as soon as its word is all ones, an even code for
                // bad as soon as its word is not. Otherwise the walk goes on to the next entry.
                if (code & 1) {
                    if (allOnes) {
                        state = 1;
                        break;
                    }
                } else {
                    orSeen = true;
                    if (!allOnes) {
                        state = -1;
                        break;
                    }
                }
            }
            // An undecided walk counts as good if an even code was checked, since none of those
            // failed. If only odd codes were checked, none was all ones, and the state stays 0 and
            // is reported as a bad mark.
            if (state == 0 && orSeen) state = 1;
            if (state == 1) continue;
            if (mode == BadBlockMgr::DATA_MODE_GANG)
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                              static_cast<int>(block), static_cast<int>(page), static_cast<int>(idx));
            else
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                              static_cast<int>(block), static_cast<int>(page), s, static_cast<int>(idx));
            Post(text);
            RaiseError(553, __LINE__, text);
            continue;
        }

        // Starting from good means that a mark position outside the supplied data is accepted
        // without a report.
        bool good = true;
        std::uint32_t adjusted = 0;
        if (m_DataWidth == 8) {
            const std::uint32_t at = spareStart + m_BadBlkmarkOffset;
            if (at < dataBytes) good = d[at] == 0xFF;
        } else if (!m_bUse8BitBadBlockMarking) {
            const std::uint32_t at = spareStart + 2 * m_BadBlkmarkOffset;
            if (at + 1 < dataBytes) {
                // The host flag selects the byte order: bytes FF 00 form 0xFF00 with the flag set
                // and 0x00FF without it.
                const std::uint16_t w = flag ? static_cast<std::uint16_t>(d[at] << 8 | d[at + 1])
                                             : static_cast<std::uint16_t>(d[at + 1] << 8 | d[at]);
                // The mask holds the bits that do not count, so its complement lists those that
                // must be 1. Mask 0xFF00 requires 0x00FF, and a word 0x12FF passes.
                const std::uint16_t need = static_cast<std::uint16_t>(~m_BBMarkCompMask);
                good = (w & need) == need;
            }
        } else {
            // The mark offset counts words, and the flag picks the second byte of the word: offset
            // 5 gives spare byte 11 with the flag and 10 without.
            adjusted = 2 * m_BadBlkmarkOffset + (flag ? 1 : 0);
            const std::uint32_t at = spareStart + adjusted;
            if (at < dataBytes) good = d[at] == 0xFF;
        }
        if (good) continue;
        std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%d, page=%d\n",
                      static_cast<int>(block), static_cast<int>(page));
        Post(text);
        std::snprintf(text, sizeof text,
                      "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                      "m_BadBlkmarkOffset = %d\n",
                      static_cast<int>(m_DataWidth), m_bUse8BitBadBlockMarking ? 1 : 0, static_cast<int>(adjusted),
                      static_cast<int>(m_BadBlkmarkOffset));
        Post(text);
        RaiseError(553, __LINE__, text);
    }
}

// --- the scan ------------------------------------------------------------------------------------

/// The identifier read that shows a socket's device still answers while it is
/// scanned. 0: go on; 1: the host asked to stop.
int StdNand::SafetyIdCheck(std::uint32_t block, bool markPageProtocol) {
    if (markPageProtocol && (m_DevParms_p->CmdFlags & 0x20000)) CEPulse();
    IdReadStart();
    // The mark-page protocol leaves its own mask from the last word behind, which could hide a
    // wrong identifier byte.
    CompareMaskSet(m_DataCompMask);
    std::uint16_t expected = m_DevParms_p->ManufacturerID;
    std::uint8_t fail = IdByteCompare(expected);
    if (fail == 0) {
        // The device identifier is read only when the manufacturer's matched on all sockets. Thus
        // `expected` still holds the value that failed when it is passed to MisCompare().
        expected = m_DevParms_p->DeviceID;
        fail = IdByteCompare(expected);
    }
    if (fail == 0) return 0;
    char text[160];
    std::snprintf(text, sizeof text, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                  static_cast<int>(block));
    AppendSocketList(text, sizeof text, fail);
    Post(text);
    // A true answer from MisCompare() lets the scan continue, so it maps to 0.
    return MisCompare(IDCHECK, fail, 0, expected) ? 0 : 1;
}

/// Whether the safety identifier check runs before this block; a mark seen since
/// the last check lets it out once on devices that need a dummy identifier read.
bool StdNand::SafetyIdDue(int& marksSeen) {
    if (m_bNoSafetyIDCheck) return false;
    if ((m_DevParms_p->AlgOptions & 0x2) && marksSeen > 0) {
        // The count drops to 0 whatever it was: three marks since the last check skip one check,
        // not three.
        marksSeen = 0;
        return false;
    }
    return true;
}

int StdNand::ReadSetup(std::uint32_t block, std::uint32_t* dieBlock, std::uint32_t page, bool markPageProtocol) {
    // Either flag bit selects the sequence with a confirm command after the address. The other
    // branch sends the address in one BlkAddSet() call and needs no confirm here.
    const bool large = (m_DevParms_p->CmdFlags & 0x11) != 0;
    if (large) {
        if (BlkAddSet(0x00, false, block, dieBlock, page, m_read_timeout, false) != 0) {
            if (markPageProtocol)
                dbgprintf("BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n");
            else
                dbgprintf("BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                          "m_read_timeout) != 0\n");
            return 1;
        }
        CmdLatch(0x30);
        if (BusyWait(static_cast<int>(m_read_timeout), READ, DeviceAddrCompute(block, page), true) != 0) {
            dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
            return 1;
        }
        // On NAND devices 0x00 without an address returns the outputs to page data after a status
        // read, so it must follow the busy wait and precede the first data read.
        CmdLatch(0x00);
        hw::SpinWait(10);
        return 0;
    }
    if (BlkAddSet(0x00, true, block, dieBlock, page, m_read_timeout, false) != 0) {
        if (markPageProtocol)
            dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n");
        else
            dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n");
        return 1;
    }
    return 0;
}

// Reads whole pages named by the scheme and hands it each socket's data. Nothing is returned: on
// an early exit the caller learns the outcome from BB_GetBadBlockInfo() and the active sockets.
void StdNand::TableProtocol() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    HostBlock bufs[4] = {{api, m_PageWords * 2}, {api, m_PageWords * 2}, {api, m_PageWords * 2},
                         {api, m_PageWords * 2}};
    for (auto& b : bufs) {
        if (b.get() == nullptr) {
            RaiseError(553, __LINE__, "No enough memory allocated\n");
            return;
        }
    }
    std::uint16_t* pages[4] = {Words(bufs[0]), Words(bufs[1]), Words(bufs[2]), Words(bufs[3])};
    // The page count is asked for again on each pass, so the scheme can change it after seeing a
    // page. The device's total number of pages caps the loop whatever the scheme answers.
    for (int i = 0; static_cast<std::uint32_t>(i) < m_PagesPerBlock * m_DevBlocks &&
                    i < m_bb_mgr_p->BB_TableGetNumPages();
         ++i) {
        int blk = 0, page = 0;
        m_bb_mgr_p->BB_TableQueryPage(i, blk, page);
        const std::uint32_t block = static_cast<std::uint32_t>(blk);
        if (blk < 0 || block >= m_DevBlocks || page < 0 || static_cast<std::uint32_t>(page) >= m_PagesPerBlock) {
            // A row outside the device would wrap onto another block.
            char text[100];
            std::snprintf(text, sizeof text, "Table page %d of block %d is beyond the device; not read", page, blk);
            RaiseError(40, __LINE__, text);
            continue;
        }
        std::uint32_t dieBlock[4], die[4];
        BlockNumTranslate(block, nullptr, dieBlock, die);
        SwitchToDie(die[0], nullptr);
        if (!m_bNoSafetyIDCheck && SafetyIdCheck(block, false) != 0) return;
        // The identifier check ran since the die was selected, so it is selected again before the
        // array read.
        SwitchToDie(die[0], nullptr);
        if (ReadSetup(block, dieBlock, static_cast<std::uint32_t>(page), false) != 0) return;
        for (std::uint32_t w = 0; w < m_PageWords; ++w) {
            m_NandAPI_p->SetDataPins(0xFFFF, true);
            GangRead();
            // One gang read latches a word for each socket; they are copied out before the next
            // read replaces them.
            for (int s = 0; s < 4; ++s) pages[s][w] = m_pSktDataReg[s][0];
        }
        if (m_bb_mgr_p->BB_TableAnalyzeResult(i, pages) == 0) return;
    }
}

// Here the engine compares and the scheme judges: for each page the scheme supplies expected words
// and masks, and gets back one 4-bit fail mask per word instead of the data.
void StdNand::MarkPageProtocol() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    HostBlock compData(api, m_PageWords * 2);
    if (compData.get() == nullptr) {
        RaiseError(553, __LINE__, "NO enough memory for pcompdata\n");
        return;
    }
    HostBlock compMask(api, m_PageWords * 2);
    if (compMask.get() == nullptr) {
        RaiseError(553, __LINE__, "NO enough memory for pcompmask\n");
        return;
    }
    HostBlock compResult(api, m_PageWords * 2);
    if (compResult.get() == nullptr) {
        RaiseError(553, __LINE__, "NO enough memory for pcompresult\n");
        return;
    }
    std::uint16_t* data = Words(compData);
    std::uint16_t* masks = Words(compMask);
    std::uint16_t* results = Words(compResult);
    // The defaults expect all ones with every bit compared. They are set once, so what
    // BB_MarkQueryPage() writes for one page stays in force for later pages until it writes there
    // again.
    std::memset(data, 0xFF, m_PageWords * 2);
    std::memset(masks, 0, m_PageWords * 2);

    int marksSeen = 0;
    for (std::uint32_t d = 0; d < NumDies(); ++d) {
        SwitchToDie(d, nullptr);
        for (std::uint32_t b = m_pDieInfo[d].FirstBlock; b <= m_pDieInfo[d].LastBlock && b < m_DevBlocks; ++b) {
            if (SafetyIdDue(marksSeen) && SafetyIdCheck(b, true) != 0) return;
            std::uint32_t dieBlock[4];
            BlockNumTranslate(b, nullptr, dieBlock, nullptr);
            for (int k = 0; static_cast<std::uint32_t>(k) < m_PagesPerBlock &&
                            k < m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(b));
                 ++k) {
                int page = 0;
                m_bb_mgr_p->BB_MarkQueryPage(k, static_cast<int>(b), page, data, masks);
                if (page < 0 || static_cast<std::uint32_t>(page) >= m_PagesPerBlock) {
                    char text[100];
                    std::snprintf(text, sizeof text, "Mark page %d of block %u is beyond the block; not read", page,
                                  static_cast<unsigned>(b));
                    RaiseError(40, __LINE__, text);
                    // Only the rest of this block is given up; the scan continues with the next
                    // block, as it does when the read setup fails.
                    break;
                }
                if (ReadSetup(b, dieBlock, static_cast<std::uint32_t>(page), true) != 0) break;
                for (std::uint32_t w = 0; w < m_PageWords; ++w) {
                    CompareSet(data[w], masks[w]);
                    m_NandAPI_p->SetDataPins(0xFFFF, true);
                    results[w] = static_cast<std::uint16_t>(GangRead() & 0xF);
                }
                const std::uint32_t r = m_bb_mgr_p->BB_MarkAnalyzePageResult(k, static_cast<int>(b), results);
                // The low byte of the answer reports marks, and bits 8 to 11 name sockets for
                // which the scan should stop. An answer of 0x0201 counts a mark and ends the scan
                // if socket 1 is active.
                if (r & 0xFF) ++marksSeen;
                if ((r >> 8) & ::ActiveDUTMaskGet() & 0xF) return;
            }
        }
    }
}

/// The default mark scan of one block. Answers 1 when the host asked to stop at
/// its safety check (the scan ends), 2 when a mark read timed out (the block's
/// marks found so far are kept and the scan goes on), else 0.
int StdNand::ScanBlockMarks(std::uint32_t b, std::uint8_t* map, int& marksSeen) {
    if (SafetyIdDue(marksSeen) && SafetyIdCheck(b, false) != 0) return 1;
    std::uint32_t dieBlock[4];
    BlockNumTranslate(b, nullptr, dieBlock, nullptr);
    std::uint16_t bad = 0;
    int result = 0;

    const bool large = (m_DevParms_p->CmdFlags & 0x11) != 0;
    const bool inverted = (m_DevParms_p->AlgOptions & 0x80) != 0;
    const std::uint16_t* schemePattern = m_bb_mgr_p->HasSpecialBBmark() ? m_bb_mgr_p->GetSpecialBBmark() : nullptr;
    const bool engine16 = m_DataWidth == 16 && m_MainWords < 1024;
    std::uint16_t markMask = m_BBMarkCompMask;
    // One byte of the word is taken out of the comparison. Which one follows the byte order flag
    // that BadBlockMemUpdate() reads from the host before the scan.
    if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) markMask = m_bByteOrderFlag ? 0xFF00 : 0x00FF;

    const int markPages = GetBBMarkPages(static_cast<int>(b));
    for (int k = 0; k < markPages; ++k) {
        const std::uint32_t page = static_cast<std::uint32_t>(GetRealBBMarkPage(static_cast<int>(b), k));
        // A scheme's pattern counts from the first spare word, so the mark offset applies only
        // without one. Large-page devices address the spare area behind the main words: 2048 main
        // words and offset 5 give column 2053. Small-page devices use command 0x50, which already
        // selects the spare area.
        std::uint32_t column = schemePattern != nullptr ? 0 : m_BadBlkmarkOffset;
        if (large) column += m_MainWords;
        const std::uint32_t address = DeviceAddrCompute(dieBlock[0], page) + column;

        if (m_DevParms_p->ResetFlags & 0x40) {
            CEPulse();
            CmdLatch(0xFF);
            // A timeout here ends the whole scan, and the map byte of this block is left
            // untouched.
            if (BusyWait(static_cast<int>(m_reset_timeout), READ, 0, true) != 0) return 1;
        }
        CmdLatch(large ? 0x00 : 0x50);
        if (m_DevParms_p->CmdFlags & 0x10000) CEPulse();
        AddrCyclesSend(dieBlock, page, column, false);
        if (large) CmdLatch(0x30);
        if (BusyWait(static_cast<int>(m_read_timeout), READ, address, true) != 0) {
            result = 2;
            break;
        }
        hw::SpinWait(10);
        if (large) {
            CmdLatch(0x00);
            if (m_DevParms_p->CmdFlags & 0x10) CmdLatch(0x30);
        } else {
            CmdLatch(0x50);
        }
        // Normally a word that differs from all ones is a mark. Inverted devices are compared with
        // 0, so there a fail bit means the block is good.
        CompareSet(inverted ? 0x0000 : 0xFFFF, markMask);
        m_NandAPI_p->SetDataPins(0xFFFF, true);

        std::uint16_t pageBad;
        if (schemePattern != nullptr)
            pageBad = SpecialBBmarkCompare(schemePattern);
        else if (engine16)
            pageBad = SpecialBBmarkCompare(default_BBmark_16bitsmallpage);
        else
            pageBad = static_cast<std::uint16_t>(GangRead() & 0xF);
        // The inversion is limited to active sockets, or idle ones would appear bad: with all four
        // active, fail bits 0xD become bad bits 0x2.
        if (inverted) pageBad = static_cast<std::uint16_t>(::ActiveDUTMaskGet() & 0xF & ~pageBad);

        // One marked page is enough to make the block bad on that socket.
        bad = static_cast<std::uint16_t>(bad | pageBad);
        CompareMaskSet(m_DataCompMask);
        if (pageBad != 0) {
            ++marksSeen;
            for (int i = 0; i < 4; ++i) {
                if (!(pageBad & (1u << i))) continue;
                // The register holds the last word read, which for a pattern is the word where the
                // walk stopped. It serves the log only.
                std::uint16_t value = m_pSktDataReg[i][0];
                if (m_DataWidth == 8) value &= 0xFF;
                if (value != 0)
                    dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n",
                              static_cast<unsigned>(value), static_cast<int>(b), static_cast<int>(page), i + 1);
            }
        }
    }

    // Overwrites the mark pages with zeros, only on the sockets where this block is bad. If the
    // zero page cannot be allocated, the error is raised but the block is still recorded in the
    // map.
    if (m_bFill00InitialBB && bad != 0) {
        HostBlock zeros(m_FlashProgAPI_p, m_PageBytes);
        if (zeros.get() == nullptr) {
            RaiseError(553, __LINE__, "No enough memory for the zero page of \"Fill00 to Initial BB\"");
        } else {
            std::memset(zeros.get(), 0, m_PageBytes);
            for (int i = 0; i < 4; ++i) {
                if (!(bad & (1u << i))) continue;
                for (int k = 0; k < markPages; ++k) {
                    const std::uint32_t page = static_cast<std::uint32_t>(GetRealBBMarkPage(static_cast<int>(b), k));
                    // The die-relative block: the row that the scan itself read.
                    PageProgramDut(i, b, dieBlock, static_cast<int>(page), zeros.get(), m_PageWords);
                }
            }
        }
    }
    // The byte is replaced, not merged, so bits from an earlier scan of this block are dropped.
    // New marks from AddNewBadBlocksToTable() must therefore be added after a scan.
    map[b] = static_cast<std::uint8_t>(bad);
    return result;
}

int StdNand::BadBlockMemUpdate(std::uint8_t* map) {
    if (map == nullptr) return 1;
    FlashProgAPI* api = m_FlashProgAPI_p;
    m_bByteOrderFlag = api->HostFlagGet(8);
    api->ScanModeSet(0);
    // Every way out, an error raised in the scan included, gives the host its
    // normal mode back with the data compare mask restored.
    ClosingSteps scanEnd([this, api] {
        CompareMaskSet(m_DataCompMask);
        api->ScanModeSet(1);
    });
    hw::SpinWait(5000);

    // `finished`: an exit that goes straight to the end (no closing reset).
    int result = 0;
    bool finished = false;
    bool defaultScan = true;
    if (ResetDevice() != 0) {
        result = 1;
        finished = true;
    }
    if (!finished) {
        SetChipECC(0);
        m_bb_mgr_p->BB_InitialHandleBBMark();
        if (m_BBDetection != 0 && m_BBMarkStyle != BBMARK_DEFAULT) {
            CELow();
            if (m_BBMarkStyle == BBMARK_TABLE) TableProtocol();
            else if (m_BBMarkStyle == BBMARK_PAGECHECK) MarkPageProtocol();

            if ((::ActiveDUTMaskGet() & 0xF) == 0) {
                dbgprintf("No active sockets left!\n");
                result = 1;
                finished = true;
            } else if (m_bb_mgr_p->BB_GetBadBlockInfo(map)) {
                dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
                defaultScan = false;
            } else if (m_BBDetection > 1) {
                Post("Use BBMARK_DEFAULT BB mark style As error met\n");
                if (ResetDevice() != 0) {
                    result = 1;
                    finished = true;
                }
            } else {
                Post("BB mark style As error met\n");
                MisCompare(BADBLOCK, static_cast<std::uint8_t>(::ActiveDUTMaskGet() & 0xF), 0, 0);
                result = 1;
                finished = true;
            }
        }
    }
    if (!finished && defaultScan) {
        CELow();
        int marksSeen = 0;
        for (std::uint32_t d = 0; d < NumDies() && !finished; ++d) {
            SwitchToDie(d, nullptr);
            for (std::uint32_t b = m_pDieInfo[d].FirstBlock; b <= m_pDieInfo[d].LastBlock && b < m_DevBlocks; ++b) {
                const int r = ScanBlockMarks(b, map, marksSeen);
                if (r == 1) {
                    result = 1;
                    finished = true;
                    break;
                }
                if (r == 2) result = 1;
            }
            if (!finished) SetDutsState(0xFF);
        }
    }
    if (!finished && ResetDevice() != 0) result = 1;
    return result;
}
