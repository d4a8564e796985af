// The i.MX boot workspace schemes ("Skip with DPS", "Skip_MX31", "Skip_MX51")
// on any workspace an image may carry and any bad blocks a device may list:
// they place the image, patch the workspace and (Skip_MX51) build the table
// page of whatever block the workspace names, without a crash or an
// out-of-bounds access, and never name a block past the device or two logical
// blocks on one physical block for blocks they program.
//
// Input: byte 0 picks the scheme (byte 0 mod 3: Skip with DPS, Skip_MX31,
// Skip_MX51 on pages of 4096 + 224 bytes); bytes 1 to 4 the number of bad
// blocks of each socket (up to the allowed 4); then two bytes per bad block;
// the rest is the image's workspace area (padded with 0xFF).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "BadBlockMgr.h"
#include "ImagePageInfo.h"
#include "LM_Phapi.h"
#include "FuzzProgrammer.h"
#include "SimProgrammer.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// A small device keeps an iteration cheap: 16 blocks of 8 pages, 4 bad blocks allowed.
constexpr u32 kBlocks = 16;
constexpr u32 kPages = 8;
constexpr u32 kBadMax = 4;

struct Form {
    u32 id;
    u32 mainBytes, spareBytes;
};
constexpr Form kForms[] = {{84, 2048, 64}, {134, 2048, 64}, {177, 4096, 224}};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    if (size < 5) return 0;
    fuzzsupport::FuzzHost fresh;
    sim::SimHost& host = fresh;
    const Form& form = kForms[data[0] % 3];
    const u32 id = form.id;
    const u32 kPageBytes = form.mainBytes + form.spareBytes;
    const u32 kBlockBytes = kPages * kPageBytes;
    host.setValue("Bad block handling type", id);
    // The host's work space: a copy of the workspace for the image and one per
    // socket, of the largest workspace (8 pages), so that it is filled cheaply.
    host.setWorkSpaceSize(5 * kPages * kPageBytes);
    // The host selects every block; the scheme takes out what it does not program.
    for (u32 b = 0; b < kBlocks; ++b) host.select(SECTOR_SEL_PROGRAM, b, true);

    std::size_t at = 5;
    std::set<u32> bad[4];
    for (u32 s = 0; s < 4; ++s) {
        const u32 n = data[1 + s] % (kBadMax + 1);
        for (u32 k = 0; k < n && at + 1 < size; ++k, at += 2) bad[s].insert(1 + (data[at] | data[at + 1] << 8) % (kBlocks - 1));
    }
    // The image: erased, with the rest of the input where the scheme finds its
    // workspace: the first pages of block m_dev_blocks - 4 (Skip_MX31, Skip_MX51), page 0
    // of each of the last four logical blocks, N - 4 to N - 1 (Skip with DPS).
    // One image buffer for the process, filled afresh for every input (the
    // host that shared it is gone by then): no allocation per input.
    static const auto shared = std::make_shared<std::vector<u8>>();
    std::vector<u8>& image = *shared;
    image.assign(std::size_t(kBlocks) * kBlockBytes, 0xFF);
    const std::size_t rest = at < size ? size - at : 0;
    if (id != 84) {
        const std::size_t ws = std::size_t(kBlocks - 4) * kBlockBytes;
        std::memcpy(image.data() + ws, data + at, std::min(rest, image.size() - ws));
    } else {
        for (u32 blk = kBlocks - kBadMax - 4; blk < kBlocks - kBadMax; ++blk)
            std::memcpy(image.data() + std::size_t(blk) * kBlockBytes, data + at, std::min<std::size_t>(rest, kPageBytes));
    }
    // The window the engine hands over is the host's image itself; the scheme
    // reads it through both and never writes it.
    host.shareImage(shared);
    const std::vector<u8>& window = image;

    BadBlockMgr* scheme = fuzzsupport::ConstructScheme(host, {kBlocks, kPages, kBadMax, form.mainBytes, form.spareBytes});
    if (scheme == nullptr) return 0;
    scheme->Initialize();
    scheme->NewDevicesNotify();
    for (u32 b = 0; b < kBlocks; ++b) {
        u32 mask = 0;
        for (u32 s = 0; s < 4; ++s)
            if (bad[s].count(b)) mask |= 1u << s;
        if (mask != 0) scheme->ReportBadBlock(static_cast<std::uint16_t>(mask), b);
    }
    scheme->BadBlocksReadNotify();

    ImagePageInfo w{};
    w.beg_data_p = const_cast<u8*>(window.data());
    w.end_data_p = w.beg_data_p + window.size() - 1;
    w.num_sectors = kBlocks;
    const u32 blocks = scheme->NumBlocksProgGet();
    std::set<u32> taken[4];
    for (u32 log = 0; log < blocks; ++log) {
        if (!host.SectorSelectGet(SECTOR_SEL_PROGRAM, log)) continue;
        u32 phys[4];
        scheme->BlockNumTranslate(log, phys);
        for (u32 s = 0; s < 4; ++s) {
            if (phys[s] == 0xFFFFFFFFu) continue;
            if (phys[s] >= kBlocks || bad[s].count(phys[s]) || !taken[s].insert(phys[s]).second) __builtin_trap();
        }
        for (u32 page = 0; page < kPages; ++page) {
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
            u8* pages[4] = {nullptr, nullptr, nullptr, nullptr};
            scheme->PageDataGet(log, page, mode, pages, w);
            // Read every byte the engine would program (the sanitizer checks the whole range).
            static u8 sink[4096 + 224];
            for (u32 s = 0; s < (mode == BadBlockMgr::DATA_MODE_SET ? 4u : 1u); ++s)
                if (pages[s] != nullptr) std::memcpy(sink, pages[s], kPageBytes);
        }
    }
    scheme->DeleteObj();
    return 0;
}
