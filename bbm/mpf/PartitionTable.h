// The partition table of the multi-partition schemes, its reader and its checks.
// A scheme states its partition settings as a PartitionForm record (setting
// names, units, which settings are optional, extra settings, the order rule and
// the texts its checks raise) and calls LoadPartitions; nothing else reads them.
//
// The partition toolkit, one component a file: settings and checks
// (PartitionTable), maps (PartitionMap), program selection and the refusal
// (ProgramSelection), table blocks (TablePlacement), table pages
// (TablePage over bbm/FlashBbt, UnitTablePage), read-back (TableReadBack).
//
// Contract:
//  - Units: every field of a Partition is a block number or a count of blocks.
//    Forms given in pages (PartitionForm::inPages) are converted on reading:
//    Start and End truncate to their block, Length rounds up to whole blocks.
//  - A partition whose start is kUnused (0xFFFFFFFF) is unused; size is
//    end - start + 1, data blocks are start .. start + length - 1, the reserve is
//    the rest of the partition (size - length blocks).
//  - LoadPartitions reads the host settings (Start, End, then Length of each
//    partition, its Attribute when the form has one, then the form's extra
//    settings) and checks the table: a missing mandatory setting, a count above
//    the table's entries, a used partition without an End setting (forms whose
//    absent settings keep their defaults), an end at or past the
//    device (or an unused entry's end above it), a start after its end, a length
//    above the size, a used partition after an unused one and partitions out of
//    order or overlapping (for an unordered form: overlapping in any order), and
//    (for a form that asks) a table without any used partition are each
//    refused with error 553 and a
//    text naming the partition (its setting name). Each text begins with the
//    form's own text for that fault (PartitionTexts: the scheme's words), then
//    says what was found. A refused table holds no partition: nothing may be
//    mapped or selected from it. The first fault found is the one raised.
//  - Errors go through the host's ErrorThrow with the caller's file name; the
//    code is correct whether ErrorThrow returns or not.
#pragma once

#include <cstdarg>

#include <array>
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
    /// Extra settings a form may read per partition.
    static constexpr u32 kExtras = 4;

    u32 start = kUnused;  ///< first block; kUnused = the partition is unused
    u32 end = kUnused;    ///< last block, inclusive
    u32 length = 0;       ///< blocks at the partition's start that hold image data
    u32 size = 0;         ///< end - start + 1
    u32 attribute = 0;    ///< the form's Attribute setting (0 when the form has none)
    /// The form's extra settings in the form's order (kUnused when absent or not read).
    std::array<u32, kExtras> extra{kUnused, kUnused, kUnused, kUnused};

    bool used() const { return start != kUnused; }
    /// The first block after the partition's data.
    u32 dataEnd() const { return start + length; }
    /// Blocks after the data: room for the partition's bad blocks.
    u32 reserve() const { return size - length; }
};

/// The words a scheme's table checks begin their texts with (empty: none; the
/// text then only says what was found). The defaults are the toolkit's.
struct PartitionTexts {
    const char* endMissing = "";  ///< a used partition without its End setting
    const char* endPast = "Partition End Address exceeds device size.";
    const char* startAfterEnd = "Partition Start Address is invalid value.";
    const char* lengthAboveSize = "Partition Length is invalid value.";
    const char* overlap = "Partitions out of order or overlapping.";
    const char* usedAfterUnused = "";
    const char* noneUsed = "No partition is used:";
};

/// The checks of a partition that a form may hear of before their refusal is raised.
enum class PartitionFault : std::uint8_t { EndPast, StartAfterEnd, LengthAboveSize };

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
    /// Patterns of optional settings read after those, in this order (null:
    /// none); each value goes to Partition::extra, kUnused when absent.
    std::array<const char*, Partition::kExtras> extraNames{};
    /// An optional setting that is absent keeps its default (Start and End
    /// kUnused, Length 0) and the entry is judged as read (false: an entry
    /// without all of them stays unused).
    bool absentKeepsDefault = false;
    /// An entry of length 0 or kUnused is unused, whatever its start.
    bool lengthMarksUnused = false;
    /// The partitions follow each other in block order with the used ones first
    /// (false: any order and any unused entries between, but no two overlap).
    bool ordered = true;
    /// A table without a used partition is refused (nothing would be programmed).
    bool refuseEmpty = false;
    /// printf pattern with one %u naming an entry in the texts (null: "Partition %u").
    const char* entryName = nullptr;
    /// What the checks' texts begin with.
    PartitionTexts texts{};
    /// Told of such a fault (entry j from 0, the partition as read) just before
    /// its error is raised, for a scheme that posts a line of its own first (null: nothing).
    std::function<void(PartitionFault, u32 j, const Partition& p)> onFault{};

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
/// Raise with the format's arguments already taken (a scheme's own varargs refusal).
void VRaise(BadBlockMgr& mgr, u32 code, u16 line, const char* file, const char* format, va_list args)
    __attribute__((format(printf, 5, 0)));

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
