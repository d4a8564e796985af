// The partition table that the XSR partition pages carry, from the host
// settings "Partition N ID", "Partition N Attribute", "Partition N Start" and
// "Partition N Length" (N = 1 to 31).
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "rba/XsrPages.h"

namespace xsr {

/// The four settings of partition number n (1 to 31) into *out, each mandatory
/// (553 "Missing parameter: ..."). False when one is missing.
bool ReadPartition(BadBlockMgr& mgr, std::uint32_t n, PartEntry* out, const char* file);

/// What the list read until its first missing setting gave.
struct PartitionsRead {
    std::uint32_t count = 0;  ///< complete partitions before the first missing setting
    PartEntry entries[kMaxPartitions];
};

/// Reads partitions 1, 2, ... until the first one with a missing setting, at
/// most 31. The error that the missing setting raises is handled: it ends the
/// list, not the operation. When the list ends early, posts "Partition info
/// number is %d \n" (the count) and "Last partition info = %d, ID = %4X,
/// Attribute = %4X, Start = %4X, m_Length = %4X, \n" (the count and the last
/// complete partition, zeros when there is none). With `debugLines` each
/// partition's values also go to the debug text service as it is read.
PartitionsRead ReadPartitionsUntilMissing(BadBlockMgr& mgr, const char* file, bool debugLines);

/// The count of partitions whose Start and Length are both non-zero, plus one
/// (for partition 1, which starts at block 0).
std::uint32_t CountedPartitions(const PartitionsRead& list);

/// Start and Length in blocks: as given when the setting "Partition Table
/// Format start size" (mandatory, read for each entry) is 0, else byte counts
/// divided by `blockBytes`. False when the setting is missing.
bool ConvertToBlocks(BadBlockMgr& mgr, const PartEntry* in, std::uint32_t n, std::uint32_t blockBytes,
                     PartEntry* out, const char* file);

}  // namespace xsr
