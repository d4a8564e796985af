#include "BadBlockMgr.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BBMgrImagePage.h"

using bbmgr_platform::DebugText;

namespace {
constexpr const char* kFile = "..\\BadBlockMgr";
// Setting that Construct reads when its caller gives no name.
constexpr const char* kDefaultSetting = "Bad block handling type";
/// Longest event-log line of a bad block report.
constexpr std::size_t kLogLine = 85;
}  // namespace

// =============================================================================
// Construction and destruction
// =============================================================================

BadBlockMgr::BadBlockMgr(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                         u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                         u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                         u32 bbmark_offset)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(img_blocks),
      m_die_area_start(die_area_start),
      m_die_image_start(die_image_start),
      m_dev_area_size(dev_area_size),
      m_die_area_end(die_area_end),
      m_die_image_end(die_image_end),
      m_pages_per_blk(pages_per_blk),
      m_page_size(page_size),
      m_mainarea_sz(page_size),
      m_spare_sz(spare_sz),
      m_page_sz(page_size + spare_sz),
      m_mainarea_sz_bytes(page_size * dev_width / 8),
      m_spare_sz_bytes(spare_sz * dev_width / 8),
      m_full_page_bytes((dev_width / 8u) * (page_size + spare_sz)),
      m_page_sz_bytes((dev_width / 8u) * (page_size + spare_sz)),
      m_dev_word_size(dev_width / 8u),
      m_dev_width(dev_width),
      m_spare_area_prog(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_bbm_initialized(0),
      m_prog_api_p(prog_api_p),
      m_bad_blk_list{nullptr, nullptr, nullptr, nullptr},
      m_bad_blk_table(nullptr),
      BadBlockNum{0, 0, 0, 0},
      m_bad_blk_found{0, 0, 0, 0},
      m_bbmark_offset(bbmark_offset),
      m_post_info_cnt(0) {}

BadBlockMgr::~BadBlockMgr() {
    DebugText("BadBlockMgr: dtor\n");
    FreeLists();
    // Takes the scheme out of the hardware services' record, which would otherwise keep a pointer
    // to a destroyed object.
    bbmgr_platform::CurrentSchemeClear(this);
}

// Setting the pointers to null makes a repeated call harmless: both Initialize and the destructor
// come here, and delete[] on null does nothing. Null also tells the readers of the lists that
// there is nothing to walk.
void BadBlockMgr::FreeLists() noexcept {
    for (auto& list : m_bad_blk_list) {
        delete[] list;
        list = nullptr;
    }
    delete[] m_bad_blk_table;
    m_bad_blk_table = nullptr;
}

// Uses the scheme's own api if it has one. Without one, Assert gets a null api and so ends in
// ExcErrorMsg.
void BadBlockMgr::Raise(u32 code, u16 line, const char* text) {
    if (m_prog_api_p != nullptr) {
        m_prog_api_p->ErrorThrow(code, line, kFile, text);
    } else {
        bbmgr_platform::Assert(nullptr, code, line, kFile, text);
    }
}

// =============================================================================
// Default operations
// =============================================================================

void BadBlockMgr::Initialize() {
    // Start and size are checked as a pair: start 1000 with 24 blocks just fits a device of 1024
    // blocks, 25 blocks do not. BadBlocksReadNotify later fails sockets with a bad block in this
    // area.
    m_prog_api_p->SFValueGet("Required good block area: Start block", &m_needed_good_blk_start);
    m_prog_api_p->SFValueGet("Required good block area: Number of blocks", &m_needed_good_blk_size);
    // Added in 64 bits: a start near the top of the number range must not wrap
    // round and pass the check.
    if (static_cast<u64>(m_needed_good_blk_start) + m_needed_good_blk_size > m_dev_blocks) {
        Raise(553, 545, "NeededGoodBlock area exceeds device size.");
    }

    // Makes NumWordsProgPerPageGet include the spare area. The "Spare area" setting read next
    // affects only the log text here, not this flag.
    m_spare_area_prog = 1;

    u32 spare = 0;
    if (m_prog_api_p->SFValueGet("Spare area", &spare)) {
        static const char* const kOptions[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field",
                                               "ecc imx31"};
        // The table has six texts, so values 0 to 5 index it and larger ones take the fallback
        // instead of reading past its end.
        const char* option = spare < sizeof kOptions / sizeof kOptions[0] ? kOptions[spare] : "unkonw option";
        const std::string line = std::string("Spare Area settings = ") + option;
        m_prog_api_p->EvtLogPost(line.c_str());
        DebugText("Please note spare area will normally programmed even set as DISABLED unless BBM has other "
                  "handling\n");
    }
    DebugText("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // A second Initialize (or a scheme that resized m_blk_bad_max) starts with
    // fresh lists instead of leaking the old ones.
    FreeLists();
    // One entry more than the limit is allocated, so that the first block over the limit can still
    // be stored and BadBlocksReadNotify can see that the count exceeds it. The trailing () zeroes
    // the entries.
    for (auto& list : m_bad_blk_list) list = new BadBlkTable[m_blk_bad_max + 1u]();
    m_bad_blk_table = new u32[m_blk_bad_max + 1u]();
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        BadBlockNum[s] = 0;
        m_bad_blk_found[s] = 0;
    }

    m_post_info_cnt = 0;
    m_bbm_initialized = 1;
    bbmgr_platform::CurrentSchemeSet(this);
}

// Counts device words, not bytes: 2048 main and 64 spare words give 2112 with the spare flag set
// and 2048 without it.
BadBlockMgr::u32 BadBlockMgr::NumWordsProgPerPageGet(u32, u32) {
    return m_page_size + (m_spare_area_prog != 0 ? m_spare_sz : 0u);
}

BadBlockMgr::u32 BadBlockMgr::NumWordsReadPerPageGet(u32 blk, u32 page) { return NumWordsProgPerPageGet(blk, page); }

void BadBlockMgr::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    const u64 pageIndex = static_cast<u64>(blk) * m_pages_per_blk + page;
    const u64 offset = pageIndex * m_page_sz_bytes;
    const u64 imageBytes = static_cast<u64>(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes;
    if (offset >= imageBytes || (blk >= NumBlocksProgGet() && blk >= NumBlocksReadGet()) || page >= m_pages_per_blk) {
        Raise(40, 993, nullptr);
        return;
    }
    u8* address = WindowPage(blk, page, info);
    if (address == nullptr) {
        Raise(40, 1003, nullptr);
        return;
    }
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = address;
}

BadBlockMgr::u8* BadBlockMgr::WindowPage(u32 blk, u32 page, const ImagePageInfo& info) const {
    // The window starts at device byte beg_addr_lo (the low word of its
    // address): the page's distance from it is taken modulo 2^32, and the page
    // must lie whole between the window's start and its last valid byte. A page
    // before the window start comes out as a huge distance and is refused.
    const u64 offset = (static_cast<u64>(blk) * m_pages_per_blk + page) * m_page_sz_bytes;
    const u32 distance = static_cast<u32>(offset) - info.beg_addr_lo;
    const u64 winLast = static_cast<u64>(info.end_data_p - info.beg_data_p);
    if (static_cast<u64>(distance) + m_page_sz_bytes - 1u > winLast) return nullptr;
    return info.beg_data_p + distance;
}

void BadBlockMgr::PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_GANG;
    // Preset to null so that dst comes out null if the page is refused and the raised error
    // returns.
    u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    // The qualified name bypasses a scheme's override of PageDataGet, so this default read takes
    // the page from its plain place in the image.
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    dst = data[0];
}

// Records one bad block for each socket in the mask; 0x5 means sockets 0 and 2. Two counters are
// kept: BadBlockNum counts stored entries and stops at m_blk_bad_max + 1, while m_bad_blk_found
// counts each report. With a limit of 20 and 25 reports, 21 are listed and 25 found. Entries stay
// in order of arrival and equal blocks are not merged.
int BadBlockMgr::ReportBadBlock(u16 sktMask, u32 blk) {
    if (m_bbm_initialized == 0) {
        Raise(32, 1243, "not intialized");
        return 0;
    }
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((sktMask & (1u << s)) == 0) continue;
        // The test is <= because the list has m_blk_bad_max + 1 entries, so index m_blk_bad_max is
        // its last one.
        if (BadBlockNum[s] <= m_blk_bad_max) {
            m_bad_blk_list[s][BadBlockNum[s]].bad_blk = blk;
            ++BadBlockNum[s];
        }
        ++m_bad_blk_found[s];
    }
    return 0;
}

int BadBlockMgr::ReportBackBadBlock(u8*) { return 0; }

// Empties the lists for the next set of devices but keeps their memory. The loop runs up to
// m_blk_bad_max, so a scheme that raises that limit must call Initialize again before this.
void BadBlockMgr::NewDevicesNotify() {
    if (m_bbm_initialized == 0) {
        Raise(32, 684, "not intialized");
        return;
    }
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 i = 0; i <= m_blk_bad_max; ++i) m_bad_blk_list[s][i] = BadBlkTable{0, 0};
        BadBlockNum[s] = 0;
        m_bad_blk_found[s] = 0;
    }
}

// Checks the reported blocks of each socket and builds at most one message for it: too many
// blocks, block 0 bad, or a bad block in the required good area. A message is logged and the
// socket reported as failed. The result turns to 1 as soon as one SocketFailReport returns false;
// the remaining sockets are still checked.
int BadBlockMgr::BadBlocksReadNotify() {
    int result = 0;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 k = SocketNumChange(s + 1);
        const u32 n = BadBlockNum[s];
        char msg[100];
        msg[0] = '\0';
        if (n > m_blk_bad_max) {
            std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%d, need:%d blocks", static_cast<int>(k),
                          static_cast<int>(n + 1));
            // Cuts the list back to the limit, which drops the extra entry from later readers.
            // m_bad_blk_found keeps the full count, so the log report can still tell that more
            // were found.
            BadBlockNum[s] = m_blk_bad_max;
        } else if (m_bad_blk_list[s] != nullptr) {
            // The end is exclusive and held in 64 bits: start 10 with 5 blocks covers 10 to 14.
            // The size 0 set by the constructor matches no block, and block 0 is tested first
            // because it gets its own message.
            const u64 areaEnd = static_cast<u64>(m_needed_good_blk_start) + m_needed_good_blk_size;
            for (u32 i = 0; i < n; ++i) {
                const u32 b = m_bad_blk_list[s][i].bad_blk;
                if (b == 0) {
                    std::snprintf(msg, sizeof msg, "Block 0 is bad on Skt%d", static_cast<int>(k));
                    break;
                }
                if (b >= m_needed_good_blk_start && b < areaEnd) {
                    std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%d",
                                  static_cast<int>(k));
                    break;
                }
            }
        }
        if (msg[0] != '\0') {
            m_prog_api_p->EvtLogPost(msg);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
        }
    }
    return result;
}

void BadBlockMgr::NewImageDataNotify() {}

// Posts one line of bad blocks per socket, including disabled ones. The heading shows the number
// found, and adds the listed number if that is smaller.
void BadBlockMgr::PostBadBlockInfo() {
    ++m_post_info_cnt;
    u32 most = 0;
    for (u32 n : BadBlockNum) most = n > most ? n : most;
    // One buffer serves all sockets, so it is sized for the longest list: 60 characters for the
    // heading and 8 per block, where an entry such as " 1023," takes 6. Three blocks give 84,
    // which is posted directly below; four give 92 and go through MgrLogMsg to be split.
    const std::size_t bufLen = 8u * static_cast<std::size_t>(most) + 60u;
    std::vector<char> buf(bufLen);
    char* msg = buf.data();
    const u16 active = bbmgr_platform::ActiveDUTMask();

    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(msg, 0, bufLen);
        std::snprintf(msg, bufLen, "Skt%d bad blocks= ", static_cast<int>(SocketNumChange(s + 1)));
        std::size_t len = std::strlen(msg);
        if ((active & (1u << s)) == 0) {
            std::snprintf(msg + len, bufLen - len, "<disabled> ");
        } else {
            std::snprintf(msg + len, bufLen - len, "<%2d>", static_cast<int>(m_bad_blk_found[s]));
            len = std::strlen(msg);
            if (m_bad_blk_found[s] > BadBlockNum[s]) {
                std::snprintf(msg + len, bufLen - len, " found(only %2d listed)", static_cast<int>(BadBlockNum[s]));
            }
        }
        const u32 listed = m_bad_blk_list[s] != nullptr ? BadBlockNum[s] : 0u;
        for (u32 i = 0; i < listed; ++i) {
            char entry[16];
            const int entryLen = std::snprintf(entry, sizeof entry, " %d,", static_cast<int>(m_bad_blk_list[s][i].bad_blk));
            len = std::strlen(msg);
            // The text must keep room for the entry and its terminator; when it
            // has none the report ends here rather than running past the buffer.
            if (len + 6 >= bufLen || len + static_cast<std::size_t>(entryLen) >= bufLen) {
                bbmgr_platform::Assert(m_prog_api_p, 32, 742, kFile, "assert failed: strlen(msg)+6 < buf_len");
                break;
            }
            std::memcpy(msg + len, entry, static_cast<std::size_t>(entryLen) + 1);
        }
        if (bufLen <= kLogLine) {
            m_prog_api_p->EvtLogPost(msg);
        } else {
            MgrLogMsg(msg, static_cast<int>(bufLen));
        }
    }
}

int BadBlockMgr::GetBlocksToMarkBad(int*, u32**, u8*, int*) { return 2; }

void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, u32**) {}

bool BadBlockMgr::FillBadBlocksWithZeros() { return false; }

bool BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return false; }

// Finds the physical block for a logical one by stepping over bad blocks from start onwards. Each
// round counts the bad blocks in the range b to p, moves p on by that count and looks next only at
// the newly added blocks, so no entry counts twice and the list need not be sorted. With start 0
// and blocks 3 and 5 bad, logical 4 finds block 3 in 0 to 4 and moves to 5, finds 5 bad and moves
// to 6, which is the result.
void BadBlockMgr::BlockNumTranslate_Skip(u32 log, u32* phys, u32 start) {
    const u16 active = bbmgr_platform::ActiveDUTMask();
    // Every entry starts at the logical block, so that sockets after one whose
    // error ends the call are never left with what the caller had in them.
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = log;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BadBlkTable* list = m_bad_blk_list[s];
        const u32 listed = list != nullptr ? BadBlockNum[s] : 0u;
        u64 p = log;
        u64 b = start;
        for (;;) {
            u32 count = 0;
            for (u32 i = 0; i < listed; ++i) {
                // Bad blocks below start are left out, so they do not shift the blocks of this
                // area.
                if (list[i].bad_blk >= b && list[i].bad_blk <= p) ++count;
            }
            if (count == 0) break;
            b = p + 1;
            p += count;
        }
        // Only active sockets raise the error; an inactive one gets its computed number even past
        // the device end.
        if (p >= m_dev_blocks && (active & (1u << s)) != 0) {
            // Never hand the engine a block past the device: the socket's entry
            // stays unmapped.
            phys[s] = 0xFFFFFFFFu;
            Raise(40, 1164, nullptr);
            continue;
        }
        phys[s] = static_cast<u32>(p);
    }
}

// Copies src to dst with the byte order reversed inside each word. Defaults apply for a null dst
// (in place), width 0 (device width) and 0 bytes (a whole page with spare). Bytes 11 22 33 44
// become 22 11 44 33 at width 16 and 44 33 22 11 at width 32; width 8 is a plain copy. Lengths are
// checked before the copy, so a refused call leaves dst unchanged.
void BadBlockMgr::BBMgr_SwapEndian(u8* src, u32 bytes, u8* dst, u8 width) {
    if (dst == nullptr) dst = src;
    if (src == nullptr) {
        Raise(553, 1055, "wrong parameters 1\n");
        return;
    }
    if (width == 0) width = static_cast<u8>(8u * m_dev_word_size);
    if (bytes == 0) bytes = m_page_sz_bytes;
    switch (width) {
        case 8:
            if (dst != src) std::memmove(dst, src, bytes);
            break;
        case 16:
            if (bytes % 2 != 0) {
                Raise(553, 1076, "wrong parameters A\n");
                return;
            }
            if (dst != src) std::memmove(dst, src, bytes);
            SwapBuff(dst, bytes);
            break;
        case 32:
            if (bytes % 4 != 0) {
                Raise(553, 1089, "wrong parameters A\n");
                return;
            }
            if (dst != src) std::memmove(dst, src, bytes);
            SwapEndianBuff_4BYTE(dst, bytes);
            break;
        default:
            Raise(553, 1104, "wrong parameters 2\n");
            return;
    }
}

// Copies table words that take two bytes each in src to the width of the device. Width 16 keeps
// both bytes; width 8 keeps the second of each pair, so 00 12 00 34 becomes 12 34. Zero words
// means a whole page with spare, and zero width the device's own; widths other than 8 and 16 are
// refused.
void BadBlockMgr::BBTable_Flexmemcpy(u8* dst, u8* src, u32 words, u8 width) {
    if (width == 0) width = static_cast<u8>(8u * m_dev_word_size);
    if (words == 0) words = m_page_size + m_spare_sz;
    if ((width != 8 && width != 16) || dst == nullptr || src == nullptr) {
        Raise(553, 1217, "BBTable_Flexmemcpy Error\n");
        return;
    }
    if (width == 16) {
        std::memmove(dst, src, 2u * static_cast<std::size_t>(words));
        return;
    }
    // Ascending order keeps an in-place conversion correct (i <= 2i + 1).
    for (u32 i = 0; i < words; ++i) dst[i] = src[2u * i + 1u];
}

int BadBlockMgr::GetPIValue(u32*, u32) { return 0; }

// =============================================================================
// Helpers for schemes
// =============================================================================

bool BadBlockMgr::SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file) {
    if (m_prog_api_p->SFValueGet(name, value)) return true;
    char msg[100];
    // The error carries the caller's line and file, so it points to the scheme that needs the
    // setting. The false result lets the caller stop if ErrorThrow returns.
    std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
    m_prog_api_p->ErrorThrow(553, line, file, msg);
    return false;
}

void BadBlockMgr::MgrLogMsg(const char* text, int bufLen) {
    if (text == nullptr) return;
    // Without a usable length the text is posted whole and must be terminated.
    if (bufLen <= 0 || text[0] == '\0') {
        m_prog_api_p->EvtLogPost(text);
        return;
    }
    // strnlen stops at bufLen, so a text that fills its buffer without a terminator is not read
    // past the end; the std::string copies below supply the terminator for EvtLogPost.
    const std::size_t n = strnlen(text, static_cast<std::size_t>(bufLen));
    if (n <= kLogLine) {
        m_prog_api_p->EvtLogPost(std::string(text, n).c_str());
        return;
    }
    // Every character is posted: a line ends after the last comma within its 85
    // characters, so lines are often shorter than 85 and a report may need more
    // than n / 85 + 1 of them.
    std::size_t p = 0;
    while (p < n) {
        if (n - p <= kLogLine) {
            m_prog_api_p->EvtLogPost(std::string(text + p, n - p).c_str());
            return;
        }
        std::size_t end = p;  // the single character at p when there is no comma
        // Searches backwards from the 85th character so that the line is as long as possible. If
        // entries of six characters begin at p, the last comma in reach is at p + 83: the line has
        // 84 characters and the next one starts at p + 84.
        for (std::size_t i = p + kLogLine - 1; i > p; --i) {
            if (text[i] == ',') {
                end = i;
                break;
            }
        }
        m_prog_api_p->EvtLogPost(std::string(text + p, end - p + 1).c_str());
        p = end + 1;
    }
}

// Copies one socket's block numbers into a table shared by all sockets and returns their count.
// The scheme owns that table: the next call overwrites it, and Initialize or the destructor frees
// it, so a caller that needs two sockets at once must copy the first.
BadBlockMgr::u32 BadBlockMgr::GetBadBlockTable(u32 socket, u32** table) {
    if (table == nullptr) {
        bbmgr_platform::Assert(m_prog_api_p, 32, 1304, kFile, "assert failed: pBBTable != NULL");
        return 0;
    }
    if (socket >= MAX_SOCKET_NUM) {
        bbmgr_platform::Assert(m_prog_api_p, 32, 1305, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
        return 0;
    }
    if (m_bad_blk_table == nullptr || m_bad_blk_list[socket] == nullptr) {
        Raise(32, 1306, "not intialized");
        *table = nullptr;
        return 0;
    }
    // Clears what a longer list of an earlier call may have left behind the new entries.
    for (u32 i = 0; i <= m_blk_bad_max; ++i) m_bad_blk_table[i] = 0;
    const u32 listed = BadBlockNum[socket] <= m_blk_bad_max + 1u ? BadBlockNum[socket] : m_blk_bad_max + 1u;
    for (u32 i = 0; i < listed; ++i) m_bad_blk_table[i] = m_bad_blk_list[socket][i].bad_blk;
    *table = m_bad_blk_table;
    return BadBlockNum[socket];
}

// Checks the user data against the space available and raises error 41 for the first limit
// exceeded. Without a device area size only maxBytes counts. Otherwise the whole size is compared
// with the device area, the die image with the die area, and the die area with maxBytes. With a
// device area of 1000, 900 bytes of data, a die image of 500 and a die area of 400, the first
// check passes and the second fails.
bool BadBlockMgr::UserDataSizeCheck(u32 maxBytes) {
    const char* sizeText = m_prog_api_p->JobInfoStrGet(18);
    // The text is read as a decimal number; a missing text counts as 0 bytes.
    const u64 size = sizeText != nullptr ? std::strtoull(sizeText, nullptr, 10) : 0u;
    auto fail = [this](u16 line, const char* sentence, u64 provided, u64 max) {
        char msg[200];
        std::snprintf(msg, sizeof msg, "%s (%" PRIu64 " bytes provided, %" PRIu64 " bytes max)", sentence, provided,
                      max);
        m_prog_api_p->ErrorThrow(41, line, kFile, msg);
        return false;
    };
    if (m_dev_area_size == 0) {
        if (size > maxBytes) return fail(617, "User data image size exceeds maximum available size", size, maxBytes);
        return true;
    }
    if (size > m_dev_area_size) {
        return fail(627, "Whole user data image size exceeds whole maximum available size on the devic", size,
                    m_dev_area_size);
    }
    // The differences are unsigned, so each end must not lie below its start.
    const u32 dieImage = m_die_image_end - m_die_image_start;
    const u32 dieArea = m_die_area_end - m_die_area_start;
    if (dieImage > dieArea) {
        return fail(637, "User data image size for the Die exceeds maximum available size on the Die", dieImage,
                    dieArea);
    }
    if (dieArea > maxBytes) {
        return fail(647,
                    "User data image size exceeds maximum available size on the Die for the requirement of the "
                    "BadBlockScheme",
                    dieArea, maxBytes);
    }
    return true;
}

// =============================================================================
// Object storage
// =============================================================================

void* BadBlockMgr::AllocStorage(std::size_t size) { return bbmgr_platform::ObjectBufGet(static_cast<u32>(size)); }

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E) {
    void* p = AllocStorage(size);
    // An operator new that may throw must not return null, since the new expression would then
    // construct the object at address 0.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void BadBlockMgr::operator delete(void* p) noexcept { ReleaseStorage(p); }

void BadBlockMgr::ReleaseStorage(void* p) noexcept {
    if (p != nullptr) bbmgr_platform::ObjectBufFree(p);
}

// Destroys the object and returns its memory to the object buffer. The destructor is virtual, so
// the derived scheme's part runs first; the pointer must not be used afterwards.
void BadBlockMgr::DeleteObj() {
    this->~BadBlockMgr();
    ReleaseStorage(this);
}

// =============================================================================
// Scheme registry
// =============================================================================

namespace {
// Filled by the scheme files' static initialisers before anything else runs;
// constant-initialised, so a registration may run before this file's own
// dynamic initialisers.
BadBlockMgr::BBSchemeQuery BBQ_Ptrs[BadBlockMgr::MAX_BB_SCHEMES];
int iNumBBQEntries = 0;

// A callback returns each kind of answer through one void*, and this turns it back into its real
// type, mirroring the casts in AnswerSchemeQuery: IDs through uintptr_t, constructors as function
// pointers, names as plain pointers. T must fit the query, which the compiler cannot check. If
// there is no callback or it refuses, out is left alone.
template <class T>
bool Query(BadBlockMgr::BBSchemeQuery query, BadBlockMgr::BB_SUPPORT_QUERY_E what, T* out) {
    void* value = nullptr;
    if (query == nullptr || !query(what, &value)) return false;
    if constexpr (std::is_same_v<T, BadBlockMgr::u32>) {
        *out = static_cast<BadBlockMgr::u32>(reinterpret_cast<std::uintptr_t>(value));
    } else if constexpr (std::is_same_v<T, BadBlockMgr::BBSchemeCtor>) {
        *out = reinterpret_cast<BadBlockMgr::BBSchemeCtor>(value);
    } else {
        *out = static_cast<T>(value);
    }
    return true;
}

/// The first registration with this unique ID, or null.
BadBlockMgr::BBSchemeQuery FindById(BadBlockMgr::u32 id) {
    // Walks the entries in order of registration, so a later scheme with an ID already in use is
    // not reached by ID. Entries that are null or refuse the query are passed over.
    for (int i = 0; i < iNumBBQEntries; ++i) {
        BadBlockMgr::u32 entryId = 0;
        if (Query(BBQ_Ptrs[i], BadBlockMgr::BB_SUPPORT_UNIQUE_ID, &entryId) && entryId == id) return BBQ_Ptrs[i];
    }
    return nullptr;
}
}  // namespace

bool BadBlockMgr::AnswerSchemeQuery(const BBSchemeRegistration& reg, BB_SUPPORT_QUERY_E query, void** out) {
    if (out == nullptr) return false;
    switch (query) {
        case BB_SUPPORT_SCHEME_NAME:
            *out = const_cast<char*>(reg.name);
            return true;
        case BB_SUPPORT_UNIQUE_ID:
            *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(reg.unique_id));
            return true;
        case BB_SUPPORT_FILE_NAME:
            *out = const_cast<char*>(reg.file_name);
            return true;
        case BB_SUPPORT_SCHEME_CTR:
            *out = reinterpret_cast<void*>(reg.ctor);
            return true;
    }
    return false;
}

// Returns the new number of entries, so 1 for the first, or -1 when the registry is full. The
// callback is stored unchecked, which is why the readers of the registry test for null.
int BadBlockMgr::AddBBScheme(BBSchemeQuery query) {
    if (iNumBBQEntries >= MAX_BB_SCHEMES) {
        DebugText("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    BBQ_Ptrs[iNumBBQEntries++] = query;
    return iNumBBQEntries;
}

int BadBlockMgr::GetAllBBSchemes() {
    std::string text;
    text.reserve(2048);
    text = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < iNumBBQEntries; ++i) {
        const BBSchemeQuery query = BBQ_Ptrs[i];
        char line[256];
        if (query == nullptr) {
            bbmgr_platform::Assert(nullptr, 32, 180, kFile, "assert failed: fpQuery!=NULL");
            std::snprintf(line, sizeof line, "Error querying BadBlocking Scheme\n");
        } else {
            const char* name = nullptr;
            u32 id = 0;
            const char* file = nullptr;
            BBSchemeCtor ctor = nullptr;
            // The constructor is queried although it is not printed: a callback that refuses one
            // of the four queries gets the error line instead.
            if (Query(query, BB_SUPPORT_SCHEME_NAME, &name) && Query(query, BB_SUPPORT_UNIQUE_ID, &id) &&
                Query(query, BB_SUPPORT_FILE_NAME, &file) && Query(query, BB_SUPPORT_SCHEME_CTR, &ctor)) {
                std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n", name ? name : "(null)", id,
                              file ? file : "(null)");
            } else {
                std::snprintf(line, sizeof line, "Error querying BadBlocking Scheme\n");
            }
        }
        text += line;
        // Collects lines and writes them in blocks. The text is below 1024 characters before a
        // line of at most 255 is added, so it stays within the 2048 reserved.
        if (text.size() >= 1024) {
            DebugText("%s", text.c_str());
            text.clear();
        }
    }
    if (!text.empty()) DebugText("%s", text.c_str());
    return iNumBBQEntries;
}

// Builds the scheme whose ID stands in the named setting. The steps are reading the ID, finding
// its callback, logging the name and calling the constructor; a step that fails raises its error
// and gives null.
BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* settingName) {
    if (params == nullptr || params->prog_api_p == nullptr) {
        bbmgr_platform::Assert(params ? params->prog_api_p : nullptr, 32, 390, kFile,
                               "assert failed: params != NULL && params->prog_api_p != NULL");
        return nullptr;
    }
    char name[100];
    // Cuts the name to 99 characters, which keeps the messages below whole: "Unsupported " makes
    // it 111 of 120, and the ID with up to 8 digits 125 of 140.
    std::snprintf(name, sizeof name, "%s", settingName != nullptr ? settingName : kDefaultSetting);
    FlashProgAPI* api = params->prog_api_p;

    u32 id = 0;
    if (!api->SFValueGet(name, &id)) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
        api->ErrorThrow(553, 395, kFile, msg);
        return nullptr;
    }

    const BBSchemeQuery query = FindById(id);
    if (query == nullptr) {
        // Formatted from the first text into a second buffer (never a buffer onto itself).
        char unsupported[120];
        std::snprintf(unsupported, sizeof unsupported, "Unsupported %s", name);
        char msg[140];
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", unsupported, id);
        api->ErrorThrow(553, 404, kFile, msg);
        return nullptr;
    }

    const char* schemeName = nullptr;
    if (!Query(query, BB_SUPPORT_SCHEME_NAME, &schemeName) || schemeName == nullptr) {
        api->ErrorThrow(553, 409, kFile, "Error querying BadBlocking Scheme");
        return nullptr;
    }
    const std::string line = std::string("Bad blocking scheme = ") + schemeName;
    api->EvtLogPost(line.c_str());

    BBSchemeCtor ctor = nullptr;
    // What the constructor returns is passed on unchanged, even null; the error below is for a
    // missing constructor only.
    if (Query(query, BB_SUPPORT_SCHEME_CTR, &ctor) && ctor != nullptr) return ctor(params);
    api->ErrorThrow(553, 417, kFile, "Error constructing BadBlocking Scheme");
    return nullptr;
}

bool BadBlockMgr::GetBBSchemeCallBack(int uniqueId, BBSchemeQuery* out) {
    if (out == nullptr) return false;
    *out = FindById(static_cast<u32>(uniqueId));
    return *out != nullptr;
}

bool BadBlockMgr::BBSchemeGetName(BBSchemeQuery query, const char** out) {
    if (out == nullptr) return false;
    *out = nullptr;
    // The callback's success is not enough: a registration with a null name also counts as
    // failure.
    return Query(query, BB_SUPPORT_SCHEME_NAME, out) && *out != nullptr;
}

bool BadBlockMgr::BBSchemeContruct(BBSchemeQuery query, BB_SCHEME_PARAMS* params, BadBlockMgr** out) {
    BBSchemeCtor ctor = nullptr;
    if (!Query(query, BB_SUPPORT_SCHEME_CTR, &ctor) || ctor == nullptr) return false;
    BadBlockMgr* scheme = ctor(params);
    if (out != nullptr) *out = scheme;
    // True means that the constructor was called, not that it delivered a scheme, so the caller
    // must still test the pointer. When false is returned, out has not been written.
    return true;
}
