// The power-up read-back of "BBM ZIMG" (scheme 75) on any page a device may
// return from its four table candidates: the scheme takes a table or declines
// without a crash or an out-of-bounds access, and hands over only blocks of the
// device and only for the socket that read them.
//
// Input: byte 0: bits 0-1 the debug level, bit 2 has the harness write the
// sector codes over each page (else the page stands as given and its code
// check refuses most); then the candidate pages of socket 0 (each padded with
// 0xFF); sockets 1 to 3 read erased pages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "FuzzProgrammer.h"
#include "bbt/BBMgr_BBM_ZIMG.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// A small device keeps an iteration cheap: 16 blocks of the 64 pages the block heads need.
constexpr u32 kBlocks = 16;
constexpr u32 kPages = 64;
constexpr u32 kPageWords = 2112;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    if (size < 1) return 0;
    fuzzsupport::FuzzHost fresh;
    sim::SimHost& host = fresh;
    const bool recode = (data[0] & 4) != 0;
    host.setValue("Bad block handling type", 75);
    host.setValue("Debug Messages in Eventlog", data[0] & 3);
    const u32 parts[3][3] = {{0, 3, 2}, {4, 7, 3}, {8, 11, 3}};
    for (u32 j = 1; j <= 16; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j) + " ";
        host.setValue(n + "Start", j <= 3 ? parts[j - 1][0] : 0xFFFFFFFFu);
        host.setValue(n + "End", j <= 3 ? parts[j - 1][1] : 0xFFFFFFFFu);
        host.setValue(n + "Length", j <= 3 ? parts[j - 1][2] : 0);
    }

    BadBlockMgr* scheme = fuzzsupport::ConstructScheme(host, {kBlocks, kPages, 4});
    if (scheme == nullptr) return 0;
    scheme->Initialize();
    scheme->BB_InitialHandleBBMark();
    // Exactly sized pages: a read past them fails under the sanitizer.
    std::vector<u16> erased(kPageWords, 0xFFFF);
    for (int i = 0; i < scheme->BB_TableGetNumPages() && i < 8; ++i) {
        int blk = -1, page = -1;
        if (scheme->BB_TableQueryPage(i, blk, page) == 0) break;
        if (blk < 0 || static_cast<u32>(blk) >= kBlocks || page < 0 || static_cast<u32>(page) >= kPages)
            __builtin_trap();
        std::vector<u8> bytes(kPageWords, 0xFF);
        const std::size_t at = 1 + std::size_t(i) * kPageWords;
        for (std::size_t w = 0; w < kPageWords && at + w < size; ++w) bytes[w] = data[at + w];
        if (recode)
            for (u32 k = 0; k < 4; ++k) BBMgr_BBM_ZIMG::SectorSlot(&bytes[512 * k], true, &bytes[2048 + 16 * k]);
        std::vector<u16> mine(kPageWords, 0xFFFF);
        for (std::size_t w = 0; w < kPageWords; ++w) mine[w] = static_cast<u16>(0xFF00 | bytes[w]);
        std::vector<u16> other[3] = {erased, erased, erased};
        u16* pages[4] = {mine.data(), other[0].data(), other[1].data(), other[2].data()};
        if (scheme->BB_TableAnalyzeResult(i, pages) == 0) break;
    }
    std::vector<u8> map(kBlocks, 0);
    if (scheme->BB_GetBadBlockInfo(map.data())) {
        for (u8 v : map)
            if (v & ~0x1u) __builtin_trap();  // only socket 0 had a table
    }
    scheme->DeleteObj();
    return 0;
}
