// The power-up read-back of the ICERA bitmap pages (schemes 152 and 240) on any
// page a device may return from the header blocks: the scheme takes the
// bitmaps or declines without a crash or an out-of-bounds access and hands over
// only blocks of the device, bad only on the sockets that read them.
//
// Input: byte 0 picks the scheme (bit 0: 240, else 152), bits 1-2 the header
// copies (1 to 4); then the header blocks' pages, one after the other (each
// padded with 0xFF), read by socket 0; sockets 1 to 3 read erased pages.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BadBlockMgr.h"
#include "FuzzProgrammer.h"
#include "SimProgrammer.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// A small device keeps an iteration cheap: 64 blocks of 8 pages.
constexpr u32 kBlocks = 64;
constexpr u32 kPages = 8;
constexpr u32 kPageWords = 2112;


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    if (size < 1) return 0;
    fuzzsupport::FuzzHost fresh;
    sim::SimHost& host = fresh;
    host.clearErrors();
    host.clearEventLog();
    host.setValue("Bad block handling type", (data[0] & 1) ? 240 : 152);
    host.setValue("ICERA: Header Copies", 1 + ((data[0] >> 1) & 3));
    host.setValue("ICERA: Max BB in Header Area", 0);
    host.setValue("ICERA: Filesystem Start Block", 16);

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
        std::vector<u16> mine(kPageWords, 0xFFFF);
        const std::size_t at = 1 + std::size_t(i) * kPageWords;
        for (std::size_t w = 0; w < kPageWords && at + w < size; ++w) mine[w] = static_cast<u16>(0xFF00 | data[at + w]);
        std::vector<u16> other[3] = {erased, erased, erased};
        u16* pages[4] = {mine.data(), other[0].data(), other[1].data(), other[2].data()};
        if (scheme->BB_TableAnalyzeResult(i, pages) == 0) break;
    }
    std::vector<u8> map(kBlocks, 0);
    if (scheme->BB_GetBadBlockInfo(map.data()))
        for (u8 v : map)
            if (v & ~0x1u) __builtin_trap();  // erased pages never check: only socket 0 can list bad blocks
    scheme->DeleteObj();
    return 0;
}
