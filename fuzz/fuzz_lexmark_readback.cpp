// The power-up read-back of "Lexmark RBA style" (scheme 222) on any page a
// device may return as its table page: the scheme takes a table only when its
// check field vouches for it, enters only blocks of the device, and never
// reads or writes past the page or the map.
//
// Input: byte 0 bits 0-1 the word order ("Lex: Data Swap Mode" 0, 1, 2), bit 2
// the harness writes a valid check field over the page (so that inputs reach
// the entries), bit 3 the page has 2048 main bytes (else 512); then the page's
// bytes (padded with 0xFF). Every socket reads the same page, so the bad
// blocks handed over must be the same on all four.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BadBlockMgr.h"
#include "BBMgrHelpers.h"
#include "FuzzProgrammer.h"
#include "LM_Phapi.h"
#include "LexmarkSectorCode.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr u32 kBlocks = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    if (size < 1) return 0;
    fuzzsupport::FuzzHost fresh;
    sim::SimHost& host = fresh;
    host.clearErrors();
    host.clearEventLog();
    const bool large = (data[0] & 8) != 0;
    host.setValue("Bad block handling type", 222);
    host.setValue("Lex: Manufactory ID", 0xEC);
    host.setValue("Lex: Device ID", 0x76);
    host.setValue("Lex: Number of Reserved blocks", 8);
    host.setValue("Lex: Data Swap Mode", data[0] & 3u);

    BadBlockMgr::BB_SCHEME_PARAMS params{};
    params.dev_blocks = kBlocks;
    params.img_blocks = kBlocks;
    params.pages_per_blk = large ? 64 : 32;
    params.blk_bad_max = 8;
    params.page_size = large ? 2048 : 512;
    params.spare_sz = large ? 64 : 16;
    params.prog_api_p = &host;
    params.dev_width = 8;
    BadBlockMgr* scheme = BadBlockMgr::Construct(&params);
    if (scheme == nullptr) return 0;
    scheme->Initialize();
    const u32 main = params.page_size, full = params.page_size + params.spare_sz;
    std::vector<u8> page(full, 0xFF);
    std::memcpy(page.data(), data + 1, std::min<std::size_t>(size - 1, full));
    if (data[0] & 4) {
        const u32 sector = large ? 1024 : 0, group = main + (large ? 32 : 0);
        u32 ecc = 0;
        u8 crc = 0;
        GenerateECCandCRC_512(page.data() + sector, &ecc, &crc);
        page[group] = 0;
        page[group + 1] = page[group + 2] = page[group + 3] = crc;
        for (u32 k = 0; k < 3; ++k) StoreLE32(page.data() + group + 4 + 4 * k, ecc);
    }
    // Exactly sized pages of engine words: a read past them fails under the sanitizer.
    std::vector<u16> words(full);
    for (u32 i = 0; i < full; ++i) words[i] = static_cast<u16>(0xFF00 | page[i]);
    std::vector<u16> copies[4] = {words, words, words, words};
    scheme->BB_InitialHandleBBMark();
    int blk = -1, pg = -1;
    if (scheme->BB_TableQueryPage(0, blk, pg) == 1) {
        if (blk != 0 || pg < 0 || static_cast<u32>(pg) >= params.pages_per_blk) __builtin_trap();
        u16* pages[4] = {copies[0].data(), copies[1].data(), copies[2].data(), copies[3].data()};
        scheme->BB_TableAnalyzeResult(0, pages);
    }
    std::vector<u8> map(kBlocks, 0);
    if (scheme->BB_GetBadBlockInfo(map.data())) {
        const u8 active = static_cast<u8>(ActiveDUTMaskGet());
        for (u8 v : map)
            if (v != 0 && v != active) __builtin_trap();
    }
    scheme->DeleteObj();
    return 0;
}
