// The power-up read-back of the flash bad block tables (schemes 173, 252, 220,
// 270 and 156) on any page a device may return from its table candidates: the scheme
// takes a table or declines without a crash or an out-of-bounds access, hands
// over only blocks of the device, and (173, 252) never counts a table's own
// block as bad.
//
// Input: byte 0 picks the scheme (bit 3 set: 156, its table partition in place
// with bit 4, else from the top down; bit 3 clear: bits 6-7 pick 220 (1), 270
// (2) or, with 0 or 3, bit 0 picks 173 or 252; bits 1-2 the debug level); bit
// 5 has the harness write the scheme's codes over each page the input gives
// (else the page stands as given, and its code check refuses most); then the
// candidate pages, one after the other (each padded with 0xFF; past the
// input's end the candidates read erased). For 173 and 252 they are socket
// 0's and sockets 1 to 3 read erased pages; for 156 every socket reads them,
// so the sockets' bad blocks handed over must be the same.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "CoverageQuiet.h"
#include "FuzzProgrammer.h"
#include "Imx31Ecc.h"
#include "LM_Phapi.h"
#include "NfcReedSolomon.h"
#include "ReedSolomonGf1024.h"
#include "SimProgrammer.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// A small device keeps an iteration cheap: 16 blocks of 8 pages.
constexpr u32 kBlocks = 16;
constexpr u32 kPages = 8;
constexpr u32 kPageWords = 2112;


/// The codes the scheme reads back, written over the page's bytes.
void Recode(u32 scheme, u8* page) {
    if (scheme == 173 || scheme == 270) {
        const u32 main = make_ecc_512byte(page), sig = make_ecc_3byte(page + 512);
        page[518] = u8(main), page[519] = u8(main >> 8), page[520] = u8(main >> 16);
        page[521] = u8(sig), page[522] = u8(sig >> 8);
    } else if (scheme == 252 || scheme == 220) {
        ComputeNFC_ECC_IMX25(page, page + 519, 519);
    } else {
        for (u32 v = 0; v < 4; ++v) rs1024::Code::Instance().CheckBytes(page + 528 * v, page + 528 * v + 518);
    }
}

/// A device word per byte, as an 8-bit device reads (the high byte set).
NAND_NO_COVERAGE void Widen(const u8* bytes, u16* words) {
    for (u32 w = 0; w < kPageWords; ++w) words[w] = static_cast<u16>(0xFF00 | bytes[w]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    if (size < 1) return 0;
    fuzzsupport::FuzzHost fresh;
    sim::SimHost& host = fresh;
    const bool mixed = (data[0] & 8) != 0;
    const u32 pick = (data[0] >> 6) & 3;
    const u32 id = mixed ? 156 : pick == 1 ? 220 : pick == 2 ? 270 : (data[0] & 1) ? 252 : 173;
    const bool recode = (data[0] & 0x20) != 0;
    host.setValue("Bad block handling type", id);
    host.setValue("Debug Messages in Eventlog", (data[0] >> 1) & 3);
    host.setValue("QMP Partition 1 Start", 0);
    host.setValue("QMP Partition 1 End", 7);
    host.setValue("QMP Partition 1 Length", 4);
    host.setValue("QMP Partition 2 Start", 8);
    // 270 keeps its partitions out of the last four blocks; 220 writes its tables there.
    host.setValue("QMP Partition 2 End", id == 270 ? kBlocks - 5 : kBlocks - 1);
    host.setValue("BBT Enabled", 0);
    host.setValue("QMP Partition 2 Length", 4);
    host.setValue("QMP Partition 2 Style", (data[0] & 0x10) ? 3 : 2);
    for (u32 j = 3; j <= 16; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j) + " ";
        host.setValue(n + "Start", 0xFFFFFFFFu);
        host.setValue(n + "End", 0xFFFFFFFFu);
        host.setValue(n + "Length", 0);
    }

    BadBlockMgr* scheme = fuzzsupport::ConstructScheme(host, {kBlocks, kPages, 4});
    if (scheme == nullptr) return 0;
    scheme->Initialize();
    scheme->BB_InitialHandleBBMark();
    // Exactly sized pages: a read past them fails under the sanitizer.
    std::vector<u16> erased(kPageWords, 0xFFFF);
    std::vector<u16> mine(kPageWords), other(kPageWords);
    std::vector<u8> bytes(kPageWords);
    for (int i = 0; i < scheme->BB_TableGetNumPages() && i < 8; ++i) {
        int blk = -1, page = -1;
        if (scheme->BB_TableQueryPage(i, blk, page) == 0) break;
        if (blk < 0 || static_cast<u32>(blk) >= kBlocks || page < 0 || static_cast<u32>(page) >= kPages)
            __builtin_trap();
        // The input's next page; past the input's end the device reads erased
        // (the codes are written only over what the input gives).
        const std::size_t at = 1 + std::size_t(i) * kPageWords;
        const std::size_t given = at < size ? std::min<std::size_t>(kPageWords, size - at) : 0;
        std::fill(bytes.begin(), bytes.end(), u8(0xFF));
        if (given != 0) std::memcpy(bytes.data(), data + at, given);
        if (recode && given != 0) Recode(id, bytes.data());
        Widen(bytes.data(), mine.data());
        u16* pages[4] = {mine.data(), erased.data(), erased.data(), erased.data()};
        if (mixed) {
            // Every socket reads the same page (sockets 1 to 3 one copy of it).
            other = mine;
            pages[1] = pages[2] = pages[3] = other.data();
        }
        if (scheme->BB_TableAnalyzeResult(i, pages) == 0) break;
    }
    std::vector<u8> map(kBlocks, 0);
    if (scheme->BB_GetBadBlockInfo(map.data())) {
        for (u8 v : map) {
            if (!mixed && (v & ~0x1u)) __builtin_trap();  // only socket 0 had a table
            if (mixed && v != 0 && v != 0xF) __builtin_trap();  // every socket read the same tables
        }
    }
    scheme->DeleteObj();
    return 0;
}
