// The power-up read-back of the i.MX28 DBBT pages (scheme 281) on any page a
// device may return from the DBBT blocks: the scheme takes a header and its
// list or declines without a crash or an out-of-bounds access, and hands over
// only blocks of the device, bad only on the socket that read them.
//
// Input: byte 0 bit 0 asks the harness to give each page valid chunk codes
// (and a header page its checksum) before the scheme reads it, so that the
// parser behind the code check is reached; bits 1-2 the DBBT blocks (1 to 4).
// Then the candidates' pages one after the other (each padded with 0xFF), read
// by socket 0; sockets 1 to 3 read erased pages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "FuzzProgrammer.h"
#include "Imx28BootCodes.h"
#include "SimProgrammer.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// A small device keeps an iteration cheap: 64 blocks of 8 pages.
constexpr u32 kBlocks = 64;
constexpr u32 kPages = 8;
constexpr u32 kPageBytes = 2112;

void Recode(u8* page) {
    if (std::memcmp(page + 14, "DBBT", 4) == 0) {
        const u32 sum = imx28::Checksum(page + 14, 508);
        for (int i = 0; i < 4; ++i) page[10 + i] = static_cast<u8>(sum >> (8 * i));
    }
    imx28::EncodeChunks(page, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    if (size < 1) return 0;
    fuzzsupport::FuzzHost fresh;
    sim::SimHost& host = fresh;
    host.setValue("Bad block handling type", 281);
    const u32 dbbtBlocks = 1 + ((data[0] >> 1) & 3);
    host.setValue("iMX FCB Copies", 2);
    host.setValue("iMX FW Starting Block #", 2 + dbbtBlocks);
    for (u32 j = 0; j < 16; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j + 1) + " ";
        host.setValue(n + "Start", j == 0 ? 0 : 0xFFFFFFFFu);
        host.setValue(n + "End", j == 0 ? kBlocks - 1 : 0xFFFFFFFFu);
        host.setValue(n + "Length", j == 0 ? kBlocks : 0);
    }

    BadBlockMgr* scheme = fuzzsupport::ConstructScheme(host, {kBlocks, kPages, 8});
    if (scheme == nullptr) return 0;
    scheme->Initialize();
    scheme->BB_InitialHandleBBMark();
    // Exactly sized pages: a read past them fails under the sanitizer.
    const std::vector<u16> erased(kPageBytes, 0xFFFF);
    for (int i = 0; i < scheme->BB_TableGetNumPages(); ++i) {
        int blk = -1, page = -1;
        if (scheme->BB_TableQueryPage(i, blk, page) == 0) break;
        if (blk < 0 || static_cast<u32>(blk) >= kBlocks || page < 0 || static_cast<u32>(page) >= kPages)
            __builtin_trap();
        std::vector<u8> bytes(kPageBytes, 0xFF);
        const std::size_t at = 1 + std::size_t(i) * kPageBytes;
        for (std::size_t b = 0; b < kPageBytes && at + b < size; ++b) bytes[b] = data[at + b];
        if (data[0] & 1) Recode(bytes.data());
        std::vector<u16> mine(kPageBytes);
        for (u32 w = 0; w < kPageBytes; ++w) mine[w] = static_cast<u16>(0xFF00 | bytes[w]);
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
