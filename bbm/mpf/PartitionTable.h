// The partition table of the multi-partition schemes and its reader.
//
// Contract:
//  - Units: every field of a Partition is a block number or a count of blocks.
//    Forms given in pages (PartitionForm::inPages) are converted on reading:
//    Start and End truncate to their block, Length rounds up to whole blocks.
//  - A partition whose start is kUnused (0xFFFFFFFF) is unused; size is
//    end - start + 1, data blocks are start .. start + length - 1, the reserve is
//    the rest of the partition (size - length blocks).
//  - LoadPartitions reads the host settings (Start, End, then Length of each
//    partition, and its Attribute when the form has one) and checks the table: a missing mandatory setting, a count above
//    the table's entries, an end at or past the device (or an unused entry's end
//    above it), a start after its end, a length above the size, a used partition
//    after an unused one, and partitions out of order or overlapping are each
//    refused with error 553 and a text naming the partition (its setting name).
//    A refused table holds no partition: nothing may be mapped or selected from
//    it. The first fault found is the one raised.
//  - Errors go through the host's ErrorThrow with the caller's file name; the
//    code is correct whether ErrorThrow returns or not.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BadBlockMgr.h"

namespace mpf {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u16 = std::uint16_t;

/// Start of an unused partition.
constexpr u32 kUnused = 0xFFFFFFFFu;

struct Partition {
    u32 start = kUnused;  ///< first block; kUnused = the partition is unused
    u32 end = kUnused;    ///< last block, inclusive
    u32 length = 0;       ///< blocks at the partition's start that hold image data
    u32 size = 0;         ///< end - start + 1
    u32 attribute = 0;    ///< the form's Attribute setting (0 when the form has none)

    bool used() const { return start != kUnused; }
    /// The first block after the partition's data.
    u32 dataEnd() const { return start + length; }
    /// Blocks after the data: room for the partition's bad blocks.
    u32 reserve() const { return size - length; }
};

/// How a scheme's partitions are given in host settings.
struct PartitionForm {
    const char* startName;   ///< printf pattern with one %u, the partition number ("QMP Partition %u Start")
    const char* endName;     ///< likewise for the last block
    const char* lengthName;  ///< likewise for the data length
    u32 firstNumber = 1;     ///< number of entry 0 in the names (0 or 1)
    u32 capacity = 16;       ///< entries the scheme holds
    /// Setting that holds the number of partitions (mandatory); null: all `capacity`
    /// entries are read and unused ones are marked by a start of kUnused.
    const char* countName = nullptr;
    bool inPages = false;    ///< Start and End are page numbers, Length a page count
    bool mandatory = true;   ///< a missing setting is refused; false: the entry stays unused
    /// A counted form whose entries may still be marked unused by a start of
    /// kUnused (false: every counted entry is used).
    bool unusedMarked = false;
    /// Pattern of a fourth setting read after the Length (null: none), as
    /// mandatory as the other three; its value goes to Partition::attribute.
    const char* attributeName = nullptr;

    /// The setting name of entry j (pattern one of the three above).
    std::string name(const char* pattern, u32 j) const;
};

/// The QMP form: "QMP Partition N Start/End/Length", N from 1, `capacity`
/// entries, blocks, all mandatory, unused entries marked by a start of kUnused.
PartitionForm QmpForm(u32 capacity = 16);
/// The QMP form with a fourth setting per partition, "QMP Partition N Attribute".
PartitionForm QmpAttributeForm(u32 capacity = 16);
/// The SMP form: "SMP Partition Number" partitions, "SMP Partition N
/// Start/End/Length" with N from 1, in pages, all mandatory.
PartitionForm SmpForm(u32 capacity);

class PartitionTable {
public:
    explicit PartitionTable(u32 capacity = 0) : m_parts(capacity) {}

    /// Entries the table holds (its arrays).
    u32 capacity() const { return static_cast<u32>(m_parts.size()); }
    /// Entries in use: the partition count of a counted form, else the capacity.
    u32 count() const { return m_count; }
    Partition& operator[](u32 j) { return m_parts[j]; }
    const Partition& operator[](u32 j) const { return m_parts[j]; }

    /// Empties the table (count 0, every entry unused) and marks it refused.
    void refuse();
    bool refused() const { return m_refused; }

    // Used by the reader.
    void reset(u32 capacity);
    void setCount(u32 n) { m_count = n; }

private:
    std::vector<Partition> m_parts;
    u32 m_count = 0;
    bool m_refused = false;
};

/// Raises `code` through the host with `file` and a printf-formatted text (at
/// most 255 characters). Returns whether or not the host ends the operation.
void Raise(BadBlockMgr& mgr, u32 code, u16 line, const char* file, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

/// Reads and checks the partition table of `form` (see the contract above).
/// True when the table is usable; false after the error, with the table refused.
/// `onRefuse` runs once, after the table is emptied and before the error is
/// raised (a scheme takes its blocks out of the program selection there).
bool LoadPartitions(BadBlockMgr& mgr, const PartitionForm& form, PartitionTable& table, const char* file,
                    const std::function<void()>& onRefuse = {});

/// The checks alone, on a table already read (for forms read another way).
/// True when every partition passes; else raises 553 for the first fault and
/// refuses the table.
bool CheckPartitions(BadBlockMgr& mgr, const PartitionForm& form, PartitionTable& table, const char* file,
                     const std::function<void()>& onRefuse = {});

}  // namespace mpf
