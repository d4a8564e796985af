// A fresh simulated host for each input of a scheme fuzz target, on the scheme
// bench's programmer (its bus installed once for the process): the settings,
// the event log, the debug texts, the errors, the host memory and the record
// of host calls start empty with every input and are gone after it, so that memory stays
// flat however many inputs run. The host's errors are returned (an input that
// raises one goes on, as a host that returns would), with no leak check.
#pragma once

#include "BBMgrPlatform.h"
#include "BadBlockMgr.h"
#include "SchemeBench.h"

namespace fuzzsupport {

class FuzzHost : public bench::BenchHost {
public:
    FuzzHost() {
        setErrorMode(sim::SimHost::ErrorMode::Return);
        setLeakCheck(false);
        // The debug texts of the input before are of no use to this one.
        bbmgr_platform::RecentDebugWritesClear();
    }
};

/// The 8-bit device a scheme target builds its scheme for.
struct Device {
    BadBlockMgr::u32 blocks;
    BadBlockMgr::u32 pages;      ///< a block
    BadBlockMgr::u32 badMax;     ///< "BB: max allowed"
    BadBlockMgr::u32 mainBytes = 2048;
    BadBlockMgr::u32 spareBytes = 64;
};

/// The scheme the host's "Bad block handling type" names, constructed for
/// `dev` with an image as large as the device; null when no scheme has that ID.
inline BadBlockMgr* ConstructScheme(sim::SimHost& host, const Device& dev) {
    BadBlockMgr::BB_SCHEME_PARAMS params{};
    params.dev_blocks = dev.blocks;
    params.img_blocks = dev.blocks;
    params.pages_per_blk = dev.pages;
    params.blk_bad_max = dev.badMax;
    params.page_size = dev.mainBytes;
    params.spare_sz = dev.spareBytes;
    params.prog_api_p = &host;
    params.dev_width = 8;
    return BadBlockMgr::Construct(&params);
}

}  // namespace fuzzsupport
