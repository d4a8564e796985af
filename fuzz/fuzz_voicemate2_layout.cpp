// The Voicemate2 layouts (schemes 51 and 65) on any address words their group
// and table blocks may carry and any bad blocks a device may list: the scheme
// refuses, fails a socket, or places every logical block on a block of the
// device, never two on one, and builds every page without a crash or an
// out-of-bounds access.
//
// Input: byte 0 picks the scheme (bit 0: 65) and its group count (bit 1: 5,
// else 4); bytes 1-16 are eight 16-bit bad blocks (socket = block's top two
// bits, block = the rest modulo the device); the rest fills every block the
// scheme copies from the image, repeated (the other image bytes are FF). The
// device: 2440 blocks of one page of 2048 + 64 bytes.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "BadBlockMgr.h"
#include "FuzzProgrammer.h"
#include "ImagePageInfo.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 kBlocks = 2440;
constexpr u32 kPageBytes = 2112;

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    fuzzsupport::FuzzHost host;
    const bool v127 = size > 0 && (data[0] & 1u) != 0;
    host.setValue("Bad block handling type", v127 ? 65 : 51);
    host.setValue("Voicemate2 - language cnt", size > 0 && (data[0] & 2u) != 0 ? 5 : 4);
    host.setWorkSpaceSize(200 * kPageBytes);
    const std::size_t words = size > 17 ? size - 17 : 0;
    host.imageSource(u64(kBlocks) * kPageBytes, [&](u64 off) -> u8 {
        return words == 0 ? 0xFF : data[17 + off % words];
    });

    BadBlockMgr* scheme = fuzzsupport::ConstructScheme(host, {kBlocks, 1, 8});
    if (scheme == nullptr) return 0;
    scheme->Initialize();
    if (host.errors().empty()) {
        scheme->NewDevicesNotify();
        std::set<u32> bad[4];
        for (std::size_t i = 1; i + 1 < 17 && i + 1 < size; i += 2) {
            const u32 v = u32{data[i]} << 8 | data[i + 1];
            bad[v >> 14].insert(v % kBlocks);
        }
        for (u32 b = 0; b < kBlocks; ++b) {
            u16 mask = 0;
            for (unsigned s = 0; s < 4; ++s)
                if (bad[s].count(b)) mask = static_cast<u16>(mask | (1u << s));
            if (mask != 0) scheme->ReportBadBlock(mask, b);
        }
        if (scheme->BadBlocksReadNotify() == 0) {
            std::set<u32> taken[4];
            std::vector<u8> window(kPageBytes, 0xFF);
            for (u32 log = 0; log < scheme->NumBlocksProgGet(); ++log) {
                u32 phys[4];
                scheme->BlockNumTranslate(log, phys);
                for (unsigned s = 0; s < 4; ++s) {
                    if (phys[s] == 0xFFFFFFFFu) continue;
                    Require(phys[s] < kBlocks && bad[s].count(phys[s]) == 0 && taken[s].insert(phys[s]).second);
                }
                ImagePageInfo info{};
                info.beg_data_p = window.data();
                info.end_data_p = window.data() + window.size() - 1;
                info.setBegAddr(u64(log) * kPageBytes);
                info.beg_sector = log;
                info.num_sectors = 1;
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                u8* pages[4] = {nullptr, nullptr, nullptr, nullptr};
                scheme->PageDataGet(log, 0, mode, pages, info);
                for (unsigned s = 0; s < 4; ++s) {
                    volatile u8 sink = 0;
                    if (pages[s] != nullptr) sink = static_cast<u8>(pages[s][0] ^ pages[s][kPageBytes - 1]);
                    (void)sink;
                }
            }
        }
    }
    scheme->DeleteObj();
    return 0;
}
