// Faults planted in a job's devices (the job names them, parseFault in Job.h
// reads them): what the simulated device does for each.
#pragma once

#include <vector>

#include "Job.h"
#include "NandDevice.h"

namespace nandprog {

/// The device faults of one planted fault on a device of `cfg` (a bit flip of
/// more than eight bits goes on in the following bytes). None for the faults
/// that are no device fault (empty, stop).
std::vector<sim::NandFault> toDeviceFaults(const FaultSpec& f, const sim::NandConfig& cfg);

}  // namespace nandprog
