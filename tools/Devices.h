// The devices of a job's sockets, as the job describes them: the device's
// configuration (mark bytes and form, wear, weak pages), its factory bad blocks
// (listed or drawn from the seed), its planted faults, and the dump it starts
// from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Job.h"
#include "NandDevice.h"

namespace sim {
class PageStore;
}

namespace nandprog {

/// The configuration of socket `index`'s device.
sim::NandConfig deviceConfig(const Job& job, unsigned index);

/// Socket `index`'s device, its pages in `store`: from the job's dump when the
/// socket loads one (a bad dump is a JobError), with its factory bad blocks and
/// its faults.
std::unique_ptr<sim::NandDevice> buildDevice(const Job& job, unsigned index, std::shared_ptr<sim::PageStore> store);

/// `count` distinct factory bad blocks for socket `index`, drawn from `seed`
/// (block 0 is never drawn: it is guaranteed good). Ascending.
std::vector<std::uint32_t> drawBadBlocks(std::uint32_t seed, unsigned index, std::uint32_t count,
                                         std::uint32_t blocks = 1024);

}  // namespace nandprog
