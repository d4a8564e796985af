// The V310 layout that scheme 232 reads from the image (header, boot-region and
// image tables, control-info list, CBR count, FDM 5 region headers and tables)
// on any image: the scheme refuses it or places every logical block on a block
// of the device, never two on one, and builds every page without a crash or an
// out-of-bounds access.
//
// Input: the image itself (a small device of 32 blocks of 8 pages of 2048 + 64
// bytes; a short image is padded with 0xFF); its last byte chooses the bad
// blocks of socket 0 (block b is bad when b % 32 is below the byte's low five
// bits, counted from block 1).
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "BadBlockMgr.h"
#include "FuzzProgrammer.h"
#include "ImagePageInfo.h"
#include "SimProgrammer.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr u32 kBlocks = 32;
constexpr u32 kPages = 8;
constexpr u32 kPageBytes = 2112;

void Require(bool ok) {
    if (!ok) __builtin_trap();
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    fuzzsupport::FuzzHost fresh;
    sim::SimHost& host = fresh;
    host.clearErrors();
    host.clearEventLog();
    std::vector<u8> image(data, data + size);
    image.resize(std::size_t(kBlocks) * kPages * kPageBytes, 0xFF);
    host.setImage(image);
    host.setValue("Bad block handling type", 232);

    BadBlockMgr* scheme = fuzzsupport::ConstructScheme(host, {kBlocks, kPages, 4});
    if (scheme == nullptr) return 0;
    scheme->Initialize();
    if (host.errors().empty()) {
        scheme->NewDevicesNotify();
        const u32 bad = size > 0 ? (data[size - 1] & 0x1Fu) % 5 : 0;
        for (u32 b = 1; b <= bad; ++b) scheme->ReportBadBlock(1, b * 7 % kBlocks);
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
                for (u32 p = 0; p < kPages; ++p) {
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
