// The HUMAX UBI layout (scheme 250) on any image: the partition table of its
// first block and the image sequence numbers of its UBI partitions. The scheme
// refuses the table or places every logical block on a block of the device,
// never two on one, and builds every page (header pages included) without a
// crash or an out-of-bounds access; every header page it builds carries the
// UBI magic and a CRC that checks.
//
// Input: the image itself (a small device of 64 blocks of 8 pages of 2048 + 64
// bytes; a short image is padded with 0xFF); its last byte chooses the bad
// blocks of socket 0.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "BBMgrHelpers.h"
#include "BadBlockMgr.h"
#include "FuzzProgrammer.h"
#include "ImagePageInfo.h"
#include "SimProgrammer.h"
#include "ftl/BBMgr_HUMAX_UBI.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr u32 kBlocks = 64;
constexpr u32 kPages = 8;
constexpr u32 kPageBytes = 2112;

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

void RequireHeaderPage(const u8* page) {
    u8 h[64];
    for (int i = 0; i < 64; ++i) h[i] = page[i];
    SwapEndianBuff_4BYTE(h, 64);
    Require(LoadBE32(h) == 0x55424923u && h[4] == 1);
    Require(LoadBE32(h + 60) == Crc32(h, 60, false));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    fuzzsupport::FuzzHost fresh;
    sim::SimHost& host = fresh;
    std::vector<u8> image(data, data + size);
    image.resize(std::size_t(kBlocks) * kPages * kPageBytes, 0xFF);
    host.setImage(image);
    host.setValue("Bad block handling type", 250);

    BadBlockMgr* scheme = fuzzsupport::ConstructScheme(host, {kBlocks, kPages, 4});
    if (scheme == nullptr) return 0;
    scheme->Initialize();
    if (host.errors().empty()) {
        auto* humax = static_cast<BBMgr_HUMAXUBI*>(scheme);
        for (u32 k = 0; k < 15; ++k)
            if (humax->EcPage(k) != nullptr) RequireHeaderPage(humax->EcPage(k));
        scheme->NewDevicesNotify();
        const u32 bad = size > 0 ? data[size - 1] % 6 : 0;
        for (u32 b = 1; b <= bad; ++b) scheme->ReportBadBlock(1, (b * 11 + data[size - 1]) % kBlocks);
        if (scheme->BadBlocksReadNotify() == 0) {
            std::set<u32> taken[4];
            ImagePageInfo info{};
            info.beg_data_p = image.data();
            info.end_data_p = image.data() + image.size() - 1;
            info.setBegAddr(0);
            info.beg_sector = 0;
            info.num_sectors = kBlocks;
            for (u32 log = 0; log < scheme->NumBlocksProgGet(); ++log) {
                u32 phys[4];
                scheme->BlockNumTranslate(log, phys);
                for (unsigned s = 0; s < 4; ++s) {
                    if (phys[s] == 0xFFFFFFFFu) continue;
                    Require(phys[s] < kBlocks && taken[s].insert(phys[s]).second);
                }
                // Pages in order, then page 0 again after a later page.
                for (u32 p : {0u, 1u, 7u, 0u, 3u}) {
                    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                    u8* pages[4] = {nullptr, nullptr, nullptr, nullptr};
                    scheme->PageDataGet(log, p, mode, pages, info);
                    for (unsigned s = 0; s < 4; ++s) {
                        volatile u8 sink = 0;
                        if (pages[s] != nullptr) sink = static_cast<u8>(pages[s][0] ^ pages[s][kPageBytes - 1]);
                        (void)sink;
                    }
                }
            }
        }
    }
    scheme->DeleteObj();
    return 0;
}
